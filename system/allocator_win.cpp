#include "system/allocator.h"

void keepStreamingMemory()
{
    // The Windows heap has no such setting: it takes blocks past about 1 MiB straight
    // from VirtualAlloc and releases them when freed. The client reads the body into
    // buffers it uses again; what Qt's network thread reads at once is at most the
    // reply's limit (1 MiB once the header is taken), and far less on a line slower
    // than memory, where it takes what a few packets brought.
}
