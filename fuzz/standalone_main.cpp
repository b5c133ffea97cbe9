// Runs a fuzz target without the fuzzing engine, for the ordinary test build: every seed file,
// then a number of inputs made from the seeds by random changes from a fixed start, so that each
// run tries the same inputs.
//
//   usage: <target> [--random N] [--seed S] file-or-folder...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

void RunOne(const Bytes& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CollectSeeds(const std::filesystem::path& path, std::vector<Bytes>& seeds) {
  if (std::filesystem::is_directory(path)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
      if (entry.is_regular_file()) seeds.push_back(ReadFile(entry.path()));
    }
  } else {
    seeds.push_back(ReadFile(path));
  }
}

std::ptrdiff_t At(std::size_t index) { return static_cast<std::ptrdiff_t>(index); }

// One random change: a byte changed, a byte put in, a run taken out or doubled, or a piece of
// another seed spliced in.
void Mutate(Bytes& input, const std::vector<Bytes>& seeds, std::mt19937& random) {
  auto below = [&random](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
  const std::size_t at = below(input.size() + 1);
  const std::size_t run = below(std::min<std::size_t>(input.size() - at, 16) + 1);
  switch (random() % 5) {
    case 0:
      if (at < input.size()) input[at] = static_cast<std::uint8_t>(random());
      break;
    case 1: input.insert(input.begin() + At(at), static_cast<std::uint8_t>(random())); break;
    case 2: input.erase(input.begin() + At(at), input.begin() + At(at + run)); break;
    case 3: {
      const Bytes copy(input.begin() + At(at), input.begin() + At(at + run));
      input.insert(input.begin() + At(at), copy.begin(), copy.end());
      break;
    }
    default: {
      const Bytes& other = seeds[below(seeds.size())];
      const std::size_t from = below(other.size());
      const std::size_t length = below(std::min<std::size_t>(other.size() - from, 32) + 1);
      input.insert(input.begin() + At(at), other.begin() + At(from), other.begin() + At(from + length));
      break;
    }
  }
  if (input.size() > 4096) input.resize(4096);
}

}  // namespace

int main(int argc, char** argv) {
  long randomRuns = 0;
  unsigned seed = 20240607;
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--random") == 0 && i + 1 < argc) {
      randomRuns = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      CollectSeeds(argv[i], seeds);
    }
  }
  for (const Bytes& input : seeds) RunOne(input);
  const std::size_t seedRuns = seeds.size();
  if (seeds.empty()) seeds.emplace_back();

  std::mt19937 random(seed);
  for (long run = 0; run < randomRuns; ++run) {
    Bytes input = seeds[random() % seeds.size()];
    const unsigned changes = 1 + random() % 8;
    for (unsigned k = 0; k < changes; ++k) Mutate(input, seeds, random);
    RunOne(input);
  }
  std::printf("%zu seed inputs and %ld random inputs passed\n", seedRuns, randomRuns);
  return 0;
}
