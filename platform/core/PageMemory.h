#pragma once

#include <cstddef>

// Zero-filled memory for a whole file: grows in place where it can.
class PageMemory {
public:
    PageMemory() = default;
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;
    ~PageMemory() { Release(); }

    char* Data() const { return data_; }
    size_t Size() const { return size_; }
    // False when the memory cannot be had; the content is then as it was.
    bool Resize(size_t size);
    void Release();
    void Swap(PageMemory& other);

private:
    // Each platform's own: grows data_ to hold at least size bytes, zero-filled, setting
    // capacity_; and gives data_ back to the system.
    bool grow(size_t size);
    void freeData();

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
