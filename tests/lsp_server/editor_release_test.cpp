// The parse-only editor answers over every model file of the public
// release: outline, folding, semantic tokens and formatting, each file
// parsed once (formatting parses only its output).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "semantic_tokens/naive_overlay.hpp"
#include "velmar/lsp_server/language_service/format.hpp"
#include "velmar/lsp_server/language_service/outline.hpp"
#include "velmar/lsp_server/semantic_tokens/semantic_tokens.hpp"

namespace velmar::lsp_server {
namespace {

namespace fs = std::filesystem;
using sysml_resolution::syntax::TextRange;

// Folders that do not exist are passed over, so without the release the list is empty and the test
// is skipped.
std::vector<fs::path> editor_release_files() {
  std::vector<fs::path> files;
  const fs::path root(VELMAR_SYSML_RELEASE_DIR);
  for (const char* folder : {"sysml.library", "sysml/src/examples", "sysml/src/training", "kerml/src/examples"}) {
    if (!fs::is_directory(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (entry.is_regular_file() && (ext == ".sysml" || ext == ".kerml")) files.push_back(entry.path());
    }
  }
  // Directory iteration has no set order; sorting makes runs visit the files in the same order.
  std::sort(files.begin(), files.end());
  return files;
}

// Binary mode matters here: the line endings must arrive as they are for the CRLF checks.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Shared ends are allowed, so a range contains itself.
bool contains(const TextRange& outer, const TextRange& inner) {
  return outer.start() <= inner.start() && inner.end() <= outer.end();
}

// Walks the tree depth first, handing each symbol's range down as the bound for its children; the
// top level has a null parent. Siblings must be ordered by start, and equal starts pass. The
// function returns nothing because ASSERT macros need that, and a failure leaves only the current
// call.
void check_symbols(const std::vector<language_service::SymbolRecord>& symbols, const TextRange* parent,
                   const std::string& file) {
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const auto& s = symbols[i];
    ASSERT_FALSE(s.name.empty()) << file;
    ASSERT_TRUE(contains(s.range, s.selection_range)) << file << " " << s.name;
    if (parent) { ASSERT_TRUE(contains(*parent, s.range)) << file << " " << s.name; }
    if (i > 0) { ASSERT_FALSE(s.range.start() < symbols[i - 1].range.start()) << file << " " << s.name; }
    check_symbols(s.children, &s.range, file);
  }
}

// Absolute (line, start, length, kind) of encoded data.
std::vector<std::array<std::uint32_t, 4>> decode(const std::vector<std::uint32_t>& data) {
  std::vector<std::array<std::uint32_t, 4>> out;
  std::uint32_t line = 0, start = 0;
  // Tokens come as groups of five numbers; an incomplete group at the end is ignored, and the
  // fifth number is not passed on.
  for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
    // The start is relative to the previous token only on the same line. The groups 2,4,3,1,0 and
    // 0,5,2,0,0 decode to (2, 4, 3, 1) and (2, 9, 2, 0).
    start = data[i] == 0 ? start + data[i + 1] : data[i + 1];
    line += data[i];
    out.push_back({line, start, data[i + 2], data[i + 3]});
  }
  return out;
}

TEST(EditorRelease, EveryFile) {
  const auto files = editor_release_files();
  if (files.empty()) GTEST_SKIP() << "the SysML release is not at " << VELMAR_SYSML_RELEASE_DIR;
  std::size_t symbols_seen = 0, folds_seen = 0, formatted_changed = 0;
  for (const fs::path& path : files) {
    const std::string name = path.string();
    const std::string text = read_file(path);
    const auto dialect = path.extension() == ".kerml" ? sysml_parser::Dialect::KerML : sysml_parser::Dialect::SysML;
    const auto source = sysml_resolution::syntax::ParsedSource::parse(text, dialect);

    const auto symbols = language_service::syntax_outline_for_symbols(*source);
    check_symbols(symbols, nullptr, name);
    // Only top-level symbols are counted, not their children.
    symbols_seen += symbols.size();

    const auto folds = language_service::folding_ranges_from_syntax(*source);
    for (std::size_t i = 0; i < folds.size(); ++i) {
      ASSERT_LT(folds[i].start_line, folds[i].end_line) << name;
      if (i > 0) {
        const auto& a = folds[i - 1];
        ASSERT_TRUE(a.start_line < folds[i].start_line ||
                    (a.start_line == folds[i].start_line && a.end_line < folds[i].end_line))
            << name;
      }
    }
    folds_seen += folds.size();

    // Full tokens: the bucketed overlay equals the naive one, tokens come
    // in order and never overlap, and the range answers of eight slices
    // of lines put together give the same tokens.
    const auto ranges = semantic_tokens::syntax_ranges_of(*source);
    const auto full = semantic_tokens::semantic_tokens_for_text(text, &ranges, false);
    // Compares the encoded numbers themselves, so the fifth value of each token, which `decode`
    // drops, is covered here.
    ASSERT_EQ(full.data, semantic_tokens::testing::naive_full_tokens(text, ranges)) << name;
    const auto decoded = decode(full.data);
    for (std::size_t i = 1; i < decoded.size(); ++i) {
      const auto& a = decoded[i - 1];
      const auto& b = decoded[i];
      // A token may begin exactly where the one before it ends.
      ASSERT_TRUE(a[0] < b[0] || (a[0] == b[0] && a[1] + a[2] <= b[1])) << name << " line " << b[0];
    }
    const auto line_count = static_cast<std::uint32_t>(semantic_tokens::split_text_lines(text).size());
    const std::uint32_t step = std::max<std::uint32_t>(1, (line_count + 7) / 8);
    std::vector<std::array<std::uint32_t, 4>> pieced;
    for (std::uint32_t first = 0; first < line_count; first += step) {
      const std::uint32_t last = std::min(line_count, first + step) - 1;
      const auto piece =
          semantic_tokens::semantic_tokens_for_range(text, {first, 0, last, UINT32_MAX}, &ranges, false);
      // Positions are relative within a piece, so the raw numbers of separate pieces cannot simply
      // be joined. Decoding each from zero gives absolute positions that can.
      const auto part = decode(piece.data);
      pieced.insert(pieced.end(), part.begin(), part.end());
    }
    ASSERT_EQ(pieced, decoded) << name;

    // Formatting: the same syntax, idempotent, CRLF kept on a CRLF copy.
    const std::string formatted = language_service::format_parsed_text(*source, {});
    if (formatted != text) {
      ++formatted_changed;
      ASSERT_TRUE(language_service::formats_to_same_syntax(*source, formatted)) << name;
    }
    const auto ending = language_service::document_line_ending(text);
    const auto again = language_service::reindent_text(formatted, {});
    ASSERT_TRUE(again) << name;
    // Formatting the result again must change nothing. The second pass is put into the original's
    // line ending first, as that is the one the formatted text has to carry. Files left unchanged
    // by formatting skip this comparison.
    if (formatted != text) { ASSERT_EQ(language_service::with_line_ending(*again, ending), formatted) << name; }
    // The LF form and a CRLF copy of it format alike, each in its own ending.
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Drops a carriage return only when a line feed follows; a lone one stays. "a\r\nb\rc"
      // becomes "a\nb\rc".
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    }
    const std::string crlf = language_service::with_line_ending(lf, "\r\n");
    const auto lf_formatted = language_service::reindent_text(lf, {});
    const auto crlf_formatted = language_service::reindent_text(crlf, {});
    ASSERT_TRUE(lf_formatted && crlf_formatted) << name;
    // Each result is compared in CRLF form. The left side takes its ending from what is detected
    // in the copy, so a wrong detection there fails as well.
    ASSERT_EQ(language_service::with_line_ending(*crlf_formatted, language_service::document_line_ending(crlf)),
              language_service::with_line_ending(*lf_formatted, "\r\n"))
        << name;
  }
  // Guards against outlines or folds that come back empty, which would pass the loops above
  // without a single check.
  EXPECT_GT(symbols_seen, files.size());
  EXPECT_GT(folds_seen, files.size());
  // Kept in the test report for information; no particular number is required.
  RecordProperty("formatted_changed", static_cast<int>(formatted_changed));
}

}  // namespace
}  // namespace velmar::lsp_server
