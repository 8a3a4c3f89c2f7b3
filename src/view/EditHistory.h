#pragma once

#include <QByteArray>

#include <deque>
#include <optional>

// The person's own edits, for undo and redo. An edit is kept as where it
// was made, how many positions it left in the text, and the bytes it
// took out; what it put in is in the text itself, so a long paste costs
// nothing here. Arrivals at the end move no edit before them, so undoing
// never touches received data.
class EditHistory {
public:
    struct Edit {
        int position = 0;
        int characters = 0;  // positions in the text, from position
        QByteArray held;     // the bytes the other side of the edit had
        bool joinsPrevious = false;  // undone and redone with the one before
        bool typing = false;         // typed text, later typing joins it
    };

    // A new edit; redo is no longer possible. Typed text right after typed
    // text joins it.
    void Record(const Edit &edit);

    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }

    enum class Way { Undo, Redo };
    // The edit to undo (or redo) next, taken off its stack; once it has been
    // swapped in the text, Done keeps it for the other way.
    std::optional<Edit> Take(Way way);
    void Done(Way way, const Edit &swapped);
    // The next edit to take belongs with the one just done.
    bool Continues(Way way) const;

    // The first `characters` positions of the text went: edits reaching
    // into them can no longer be undone (nor those before them), the others
    // move.
    void DropFront(int characters);
    void Clear();

    // The bytes held stay below this but for the newest edit.
    static constexpr qsizetype HeldLimit = 8 * 1024 * 1024;

private:
    friend struct CaptureTextProbe;

    void Trim();

    std::deque<Edit> m_undo;  // oldest first
    std::deque<Edit> m_redo;  // oldest first
    qsizetype m_held = 0;
};
