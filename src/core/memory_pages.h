// Hints to the kernel about large blocks of memory.
#pragma once

#include <QtGlobal>

namespace kelvarin {

// Asks for the untouched block [begin, begin + bytes) to be backed by large pages where the
// system allows them on request. A list of 100,000 records is about 50 MB: with 4 KiB pages
// its first filling takes some 12,000 page faults, which on a virtual machine cost more than
// reading the rows. Blocks under a few large pages are left alone; does nothing elsewhere.
void adviseLargePages(void* begin, qsizetype bytes);

// Backs about `bytes` of the calling thread's heap with memory in a few calls and leaves it
// free for the thread's next allocations. Filling fresh memory one page fault at a time costs
// some ten times more on a virtual machine than asking for the pages in bulk. Does nothing
// where the system cannot be asked.
void prefaultHeap(qsizetype bytes);

} // namespace kelvarin
