#pragma once

// Mutants of a valid source text, each of which a parser must report: the
// text cut before its last "}", without its last "}", with ";" after its
// first "}" that no ";" follows (a possibly redundant empty member), and
// with its first reserved word at the start of a line misspelt. The parser's
// corpus test checks that each is reported; the lowering's that each still
// lowers.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/sysml_parser/dialect.hpp"
#include "velmar/sysml_parser/keywords.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::testing {

// The offsets of the "}" that close bodies: not those inside comments,
// string literals or quoted names.
inline std::vector<std::size_t> closing_braces(const std::string& text) {
  std::vector<std::size_t> braces;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
      const bool line = text[i + 1] == '/';
      const std::size_t end = text.find(line ? "\n" : "*/", i + 2);
      if (end == std::string::npos) break;
      i = end + (line ? 0 : 1);
    } else if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != c) j += text[j] == '\\' ? 2 : 1;
      i = j;
    } else if (c == '}') {
      braces.push_back(i);
    }
  }
  return braces;
}

inline std::vector<std::pair<std::string, std::string>> mutants_of(const std::string& text,
                                                                  sysml_parser::Dialect dialect) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::vector<std::size_t> braces = closing_braces(text);
  if (!braces.empty()) {
    const std::size_t last_close = braces.back();
    out.emplace_back("truncated", text.substr(0, last_close));
    out.emplace_back("no last '}'", text.substr(0, last_close) + text.substr(last_close + 1));
  }
  // The first "}" that no ";" follows: a ";" after "};" is an empty usage,
  // which is valid.
  std::size_t first_close = std::string::npos;
  for (const std::size_t brace : braces) {
    const std::size_t next = text.find_first_not_of(" \t\r\n", brace + 1);
    if (next != std::string::npos && text[next] == ';') continue;
    first_close = brace;
    break;
  }
  if (first_close != std::string::npos) {
    out.emplace_back("';' after '}'", text.substr(0, first_close + 1) + ";" + text.substr(first_close + 1));
  }
  // A keyword at the start of a line (after blanks).
  std::size_t keyword_at = std::string::npos;
  std::size_t keyword_len = 0;
  for (std::size_t line = 0; line < text.size() && keyword_at == std::string::npos;) {
    std::size_t i = text.find_first_not_of(" \t", line);
    if (i == std::string::npos) break;
    std::size_t j = i;
    while (j < text.size() && sysml_parser::is_name_char(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i && sysml_parser::lookup_reserved_keyword(dialect, std::string_view(text).substr(i, j - i))) {
      keyword_at = i;
      keyword_len = j - i;
    }
    const std::size_t next = text.find('\n', line);
    line = next == std::string::npos ? text.size() : next + 1;
  }
  if (keyword_at != std::string::npos) {
    std::string misspelt = text;
    misspelt.replace(keyword_at, keyword_len, std::string(keyword_len, 'z') + "q");
    out.emplace_back("keyword replaced", std::move(misspelt));
  }
  return out;
}

}  // namespace velmar::testing
