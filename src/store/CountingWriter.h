#pragma once

#include <QIODevice>

// Passes what is written on to another device, and counts the bytes that
// device took.
class CountingWriter : public QIODevice {
public:
    explicit CountingWriter(QIODevice *target);

    qint64 Count() const { return m_count; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    QIODevice *m_target;
    qint64 m_count = 0;
};
