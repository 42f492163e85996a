/*
 * Takes memory straight from the system with mmap, mremap and munmap, in whole pages, turning each
 * failure into std::bad_alloc.
 */
#include "platform/Pages.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

std::size_t PageRoundUp(std::size_t bytes) {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Keeps bytes + page - 1 from wrapping; with 4096-byte pages, 5000 bytes round to 8192.
    if (bytes > static_cast<std::size_t>(-1) - page)
        throw std::bad_alloc();
    return (bytes + page - 1) / page * page;
}

void* MapPages(std::size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void* RemapPages(void* block, std::size_t oldBytes, std::size_t newBytes) {
    void* moved = mremap(block, oldBytes, newBytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
    return moved;
}

void UnmapPages(void* block, std::size_t bytes) {
    // A null block, one never mapped, is passed over.
    if (block != nullptr)
        munmap(block, bytes);
}

} // namespace platform
