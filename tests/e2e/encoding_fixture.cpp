/*
 * Builds an ISO-8859-1 locale with localedef into a temporary folder once per test program, and
 * hands out environment settings for it and for the C locale. It also scans a program's output for
 * a UTF-8 multi-byte sequence or any byte above 127, reporting the first one as its offset and hex
 * bytes. Function-local statics in Latin1Folder make the build happen on the first call only.
 */
#include "encoding_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tmux_session.h"

namespace e2e {
namespace {

constexpr const char* Latin1Name = "en_US.ISO-8859-1";

// Formats up to length bytes starting at offset at, stopping at the end of bytes; for example
// "\xc3\xa9" found at 5 gives "at 5: c3 a9". Each hex buffer holds a space, two digits and the
// terminator.
std::string Hex(const std::string& bytes, std::size_t at, std::size_t length) {
  std::string text = "at " + std::to_string(at) + ":";
  for (std::size_t i = at; i < at + length && i < bytes.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(bytes[i]));
    text += hex;
  }
  return text;
}

// The folder the locale is built in, made on first use; empty when localedef failed.
const std::string& Latin1Folder() {
  // The folder lives until the program exits, and built is set up once, so a failed build is
  // reported on the first call only.
  static TempDir folder;
  static const std::string built = [] {
    const std::string target = folder.Path() + "/" + Latin1Name;
    CommandResult made = RunCommand({"localedef", "-i", "en_US", "-f", "ISO-8859-1", target});
    std::error_code ignored;
    // Success is judged by the built directory existing, not by localedef's exit status.
    if (!std::filesystem::is_directory(target, ignored)) {
      ADD_FAILURE() << "localedef could not build " << Latin1Name << " (status " << made.status << ")";
      return std::string();
    }
    return folder.Path();
  }();
  return built;
}

}  // namespace

std::vector<std::string> Latin1Locale() {
  return {"LOCPATH=" + Latin1Folder(), std::string("LANG=") + Latin1Name, std::string("LC_ALL=") + Latin1Name};
}

std::vector<std::string> CLocale() { return {"LANG=C", "LC_ALL=C"}; }

std::string Utf8SequenceIn(const std::string& bytes, std::size_t minimumLength) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char lead = byte(i);
    // Bytes C2–DF, E0–EF and F0–F4 lead 2-, 3- and 4-byte sequences; any other byte gives length
    // 0.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4                                  ? 4
                                                                                         : 0;
    if (length < minimumLength || i + length > bytes.size()) continue;
    bool continued = true;
    // Every continuation byte must have the form 10xxxxxx; "\xc3\xa1", for example, passes at
    // length 2.
    for (std::size_t k = 1; k < length; ++k) continued = continued && (byte(i + k) & 0xC0) == 0x80;
    if (continued) return Hex(bytes, i, length);
  }
  return "";
}

std::string NonAsciiByteIn(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The cast keeps a signed char from hiding bytes above 127 as negative values.
    if (static_cast<unsigned char>(bytes[i]) > 127) return Hex(bytes, i, 1);
  }
  return "";
}

}  // namespace e2e
