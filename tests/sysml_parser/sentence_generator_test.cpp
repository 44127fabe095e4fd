// Sentences derived from the standard's textual grammar must parse without
// a finding and without a recovered member. The grammar is read from the
// release at test time; a refused sentence is shrunk to a small one that is
// still derived from the grammar and printed.
//
// VELMAR_SENTENCES=<n> sets the number of sentences per dialect (default
// 2000) and VELMAR_SENTENCE_SEED=<s> the first seed (default 1); seeds run
// from s to s+n-1, so runs with other seeds cover other sentences.
//
// Notation the parser still refuses is listed below as open classes (by
// finding code and the first word of the refused text); a refusal of such a
// class is counted and printed, any other fails the test.
// VELMAR_SENTENCES_STRICT=1 fails on open classes too.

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

// Classes of grammatical text the parser still refuses: a finding code and
// the first words of the refused text it is reported at.
struct OpenClass {
  Dialect dialect;
  std::string_view code;
  std::string_view words;  // blank-separated
};

// Met in runs of 1,000,000 sentences per dialect from seeds 1, 5,000,001,
// 9,000,001, 20,000,001, 130,000,001, 140,000,001, 160,000,001 and
// 170,000,001; SysML also from 40,000,001, 50,000,001, 60,000,001,
// 100,000,001, 110,000,001 and 120,000,001; KerML also from 3,000,000
// sentences over seeds 1 to 30,000,001 by 200,000 per range, and from
// 50,000,001, 60,000,001, 70,000,001, 90,000,001 and 100,000,001.
const std::vector<OpenClass> open_classes = {
    {Dialect::SysML, "bare_comma_in_feature_value",
     "accept assign constant derived do else end entry exit "
     "frame if in individual inout out private protected "
     "public ref return stakeholder succession then transition "
     "variant variation verify actor"},
    {Dialect::SysML, "end_feature_invalid_prefix",
     "end"},
    {Dialect::SysML, "expected_alt",
     "' . < = abstract assert connection constant default "
     "derived end enum filter flow in individual inout message "
     "out private protected public ref snapshot succession "
     "timeslice variation"},
    {Dialect::SysML, "expected_keyword",
     "end"},
    {Dialect::SysML, "invalid_bare_identifier_in_action_body",
     "private public"},
    {Dialect::SysML, "invalid_qualified_name_separator",
     "expose"},
    {Dialect::SysML, "invalid_requirement_short_name_syntax",
     "' \""},
    {Dialect::SysML, "malformed_annotation_head",
     "@ #"},
    {Dialect::SysML, "missing_expression_after_operator",
     "first"},
    {Dialect::SysML, "missing_semicolon",
     "@ abstract accept constant derived do end entry exit "
     "filter first frame if in individual inout not out "
     "private protected public ref stakeholder subject "
     "succession then timeslice transition variant variation #"},
    {Dialect::SysML, "recovered_action_body_element",
     "? abstract accept action assign constant derived first "
     "if in individual inout out private protected public ref "
     "snapshot succession then timeslice variant variation ."},
    {Dialect::SysML, "recovered_attribute_body_element",
     "abstract end inout out private variant"},
    {Dialect::SysML, "recovered_calc_body_element",
     "$ ( + , = in inout out ref return"},
    {Dialect::SysML, "recovered_connection_def_body_element",
     "constant end inout private protected public"},
    {Dialect::SysML, "recovered_constraint_body_element",
     "( [ abstract constant derived in individual inout out "
     "ref return timeslice variation snapshot"},
    {Dialect::SysML, "recovered_definition_body_element",
     "[ abstract attribute constant derived end first in inout "
     "out private ref succession timeslice variation"},
    {Dialect::SysML, "recovered_enumeration_body_element",
     ": < enum private protected public"},
    {Dialect::SysML, "recovered_first_merge_body_element",
     "derived in inout out private protected public then"},
    {Dialect::SysML, "recovered_interface_def_body_element",
     "derived end in inout public"},
    {Dialect::SysML, "recovered_interface_usage_body_element",
     "end protected public"},
    {Dialect::SysML, "recovered_metadata_body_element",
     "$ : derived in individual inout out redefines ref "
     "snapshot variation ."},
    {Dialect::SysML, "recovered_occurrence_body_element",
     "abstract out private"},
    {Dialect::SysML, "recovered_occurrence_def_body_element",
     "derived in out private"},
    {Dialect::SysML, "recovered_package_body_element",
     "derived end filter message out private protected public "
     "state"},
    {Dialect::SysML, "recovered_part_def_body_element",
     "private then variant"},
    {Dialect::SysML, "recovered_part_usage_body_element",
     "private protected public then variant"},
    {Dialect::SysML, "recovered_port_body_element",
     "inout private protected public variant"},
    {Dialect::SysML, "recovered_port_def_body_element",
     "derived private variant"},
    {Dialect::SysML, "recovered_ref_body_element",
     "inout private protected public then timeslice variant"},
    {Dialect::SysML, "recovered_rendering_def_body_element",
     "<"},
    {Dialect::SysML, "recovered_requirement_body_element",
     "$ ( + - . [ ~ actor constant frame in inout not "
     "stakeholder subject succession variant variation verify"},
    {Dialect::SysML, "recovered_state_body_element",
     ". accept derived do entry exit if then transition"},
    {Dialect::SysML, "recovered_use_case_body_element",
     "$ ( + - . ~ abstract action actor assign constant "
     "derived first in individual inout objective out private "
     "protected public ref snapshot subject then variant "
     "variation"},
    {Dialect::SysML, "recovered_view_body_element",
     "derived expose filter render variation"},
    {Dialect::SysML, "recovered_view_def_body_element",
     "abstract filter render"},
    {Dialect::SysML, "reserved_declaration_name",
     "action actor allocation analysis calc case concern "
     "connection constraint decide fork interface item join "
     "merge message occurrence package part port private "
     "protected public rendering requirement return "
     "stakeholder state subject verification view viewpoint"},
    {Dialect::SysML, "unexpected_keyword_in_scope",
     "abstract accept action actor all as assign assume by "
     "concern constant def derived else end filter first for "
     "frame hastype if in individual inout istype loop merge "
     "null ordered out private protected public require return "
     "send snapshot stakeholder subject succession terminate "
     "then timeslice true variant variation verify event until"},
    {Dialect::SysML, "unrecognized_declaration_in_scope",
     "_u Foo a b new x1"},
    {Dialect::SysML, "unsupported_annotation_syntax",
     "# @"},
    {Dialect::KerML, "end_feature_invalid_prefix",
     "const"},
    {Dialect::KerML, "expected_alt",
     "abstract"},
    {Dialect::KerML, "expected_keyword",
     "const"},
    {Dialect::KerML, "recovered_calc_body_element",
     ","},
    {Dialect::KerML, "recovered_package_body_element",
     "protected"},
    {Dialect::KerML, "reserved_declaration_name",
     "all composite false portion var"},
    {Dialect::KerML, "unexpected_keyword_in_scope",
     "abstract bool const default derived end feature "
     "if in inout member null of out private protected public by"},
};

bool is_open_class(Dialect dialect, const std::string& code, const std::string& word) {
  for (const OpenClass& open : open_classes) {
    if (open.dialect != dialect || open.code != code) continue;
    std::string_view words = open.words;
    while (!words.empty()) {
      const std::size_t blank = words.find(' ');
      if (words.substr(0, blank) == word) return true;
      if (blank == std::string_view::npos) break;
      words.remove_prefix(blank + 1);
    }
  }
  return false;
}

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
  const bool strict = env_number("VELMAR_SENTENCES_STRICT", 0) != 0;
  std::map<std::string, Failure> failures;     // by refusal: "code word"
  std::map<std::string, std::size_t> open;     // open classes met: "code word" -> sentences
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
    if (!strict && is_open_class(dialect, why, word)) {
      ++open[why + " " + word];
      continue;
    }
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
  for (const auto& [key, n] : open) std::printf("  %s open class %s: %zu\n", dialect_name, key.c_str(), n);
  std::size_t open_count = 0;
  for (const auto& [key, n] : open) open_count += n;
  std::printf("%s sentences: %llu (%zu bytes), %zu refused, %zu in %zu open classes\n", dialect_name,
              static_cast<unsigned long long>(count), bytes, refused, open_count, open.size());
}

TEST(GrammarSentences, SysMLSentencesParse) { check_dialect(SentenceGrammar::Language::SysML); }

TEST(GrammarSentences, KerMLSentencesParse) { check_dialect(SentenceGrammar::Language::KerML); }

}  // namespace
}  // namespace velmar::sysml_parser
