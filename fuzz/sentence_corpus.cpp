// Writes sentences derived from the standard textual grammar as a seed
// corpus for the parser fuzzer: one file per sentence, both dialects.
//
//   sysml_sentence_corpus <release-dir> <out-dir> [count per dialect] [first seed]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "grammar_sentences.hpp"

namespace {

namespace fs = std::filesystem;
using velmar::sysml_parser::testing::SentenceGenerator;
using velmar::sysml_parser::testing::SentenceGrammar;

// Writes one file for each seed from first up to first + count - 1 and stops at the first failure,
// leaving the files already written. The seed names the file, so a second run with the same
// arguments writes over the same names. A count of 0 writes nothing and succeeds.
bool write_dialect(const fs::path& release, const fs::path& out, SentenceGrammar::Language language,
                   std::uint64_t count, std::uint64_t first) {
  std::string error;
  const auto grammar = SentenceGrammar::load(release / "bnf", language, error);
  if (!grammar) {
    std::fprintf(stderr, "sysml_sentence_corpus: cannot read the grammar: %s\n", error.c_str());
    return false;
  }
  const SentenceGenerator generator(*grammar);
  const char* extension = language == SentenceGrammar::Language::KerML ? ".kerml" : ".sysml";
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    // Every fourth seed is rendered with 0 in place of itself: seeds 1, 2 and 3 pass their own
    // number, seed 4 passes 0. The derivation still uses the real seed.
    const std::string text = generator.render(generator.derive(seed), seed % 4 == 0 ? 0 : seed);
    const fs::path file = out / ("sentence-" + std::to_string(seed) + extension);
    std::ofstream stream(file, std::ios::binary);
    stream << text;
    // A failed open also leaves the stream in a failed state, so this one test covers opening and
    // writing.
    if (!stream) {
      std::fprintf(stderr, "sysml_sentence_corpus: cannot write %s\n", file.string().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sysml_sentence_corpus <release-dir> <out-dir> [count] [first-seed]\n");
    return 2;
  }
  const fs::path release = argv[1];
  const fs::path out = argv[2];
  // Text that is not a number reads as 0, which gives an empty corpus.
  const std::uint64_t count = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2000;
  const std::uint64_t first = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "sysml_sentence_corpus: cannot create %s: %s\n", out.string().c_str(), ec.message().c_str());
    return 1;
  }
  // Both dialects use the same seeds; the extension keeps their files apart. KerML is skipped when
  // SysML fails.
  const bool ok = write_dialect(release, out, SentenceGrammar::Language::SysML, count, first) &&
                  write_dialect(release, out, SentenceGrammar::Language::KerML, count, first);
  if (ok) std::printf("sysml_sentence_corpus: %llu sentences per dialect in %s\n",
                      static_cast<unsigned long long>(count), out.string().c_str());
  return ok ? 0 : 1;
}
