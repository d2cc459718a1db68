#include "download/keyeddigest.h"

#include <QIODevice>
#include <QRandomGenerator>

// Header-only: the Windows program needs no library for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// Large enough that a read costs little per byte, small enough to stay in the cache.
constexpr qint64 readBackChunk = 256 * 1024;

} // namespace

struct KeyedDigest::State {
    XXH3_state_t *state = XXH3_createState();
    quint64 seed = 0;
    ~State() { XXH3_freeState(state); }
};

KeyedDigest::KeyedDigest(quint64 seed) : d(std::make_unique<State>())
{
    d->seed = seed;
    // Only an allocation can fail, and then there is nothing sensible to go on with.
    Q_CHECK_PTR(d->state);
    reset();
}

KeyedDigest::~KeyedDigest() = default;

void KeyedDigest::addData(QByteArrayView bytes)
{
    XXH3_128bits_update(d->state, bytes.data(), size_t(bytes.size()));
}

QByteArray KeyedDigest::result() const
{
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(d->state));
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), sizeof canonical.digest);
}

void KeyedDigest::reset()
{
    XXH3_128bits_reset_withSeed(d->state, d->seed);
}

quint64 KeyedDigest::randomSeed()
{
    return QRandomGenerator::system()->generate64();
}

QByteArray keyedDigestOfDevice(QIODevice &device, quint64 seed)
{
    KeyedDigest digest(seed);
    QByteArray buffer(readBackChunk, Qt::Uninitialized);
    while (!device.atEnd()) {
        const qint64 read = device.read(buffer.data(), buffer.size());
        if (read < 0)
            return QByteArray();
        if (read == 0)
            break;
        digest.addData(QByteArrayView(buffer.constData(), read));
    }
    return digest.result();
}
