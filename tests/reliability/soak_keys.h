// Random keys for the soak runs: seeded, so that every run feeds the same keys, and drawn by kind
// (ordinary characters, control characters, extended keys with PC scan codes).
#pragma once

#include <cstddef>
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
    const auto pick = static_cast<std::size_t>(Below(static_cast<int>(zib::AllScans.size())));
    return zib::platform::ExtendedKey(zib::AllScans[pick].code);
  }

  // Anything the mouse does, anywhere on the screen: any button pressed or let go, with any
  // modifiers, or a notch of the wheel.
  std::string AnyMouse() {
    using zib::platform::MouseEvent;
    const MouseEvent mouse{Pick({MouseEvent::Action::Press, MouseEvent::Action::Release,
                                 MouseEvent::Action::WheelUp, MouseEvent::Action::WheelDown}),
                           static_cast<unsigned char>(Below(4)), 1 + Below(zib::ScreenColumns),
                           1 + Below(zib::ScreenRows), static_cast<unsigned char>(Below(8))};
    return zib::platform::MouseScript(mouse);
  }

  // A notch of the wheel anywhere on the screen.
  std::string AnyNotch() {
    return zib::platform::MouseWheel(Chance(0.5), 1 + Below(zib::ScreenColumns), 1 + Below(zib::ScreenRows));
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
