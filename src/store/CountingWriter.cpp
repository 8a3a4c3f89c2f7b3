/*
 * Forwards each write to the target and adds up what it took, passing on its error text where it
 * took nothing.
 */
#include "store/CountingWriter.h"

CountingWriter::CountingWriter(QIODevice *target) : m_target(target)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 CountingWriter::writeData(const char *data, qint64 size)
{
    const qint64 written = m_target->write(data, size);
    if (written > 0)
        m_count += written;
    else
        setErrorString(m_target->errorString());
    return written;
}
