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

// The same for the heap the calling thread grows into next, backed by a thread of its own
// while the caller goes on: its first allocations may still meet a page not yet backed.
void prefaultHeapAside(qsizetype bytes);

// What the interface thread's heap grows by before the first frame, roughly (the application
// object, the window and its first layout); the app's `main` backs it aside.
inline constexpr qsizetype kStartHeap = qsizetype(6) << 20;

} // namespace kelvarin
