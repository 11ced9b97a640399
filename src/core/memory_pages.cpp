#include "core/memory_pages.h"

#if defined(__linux__)
#include <malloc.h>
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

struct Block {
    void* at;
    std::uintptr_t bytes;
};

// One read a page. Under a hypervisor that maps guest memory lazily, a page the kernel has
// backed still costs its first access an exit (some 5 us here); a read takes that on this
// thread and changes nothing, also where the page is in use already.
__attribute__((no_sanitize("address", "thread"))) void touch(const Span& s) {
    for (std::uintptr_t at = s.start; at < s.end; at += kPage)
        (void)*reinterpret_cast<const volatile unsigned char*>(at);
}

void populate(const std::vector<Span>& spans) {
    for (const Span& s : spans) {
        // Older kernels refuse the request: the pages then come one fault at a time, as before.
        if (madvise(reinterpret_cast<void*>(s.start), s.end - s.start, MADV_POPULATE_WRITE) != 0)
            break;
        touch(s);
    }
}

std::uintptr_t mappedBytes() {
#if defined(__GLIBC__)
    return std::uintptr_t(mallinfo2().hblkhd);
#else
    return 0;
#endif
}

// Memory under the allocator's mapping threshold comes from the thread's own heap. A mapping
// of the whole size, freed first, lifts that threshold above it (the allocator's own rule for
// blocks given back), so that one block holds it all and one header is written: each block's
// header is a page touched on this thread, some 20 us on a virtual machine. Where the
// threshold stays put, blocks under it.
std::vector<Block> takeBlocks(qsizetype bytes) {
    std::vector<Block> blocks;
    // Through a volatile: the compiler drops a block freed unused.
    void* volatile probe = std::malloc(size_t(bytes));
    std::free(probe);
    const std::uintptr_t mappedBefore = mappedBytes();
    if (void* whole = std::malloc(size_t(bytes))) {
        if (mappedBytes() == mappedBefore) {
            blocks.push_back({whole, std::uintptr_t(bytes)});
            return blocks;
        }
        std::free(whole);
    }
    blocks.reserve(size_t(bytes / qsizetype(kBlock)) + 1);
    for (qsizetype done = 0; done < bytes; done += qsizetype(kBlock)) {
        void* block = std::malloc(kBlock);
        if (!block)
            break;
        blocks.push_back({block, kBlock});
    }
    return blocks;
}

// Whole pages of each block, a span at most kBlock long: each request holds the address
// space's lock, which a mapping made by another thread waits for.
std::vector<Span> spansOf(const std::vector<Block>& blocks) {
    std::vector<Span> spans;
    for (const Block& b : blocks) {
        const auto begin = reinterpret_cast<std::uintptr_t>(b.at);
        const std::uintptr_t end = (begin + b.bytes) & ~(kPage - 1);
        for (std::uintptr_t at = (begin + kPage - 1) & ~(kPage - 1); at < end; at += kBlock)
            spans.push_back({at, std::min(at + kBlock, end)});
    }
    return spans;
}

// Gives the blocks back, all but the highest of several, which stays taken until the thread
// ends: given back, the others would join the heap's free top, which the allocator returns to
// the system past a threshold. One whole block joins the top too, but the threshold it lifted
// lies at twice its size.
void giveBack(std::vector<Block>& blocks) {
    if (blocks.empty())
        return;
    if (blocks.size() == 1) {
        std::free(blocks.front().at);
        return;
    }
    thread_local struct Kept {
        void* block = nullptr;
        ~Kept() { std::free(block); }
    } kept;
    const auto highest = std::max_element(blocks.begin(), blocks.end(),
                                          [](const Block& l, const Block& r) { return l.at < r.at; });
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        if (it != highest)
            std::free(it->at);
    }
    std::free(std::exchange(kept.block, highest->at));
}
#endif

} // namespace

void prefaultHeap(qsizetype bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    std::vector<Block> blocks = takeBlocks(bytes);
    populate(spansOf(blocks));
    giveBack(blocks);
#else
    Q_UNUSED(bytes);
#endif
}

void prefaultHeapAside(qsizetype bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    std::vector<Block> blocks = takeBlocks(bytes);
    std::vector<Span> spans = spansOf(blocks);
    giveBack(blocks);
    // Backing a page changes nothing in it, also while the caller already uses it; the blocks
    // stay inside the heap, which hands back only a free top past its threshold.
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
