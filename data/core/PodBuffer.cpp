/*
 * Carries out podblock's resize and release. On Linux a block under 4 MB comes from the C heap and
 * one from 4 MB on is its own anonymous private mapping, rounded up to whole pages; each call is
 * given the block's byte count because that count alone tells which kind the block is. Elsewhere
 * both go straight to realloc and free.
 */
#include "PodBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace podblock
{

#if defined(__linux__)

namespace
{

constexpr std::size_t blockMappedFrom = std::size_t(4) << 20;

bool isMapped(std::size_t bytes)
{
    return bytes >= blockMappedFrom;
}

std::size_t wholePages(std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4,096-byte pages, 5,000 bytes become 8,192. mmap, mremap and
    // munmap all use this rounding, so they agree on a mapping's length.
    return (bytes + page - 1) / page * page;
}

void *mapBlock(std::size_t bytes)
{
    void *block =
        mmap(nullptr, wholePages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // Only a request to the kernel; its result is not checked and the block works either way.
    madvise(block, wholePages(bytes), MADV_HUGEPAGE); // a wish: without it, 4 kB pages
    return block;
}

// Moves what is kept to a block of the other kind.
void *moveTo(void *target, void *block, std::size_t oldBytes, std::size_t keptBytes, std::size_t newBytes)
{
    // No new block: the old one is left untouched, as resize promises.
    if (!target)
        return nullptr;
    // Copies only the kept bytes, and never more than the new block holds.
    if (keptBytes)
        std::memcpy(target, block, std::min(keptBytes, newBytes));
    release(block, oldBytes);
    return target;
}

} // namespace

void *resize(void *block, std::size_t oldBytes, std::size_t keptBytes, std::size_t newBytes)
{
    if (!isMapped(oldBytes) && !isMapped(newBytes))
        return std::realloc(block, newBytes);
    if (!isMapped(oldBytes))
        return moveTo(mapBlock(newBytes), block, oldBytes, keptBytes, newBytes);
    if (!isMapped(newBytes))
        return moveTo(std::malloc(newBytes), block, oldBytes, keptBytes, newBytes);
    // Both sides mapped: the kernel moves or extends the pages instead of copying them; on failure
    // the old mapping stays.
    void *moved = mremap(block, wholePages(oldBytes), wholePages(newBytes), MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
}

void release(void *block, std::size_t bytes) noexcept
{
    // A null block goes to free, which does nothing with it.
    if (block && isMapped(bytes))
        munmap(block, wholePages(bytes));
    else
        std::free(block);
}

#else

void *resize(void *block, std::size_t, std::size_t, std::size_t newBytes)
{
    return std::realloc(block, newBytes);
}

void release(void *block, std::size_t) noexcept
{
    std::free(block);
}

#endif

} // namespace podblock
