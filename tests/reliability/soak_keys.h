// Random keys for the soak runs: seeded, so that every run feeds the same keys, and drawn by kind
// (ordinary characters, control characters, extended keys with PC scan codes).
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>

#include "console.h"
#include "headless_backend.h"

namespace soak {

// The keys each soak feeds: ZIB_SOAK_KEYS from the environment, or the default.
inline long KeyBudget(long fallback) {
  const char* value = std::getenv("ZIB_SOAK_KEYS");
  const long keys = value != nullptr ? std::strtol(value, nullptr, 10) : 0;
  return keys > 0 ? keys : fallback;
}

// The scan codes of the PC keyboard's extended keys.
constexpr unsigned char PcScanCodes[] = {
    3,   15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  30,  31,  32,  33,  34,  35,
    36,  37,  38,  44,  45,  46,  47,  48,  49,  50,  59,  60,  61,  62,  63,  64,  65,  66,
    67,  68,  71,  72,  73,  75,  76,  77,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,
    89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106,
    107, 108, 109, 110, 111, 112, 113, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125,
    126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 143, 145,
    146, 147, 151, 152, 153, 155, 157, 159, 160, 161, 162, 163};

class Keys {
 public:
  explicit Keys(unsigned seed) : random_(seed) {}

  bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  template <typename T>
  T Pick(std::initializer_list<T> choices) {
    return *(choices.begin() + Below(static_cast<int>(choices.size())));
  }

  // Any extended key of the PC keyboard, as the pair 0, scan code.
  std::string AnyExtended() {
    return zib::platform::ExtendedKey(PcScanCodes[Below(static_cast<int>(sizeof PcScanCodes))]);
  }

  // Any character from 1 to 255 not in `except`.
  unsigned char Character(const std::string& except) {
    for (;;) {
      const auto ch = static_cast<unsigned char>(1 + Below(255));
      if (except.find(static_cast<char>(ch)) == std::string::npos) return ch;
    }
  }

  // Keys of any kind, none of them in `except`: ordinary and control characters, extended keys.
  std::string Junk(int count, const std::string& except) {
    std::string keys;
    for (int i = 0; i < count; ++i) {
      if (Chance(0.25)) {
        keys += AnyExtended();
      } else {
        keys += static_cast<char>(Character(except));
      }
    }
    return keys;
  }

 private:
  std::mt19937 random_;
};

}  // namespace soak
