#pragma once

#include <QByteArray>
#include <QIODevice>

// A read-only device that serves its data up to a point and then fails every read,
// like a file whose disk goes away part-way.
class FailingDevice : public QIODevice
{
public:
    FailingDevice(QByteArray data, qint64 failAt) : m_data(std::move(data)), m_failAt(failAt)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_position >= m_data.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_position >= m_failAt)
            return -1;
        const qint64 count = qMin(maxSize, qMin<qint64>(m_failAt, m_data.size()) - m_position);
        memcpy(data, m_data.constData() + m_position, size_t(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_failAt;
    qint64 m_position = 0;
};
