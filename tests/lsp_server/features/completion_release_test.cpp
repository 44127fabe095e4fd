// Completion and library search over the release's standard library: one
// session built over a copy of "Mass Roll-up Example" and a file that imports
// every name of ISQ, with the library its imports need.
// Completion at seeded random positions of its files answers at most 1,000
// items in sort-text order, each edit on the cursor's line ending at the
// cursor and replacing a typed word; a wildcard import of ISQ cuts the list
// and marks it incomplete. Every word of the example's files has a hover. Library search finds standard-library symbols
// the same whatever the query's case, under its limits.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "../../support/temp_dir.hpp"
#include "../session/session_test_support.hpp"
#include "velmar/common/unicode_properties.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/lsp_server/features/completion_feature.hpp"
#include "velmar/lsp_server/features/hover_feature.hpp"
#include "velmar/lsp_server/features/library_search.hpp"
#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/lsp_server/session/state.hpp"

namespace velmar::lsp_server::features {
// A named namespace: the test sources may be compiled together.
namespace completion_release_test {

namespace fs = std::filesystem;
namespace ls = language_service;

struct Built {
  std::shared_ptr<const session::SessionState> state;
  std::vector<std::pair<std::string, std::string>> documents;  // (URI, text)
};

Built build(const std::shared_ptr<session::SessionServices>& services, common::Runtime& runtime, const fs::path& root) {
  Built out;
  auto scanned = session::scan_project_sources(*services, root, false);
  EXPECT_TRUE(scanned.has_value());
  if (!scanned.has_value()) return out;
  session::SessionHandle handle =
      session::SessionHandle::start(runtime, session::testing::configured_state(services, root));
  session::testing::feed(handle, std::move(scanned).value());
  (void)session::testing::wait_for_settled_build(handle);
  auto state = std::make_shared<session::SessionState>(*handle.published_state());
  EXPECT_TRUE(handle.close_blocking().has_value());
  for (const fs::path& path : services->engine->environment.standard_library_roots()) {
    session::Url url = session::testing::file_url(path);
    url.ensure_trailing_slash();
    state->dependency_roots.push_back(url);
  }
  for (const auto& [key, entry] : *state->published_documents) {
    if (entry.document.kind == sysml_source::SourceKind::Workspace) {
      out.documents.emplace_back(key, std::string(entry.document.text()));
    }
  }
  out.state = std::move(state);
  return out;
}

bool is_word_text(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = common::decode_utf8_at(text, at);
    at += decoded.length;
    const char32_t c = decoded.code_point;
    if (!(common::is_alphanumeric_code_point(c) || c == '.' || c == ':' || c == '>' || c == '_')) return false;
  }
  return true;
}

TEST(CompletionRelease, RandomPositionsImportsAndLibrarySearch) {
  auto services = session::testing::test_services(true);
  ASSERT_NE(services->engine, nullptr);
  common::Runtime runtime(common::Runtime::Options{2});
  // The example's files, and one that imports every name of ISQ, built once.
  velmar::testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  for (const auto& entry :
       fs::directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Mass Roll-up Example")) {
    fs::copy_file(entry.path(), root / entry.path().filename());
  }
  std::ofstream(root / "w.sysml") << "package W {\n  private import ISQ::*;\n  attribute a : ;\n"
                                     "  private import SI::*;\n  attribute b = 5 [kg];\n  attribute c = 5 [qq];\n"
                                     "  attribute d = 5 [m/s];\n}\n";
  const Built built = build(services, runtime, root);
  ASSERT_TRUE(built.state);
  ASSERT_FALSE(built.documents.empty());

  std::mt19937 random(62);
  std::size_t answered = 0;
  std::size_t with_members = 0;
  for (const auto& [uri, text] : built.documents) {
    SCOPED_TRACE(uri);
    const std::uint32_t lines = ls::text_end_position(text).line + 1;
    for (int i = 0; i < 40; ++i) {
      const auto line = static_cast<std::uint32_t>(random() % lines);
      const std::string_view row = ls::line_text(text, line);
      const auto character = static_cast<std::uint32_t>(random() % (ls::utf16_length(row) + 2));
      const auto list = completion_response(*built.state, uri, line, character, {true, false});
      ASSERT_TRUE(list) << line << ":" << character;
      ++answered;
      ASSERT_LE(list->items.size(), kCompletionItemLimit);
      const std::uint32_t cursor = std::min(character, ls::utf16_length(row));
      bool members = false;
      for (std::size_t k = 0; k < list->items.size(); ++k) {
        const auto& item = list->items[k];
        ASSERT_TRUE(item.new_text);
        ASSERT_EQ(item.range.start_line, line);
        ASSERT_EQ(item.range.end_line, line);
        ASSERT_EQ(item.range.end_character, cursor) << item.label;
        const auto from = ls::position_to_byte_offset(text, line, item.range.start_character);
        const auto to = ls::position_to_byte_offset(text, line, item.range.end_character);
        ASSERT_TRUE(from && to);
        ASSERT_TRUE(is_word_text(std::string_view(text).substr(*from, *to - *from))) << line << ":" << character;
        if (k > 0) {
          ASSERT_LT(*list->items[k - 1].sort_text, *item.sort_text);
        }
        members = members || (item.item_kind != ls::CandidateKind::Keyword && item.item_kind != ls::CandidateKind::Snippet);
      }
      with_members += members ? 1 : 0;
    }
  }
  EXPECT_GT(answered, 100U);
  EXPECT_GT(with_members, 10U);

  // Hover at the first character of every word of the example's files
  // outside comments and strings: an answer whose range holds the position.
  std::size_t hovered = 0;
  for (const auto& [uri, text] : built.documents) {
    if (uri.ends_with("/w.sysml")) continue;
    SCOPED_TRACE(uri);
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    bool in_word = false;
    enum class Skip { None, Line, Block, String } skip = Skip::None;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t here = at;
      const auto decoded = common::decode_utf8_at(text, at);
      at += decoded.length;
      const char32_t c = decoded.code_point;
      const std::string_view rest = std::string_view(text).substr(here);
      if (skip == Skip::None) {
        if (rest.starts_with("//")) skip = Skip::Line;
        if (rest.starts_with("/*")) skip = Skip::Block;
        if (c == '"') skip = Skip::String;
      } else if ((skip == Skip::Line && c == '\n') || (skip == Skip::Block && here > 0 && text[here - 1] == '*' && c == '/') ||
                 (skip == Skip::String && c == '"' && here > 0 && text[here - 1] != '\\')) {
        skip = Skip::None;
      }
      const bool word = skip == Skip::None && (common::is_alphanumeric_code_point(c) || c == '_');
      if (word && !in_word) {
        const auto answer = hover_text(*built.state, uri, line, character);
        ASSERT_TRUE(answer) << line << ":" << character;
        ASSERT_FALSE(answer->markdown.empty());
        ASSERT_TRUE(answer->range.start_line == line && answer->range.start_character <= character &&
                    character <= answer->range.end_character)
            << line << ":" << character;
        ++hovered;
      }
      in_word = word;
      if (c == '\n') {
        ++line;
        character = 0;
      } else {
        character += c > 0xFFFF ? 2 : 1;
      }
    }
  }
  EXPECT_GT(hovered, 300U);

  // Thousands of names after a wildcard import of ISQ: cut to 1,000.
  const std::string w = session::testing::file_url(root / "w.sysml").as_str();
  const auto cut = completion_response(*built.state, w, 2, 15, {true, false});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->items.size(), kCompletionItemLimit);
  EXPECT_TRUE(cut->is_incomplete);

  // Unit literals: a unit with what it is measured in, an undeclared
  // symbol, a unit expression.
  const auto unit_at = [&](std::uint32_t line, std::uint32_t character) {
    const auto answer = hover_text(*built.state, w, line, character);
    return answer ? answer->markdown : std::string("<none>");
  };
  const std::string kg = unit_at(4, 19);
  // The symbol is the short name of SI's kilogram.
  EXPECT_TRUE(kg.starts_with("**Unit literal** `[kg]`\n[SI::kilogram](")) << kg;
  EXPECT_NE(kg.find("\nMeasured in [`"), std::string::npos) << kg;
  EXPECT_EQ(unit_at(5, 19),
            "**Unit literal** `[qq]`\nNo unit with this symbol is declared in the admitted measurement catalog.");
  EXPECT_EQ(unit_at(6, 19), "**Unit literal** `[m/s]`\nThis is a unit expression rather than a single unit symbol, "
                            "which Velmar does not decompose.");

  // Library search: the query's case does not matter; standard hits say so.
  const LibrarySearchResult part = search_library(*built.state, {"Part", std::nullopt, std::nullopt});
  EXPECT_EQ(part, search_library(*built.state, {"part", std::nullopt, std::nullopt}));
  ASSERT_FALSE(part.sources.empty());
  EXPECT_EQ(part.sources.back().source, "standard");
  EXPECT_EQ(part.sources.back().packages.front().symbols.front().source, "standard");
  EXPECT_LE(part.symbol_total, 100U);
  EXPECT_GT(part.total, 100U);
  for (const auto& [limit, most] : std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>>{
           {0, 1}, {1000, 500}, {std::nullopt, 100}}) {
    for (const char* query : {"part", ""}) {
      const LibrarySearchResult found = search_library(*built.state, {query, limit, std::nullopt});
      EXPECT_LE(found.symbol_total, most) << query;
      EXPECT_GE(found.total, found.symbol_total) << query;
      // The limit binds an empty query too.
      if (*query == '\0') {
        EXPECT_GT(found.total, most);
      }
    }
  }
}

}  // namespace completion_release_test
}  // namespace velmar::lsp_server::features
