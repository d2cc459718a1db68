#include "digest/keyeddigest.h"

#include <QIODevice>
#include <QRandomGenerator>

// Header-only: the Windows program needs no library for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

#ifdef MINI_XXH3_AVX2
namespace keyeddigest {
void updateWithAvx2(void *state, const void *data, size_t length);
}
#endif

namespace {

bool detectAvx2()
{
#ifdef MINI_XXH3_AVX2
    // Asked once, at start-up, perhaps before the compiler's own detection has run: so
    // that is run first. The answer covers the operating system's support too.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const bool hasAvx2 = detectAvx2();
bool wideAllowed = true;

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
#ifdef MINI_XXH3_AVX2
    if (hasAvx2 && wideAllowed) {
        keyeddigest::updateWithAvx2(d->state, bytes.data(), size_t(bytes.size()));
        return;
    }
#endif
    XXH3_128bits_update(d->state, bytes.data(), size_t(bytes.size()));
}

bool KeyedDigest::usesAvx2()
{
    return hasAvx2 && wideAllowed;
}

void KeyedDigest::setAvx2Allowed(bool allowed)
{
    wideAllowed = allowed;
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
