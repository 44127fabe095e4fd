// Sentences derived from the standard's textual grammar must parse without
// a finding and without a recovered member. The grammar is read from the
// release at test time; a refused sentence is shrunk to a small one that is
// still derived from the grammar and printed.
//
// VELMAR_SENTENCES=<n> sets the number of sentences per dialect (default
// 2000) and VELMAR_SENTENCE_SEED=<s> the first seed (default 1); seeds run
// from s to s+n-1, so runs with other seeds cover other sentences.
// VELMAR_SENTENCE_SHRINKS=<k> caps the reproducers shrunk per run (default 25).

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "grammar_sentences.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::Derivation;
using testing::SentenceGenerator;
using testing::SentenceGrammar;

// Findings the parser reports on grammatical text by design: they are
// about style, not syntax.
bool reported_by_design(std::string_view code) {
  return code == codes::redundant_semicolon_after_body  // "{ }" followed by ";" (a second, empty member)
         || code == codes::result_expression_semicolon  // "x;" closing a calculation body
         || code == codes::invalid_rep_language;        // a blank language string
}

class RecoveryCounter final : public SyntaxVisitor {
 public:
  void visit_site(const DiagnosticSite& site) override {
    if (std::holds_alternative<RecoveredNodeSite>(site)) ++recovered;
    if (std::holds_alternative<UnclosedBodySite>(site)) ++unclosed;
  }
  std::size_t recovered = 0;
  std::size_t unclosed = 0;
};

// What is wrong with the parse of a sentence ("" when nothing is): the
// first finding's code, or the kind of site found without a finding.
// `found` receives the first word of the refused text.
std::string refusal(const std::string& text, Dialect dialect, std::string* detail = nullptr,
                    std::string* found = nullptr) {
  const ParseOutput out = parse_source(text, dialect);
  for (const auto& d : out.diagnostics) {
    const std::string code = d.code.value_or("(no code)");
    if (reported_by_design(code)) continue;
    if (detail != nullptr) {
      *detail = std::to_string(d.line.value_or(0)) + ":" + std::to_string(d.column.value_or(0)) + " " + code + " " +
                d.message + (d.found ? " [" + *d.found + "]" : "");
    }
    if (found != nullptr && d.found) {
      const std::string& f = *d.found;
      std::size_t at = f.find_first_not_of(" \t\r\n");
      std::size_t end = at;
      if (at != std::string::npos) {
        const auto word_byte = [&](std::size_t i) {
          const unsigned char c = static_cast<unsigned char>(f[i]);
          return std::isalnum(c) != 0 || c == '_';
        };
        while (end < f.size() && word_byte(end)) ++end;
        if (end == at) end = at + 1;
        *found = f.substr(at, end - at);
      }
    }
    return code;
  }
  RecoveryCounter counter;
  for (const auto& node : out.roots) counter.visit_RootElement(node);
  if (counter.recovered > 0) return "recovered member without a finding";
  if (counter.unclosed > 0) return "unclosed body without a finding";
  return "";
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return std::strtoull(value, nullptr, 10);
}

struct Failure {
  std::size_t count = 0;
  std::map<std::string, std::string> shrunk;  // shrunk sentence -> where and what
};

void check_dialect(SentenceGrammar::Language language) {
  std::string error;
  const auto grammar =
      SentenceGrammar::load(std::filesystem::path(VELMAR_SYSML_RELEASE_DIR) / "bnf", language, error);
  ASSERT_TRUE(grammar.has_value()) << error;
  const SentenceGenerator generator(*grammar);
  const Dialect dialect = language == SentenceGrammar::Language::KerML ? Dialect::KerML : Dialect::SysML;
  const char* dialect_name = dialect == Dialect::KerML ? "KerML" : "SysML";

  const std::uint64_t count = env_number("VELMAR_SENTENCES", 2000);
  const std::uint64_t first = env_number("VELMAR_SENTENCE_SEED", 1);
  const std::uint64_t max_shrunk = env_number("VELMAR_SENTENCE_SHRINKS", 25);
  std::map<std::string, Failure> failures;     // by refusal: "code word"
  std::size_t shrunk = 0;
  std::size_t bytes = 0;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const Derivation d = generator.derive(seed);
    const std::uint64_t layout = seed % 4 == 0 ? 0 : seed;
    const std::string text = generator.render(d, layout);
    bytes += text.size();
    std::string word;
    const std::string why = refusal(text, dialect, nullptr, &word);
    if (why.empty()) continue;
    Failure& f = failures[why + " " + word];
    ++f.count;
    // A couple of reproducers per class, so that the budget covers many classes.
    if (shrunk >= max_shrunk || f.shrunk.size() >= 2) continue;
    ++shrunk;
    const Derivation small = generator.shrink(d, layout, [&](const std::string& t) {
      std::string w;
      return refusal(t, dialect, nullptr, &w) == why && w == word;
    });
    const std::string sentence = generator.render(small, layout);
    std::string detail;
    refusal(sentence, dialect, &detail);
    f.shrunk.emplace(sentence, "seed " + std::to_string(seed) + ": " + detail);
  }
  std::size_t refused = 0;
  for (const auto& [why, f] : failures) {
    refused += f.count;
    std::string examples;
    for (const auto& [sentence, detail] : f.shrunk) examples += "  " + detail + "\n" + sentence;
    ADD_FAILURE() << dialect_name << ": " << f.count << " sentences refused with " << why << "\n" << examples;
  }
  std::printf("%s sentences: %llu (%zu bytes), %zu refused\n", dialect_name, static_cast<unsigned long long>(count),
              bytes, refused);
}

TEST(GrammarSentences, SysMLSentencesParse) { check_dialect(SentenceGrammar::Language::SysML); }

TEST(GrammarSentences, KerMLSentencesParse) { check_dialect(SentenceGrammar::Language::KerML); }

}  // namespace
}  // namespace velmar::sysml_parser
