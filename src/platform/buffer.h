// An owned byte buffer whose contents start uninitialised unless asked for:
// block buffers of many MiB are filled right after allocation, so clearing them
// first would only cost time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

namespace qv {

class Buffer {
 public:
  Buffer() = default;

  // Empty (null) on failure; sizes that do not fit the address space fail too.
  static Buffer TryAllocate(std::uint64_t size, bool zeroed = false) {
    Buffer b;
    if (size > SIZE_MAX / 2) return b;
    b.data_.reset(static_cast<std::uint8_t*>(Allocate(std::size_t(size))));
    if (!b.data_) return b;
    b.size_ = std::size_t(size);
    if (zeroed && size) std::memset(b.data_.get(), 0, b.size_);
    return b;
  }

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return !data_; }
  explicit operator bool() const { return bool(data_); }
  std::span<std::uint8_t> span() { return {data_.get(), size_}; }
  std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }

  // Keeps the first `size` bytes meaningful without reallocating (size <= capacity).
  void Shrink(std::size_t size) {
    if (size < size_) size_ = size;
  }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  // Large buffers (whole blocks of many MiB) ask for huge pages: filling a fresh
  // buffer otherwise costs a page fault per 4 KiB, a fifth of the time of inflating
  // into it.
  static void* Allocate(std::size_t size);

  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
};

}  // namespace qv
