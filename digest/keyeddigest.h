#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

class QIODevice;

// A fast 128-bit digest, seeded with a value drawn anew for every run, so that a file
// cannot have been prepared beforehand to match it. It only compares the file on disk
// with the bytes that were written; it is no cryptographic check, and the content is
// still judged by the MD5 the server publishes.
class KeyedDigest
{
public:
    explicit KeyedDigest(quint64 seed);
    ~KeyedDigest();
    KeyedDigest(const KeyedDigest &) = delete;
    KeyedDigest &operator=(const KeyedDigest &) = delete;

    void addData(QByteArrayView bytes);
    // 16 bytes; the digest goes on accepting data afterwards.
    QByteArray result() const;
    void reset();

    // A seed nobody can guess, from the system's random source.
    static quint64 randomSeed();

    // Whether the bulk work uses AVX2 (where the processor has it). The digest is the
    // same either way; tests switch it off to compare the two.
    static bool usesAvx2();
    static void setAvx2Allowed(bool allowed);

private:
    struct State;
    std::unique_ptr<State> d;
};

// The keyed digest of an open device read to its end in bounded chunks; a null array
// when a read fails part-way.
QByteArray keyedDigestOfDevice(QIODevice &device, quint64 seed);
