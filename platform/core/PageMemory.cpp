#include "platform/core/PageMemory.h"

#include <utility>

// What both platforms do alike, on each one's grow and freeData.

bool PageMemory::Resize(size_t size) {
    if (size > capacity_ && !grow(size)) return false;
    size_ = size;
    return true;
}

void PageMemory::Release() {
    if (data_) freeData();
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void PageMemory::Swap(PageMemory& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}
