// Windows keeps freed memory in the process heap for the next allocations by itself (its
// low-fragmentation heap), and large pages need a privilege a desktop user lacks: the heap is
// left as the system sets it up.
#include "platform/process_heap.h"

namespace platform {

void keepHeapForLargeLists() {}

} // namespace platform
