// The text file reader under any file content: ReadLine and AtEnd agree, line by line, with a
// plain model of the rules, at any maximum length from 0 to 255; CountLines counts the lines the
// model finds; and an append after the data goes on a line of its own.
//
// The input: a byte n, then n + 1 maximum lengths used in turn, one per line read; the rest is the
// file's content.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "headless_backend.h"
#include "text_file.h"
#include "zib.h"

using namespace zib;

namespace {

constexpr char EndOfData = 26;

// --- The model -------------------------------------------------------------------------------

// The data end at the first 26 or at the end of the file.
std::string DataOf(const std::string& content) { return content.substr(0, content.find(EndOfData)); }

// Lines end at 13, and a 10 right after it belongs to the line end. Each is cut to max.
struct ModelReader {
  std::string data;
  std::size_t pos = 0;

  std::string ReadLine(std::size_t max) {
    const std::size_t end = std::min(data.find('\r', pos), data.size());
    std::string line = data.substr(pos, std::min(end - pos, max));
    pos = end;
    if (pos < data.size()) {
      ++pos;
      if (pos < data.size() && data[pos] == '\n') ++pos;
    }
    return line;
  }
  bool AtEnd() const { return pos >= data.size(); }
};

// A line is read before the first end test, so no data at all still count one line.
std::int32_t ModelLineCount(const std::string& data) {
  ModelReader model{data};
  std::int32_t count = 0;
  do {
    model.ReadLine(0);
    ++count;
  } while (!model.AtEnd());
  return count;
}

// An append first cuts a 26 in the last 128 bytes and all after it; a name then goes on a line of
// its own, after a line end when the data do not already end with one.
std::string ModelAppend(const std::string& content, const std::string& name) {
  const std::size_t tailStart = content.size() > 128 ? content.size() - 128 : 0;
  std::string kept = content.substr(0, content.find(EndOfData, tailStart));
  const bool endsWithLineEnd = kept.empty() || kept.back() == '\r';
  if (!endsWithLineEnd && !(kept.size() >= 2 && kept.ends_with("\r\n"))) kept += "\r\n";
  return kept + name + "\r\n";
}

// --- The file ----------------------------------------------------------------------------------

const std::string& FilePath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/zib-fuzz-XXXXXX";
    fuzz::Require(::mkdtemp(pattern) != nullptr, "a scratch folder can be made");
    return std::string(pattern) + "/FUZZ.TXT";
  }();
  return path;
}

void PutFile(const std::string& content) {
  const int fd = ::open(FilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  fuzz::Require(fd >= 0, "the scratch file can be written");
  fuzz::Require(::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
                "the scratch file takes the content");
  ::close(fd);
}

std::string GetFile() {
  std::string content;
  const int fd = ::open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
  fuzz::Require(fd >= 0, "the scratch file can be read back");
  char block[4096];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0) content.append(block, static_cast<std::size_t>(got));
  ::close(fd);
  return content;
}

// --- The checks ------------------------------------------------------------------------------

void CheckReading(const std::string& content, const std::vector<int>& maxima) {
  TextFile file(FilePath());
  OpenForReading(file, IoCheck::Unchecked);
  fuzz::Require(LastIoResult() == io::Ok, "the file opens");
  ModelReader model{DataOf(content)};
  std::string line;
  std::size_t lines = 0;
  do {
    const int max = maxima[lines++ % maxima.size()];
    ReadLine(file, line, max);
    fuzz::Require(line == model.ReadLine(static_cast<std::size_t>(max)), "ReadLine gives the model's line");
  } while (!AtEnd(file));
  fuzz::Require(model.AtEnd(), "AtEnd comes where the model's data end");
  ReadLine(file, line, 255);
  fuzz::Require(line.empty() && AtEnd(file), "reading past the end gives an empty line");
  CloseFile(file);
  fuzz::Require(CountLines(FilePath()) == ModelLineCount(model.data), "CountLines counts the model's lines");
}

void CheckAppend(const std::string& content) {
  TextFile file(FilePath());
  OpenForAppend(file);
  if (!EndsWithLineEnd(file)) WriteText(file, "\r\n");
  WriteLine(file, "NAME");
  CloseFile(file);
  fuzz::Require(GetFile() == ModelAppend(content, "NAME"), "an append goes on a line of its own");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  std::vector<int> maxima(static_cast<std::size_t>(input.Byte() % 4 + 1));
  for (int& max : maxima) max = input.Byte();
  const std::string content = input.Rest();
  PutFile(content);

  // A checked failure ends the program through the console, so one must be active.
  platform::HeadlessConsole console;
  const int exitCode = console.Run([&] {
    CheckReading(content, maxima);
    CheckAppend(content);
  });
  fuzz::Require(exitCode == 0, "no file operation fails");
  return 0;
}
