#pragma once

// Tells the C library's allocator, once at start-up, to keep the memory a download passes
// through: a body streams through buffers of up to several megabytes, allocated on Qt's
// network thread and freed on others, and an allocator that gives each back to the system
// faults every page of the next one in again.
void keepStreamingMemory();
