#include "platform/core/PageMemory.h" // IWYU pragma: associated

#include <sys/mman.h>
#include <unistd.h>

// Anonymous mappings: zero-filled and growable in place with mremap. A new one is populated at
// once, which fills it faster than taking each page as a read reaches it (2 GiB: 1.1 s where
// one read into a fresh buffer takes 1.35 s). Huge pages are not asked for: they come from
// free memory in large blocks, which the kernel may first have to compact and a virtual
// machine's balloon may have handed back to its host, so that a large image filled into them
// took from a fifth to several times as long as one read into a fresh buffer, depending on
// what had run before.
bool PageMemory::grow(size_t size) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t capacity = (size + page - 1) / page * page;
    void* p = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    return true;
}

void PageMemory::freeData() {
    ::munmap(data_, capacity_);
}
