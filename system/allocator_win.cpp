#include "system/allocator.h"

void keepStreamingMemory()
{
    // The Windows heap has no such setting: it takes blocks past about 1 MiB straight
    // from VirtualAlloc and releases them when freed. The client reads the body into
    // buffers it uses again; what Qt's network thread reads at once stays below that
    // on a line slower than memory, where it takes what a few packets brought.
}
