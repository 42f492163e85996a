#pragma once

#include <cstddef>

namespace platform {

// Memory taken from the system in whole pages, for blocks that grow large. Growing a block moves
// its pages to a larger range instead of copying them, and releasing it returns them at once;
// the heap may copy a block it grows and keep the old copy's pages afterwards.
//
// Sizes are rounded up to whole pages; a block's size is what PageRoundUp gave for it.
std::size_t PageRoundUp(std::size_t bytes);
// A block of `bytes` (a multiple of the page size) that reads as zeros. Throws std::bad_alloc.
void* MapPages(std::size_t bytes);
// The block with its contents, at `newBytes`; it may have moved. Throws std::bad_alloc and
// leaves the block as it was.
void* RemapPages(void* block, std::size_t oldBytes, std::size_t newBytes);
void UnmapPages(void* block, std::size_t bytes);

} // namespace platform
