// Reads a fuzz input as a stream of small decisions. Past its end every read
// gives zeros, so any input, even an empty one, is a complete run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t U16() { return std::uint16_t(Byte() | Byte() << 8); }
  std::uint32_t U32() { return std::uint32_t(U16()) | std::uint32_t(U16()) << 16; }
  bool Bool() { return Byte() & 1; }
  // Up to `n` bytes, fewer at the end of the input.
  std::vector<std::uint8_t> Take(std::size_t n) {
    std::size_t k = n < size_ - at_ ? n : size_ - at_;
    std::vector<std::uint8_t> bytes(data_ + at_, data_ + at_ + k);
    at_ += k;
    return bytes;
  }
  std::vector<std::uint8_t> Rest() { return Take(size_ - at_); }
  bool Empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A broken promise of the code under test: a finding, so the run stops here.
#define FUZZ_CHECK(condition, ...)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                 \
      std::fputc('\n', stderr);                                                          \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

}  // namespace fuzz
