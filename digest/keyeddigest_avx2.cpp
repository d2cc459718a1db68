// The keyed digest's bulk work with AVX2, twice as fast as the SSE2 that every x86-64
// has; keyeddigest.cpp calls it only where the processor has AVX2. This file alone is
// compiled for AVX2, so it includes nothing but the digest's own header, whose functions
// are all local to it: no shared inline code built for AVX2 can end up in the program.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace keyeddigest {

void updateWithAvx2(void *state, const void *data, size_t length)
{
    XXH3_128bits_update(static_cast<XXH3_state_t *>(state), data, length);
}

} // namespace keyeddigest
