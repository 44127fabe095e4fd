// Parsed sources (converted findings, the first error, the guarded parse)
// and the syntax authority (one parse per key, waiting, pruning).

#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../support/release_examples.hpp"
#include "lower/document.hpp"
#include "syntax/differing_bytes.hpp"
#include "velmar/sysml_parser/reparse.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"
#include "velmar/sysml_source/source_document.hpp"

namespace velmar::sysml_resolution::syntax {
namespace {

sysml_parser::ParseDiagnostic finding(std::optional<std::uint64_t> offset, std::optional<std::uint64_t> length,
                                      std::optional<std::uint32_t> line = std::nullopt,
                                      std::optional<std::uint64_t> column = std::nullopt) {
  sysml_parser::ParseDiagnostic d;
  d.offset = offset;
  d.length = length;
  d.line = line;
  d.column = column;
  d.message = "m";
  return d;
}

// A record over `text` whose parser findings are replaced by `findings`.
SharedParsedSource with_findings(const std::string& text, std::vector<sysml_parser::ParseDiagnostic> findings) {
  auto output = sysml_parser::parse_source(text, sysml_parser::Dialect::SysML);
  output.diagnostics = std::move(findings);
  return ParsedSource::from_parse(std::move(output), Digest{}, false);
}

struct RangeCase {
  const char* what;
  std::string text;
  sysml_parser::ParseDiagnostic diagnostic;
  std::optional<TextRange> range;
};

TEST(ParsedSourceFindings, RangesAreEditorPositions) {
  const std::string accented = "part \xC3\xA9; part \xF0\x9F\x98\x80x;";  // é (2 bytes, 1 unit), 😀 (4 bytes, 2 units)
  const std::vector<RangeCase> cases = {
      {"offset and length", "part a;\npart b;", finding(13, 1), TextRange{1, 5, 1, 6}},
      {"missing length is empty", "part a;", finding(5, std::nullopt), TextRange{0, 5, 0, 5}},
      {"offset at the very end", "part a;", finding(7, 0), TextRange{0, 7, 0, 7}},
      {"past the end", "part a;", finding(8, 0), std::nullopt},
      {"end past the text", "part a;", finding(6, 5), std::nullopt},
      {"overflowing end", "part a;", finding(1, UINT64_MAX), std::nullopt},
      {"inside a multi-byte character", accented, finding(6, 1), std::nullopt},
      {"after a two-byte character", accented, finding(7, 1), TextRange{0, 6, 0, 7}},
      {"after a four-byte character", accented, finding(18, 1), TextRange{0, 15, 0, 16}},
      {"line and column", "part a;\npart b;", finding(std::nullopt, 2, 2, 6), TextRange{1, 5, 1, 7}},
      {"line and column 0 count as 1", "part a;", finding(std::nullopt, 1, 0, 0), TextRange{0, 0, 0, 1}},
      {"column past the line is clamped", "ab\ncd", finding(std::nullopt, 4, 1, 2), TextRange{0, 1, 0, 2}},
      {"line past the text", "ab", finding(std::nullopt, 1, 3, 1), std::nullopt},
      {"line without column", "ab", finding(std::nullopt, 1, 1, std::nullopt), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto source = with_findings(c.text, {c.diagnostic});
    ASSERT_EQ(source->diagnostics().size(), 1u) << c.what;
    const SourceDiagnostic& d = source->diagnostics()[0];
    EXPECT_EQ(d.has_range, c.range.has_value()) << c.what;
    if (c.range) {
      EXPECT_EQ(d.range, *c.range) << c.what;
    }
    EXPECT_EQ(d.offset, c.diagnostic.offset) << c.what;
    EXPECT_EQ(d.line, c.diagnostic.line) << c.what;
  }
}

TEST(ParsedSourceFindings, ClassificationAndFirstError) {
  auto warning = [](std::optional<std::uint8_t> category) {
    auto d = finding(0, 1);
    d.advisory = true;
    d.category = category;
    return d;
  };
  auto error = finding(2, 1);
  error.cascade = true;
  error.code = "missing_semicolon";

  const auto quiet = with_findings("part a;", {warning(0), warning(std::nullopt)});
  EXPECT_EQ(quiet->first_error(), nullptr);
  EXPECT_EQ(quiet->diagnostics()[0].severity, SourceSeverity::Warning);
  EXPECT_EQ(quiet->diagnostics()[1].category, SourceCategory::ParseError);

  const auto unresolved = with_findings("part a;", {warning(0), warning(2), error});
  ASSERT_NE(unresolved->first_error(), nullptr);
  EXPECT_EQ(unresolved->first_error(), &unresolved->diagnostics()[1]);
  EXPECT_EQ(unresolved->diagnostics()[1].category, SourceCategory::UnresolvedSymbol);
  EXPECT_EQ(unresolved->diagnostics()[1].severity, SourceSeverity::Warning);

  const auto errors = with_findings("part a;", {warning(1), error});
  EXPECT_EQ(errors->first_error(), &errors->diagnostics()[0]);
  EXPECT_EQ(errors->diagnostics()[0].category, SourceCategory::UnsupportedGrammarForm);
  const SourceDiagnostic& e = errors->diagnostics()[1];
  EXPECT_EQ(e.severity, SourceSeverity::Error);
  EXPECT_EQ(e.parser_class, 1);
  EXPECT_EQ(e.code, "missing_semicolon");
}

TEST(ParsedSourceFindings, RealParseFindingsAndDebugText) {
  const auto source = ParsedSource::parse("part def A {\n  part b\n}\n", sysml_parser::Dialect::SysML);
  ASSERT_FALSE(source->diagnostics().empty());
  EXPECT_EQ(source->diagnostics().size(), source->parse_diagnostics().size());
  ASSERT_NE(source->first_error(), nullptr);
  EXPECT_TRUE(source->first_error()->has_range);
  EXPECT_EQ(source->digest(), sysml_source::source_content_identity("part def A {\n  part b\n}\n").bytes);
  EXPECT_EQ(source->line_index(), build_line_index(source->text()));
  EXPECT_EQ(source->debug_string(),
            "ParsedSource { digest: " + sysml_source::debug_string(sysml_source::ContentDigest{source->digest()}) +
                ", diagnostics: " + std::to_string(source->diagnostics().size()) + ", parser_failed: false }");
}

sysml_parser::ParseOutput throwing_parse(std::string, sysml_parser::Dialect) { throw std::runtime_error("boom"); }
sysml_parser::ParseOutput exhausted_parse(std::string, sysml_parser::Dialect) { throw std::bad_alloc(); }

TEST(ParsedSourceGuard, ParserFailureGivesOneFinding) {
  Digest digest{};
  digest[0] = 7;
  const auto failed = parse_source_guarded("part a;", digest, 1, &throwing_parse);
  EXPECT_TRUE(failed->parser_failed());
  EXPECT_EQ(failed->digest(), digest);
  EXPECT_EQ(failed->dialect(), sysml_parser::Dialect::KerML);
  EXPECT_TRUE(failed->output().roots.empty());
  EXPECT_EQ(failed->text(), "");
  ASSERT_EQ(failed->diagnostics().size(), 1u);
  const SourceDiagnostic& d = failed->diagnostics()[0];
  EXPECT_EQ(d.message, "the parser panicked on this document");
  EXPECT_EQ(d.code, "parser_failure");
  EXPECT_FALSE(d.has_range);
  EXPECT_FALSE(d.offset || d.length || d.line || d.column || d.expected || d.found || d.hint);
  EXPECT_EQ(d.severity, SourceSeverity::Error);
  EXPECT_EQ(d.parser_class, 2);
  EXPECT_FALSE(d.category.has_value());
  EXPECT_EQ(failed->first_error(), &d);
  EXPECT_NE(failed->debug_string().find("parser_failed: true"), std::string::npos);

  EXPECT_THROW((void)parse_source_guarded("part a;", digest, 0, &exhausted_parse), std::bad_alloc);
  const auto parsed = parse_source_guarded("part a;", digest, 0);
  EXPECT_FALSE(parsed->parser_failed());
  EXPECT_EQ(parsed->output().roots.size(), 1u);
}

// ---------------------------------------------------------------------------
// The authority

struct CountingParse {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  ParseFunction function() const {
    return [calls = calls](SharedSourceText text, const Digest& digest, std::uint8_t dialect) {
      ++*calls;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return parse_source_guarded(std::move(text), digest, dialect);
    };
  }
};

// Runs `body(t)` on `n` threads that start together.
template <class Body>
void run_on_threads_together(int n, Body body) {
  std::latch start(n);
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      body(t);
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(SyntaxAuthority, ParsesEachKeyOnce) {
  CountingParse counter;
  SyntaxAuthority authority(counter.function());
  EXPECT_EQ(authority.debug_string(), "SyntaxAuthority { memo_len: 0 }");
  const auto first = authority.parse_text("part a;", 0);
  EXPECT_EQ(authority.parse_text("part a;", 0), first);
  const auto kerml = authority.parse_text("part a;", 1);
  EXPECT_NE(kerml, first);
  EXPECT_EQ(kerml->dialect(), sysml_parser::Dialect::KerML);
  EXPECT_EQ(*counter.calls, 2);
  EXPECT_EQ(authority.debug_string(), "SyntaxAuthority { memo_len: 2 }");

  // A stored digest is trusted, not recomputed.
  auto document = sysml_source::new_source_document(*sysml_source::Url::try_parse("file:///a.sysml"), "part b;",
                                                    sysml_source::SourceKind::Workspace);
  document.digest = sysml_source::source_content_identity("part a;");
  EXPECT_EQ(authority.parse_source_record(document), first);
  EXPECT_EQ(*counter.calls, 2);
}

// A document's next text is parsed from its last parse when the change lies
// inside one root element, and gives the parse of the whole text; other
// changes, and texts under another URI, are parsed whole.
TEST(SyntaxAuthority, ADocumentsNextTextStartsFromItsLastParse) {
  SyntaxAuthority authority;
  const auto uri = *sysml_source::Url::try_parse("file:///a.sysml");
  const std::string text = "package A {\n    part def P;\n}\npackage B {\n    part p : A::P;\n}\n";
  const auto first = authority.parse_source_record(
      sysml_source::new_source_document(uri, text, sysml_source::SourceKind::Workspace));
  EXPECT_EQ(authority.whole_parse_count(), 1u);
  std::string typed = text;
  typed.insert(text.find("part def P"), " ");
  const auto second = authority.parse_source_record(
      sysml_source::new_source_document(uri, typed, sysml_source::SourceKind::Workspace));
  EXPECT_EQ(authority.reparse_count(), 1u);
  const auto whole = ParsedSource::parse(typed, sysml_parser::Dialect::SysML);
  EXPECT_EQ(second->output().roots, whole->output().roots);
  EXPECT_EQ(second->output().qualified_names, whole->output().qualified_names);
  EXPECT_EQ(second->diagnostics(), whole->diagnostics());
  EXPECT_EQ(second->line_index(), whole->line_index());

  // A change across the two packages, and the same text under another URI.
  std::string joined = typed;
  joined.erase(joined.find("}\npackage B"), 2);
  (void)authority.parse_source_record(
      sysml_source::new_source_document(uri, joined, sysml_source::SourceKind::Workspace));
  typed.insert(typed.find("part p"), " ");
  (void)authority.parse_source_record(sysml_source::new_source_document(
      *sysml_source::Url::try_parse("file:///b.sysml"), typed, sysml_source::SourceKind::Workspace));
  EXPECT_EQ(authority.reparse_count(), 1u);
  EXPECT_EQ(authority.whole_parse_count(), 3u);
}

// Where a document's two texts differ is read from the change its reparse
// holds, in both directions (a letter typed, and taken away again: the memo
// then hands back the parse of the text before), as the texts compared
// give it; a parse made otherwise holds none, and the texts are compared.
TEST(SyntaxAuthority, WhereTwoTextsDifferIsReadFromTheReparsesChange) {
  SyntaxAuthority authority;
  const auto uri = *sysml_source::Url::try_parse("file:///vehicle.sysml");
  const std::filesystem::path vehicle = velmar::testing::release_vehicle_model_file(VELMAR_SYSML_RELEASE_DIR);
  if (vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  std::ifstream in(vehicle, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(text.size(), 10'000u);
  const auto parse = [&](const std::string& now) {
    return authority.parse_source_record(
        sysml_source::new_source_document(uri, now, sysml_source::SourceKind::Workspace));
  };
  const auto compared = [](const ParsedSource& a, const ParsedSource& b) {
    const std::size_t prefix = sysml_parser::common_prefix_length(a.text(), b.text());
    return DifferingBytes{prefix, a.text().size() - sysml_parser::common_suffix_length(a.text(), b.text(), prefix)};
  };
  const auto first = parse(text);
  // Letters into declared names across the file, each typed and taken away;
  // a doubled letter makes the common prefix and suffix overlap the change.
  std::size_t read = 0;
  for (const std::string_view name : {"part def Vehicle", "attribute mass", "port def FuelPort", "part def Engine"}) {
    const std::size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    const std::size_t in_name = at + name.size() - 2;
    std::string typed = text;
    typed.insert(in_name, std::string(1, typed[in_name]));
    const auto letter = parse(typed);
    const auto back = parse(text);
    EXPECT_EQ(back, first);
    for (const auto& [a, b] : {std::pair(first, letter), std::pair(letter, first)}) {
      const auto known = differing_bytes_of(*a, *b);
      if (!known) continue;
      ++read;
      EXPECT_EQ(*known, compared(*a, *b)) << name;
    }
  }
  EXPECT_EQ(read, 8u);
  // The same text, and two texts neither of which was made from the other.
  EXPECT_FALSE(differing_bytes_of(*first, *first));
  const auto other = ParsedSource::parse(text + "\npackage More;\n", sysml_parser::Dialect::SysML);
  EXPECT_FALSE(differing_bytes_of(*first, *other));
  EXPECT_FALSE(differing_bytes_of(*other, *first));
}

// A text with a syntax error: a blank typed lines away from it moves the
// last parse, findings and all, as the parse of the whole text has them; a
// blank typed on the error's line parses the member it lies in again.
TEST(SyntaxAuthority, ABlankAwayFromASyntaxErrorMovesTheLastParse) {
  SyntaxAuthority authority;
  const auto uri = *sysml_source::Url::try_parse("file:///broken.sysml");
  const std::string text =
      "package A {\n    part def P;\n    part x : = ;\n    part y : P;\n}\npackage B {\n    part p : A::P;\n}\n";
  const auto parse = [&](const std::string& now) {
    return authority.parse_source_record(
        sysml_source::new_source_document(uri, now, sysml_source::SourceKind::Workspace));
  };
  const auto first = parse(text);
  ASSERT_FALSE(first->parse_diagnostics().empty());
  std::string typed = text;
  typed.insert(typed.find("part p"), " ");
  const auto moved = parse(typed);
  EXPECT_EQ(authority.reparse_count(), 1u);
  const auto whole = ParsedSource::parse(typed, sysml_parser::Dialect::SysML);
  EXPECT_EQ(moved->output().roots, whole->output().roots);
  EXPECT_EQ(moved->parse_diagnostics(), whole->parse_diagnostics());
  EXPECT_EQ(moved->diagnostics(), whole->diagnostics());

  typed.insert(typed.find("part x") + 4, " ");
  const auto member = parse(typed);
  EXPECT_EQ(authority.reparse_count(), 2u);
  EXPECT_EQ(authority.whole_parse_count(), 1u);
  EXPECT_EQ(member->parse_diagnostics(), ParsedSource::parse(typed, sysml_parser::Dialect::SysML)->parse_diagnostics());
}

// A record made from a document holds the document's own text, not a copy
// (a text with a leading byte-order mark excepted: the parse reads it
// without the mark, the document keeps it); a text given as a view is
// copied, as the view's owner may go away.
TEST(SyntaxAuthority, ARecordSharesItsDocumentsText) {
  SyntaxAuthority authority;
  const auto uri = *sysml_source::Url::try_parse("file:///a.sysml");
  const auto document = sysml_source::new_source_document(uri, "part a;", sysml_source::SourceKind::Workspace);
  const auto record = authority.parse_source_record(document);
  EXPECT_EQ(record->text().data(), document.content->data());
  EXPECT_EQ(record->output().source.shared(), document.content);

  const auto marked =
      sysml_source::new_source_document(uri, "\xEF\xBB\xBFpart b;", sysml_source::SourceKind::Workspace);
  const auto unmarked = authority.parse_source_record(marked);
  EXPECT_EQ(unmarked->text(), "part b;");
  EXPECT_EQ(marked.text(), "\xEF\xBB\xBFpart b;");

  auto transient = std::make_unique<std::string>("part c;");
  const auto viewed = authority.parse_text(*transient, 0);
  EXPECT_NE(viewed->text().data(), transient->data());
  transient.reset();
  EXPECT_EQ(viewed->text(), "part c;");
  EXPECT_EQ(viewed->output().roots.size(), 1u);

  // No text at all reads as the empty text.
  sysml_source::SourceDocument empty = document;
  empty.content.reset();
  empty.digest = sysml_source::source_content_identity("");
  EXPECT_EQ(authority.parse_source_record(empty)->text(), "");
}

// A released tree leaves what the stages after lowering read (text, name
// records, findings, line index); lowering it again fails rather than
// giving an empty document, and the authority parses the text afresh.
TEST(SyntaxAuthority, AReleasedTreeIsParsedAgain) {
  CountingParse counter;
  SyntaxAuthority authority(counter.function());
  const std::string text = "package P { part a : A::B; part b : ; }\n";
  const auto first = authority.parse_text(text, 0);
  ASSERT_FALSE(first->output().roots.empty());
  const auto names = first->output().qualified_names.size();
  const auto findings = first->diagnostics();
  ASSERT_GT(names, 0u);
  ASSERT_FALSE(findings.empty());
  const auto lines = first->line_index();
  EXPECT_TRUE(lower::parse_and_lower_document(first, 0).ok());

  first->release_tree();
  first->release_tree();
  EXPECT_TRUE(first->tree_released());
  EXPECT_TRUE(first->output().roots.empty());
  EXPECT_EQ(first->text(), text);
  EXPECT_EQ(first->output().qualified_names.size(), names);
  EXPECT_EQ(first->diagnostics(), findings);
  EXPECT_EQ(first->line_index(), lines);
  const auto again = lower::parse_and_lower_document(first, 0);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), lower::LoweringError::InvalidParserReference);

  const auto second = authority.parse_text(text, 0);
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->tree_released());
  EXPECT_EQ(*counter.calls, 2);
  EXPECT_TRUE(lower::parse_and_lower_document(second, 0).ok());
  EXPECT_EQ(authority.parse_text(text, 0), second);
  EXPECT_EQ(*counter.calls, 2);
}

TEST(SyntaxAuthority, SixteenThreadsShareOneParse) {
  CountingParse counter;
  SyntaxAuthority authority(counter.function());
  constexpr int kThreads = 16;
  std::vector<SharedParsedSource> got(kThreads);
  run_on_threads_together(kThreads, [&](int t) { got[t] = authority.parse_text("part def Shared;", 0); });
  EXPECT_EQ(*counter.calls, 1);
  EXPECT_EQ(authority.memo_len(), 1u);
  EXPECT_EQ(authority.in_flight_len(), 0u);
  for (const auto& record : got) EXPECT_EQ(record, got[0]);
}

TEST(SyntaxAuthority, ThrowingParseLeavesNoKeyInFlight) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  SyntaxAuthority authority([calls](SharedSourceText text, const Digest& digest, std::uint8_t dialect) {
    if (++*calls == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      throw std::bad_alloc();
    }
    return parse_source_guarded(std::move(text), digest, dialect);
  });
  constexpr int kThreads = 8;
  std::atomic<int> failures{0};
  std::vector<SharedParsedSource> got(kThreads);
  run_on_threads_together(kThreads, [&](int t) {
    try {
      got[t] = authority.parse_text("part x;", 0);
    } catch (const std::bad_alloc&) {
      ++failures;
    }
  });
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(*calls, 2);
  EXPECT_EQ(authority.in_flight_len(), 0u);
  EXPECT_EQ(authority.memo_len(), 1u);
  for (const auto& record : got) {
    if (record) {
      EXPECT_FALSE(record->parser_failed());
    }
  }
}

// The memo's key of a SysML text.
SyntaxKey key_of(std::string_view text) { return SyntaxKey{0, sysml_source::source_content_identity(text).bytes}; }

// `count` more layers of the one text "package D;" noted, numbered on from
// those in `others`: as other sessions' layers take the authority's slots.
void note_other_layers(SyntaxAuthority& authority, std::vector<std::shared_ptr<int>>& others, int count) {
  const SyntaxKey other[] = {key_of("package D;")};
  for (int i = 0; i < count; ++i) {
    others.push_back(std::make_shared<int>(static_cast<int>(others.size()) + 1));
    authority.note_layer(others.back(), other);
  }
}

// A parse pass finished, then `layers` noted again (each still held), as a
// session notes its layers in every build; answers what the pass dropped.
std::size_t pass_noting(SyntaxAuthority& authority, const std::vector<std::shared_ptr<int>>& layers) {
  const std::size_t dropped = authority.finish_parse_pass();
  for (const auto& layer : layers) EXPECT_TRUE(authority.note_layer_again(layer));
  return dropped;
}

TEST(SyntaxAuthority, PruningKeepsThisPassAndThePassBefore) {
  SyntaxAuthority authority;
  (void)authority.parse_text("package A;", 0);
  (void)authority.parse_text("package B;", 0);
  EXPECT_EQ(authority.finish_parse_pass(), 0u);
  (void)authority.parse_text("package B;", 0);
  (void)authority.parse_text("package C;", 0);
  EXPECT_EQ(authority.finish_parse_pass(), 0u);  // A was asked for by the build before
  (void)authority.parse_text("package C;", 0);
  const SyntaxKey kept[] = {key_of("package D;")};
  authority.note_requested(kept);
  EXPECT_EQ(authority.finish_parse_pass(), 1u);
  EXPECT_FALSE(authority.is_memoised(key_of("package A;")));
  EXPECT_TRUE(authority.is_memoised(key_of("package B;")));
  EXPECT_TRUE(authority.is_memoised(key_of("package C;")));
  EXPECT_EQ(authority.finish_parse_pass(), 1u);  // B is gone after two passes without it
  EXPECT_EQ(authority.memo_len(), 1u);
}

// A layer's keys noted build after build keep its records as noting every
// key would: held while the layer is noted, a key without a record kept
// asked for, a record pruned while the layer went unnoted noted whole again,
// and another layer's noting leaving the last one's records to age out.
TEST(SyntaxAuthority, ALayerNotedAgainKeepsItsRecordsAsNotingEachKey) {
  SyntaxAuthority authority;
  (void)authority.parse_text("package A;", 0);
  (void)authority.parse_text("package B;", 0);
  const auto layer = std::make_shared<int>(0);
  const SyntaxKey keys[] = {key_of("package A;"), key_of("package B;"), key_of("package C;"), key_of("package A;")};
  EXPECT_FALSE(authority.note_layer_again(layer));
  authority.note_layer(layer, keys);
  for (int pass = 0; pass < 4; ++pass) EXPECT_EQ(pass_noting(authority, {layer}), 0u);
  // C parsed late (as a parse in flight stores it) is held as well.
  (void)authority.parse_text("package C;", 0);
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(pass_noting(authority, {layer}), 0u);
  EXPECT_EQ(authority.memo_len(), 3u);
  // Two passes without the layer: its records go as noted records do.
  EXPECT_EQ(authority.finish_parse_pass(), 0u);
  EXPECT_EQ(authority.finish_parse_pass(), 0u);
  EXPECT_EQ(authority.finish_parse_pass(), 3u);
  EXPECT_FALSE(authority.note_layer_again(layer));
  (void)authority.parse_text("package A;", 0);
  authority.note_layer(layer, keys);
  EXPECT_EQ(authority.finish_parse_pass(), 0u);
  // Other layers are held beside it (the sessions sharing the authority, a
  // session's project and member layers); past the few held, the one noted
  // least recently goes, and its records keep the window it was noted in.
  std::vector<std::shared_ptr<int>> others;
  note_other_layers(authority, others, 3);
  EXPECT_TRUE(authority.note_layer_again(layer));
  for (const auto& held : others) EXPECT_TRUE(authority.note_layer_again(held));
  note_other_layers(authority, others, 1);
  EXPECT_FALSE(authority.note_layer_again(layer));
  EXPECT_EQ(authority.finish_parse_pass(), 0u);
  EXPECT_EQ(authority.finish_parse_pass(), 0u);
  EXPECT_TRUE(authority.is_memoised(key_of("package A;")));
  EXPECT_EQ(authority.finish_parse_pass(), 1u);
  EXPECT_EQ(authority.memo_len(), 0u);
}

// Beside a layer noted in every pass, the records no layer holds (a
// keystroke's texts) age out as they would alone, a record stored again
// for its key too, and the layer's records, once another layer takes its
// place, age out from the window it was last noted in.
TEST(SyntaxAuthority, RecordsBesideALayerNotedEachPassAgeOutAsAlone) {
  SyntaxAuthority authority;
  (void)authority.parse_text("package A;", 0);
  (void)authority.parse_text("package B;", 0);
  const auto layer = std::make_shared<int>(0);
  const SyntaxKey keys[] = {key_of("package A;"), key_of("package B;")};
  authority.note_layer(layer, keys);
  const auto pass = [&] { return pass_noting(authority, {layer}); };
  (void)authority.parse_text("package X;", 0);
  (void)authority.parse_text("package Y;", 0);
  EXPECT_EQ(pass(), 0u);
  (void)authority.parse_text("package Y;", 0);  // Y asked for again, X not
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(pass(), 1u);  // X: two passes without it
  EXPECT_FALSE(authority.is_memoised(key_of("package X;")));
  EXPECT_TRUE(authority.is_memoised(key_of("package Y;")));
  EXPECT_EQ(pass(), 1u);  // Y
  EXPECT_EQ(authority.memo_len(), 2u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pass(), 0u);
  // X parsed again after it went: held again, and aging out again.
  (void)authority.parse_text("package X;", 0);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(pass(), 1u);
  // Four other layers take every slot: the first layer's records age out.
  std::vector<std::shared_ptr<int>> others;
  note_other_layers(authority, others, 4);
  EXPECT_FALSE(authority.note_layer_again(layer));
  EXPECT_EQ(pass_noting(authority, others), 0u);
  EXPECT_EQ(pass_noting(authority, others), 0u);
  EXPECT_EQ(pass_noting(authority, others), 2u);
  EXPECT_EQ(authority.memo_len(), 0u);
}

// Two builds overlap: the first to finish must not drop what the other has
// not asked for yet; the last to finish prunes with every key asked for.
TEST(SyntaxAuthority, OverlappingPassesPruneOnlyWhenTheLastFinishes) {
  SyntaxAuthority authority;
  (void)authority.parse_text("package A;", 0);
  EXPECT_EQ(authority.finish_parse_pass(), 0u);
  EXPECT_EQ(authority.finish_parse_pass(), 0u);  // A was asked for by the pass before
  authority.begin_parse_pass();
  authority.begin_parse_pass();
  EXPECT_EQ(authority.finish_parse_pass(), 0u);  // the other pass is still open
  EXPECT_TRUE(authority.is_memoised(key_of("package A;")));
  (void)authority.parse_text("package A;", 0);  // the open pass asks for it late
  EXPECT_EQ(authority.finish_parse_pass(), 0u);
  EXPECT_TRUE(authority.is_memoised(key_of("package A;")));
  EXPECT_EQ(authority.finish_parse_pass(), 0u);
  EXPECT_EQ(authority.finish_parse_pass(), 1u);  // two passes without it
}

TEST(SyntaxAuthority, DocumentParserSharesTheRecord) {
  auto authority = new_shared_syntax_authority();
  const auto parser = authority_document_parser(authority);
  const auto document = sysml_source::new_source_document(*sysml_source::Url::try_parse("file:///a.kerml"),
                                                          "package K;", sysml_source::SourceKind::Library);
  const auto output = parser(document);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->dialect, sysml_parser::Dialect::KerML);
  EXPECT_EQ(&*output, &authority->parse_source_record(document)->output());
  EXPECT_EQ(authority->memo_len(), 1u);
}

}  // namespace
}  // namespace velmar::sysml_resolution::syntax
