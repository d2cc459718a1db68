/*
 * Computes MD5 incrementally, so input can arrive in pieces of any length. addData first completes
 * a block left over from an earlier call, then compresses whole 64-byte blocks straight from the
 * caller's memory and keeps the remainder in m_pending. Between calls m_pendingBytes stays below
 * 64, and both the buffering and the padding rely on that. result pads a copy, so the running
 * state is untouched; reset starts a new message.
 */
#include "digest/md5.h"

#include <algorithm>
#include <cstring>

namespace {

// n must stay within 1 to 31, since a shift by 32 would be undefined; the rounds pass 4 to 23.
inline std::uint32_t rotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Built byte by byte, so p needs no alignment and the host's byte order doesn't matter: 01 02 03
// 04 gives 0x04030201. The casts come before the shifts because a promoted int could overflow at
// << 24.
inline std::uint32_t littleEndianWord(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
           | std::uint32_t(p[3]) << 24;
}

// Each step adds the constant and the message word first, as they do not depend on the
// step before; of the round function, only what involves b waits for it. In the second
// round the two halves of the function never overlap, so they are added one by one and
// the half without b is ready early.
#define MD5_F(a, b, c, d, k, s, t) a += (t) + m[k]; a += d ^ (b & (c ^ d)); a = rotateLeft(a, s) + b;
#define MD5_G(a, b, c, d, k, s, t) a += (t) + m[k]; a += ~d & c; a += d & b; a = rotateLeft(a, s) + b;
#define MD5_H(a, b, c, d, k, s, t) a += (t) + m[k]; a += b ^ (c ^ d); a = rotateLeft(a, s) + b;
#define MD5_I(a, b, c, d, k, s, t) a += (t) + m[k]; a += c ^ (b | ~d); a = rotateLeft(a, s) + b;

// Reads exactly blocks * 64 bytes from p; with zero blocks the state is stored back unchanged.
void compressBlocks(std::array<std::uint32_t, 4> &state, const unsigned char *p, std::size_t blocks)
{
    std::uint32_t a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3];
    for (; blocks > 0; --blocks, p += 64) {
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = littleEndianWord(p + 4 * i);
        std::uint32_t a = a0, b = b0, c = c0, d = d0;

        // The variables change roles from step to step instead of being moved, so each step needs
        // the result of the one before and the order is fixed. The macros read m by name.
        MD5_F(a, b, c, d, 0, 7, 0xd76aa478) MD5_F(d, a, b, c, 1, 12, 0xe8c7b756)
        MD5_F(c, d, a, b, 2, 17, 0x242070db) MD5_F(b, c, d, a, 3, 22, 0xc1bdceee)
        MD5_F(a, b, c, d, 4, 7, 0xf57c0faf) MD5_F(d, a, b, c, 5, 12, 0x4787c62a)
        MD5_F(c, d, a, b, 6, 17, 0xa8304613) MD5_F(b, c, d, a, 7, 22, 0xfd469501)
        MD5_F(a, b, c, d, 8, 7, 0x698098d8) MD5_F(d, a, b, c, 9, 12, 0x8b44f7af)
        MD5_F(c, d, a, b, 10, 17, 0xffff5bb1) MD5_F(b, c, d, a, 11, 22, 0x895cd7be)
        MD5_F(a, b, c, d, 12, 7, 0x6b901122) MD5_F(d, a, b, c, 13, 12, 0xfd987193)
        MD5_F(c, d, a, b, 14, 17, 0xa679438e) MD5_F(b, c, d, a, 15, 22, 0x49b40821)

        MD5_G(a, b, c, d, 1, 5, 0xf61e2562) MD5_G(d, a, b, c, 6, 9, 0xc040b340)
        MD5_G(c, d, a, b, 11, 14, 0x265e5a51) MD5_G(b, c, d, a, 0, 20, 0xe9b6c7aa)
        MD5_G(a, b, c, d, 5, 5, 0xd62f105d) MD5_G(d, a, b, c, 10, 9, 0x02441453)
        MD5_G(c, d, a, b, 15, 14, 0xd8a1e681) MD5_G(b, c, d, a, 4, 20, 0xe7d3fbc8)
        MD5_G(a, b, c, d, 9, 5, 0x21e1cde6) MD5_G(d, a, b, c, 14, 9, 0xc33707d6)
        MD5_G(c, d, a, b, 3, 14, 0xf4d50d87) MD5_G(b, c, d, a, 8, 20, 0x455a14ed)
        MD5_G(a, b, c, d, 13, 5, 0xa9e3e905) MD5_G(d, a, b, c, 2, 9, 0xfcefa3f8)
        MD5_G(c, d, a, b, 7, 14, 0x676f02d9) MD5_G(b, c, d, a, 12, 20, 0x8d2a4c8a)

        MD5_H(a, b, c, d, 5, 4, 0xfffa3942) MD5_H(d, a, b, c, 8, 11, 0x8771f681)
        MD5_H(c, d, a, b, 11, 16, 0x6d9d6122) MD5_H(b, c, d, a, 14, 23, 0xfde5380c)
        MD5_H(a, b, c, d, 1, 4, 0xa4beea44) MD5_H(d, a, b, c, 4, 11, 0x4bdecfa9)
        MD5_H(c, d, a, b, 7, 16, 0xf6bb4b60) MD5_H(b, c, d, a, 10, 23, 0xbebfbc70)
        MD5_H(a, b, c, d, 13, 4, 0x289b7ec6) MD5_H(d, a, b, c, 0, 11, 0xeaa127fa)
        MD5_H(c, d, a, b, 3, 16, 0xd4ef3085) MD5_H(b, c, d, a, 6, 23, 0x04881d05)
        MD5_H(a, b, c, d, 9, 4, 0xd9d4d039) MD5_H(d, a, b, c, 12, 11, 0xe6db99e5)
        MD5_H(c, d, a, b, 15, 16, 0x1fa27cf8) MD5_H(b, c, d, a, 2, 23, 0xc4ac5665)

        MD5_I(a, b, c, d, 0, 6, 0xf4292244) MD5_I(d, a, b, c, 7, 10, 0x432aff97)
        MD5_I(c, d, a, b, 14, 15, 0xab9423a7) MD5_I(b, c, d, a, 5, 21, 0xfc93a039)
        MD5_I(a, b, c, d, 12, 6, 0x655b59c3) MD5_I(d, a, b, c, 3, 10, 0x8f0ccc92)
        MD5_I(c, d, a, b, 10, 15, 0xffeff47d) MD5_I(b, c, d, a, 1, 21, 0x85845dd1)
        MD5_I(a, b, c, d, 8, 6, 0x6fa87e4f) MD5_I(d, a, b, c, 15, 10, 0xfe2ce6e0)
        MD5_I(c, d, a, b, 6, 15, 0xa3014314) MD5_I(b, c, d, a, 13, 21, 0x4e0811a1)
        MD5_I(a, b, c, d, 4, 6, 0xf7537e82) MD5_I(d, a, b, c, 11, 10, 0xbd3af235)
        MD5_I(c, d, a, b, 2, 15, 0x2ad7d2bb) MD5_I(b, c, d, a, 9, 21, 0xeb86d391)

        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    state = {a0, b0, c0, d0};
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

} // namespace

void Md5::reset()
{
    // m_pending needs no clearing, as only its first m_pendingBytes bytes are ever read.
    m_state = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    m_pendingBytes = 0;
    m_totalBytes = 0;
}

void Md5::addData(QByteArrayView bytes)
{
    auto p = reinterpret_cast<const unsigned char *>(bytes.data());
    auto left = std::size_t(bytes.size());
    // Empty input may come with a null pointer, which must not reach memcpy.
    if (left == 0)
        return;
    m_totalBytes += left;
    if (m_pendingBytes > 0) {
        // With 60 bytes pending and 10 added, 4 complete the block and 6 go on to the code below.
        const std::size_t taken = std::min(left, m_pending.size() - m_pendingBytes);
        std::memcpy(m_pending.data() + m_pendingBytes, p, taken);
        m_pendingBytes += taken;
        p += taken;
        left -= taken;
        if (m_pendingBytes < m_pending.size())
            return;
        compressBlocks(m_state, m_pending.data(), 1);
        m_pendingBytes = 0;
    }
    // For 150 bytes this compresses two blocks and leaves 22 to be kept.
    compressBlocks(m_state, p, left / 64);
    p += left / 64 * 64;
    left %= 64;
    if (left > 0)
        std::memcpy(m_pending.data(), p, left);
    m_pendingBytes = left;
}

QByteArray Md5::result() const
{
    // Padding: a one bit, zeros up to 8 bytes short of a block, then the length in bits.
    Md5 last = *this;
    // Taken from the message's own count, before the padding is added; it wraps modulo 2^64, as
    // MD5 defines.
    const std::uint64_t bits = m_totalBytes * 8;
    unsigned char padding[64 + 8] = {0x80};
    // The 0x80 byte and the 8 length bytes must fit. With 55 bytes pending one padding byte
    // reaches 56; with 56 pending a further block is needed, giving 64 bytes plus the length,
    // which just fills the array.
    const std::size_t zerosTo = m_pendingBytes < 56 ? 56 : 120;
    std::size_t size = zerosTo - m_pendingBytes;
    for (int i = 0; i < 8; ++i)
        padding[size++] = static_cast<unsigned char>(bits >> (8 * i));
    // This ends exactly on a block boundary, so nothing stays pending and last.m_state is final.
    last.addData(QByteArrayView(reinterpret_cast<const char *>(padding), qsizetype(size)));

    QByteArray digest(16, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = char(last.m_state[i] >> (8 * j));
    return digest;
}
