#include "capture/EditHistory.h"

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

std::optional<EditHistory::Edit> EditHistory::TakeUndo()
{
    if (m_undo.empty())
        return std::nullopt;
    Edit edit = std::move(m_undo.back());
    m_undo.pop_back();
    m_held -= edit.held.size();
    return edit;
}

void EditHistory::Undone(const Edit &swapped)
{
    m_redo.push_back(swapped);
    m_redo.back().typing = false;
    m_held += swapped.held.size();
}

std::optional<EditHistory::Edit> EditHistory::TakeRedo()
{
    if (m_redo.empty())
        return std::nullopt;
    Edit edit = std::move(m_redo.back());
    m_redo.pop_back();
    m_held -= edit.held.size();
    return edit;
}

void EditHistory::Redone(const Edit &swapped)
{
    m_undo.push_back(swapped);
    m_undo.back().typing = false;
    m_held += swapped.held.size();
    Trim();
}

bool EditHistory::UndoContinues() const
{
    // The edit just undone went to the redo stack.
    return !m_redo.empty() && m_redo.back().joinsPrevious && !m_undo.empty();
}

bool EditHistory::RedoContinues() const
{
    return !m_redo.empty() && m_redo.back().joinsPrevious;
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
