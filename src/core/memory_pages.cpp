#include "core/memory_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>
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

namespace {

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
constexpr std::uintptr_t kBlock = std::uintptr_t(96) << 10;
constexpr std::uintptr_t kPage = 4096;

struct Span {
    std::uintptr_t start;
    std::uintptr_t end;
};

// Whole pages of the block.
Span spanOf(void* block) {
    return {(reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1),
            (reinterpret_cast<std::uintptr_t>(block) + kBlock) & ~(kPage - 1)};
}

void populate(const std::vector<Span>& spans) {
    for (const Span& s : spans) {
        // Older kernels refuse the request: the pages then come one fault at a time, as before.
        if (madvise(reinterpret_cast<void*>(s.start), s.end - s.start, MADV_POPULATE_WRITE) != 0)
            break;
    }
}

// Blocks under the allocator's mapping threshold come from the thread's own heap.
std::vector<void*> takeBlocks(qsizetype bytes) {
    std::vector<void*> blocks;
    blocks.reserve(size_t(bytes / qsizetype(kBlock)) + 1);
    for (qsizetype done = 0; done < bytes; done += qsizetype(kBlock)) {
        void* block = std::malloc(kBlock);
        if (!block)
            break;
        blocks.push_back(block);
    }
    return blocks;
}

std::vector<Span> spansOf(const std::vector<void*>& blocks) {
    std::vector<Span> spans;
    spans.reserve(blocks.size());
    for (void* block : blocks)
        spans.push_back(spanOf(block));
    return spans;
}

// Gives back every block but the highest, which stays taken until the thread ends: given
// back, the others would join the heap's free top, which the allocator returns to the system
// past a threshold.
void giveBack(std::vector<void*>& blocks) {
    if (blocks.empty())
        return;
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
}
#endif

} // namespace

void prefaultHeap(qsizetype bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    std::vector<void*> blocks = takeBlocks(bytes);
    populate(spansOf(blocks));
    giveBack(blocks);
#else
    Q_UNUSED(bytes);
#endif
}

void prefaultHeapAside(qsizetype bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    std::vector<void*> blocks = takeBlocks(bytes);
    std::vector<Span> spans = spansOf(blocks);
    giveBack(blocks);
    // Backing a page changes nothing in it, also while the caller already uses it; the blocks
    // stay inside the heap, which only ever hands back its free top.
    try {
        std::thread([spans = std::move(spans)] { populate(spans); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the pages come one fault at a time, as before.
    }
#else
    Q_UNUSED(bytes);
#endif
}

} // namespace kelvarin
