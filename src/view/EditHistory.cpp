#include "view/EditHistory.h"

#include <algorithm>

void EditHistory::Record(const Edit &edit)
{
    for (const Edit &e : m_redo)
        m_held -= e.held.size();
    m_redo.clear();
    if (edit.typing && edit.held.isEmpty() && !edit.joinsPrevious && !m_undo.empty()) {
        Edit &last = m_undo.back();
        if (last.typing && last.position + last.characters == edit.position) {
            last.characters += edit.characters;
            return;
        }
    }
    m_undo.push_back(edit);
    m_held += edit.held.size();
    Trim();
}

std::optional<EditHistory::Edit> EditHistory::Take(Way way)
{
    std::deque<Edit> &from = way == Way::Undo ? m_undo : m_redo;
    if (from.empty())
        return std::nullopt;
    Edit edit = std::move(from.back());
    from.pop_back();
    m_held -= edit.held.size();
    return edit;
}

void EditHistory::Done(Way way, const Edit &swapped)
{
    std::deque<Edit> &to = way == Way::Undo ? m_redo : m_undo;
    to.push_back(swapped);
    to.back().typing = false;
    m_held += swapped.held.size();
    if (way == Way::Redo)
        Trim();
}

bool EditHistory::Continues(Way way) const
{
    // An edit that joins the one before it sits above it on the undo stack
    // and below it on the redo stack; either way, once undone it is the
    // redo stack's last.
    if (m_redo.empty() || !m_redo.back().joinsPrevious)
        return false;
    return way == Way::Redo || !m_undo.empty();
}

void EditHistory::DropFront(int characters)
{
    const auto reaches = [characters](const Edit &e) { return e.position < characters; };
    // Undo runs newest first: an edit that cannot be undone stops every
    // older one too.
    const auto newestReaching = std::find_if(m_undo.rbegin(), m_undo.rend(), reaches);
    for (auto e = m_undo.begin(); e != newestReaching.base(); ++e)
        m_held -= e->held.size();
    m_undo.erase(m_undo.begin(), newestReaching.base());
    if (std::any_of(m_redo.begin(), m_redo.end(), reaches)) {
        for (const Edit &e : m_redo)
            m_held -= e.held.size();
        m_redo.clear();
    }
    for (Edit &e : m_undo)
        e.position -= characters;
    for (Edit &e : m_redo)
        e.position -= characters;
    if (!m_undo.empty())
        m_undo.front().joinsPrevious = false;
}

void EditHistory::Clear()
{
    m_undo.clear();
    m_redo.clear();
    m_held = 0;
}

void EditHistory::Trim()
{
    while (m_held > HeldLimit && m_undo.size() > 1) {
        m_held -= m_undo.front().held.size();
        m_undo.pop_front();
        m_undo.front().joinsPrevious = false;
    }
}
