#include "system/allocator.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepStreamingMemory()
{
#if defined(__GLIBC__)
    // glibc maps blocks above its threshold (128 KiB, raised only as such blocks are
    // freed) and trims a heap's top past twice that: Qt's reads of up to the reply's
    // limit, and the client's pieces, were mapped, given back and faulted in again over
    // and over. Fixed values keep them in the heap, and a free stretch up to 32 MiB
    // stays for the next one.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}
