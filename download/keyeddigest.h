#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

class QIODevice;

// A fast 128-bit digest keyed with a seed that is drawn anew for every run: it tells
// whether two byte streams are the same, and nobody who does not know the seed can
// make two different streams that it calls the same. Not a replacement for the MD5
// the server publishes, only a quick way to compare the file with what was written.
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

private:
    struct State;
    std::unique_ptr<State> d;
};

// The keyed digest of an open device read to its end in bounded chunks; a null array
// when a read fails part-way.
QByteArray keyedDigestOfDevice(QIODevice &device, quint64 seed);
