#include "platform/core/PageMemory.h" // IWYU pragma: associated

// <windows.h> first: the other system headers build on it.
#include <windows.h>

#include <utility>

// The process heap, zero-filled as it grows; the system moves the block only where it
// cannot grow it in place.
bool PageMemory::Resize(size_t size) {
    if (size <= capacity_) {
        size_ = size;
        return true;
    }
    const HANDLE heap = GetProcessHeap();
    void* p = data_ ? HeapReAlloc(heap, HEAP_ZERO_MEMORY, data_, size)
                    : HeapAlloc(heap, HEAP_ZERO_MEMORY, size);
    if (!p) return false;
    data_ = static_cast<char*>(p);
    capacity_ = size;
    size_ = size;
    return true;
}

void PageMemory::Release() {
    if (data_) HeapFree(GetProcessHeap(), 0, data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void PageMemory::Swap(PageMemory& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}
