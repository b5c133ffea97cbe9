// Text files far larger than any read block: the lines read must not depend on where the blocks
// of the file begin and end. Line ends, the end-of-data byte and long lines are put across every
// 4 KiB boundary of the first 256 KiB, which covers every block size a reader might use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_backend.h"
#include "scratch_dir.h"
#include "text_file.h"
#include "zib.h"

using namespace zib;

using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

namespace {

constexpr std::size_t Block = 4096;
constexpr std::size_t Span = 256 * 1024;
constexpr int MaxLine = 255;

// The rules: the data end at the first 26; a line ends at 13, and a 10 right after it belongs to
// the line end; each line is cut to the maximum; a line is read before the first end test.
std::vector<std::string> ModelLines(const std::string& content) {
  const std::string data = content.substr(0, content.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t pos = 0;
  do {
    const std::size_t end = std::min(data.find('\r', pos), data.size());
    lines.push_back(data.substr(pos, std::min<std::size_t>(end - pos, MaxLine)));
    pos = end;
    if (pos < data.size()) {
      ++pos;
      if (pos < data.size() && data[pos] == '\n') ++pos;
    }
  } while (pos < data.size());
  return lines;
}

std::vector<std::string> ReadLines(const std::string& name) {
  TextFile f(name);
  OpenForReading(f);
  std::vector<std::string> lines;
  std::string text;
  do {
    ReadLine(f, text, MaxLine);
    lines.push_back(text);
  } while (!AtEnd(f));
  CloseFile(f);
  return lines;
}

// Names on CR LF lines, filling the span.
std::string Lines(std::size_t bytes) {
  std::string content;
  for (int i = 0; content.size() < bytes; ++i) content += "USER" + std::to_string(i) + "\r\n";
  return content;
}

// The bytes put at offset - before.size() ... offset + after.size() for every block boundary.
std::string AtEveryBoundary(std::string content, const std::string& before, const std::string& after) {
  for (std::size_t at = Block; at + after.size() < content.size(); at += Block) {
    content.replace(at - before.size(), before.size() + after.size(), before + after);
  }
  return content;
}

struct Case {
  std::string name;
  std::string content;
};

std::vector<Case> Cases() {
  const std::string lines = Lines(Span);
  std::vector<Case> cases = {
      {"a 13 ends each block and its 10 begins the next", AtEveryBoundary(lines, "\r", "\n")},
      {"a lone 13 ends each block", AtEveryBoundary(lines, "\r", "X")},
      {"a lone 10 begins each block", AtEveryBoundary(lines, "X", "\n")},
      {"empty lines across each boundary", AtEveryBoundary(lines, "\r\n\r", "\n\r\n")},
      {"a 300-byte line across each boundary",
       AtEveryBoundary(lines, "\r\n" + std::string(150, 'A'), std::string(150, 'B') + "\r\n")},
      {"the file ends inside a line", lines + "LAST"},
  };
  // One file for each place of the 26, which ends the data: the last byte of a block or the
  // first of the next, with lines after it that must not be read.
  for (std::size_t at = Block; at < Span; at *= 2) {
    for (std::size_t place : {at - 1, at}) {
      std::string content = lines;
      content[place] = '\x1a';
      cases.push_back({"a 26 at byte " + std::to_string(place), content});
    }
  }
  return cases;
}

}  // namespace

TEST(TextFileBlocks, LinesDoNotDependOnWhereReadBlocksEnd) {
  ScratchDirectory dir;
  platform::HeadlessConsole console;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    WriteBytes("BIG.TXT", c.content);
    const std::vector<std::string> expected = ModelLines(c.content);
    const std::vector<std::string> lines = ReadLines("BIG.TXT");
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i], expected[i]) << "line " << i + 1;
    }
    EXPECT_EQ(CountLines("BIG.TXT"), static_cast<std::int32_t>(expected.size()));
  }
}
