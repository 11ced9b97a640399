#include "core/memory_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kelvarin {

void adviseLargePages(void* begin, qsizetype bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    if (bytes < qsizetype(4 * kLargePage))
        return;
    // Only whole large pages inside the block: the rest of their pages belong to others.
    const auto start = (reinterpret_cast<std::uintptr_t>(begin) + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(begin) + std::uintptr_t(bytes)) & ~(kLargePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    Q_UNUSED(begin);
    Q_UNUSED(bytes);
#endif
}

void prefaultHeap(qsizetype bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Blocks under the allocator's mapping threshold come from the thread's own heap.
    constexpr std::uintptr_t kBlock = std::uintptr_t(96) << 10;
    constexpr std::uintptr_t kPage = 4096;
    std::vector<void*> blocks;
    blocks.reserve(size_t(bytes / qsizetype(kBlock)) + 1);
    for (qsizetype done = 0; done < bytes; done += qsizetype(kBlock)) {
        void* block = std::malloc(kBlock);
        if (!block)
            break;
        blocks.push_back(block);
        const auto start = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + kBlock) & ~(kPage - 1);
        // Older kernels refuse the request: the pages then come one fault at a time, as before.
        if (madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) != 0)
            break;
    }
    if (blocks.empty())
        return;
    // The highest block stays taken until the thread ends: given back, the others would join
    // the heap's free top, which the allocator returns to the system past a threshold.
    thread_local struct Kept {
        void* block = nullptr;
        ~Kept() { std::free(block); }
    } kept;
    const auto highest = std::max_element(blocks.begin(), blocks.end());
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        if (it != highest)
            std::free(*it);
    }
    std::free(std::exchange(kept.block, *highest));
#else
    Q_UNUSED(bytes);
#endif
}

} // namespace kelvarin
