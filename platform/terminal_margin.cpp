// Terminal descriptions with the wrap left unknown (see terminal_margin.h). The change is made to
// a private copy of the compiled description, which curses reads once as it starts: the
// system's descriptions are never touched, and the copy is gone again before anything is drawn.
#include "terminal_margin.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace zib::platform {
namespace {

// The compiled format: a header of six little-endian 16-bit numbers (magic, the names' size, the
// count of booleans, ...), the names, then one byte for each boolean in terminfo's own order.
constexpr int HeaderSize = 12;
constexpr int AutoRightMargin = 1;   // am
constexpr int EatNewlineGlitch = 4;  // xenl
constexpr unsigned LegacyMagic = 0432;
constexpr unsigned WideNumbersMagic = 01036;

unsigned Short(std::string_view bytes, int at) {
  return static_cast<unsigned char>(bytes[static_cast<std::size_t>(at)]) |
         static_cast<unsigned>(static_cast<unsigned char>(bytes[static_cast<std::size_t>(at) + 1]) << 8);
}

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The folders curses looks in, in its order.
std::vector<std::string> DescriptionFolders() {
  std::vector<std::string> folders;
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') folders.push_back(own);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders.push_back(std::string(home) + "/.terminfo");
  }
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
    std::istringstream list(dirs);
    for (std::string folder; std::getline(list, folder, ':');) {
      if (folder.empty()) {
        folders.insert(folders.end(), system.begin(), system.end());
      } else {
        folders.push_back(folder);
      }
    }
  }
  folders.insert(folders.end(), system.begin(), system.end());
  return folders;
}

}  // namespace

std::optional<std::string> WithWrapLeftUnknown(std::string_view compiled) {
  if (compiled.size() < HeaderSize) return std::nullopt;
  const unsigned magic = Short(compiled, 0);
  if (magic != LegacyMagic && magic != WideNumbersMagic) return std::nullopt;
  const int names = static_cast<int>(Short(compiled, 2));
  const int booleans = static_cast<int>(Short(compiled, 4));
  const int first = HeaderSize + names;
  if (booleans <= EatNewlineGlitch || first + booleans > static_cast<int>(compiled.size())) {
    return std::nullopt;
  }
  auto flag = [&](int index) { return compiled[static_cast<std::size_t>(first + index)] == 1; };
  if (!flag(AutoRightMargin) || flag(EatNewlineGlitch)) return std::nullopt;
  std::string changed(compiled);
  changed[static_cast<std::size_t>(first + EatNewlineGlitch)] = 1;
  return changed;
}

std::optional<std::string> ReadCompiledDescription(const std::string& term) {
  if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return std::nullopt;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& folder : DescriptionFolders()) {
    for (const std::string& letter : {std::string(1, term[0]), std::string(hex)}) {
      if (auto bytes = ReadWhole(folder + "/" + letter + "/" + term)) return bytes;
    }
  }
  return std::nullopt;
}

WrapLeftUnknown::WrapLeftUnknown(const std::string& term) {
  const std::optional<std::string> compiled = ReadCompiledDescription(term);
  const std::optional<std::string> changed = compiled ? WithWrapLeftUnknown(*compiled) : std::nullopt;
  if (!changed) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zib-terminfo-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;
  folder_ = pattern;
  letterFolder_ = folder_ + "/" + term.substr(0, 1);
  file_ = letterFolder_ + "/" + term;
  bool written = false;
  if (mkdir(letterFolder_.c_str(), 0700) == 0) {
    std::ofstream out(file_, std::ios::binary);
    out.write(changed->data(), static_cast<std::streamsize>(changed->size()));
    out.close();
    written = !out.fail();
  }
  if (!written) {  // curses reads the description as it is, rather than none at all
    std::remove(file_.c_str());
    rmdir(letterFolder_.c_str());
    rmdir(folder_.c_str());
    folder_.clear();
    return;
  }
  if (const char* own = std::getenv("TERMINFO")) savedTerminfo_ = own;
  setenv("TERMINFO", folder_.c_str(), 1);
}

WrapLeftUnknown::~WrapLeftUnknown() {
  if (folder_.empty()) return;
  if (savedTerminfo_) {
    setenv("TERMINFO", savedTerminfo_->c_str(), 1);
  } else {
    unsetenv("TERMINFO");
  }
  std::remove(file_.c_str());
  rmdir(letterFolder_.c_str());
  rmdir(folder_.c_str());
}

}  // namespace zib::platform
