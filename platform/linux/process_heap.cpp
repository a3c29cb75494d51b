#include "platform/process_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

constexpr size_t kLargePage = size_t(2) << 20;   // a transparent huge page on x86-64 and arm64
constexpr size_t kHeapStep = size_t(64) << 20;   // how much the heap grows at a time
// glibc's largest threshold for serving an allocation by its own mapping: below it every
// allocation comes from the heap, whose freed pages are used again.
constexpr size_t kLargestHeapBlock = size_t(32) << 20;

} // namespace

void keepHeapForLargeLists()
{
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestHeapBlock));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kHeapStep));
    ::mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
    // One allocation larger than anything the heap holds yet makes it grow by a whole step now;
    // the pages stay untouched (and free) until the program's lists use them.
    void* block = std::malloc(kLargestHeapBlock - kLargePage);
    if (!block)
        return;
    const auto from = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    std::free(block);
    // Only where the block came from the heap's own end (the system may have placed the heap
    // elsewhere): the range up to the break is then the heap's, and nothing else is advised.
    const auto end = reinterpret_cast<uintptr_t>(::sbrk(0));
    if (end < from || end - from > kLargestHeapBlock + 2 * kHeapStep)
        return;
    const auto to = end & ~(kLargePage - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);   // a hint: failure is harmless
}

} // namespace platform
