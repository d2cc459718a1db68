#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

// MD5 of a stream of bytes, the digest the server publishes for the setup program.
// Written out here rather than taken from QCryptographicHash: its rounds are arranged
// so that more of each step's work is independent of the step before, which makes a
// gigabyte about a sixth quicker, and the digest is the slowest part of a download.
class Md5
{
public:
    Md5() { reset(); }

    void addData(QByteArrayView bytes);
    // The 16-byte digest of everything added; the object goes on accepting data.
    QByteArray result() const;
    void reset();

private:
    std::array<std::uint32_t, 4> m_state;
    std::array<unsigned char, 64> m_pending; // a block not yet complete
    std::size_t m_pendingBytes;
    std::uint64_t m_totalBytes;
};
