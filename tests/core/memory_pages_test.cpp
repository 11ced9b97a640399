#include "core/memory_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kelvarin {
namespace {

#if defined(__GLIBC__)

struct Heap {
    size_t fromSystem; // the heaps' own memory
    size_t mapped;     // blocks mapped one by one
    size_t inUse;
    size_t free;
};

Heap heapNow() {
    const struct mallinfo2 m = mallinfo2();
    return {m.arena, m.hblkhd, m.uordblks, m.fordblks};
}

constexpr size_t kBacked = size_t(4) << 20;

// The backed memory is left free in the thread's heap, not kept and not handed back to the
// system, and the thread's next allocations up to that size take it instead of mappings of
// their own (each of which would meet its pages one fault at a time).
TEST(MemoryPages, TheBackedHeapServesTheThreadsNextAllocations) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator stands in for the C library's heap";
#endif
    const std::function<void(qsizetype)> ways[] = {prefaultHeap, prefaultHeapAside};
    for (const auto& prefault : ways) {
        // A thread of its own: a heap where nothing else allocates meanwhile (the heap of an
        // earlier such thread may be handed on to it, already backed).
        std::thread([&prefault] {
            const Heap before = heapNow();
            prefault(qsizetype(kBacked));
            const Heap backed = heapNow();
            EXPECT_LT(backed.inUse, before.inUse + (size_t(256) << 10)) << "the block was kept";
            EXPECT_GE(backed.free, kBacked * 3 / 4) << "the block was handed back";

            // Through a volatile: the compiler drops an allocation freed unused.
            void* volatile next = std::malloc(kBacked * 3 / 4);
            ASSERT_NE(next, nullptr);
            const Heap after = heapNow();
            EXPECT_EQ(after.mapped, backed.mapped) << "the allocation was mapped apart";
            EXPECT_EQ(after.fromSystem, backed.fromSystem) << "the heap grew again";
            std::free(next);
        }).join();
    }
}

#endif

} // namespace
} // namespace kelvarin
