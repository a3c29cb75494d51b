#pragma once
// How this process's heap is kept, for programs that build large lists in many small pieces
// (tens of thousands of names and entries) and end soon after.

namespace platform {

// Memory the program frees stays with the process for its next allocations instead of going
// back to the system and being faulted in again page by page, and the heap grows in large
// steps backed by large pages where the system offers them. Listing a folder of 20,000 songs
// touches tens of MiB; with 4 KiB pages every first touch is a page fault, which costs about
// 10 µs in a virtual machine. Call once, early in main, before the large lists are built.
void keepHeapForLargeLists();

} // namespace platform
