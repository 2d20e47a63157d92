#include "cli/pixel_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace lumbox::cli {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The mapping holds one huge page more than asked, so that the pixels can
// start on a huge page's boundary; its start sits just before them.
struct Mapping {
    void* start;
    std::size_t size;
};

}  // namespace

void* MapPixels(std::size_t bytes) {
    const std::size_t size = bytes + kHugePage;
    void* start = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    // Room for the record of the mapping before the aligned start.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start) + sizeof(Mapping);
    const std::uintptr_t aligned = (first + kHugePage - 1) & ~(kHugePage - 1);
    auto* record = reinterpret_cast<Mapping*>(aligned - sizeof(Mapping));
    *record = {start, size};
    // Only advice: without huge pages the pixels are the same. A picture
    // smaller than one would pay for clearing all of it.
    if (bytes >= kHugePage) ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void UnmapPixels(void* pixels) {
    if (!pixels) return;
    const Mapping record = *reinterpret_cast<Mapping*>(static_cast<char*>(pixels) - sizeof(Mapping));
    ::munmap(record.start, record.size);
}

}  // namespace lumbox::cli
