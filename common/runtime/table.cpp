// The stop of a table index outside its extent.
#include "runtime/table.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "runtime/context.h"

namespace rt {

void index_out_of_range(std::string_view what, long index, long extent) {
  stop("Internal limit: index " + std::to_string(index) + " outside the " + std::string(what) +
       " extent 1.." + std::to_string(extent));
}

namespace {
#ifdef __linux__
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this size on, storage is mapped on its own and advised for huge pages.
constexpr std::size_t kLarge = std::size_t{1} << 20;
std::size_t mapped_length(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
#endif
}  // namespace

void* cleared_storage(std::size_t bytes) {
#ifdef __linux__
  if (bytes >= kLarge) {
    // Mapped with a huge page's room to spare, and cut to a run of whole huge
    // pages that begins on a huge page's boundary.
    const std::size_t length = mapped_length(bytes);
    void* m = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(m);
    const std::uintptr_t start = (base + kHugePage - 1) / kHugePage * kHugePage;
    if (start > base) munmap(m, start - base);
    const std::uintptr_t tail = start + length;
    const std::uintptr_t end = base + length + kHugePage;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    void* p = reinterpret_cast<void*>(start);
    madvise(p, length, MADV_HUGEPAGE);  // only advice: without it, small pages
    return p;
  }
#endif
  void* p = std::calloc(bytes, 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void release_storage(void* p, std::size_t bytes) {
  if (!p) return;
#ifdef __linux__
  if (bytes >= kLarge) {
    munmap(p, mapped_length(bytes));
    return;
  }
#endif
  (void)bytes;
  std::free(p);
}

}  // namespace rt
