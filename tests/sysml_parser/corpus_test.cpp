// The corpus gate: every .sysml and .kerml file of the public SysML v2
// release (and of every folder in VELMAR_PARSE_CORPUS, colon-separated)
// must parse without findings, without recovered members or unclosed bodies,
// with every span inside the text on character boundaries, and to the same
// tree twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <chrono>

#include "release_sites.hpp"
#include "velmar/sysml_parser/keywords.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/syntax_compare.hpp"
#include "velmar/sysml_parser/walk.hpp"
#include "../support/corpus_mutants.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::read_file;

namespace fs = std::filesystem;

// Runs whole files through the parser and checks properties that hold for any input, not
// particular trees. corpus_files lists the inputs, and the tests hand each parsed root to a fresh
// TreeChecker, which counts bad spans, wrong lines, recovered members and unclosed bodies. The
// checker keeps only a view of the text, so the ParseOutput it was built from must outlive it.
// Further tests parse the same files with doubled blanks, with one name changed and as mutants,
// and check that the syntax stays equal, differs or is reported. Only the release test insists
// that files were found.
class TreeChecker final : public SyntaxVisitor {
 public:
  explicit TreeChecker(std::string_view text) : text_(text) {
    // Positions are stored in rising order, which the binary search in visit_span depends on.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') line_feeds_.push_back(i);
    }
  }

  void visit_span(const Span& span) override {
    // If the sum wraps round, the end comes out below the offset and the first test catches it.
    // The bounds are tested before the boundaries, so is_char_boundary is asked only about offsets
    // inside the text or at its end.
    const std::uint64_t end = span.offset + span.len;
    if (end < span.offset || end > text_.size() || !is_char_boundary(text_, span.offset) ||
        !is_char_boundary(text_, end)) {
      ++bad_spans;
    }
    // A non-empty span's line is one more than the line feeds before it.
    const auto before = std::lower_bound(line_feeds_.begin(), line_feeds_.end(), span.offset) - line_feeds_.begin();
    // In "a\nb" the letter b has offset 2 and one line feed before it, so its line is 2. A line
    // feed at the span's own offset is not counted, so a span that starts on one belongs to the
    // line it ends. Empty spans are exempt.
    if (span.len != 0 && span.line != static_cast<std::uint64_t>(before) + 1) ++bad_lines;
  }
  // These two counts matter only to the release test. The mutation test ignores them, since broken
  // input may well be recovered.
  void visit_site(const DiagnosticSite& site) override {
    if (std::holds_alternative<RecoveredNodeSite>(site)) ++recovered;
    if (std::holds_alternative<UnclosedBodySite>(site)) ++unclosed;
  }

  std::size_t bad_spans = 0;
  std::size_t bad_lines = 0;
  std::size_t recovered = 0;
  std::size_t unclosed = 0;

 private:
  std::string_view text_;
  std::vector<std::size_t> line_feeds_;
};

// Each file is paired with the root it was found under, so that the tests can report a short
// relative path. A folder that does not exist is skipped without a message.
std::vector<std::pair<fs::path, fs::path>> corpus_files() {
  std::vector<fs::path> roots = {fs::path(VELMAR_SYSML_RELEASE_DIR)};
  if (const char* extra = std::getenv("VELMAR_PARSE_CORPUS")) {
    std::stringstream dirs(extra);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      // Two colons in a row give an empty item, so "a::b" adds just a and b.
      if (!dir.empty()) roots.emplace_back(dir);
    }
  }
  std::vector<std::pair<fs::path, fs::path>> files;
  for (const fs::path& root : roots) {
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const auto ext = entry.path().extension();
      if (ext == ".sysml" || ext == ".kerml") files.emplace_back(root, entry.path());
    }
  }
  // Directory iteration has no specified order, and sorting keeps the order of the reports the
  // same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Corpus, EveryReleaseFileParses) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty()) << "no corpus under " << VELMAR_SYSML_RELEASE_DIR;
  std::size_t failed = 0;
  for (const auto& [root, path] : files) {
    const std::string relative = fs::relative(path, root).generic_string();
    const std::string text = read_file(path);
    const Dialect dialect = path.extension() == ".kerml" ? Dialect::KerML : Dialect::SysML;
    const ParseOutput first = parse_source(text, dialect);
    // The second parse gets the same text, so any difference in roots, diagnostics or qualified
    // names must come from something other than the input.
    const ParseOutput second = parse_source(text, dialect);

    TreeChecker checker(first.source.text());
    for (const auto& node : first.roots) checker.visit_RootElement(node);
    EXPECT_EQ(checker.bad_spans, 0u) << relative << ": spans outside the text or inside a character";
    EXPECT_EQ(checker.bad_lines, 0u) << relative << ": spans on another line than their offset's";
    EXPECT_TRUE(first.roots == second.roots && first.diagnostics == second.diagnostics &&
                first.qualified_names == second.qualified_names)
        << relative << ": two parses differ";

    // A recovered member or unclosed body fails the file even when no diagnostic mentions it, and
    // the else branch below words that case.
    const bool clean = first.diagnostics.empty() && checker.recovered == 0 && checker.unclosed == 0;
    if (clean) continue;
    ++failed;
    const ParseDiagnostic* d = first.diagnostics.empty() ? nullptr : &first.diagnostics.front();
    std::string line = relative + ": ";
    if (d != nullptr) {
      line += std::to_string(d->line.value_or(0)) + ":" + std::to_string(d->column.value_or(0)) + " " +
              d->code.value_or("") + " " + d->message + (d->found ? " [" + *d->found + "]" : "");
    } else {
      line += "recovered or unclosed body without a finding";
    }
    std::printf("%s\n", line.c_str());
    ADD_FAILURE() << line;
  }
  std::printf("corpus: %zu files, %zu failed\n", files.size(), failed);
}

// ---- layout changes and renaming ----

// The text with every space and line feed doubled, except inside string
// literals and quoted names (whose value the blanks are part of).
std::string double_blanks(std::string_view t) {
  std::string out;
  out.reserve(t.size() * 2);
  std::size_t i = 0;
  // An escaped character is copied together with its backslash, so the quote in 'a\'b' does not
  // end the name. An unterminated literal is copied up to the end of the text.
  const auto copy_quoted = [&](char quote) {
    out.push_back(t[i++]);
    while (i < t.size() && t[i] != quote) {
      if (t[i] == '\\' && i + 1 < t.size()) out.push_back(t[i++]);
      out.push_back(t[i++]);
    }
    if (i < t.size()) out.push_back(t[i++]);
  };
  while (i < t.size()) {
    const char c = t[i];
    if (c == '/' && i + 1 < t.size() && (t[i + 1] == '/' || t[i + 1] == '*')) {
      // Notes and comments: blanks inside them are layout too.
      const bool block = t[i + 1] == '*' || (i + 2 < t.size() && t[i + 2] == '*');
      const std::size_t end = block ? t.find("*/", i + 2) : t.find('\n', i);
      const std::size_t stop = end == std::string_view::npos ? t.size() : end + (block ? 2 : 0);
      for (; i < stop; ++i) {
        out.push_back(t[i]);
        if (t[i] == ' ' || t[i] == '\n') out.push_back(t[i]);
      }
    } else if (c == '"' || c == '\'') {
      copy_quoted(c);
    } else {
      out.push_back(c);
      // "part a;\n" becomes "part  a;\n\n". Tabs and carriage returns stay single.
      if (c == ' ' || c == '\n') out.push_back(c);
      ++i;
    }
  }
  return out;
}

// The first declared name, renamed by one more letter; none without one.
std::optional<std::string> rename_first_declaration(const ParseOutput& parsed) {
  struct FirstName final : SyntaxVisitor {
    void visit_text(const Span& span, TextKind kind) override {
      if (kind == TextKind::Name && !found) found = span;
    }
    std::optional<Span> found;
  } finder;
  for (const auto& root : parsed.roots) finder.visit_RootElement(root);
  if (!finder.found) return std::nullopt;
  std::string text(parsed.source.text());
  const Span& name = *finder.found;
  // The span of a quoted name includes its quotes, so the letter goes in before the closing one:
  // 'A' becomes 'AQ', and wheel becomes wheelQ.
  const bool quoted = text[name.offset] == '\'';
  text.insert(name.offset + name.len - (quoted ? 1 : 0), "Q");
  return text;
}

// Line numbers after every way of stepping over line feeds: blanks (also
// CR LF), line notes, "//*" notes and comments over several lines, quoted
// names, strings, and the end of the text.
TEST(Corpus, SpansKeepTheirLinesAcrossNotesCommentsAndNames) {
  for (const char* text : {
           "package P {\r\n  part def A;\r\n\r\n  part b : A;\r\n}\r\n",
           "package P { // a note\n  //* a note\n  over lines */ part def A;\n  //*\n*/\n  part b : A; }",
           "package P {\n  /* a comment\n     over\n     lines */\n  doc /* one\n two */\n  part def A;\n}",
           "package 'P\nQ' {\n  part def 'A\nB';\n  attribute x = \"a\nb\";\n  part c : 'A\nB';\n}",
           "package P {\n\n\n  comment /* c */\n  part def A { /* x\n */ }\n} //* open\n",
       }) {
    const std::string source = text;
    const ParseOutput out = parse_source(source, Dialect::SysML);
    TreeChecker checker(out.source.text());
    for (const auto& node : out.roots) checker.visit_RootElement(node);
    EXPECT_EQ(checker.bad_spans, 0u) << source;
    EXPECT_EQ(checker.bad_lines, 0u) << source;
  }
}

TEST(Corpus, LayoutKeepsTheSyntaxAndRenamingChangesIt) {
  std::size_t checked = 0;
  for (const auto& [root, path] : corpus_files()) {
    const std::string relative = fs::relative(path, root).generic_string();
    const std::string text = read_file(path);
    const Dialect dialect = path.extension() == ".kerml" ? Dialect::KerML : Dialect::SysML;
    const ParseOutput original = parse_source(text, dialect);
    const ParseOutput relaid = parse_source(double_blanks(text), dialect);
    EXPECT_TRUE(relaid.diagnostics.empty()) << relative << ": doubled blanks give findings";
    // Positions have to be left out because doubling moves them: in "package P" the name shifts
    // from offset 8 to 9.
    EXPECT_TRUE(same_syntax_ignoring_positions(original, relaid)) << relative << ": doubled blanks change the syntax";
    if (const auto renamed = rename_first_declaration(original)) {
      // This is the counter-check for the comparison above, which a function that called every
      // pair equal would also pass. Files without a declared name skip it.
      EXPECT_FALSE(same_syntax_ignoring_positions(original, parse_source(*renamed, dialect)))
          << relative << ": a renamed declaration compares equal";
    }
    ++checked;
  }
  std::printf("layout and renaming: %zu files\n", checked);
}

// ---- mutations ----

using velmar::testing::mutants_of;

TEST(CorpusMutations, EveryMutantIsReportedWithSoundSpans) {
  std::size_t mutants = 0;
  for (const auto& [root, path] : corpus_files()) {
    const std::string relative = fs::relative(path, root).generic_string();
    const std::string text = read_file(path);
    const Dialect dialect = path.extension() == ".kerml" ? Dialect::KerML : Dialect::SysML;
    for (const auto& [what, mutant] : mutants_of(text, dialect)) {
      const auto started = std::chrono::steady_clock::now();
      const ParseOutput parsed = parse_source(mutant, dialect);
      const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      // The limit is coarse and meant for parses that blow up, not for slightly slow ones. The
      // steady clock keeps changes of the system time out of the measurement.
      EXPECT_LT(seconds, 10.0) << relative << " (" << what << "): parsing took " << seconds << " s";
      TreeChecker checker(parsed.source.text());
      for (const auto& node : parsed.roots) checker.visit_RootElement(node);
      EXPECT_EQ(checker.bad_spans, 0u) << relative << " (" << what << "): spans outside the text";
      EXPECT_FALSE(parsed.diagnostics.empty()) << relative << " (" << what << "): no finding";
      for (const ParseDiagnostic& d : parsed.diagnostics) {
        // An offset equal to the text size is allowed, since a finding may lie at the very end of
        // the text.
        EXPECT_TRUE(d.offset && *d.offset <= parsed.source.text().size()) << relative << " (" << what << ")";
      }
      ++mutants;
    }
  }
  std::printf("mutants: %zu\n", mutants);
}

}  // namespace
}  // namespace velmar::sysml_parser
