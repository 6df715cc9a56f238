#include "platform/core/PageMemory.h" // IWYU pragma: associated

// <windows.h> first: the other system headers build on it.
#include <windows.h>

// The process heap, zero-filled as it grows; the system moves the block only where it
// cannot grow it in place.
bool PageMemory::grow(size_t size) {
    const HANDLE heap = GetProcessHeap();
    void* p = data_ ? HeapReAlloc(heap, HEAP_ZERO_MEMORY, data_, size)
                    : HeapAlloc(heap, HEAP_ZERO_MEMORY, size);
    if (!p) return false;
    data_ = static_cast<char*>(p);
    capacity_ = size;
    return true;
}

void PageMemory::freeData() {
    HeapFree(GetProcessHeap(), 0, data_);
}
