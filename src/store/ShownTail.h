#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

// What the store needs of the place that shows the capture file's tail to
// the person (the text area): it holds the tail's bytes, and whatever the
// person changed in them. The store fills it, trims its start as data comes,
// and writes it when it saves the person's edits.
class ShownTail {
public:
    virtual ~ShownTail() = default;

    // Received bytes, exactly as they came, at the end; the caret follows.
    virtual void AppendReceived(QByteArrayView bytes) = 0;
    // Bytes of an earlier capture at the end, every line break made CR LF.
    virtual void AppendUniform(const QByteArray &bytes) = 0;
    virtual void MoveCaretToEnd() = 0;
    // Everything goes (a load that failed part-way).
    virtual void Clear() = 0;

    // The bytes held, and what they are.
    virtual qint64 HeldBytes() const = 0;
    virtual QByteArray Bytes() const = 0;
    // Writes them all; false when the device fails.
    virtual bool WriteTo(QIODevice &out) const = 0;

    // Drops whole lines from the start, at most `most` bytes of them, and
    // returns how many bytes went.
    virtual qint64 DropFrontBytes(qint64 most) = 0;

    // The person changed the bytes since the last ForgetEdited().
    virtual bool Edited() const = 0;
    virtual void ForgetEdited() = 0;

    // Nobody types into a tail that is still being filled.
    virtual void SetReadOnly(bool readOnly) = 0;
};
