/*
 * Keeps one mapping, rounded up to whole pages, and asks the kernel for more only when a size
 * outgrows it.
 */
#include "platform/core/PageMemory.h"

#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {
const size_t kHugePage = size_t(2) << 20;
}

// Anonymous mappings: zero-filled, growable in place with mremap, and backed by huge pages
// where the kernel offers them.
bool PageMemory::Resize(size_t size) {
    if (size <= capacity_) {
        size_ = size;
        return true;
    }
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    size_t capacity = (size + page - 1) / page * page;
    // With 4096-byte pages, 5000 bytes take 8192; 3 MiB take 4 MiB, two huge pages.
    if (capacity >= kHugePage) capacity = (size + kHugePage - 1) / kHugePage * kHugePage;
    // Growth may move the mapping, so pointers from an earlier Data() go stale.
    void* p = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // A failed mremap leaves the old mapping, and no member has changed yet.
    if (p == MAP_FAILED) return false;
    if (capacity >= kHugePage) ::madvise(p, capacity, MADV_HUGEPAGE);
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    size_ = size;
    return true;
}

void PageMemory::Release() {
    // The whole capacity was mapped, not just size_.
    if (data_) ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void PageMemory::Swap(PageMemory& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}
