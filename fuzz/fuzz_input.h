// Reads the bytes a fuzzer hands over as a stream of small values; past the end every read gives 0,
// so a target never has to check how much is left before it asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return pos_ >= size_; }
  std::size_t Left() const { return size_ - pos_; }

  std::uint8_t Byte() { return Empty() ? 0 : data_[pos_++]; }

  // Mostly small numbers round the screen's range, now and then any 32-bit value.
  int Number() {
    const std::uint8_t kind = Byte();
    if (kind < 0xF0) return static_cast<int>(kind % 100) - 10;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
    return static_cast<int>(value);
  }

  std::string Bytes(std::size_t count) {
    if (count > Left()) count = Left();
    std::string text(reinterpret_cast<const char*>(data_ + pos_), count);
    pos_ += count;
    return text;
  }

  std::string Rest() { return Bytes(Left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Stops the run so that the fuzzer keeps the input that broke a rule.
[[noreturn]] inline void Broken(const char* rule) {
  std::fprintf(stderr, "fuzz: rule broken: %s\n", rule);
  std::abort();
}

inline void Require(bool holds, const char* rule) {
  if (!holds) Broken(rule);
}

}  // namespace fuzz
