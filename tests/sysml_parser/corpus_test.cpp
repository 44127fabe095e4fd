// The corpus gate: every .sysml and .kerml file of the public SysML v2
// release (and of every folder in VELMAR_PARSE_CORPUS, colon-separated)
// must parse without findings, without recovered members or unclosed bodies,
// with every span inside the text on character boundaries, and to the same
// tree twice. Files the grammar cannot parse yet are listed with the first
// construct it stops at in corpus_allowlist.txt; such files must still keep
// the span and determinism invariants, and a listed file that parses cleanly
// must be removed from the list.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

namespace fs = std::filesystem;

class TreeChecker final : public SyntaxVisitor {
 public:
  explicit TreeChecker(std::string_view text) : text_(text) {}

  void visit_span(const Span& span) override {
    const std::uint64_t end = span.offset + span.len;
    if (end < span.offset || end > text_.size() || !is_char_boundary(text_, span.offset) ||
        !is_char_boundary(text_, end)) {
      ++bad_spans;
    }
  }
  void visit_site(const DiagnosticSite& site) override {
    if (std::holds_alternative<RecoveredNodeSite>(site)) ++recovered;
    if (std::holds_alternative<UnclosedBodySite>(site)) ++unclosed;
  }

  std::size_t bad_spans = 0;
  std::size_t recovered = 0;
  std::size_t unclosed = 0;

 private:
  std::string_view text_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::map<std::string, std::string> read_allow_list() {
  std::map<std::string, std::string> list;
  std::ifstream in(fs::path(VELMAR_SOURCE_DIR) / "tests/sysml_parser/corpus_allowlist.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    const auto tab = line.find('\t');
    list[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
  }
  return list;
}

std::vector<std::pair<fs::path, fs::path>> corpus_files() {
  std::vector<fs::path> roots = {fs::path(VELMAR_SYSML_RELEASE_DIR)};
  if (const char* extra = std::getenv("VELMAR_PARSE_CORPUS")) {
    std::stringstream dirs(extra);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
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
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Corpus, EveryReleaseFileParses) {
  const auto allow_list = read_allow_list();
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty()) << "no corpus under " << VELMAR_SYSML_RELEASE_DIR;
  std::size_t failed = 0;
  std::size_t allowed = 0;
  for (const auto& [root, path] : files) {
    const std::string relative = fs::relative(path, root).generic_string();
    const std::string text = read_file(path);
    const Dialect dialect = path.extension() == ".kerml" ? Dialect::KerML : Dialect::SysML;
    const ParseOutput first = parse_source(text, dialect);
    const ParseOutput second = parse_source(text, dialect);

    TreeChecker checker(first.source.text());
    for (const auto& node : first.roots) checker.visit_RootElement(node);
    EXPECT_EQ(checker.bad_spans, 0u) << relative << ": spans outside the text or inside a character";
    EXPECT_TRUE(first.roots == second.roots && first.diagnostics == second.diagnostics &&
                first.qualified_names == second.qualified_names)
        << relative << ": two parses differ";

    const bool clean = first.diagnostics.empty() && checker.recovered == 0 && checker.unclosed == 0;
    const auto listed = allow_list.find(relative);
    if (clean) {
      EXPECT_TRUE(listed == allow_list.end()) << relative << " parses cleanly now: remove it from corpus_allowlist.txt";
      continue;
    }
    ++failed;
    const ParseDiagnostic* d = first.diagnostics.empty() ? nullptr : &first.diagnostics.front();
    std::string line = relative + ": ";
    if (d != nullptr) {
      line += std::to_string(d->line.value_or(0)) + ":" + std::to_string(d->column.value_or(0)) + " " +
              d->code.value_or("") + " " + d->message + (d->found ? " [" + *d->found + "]" : "");
    } else {
      line += "recovered or unclosed body without a finding";
    }
    if (listed != allow_list.end()) {
      ++allowed;
      continue;
    }
    std::printf("%s\n", line.c_str());
    ADD_FAILURE() << line;
  }
  std::printf("corpus: %zu files, %zu failed (%zu on the allow-list)\n", files.size(), failed, allowed);
}

}  // namespace
}  // namespace velmar::sysml_parser
