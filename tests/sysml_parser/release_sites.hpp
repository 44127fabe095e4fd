#pragma once

// Finds the feature values and bracketed clauses of a SysML or KerML text
// with a scan that steps over comments, notes, strings and quoted names.
// Shared by the release corpus test and the expression benchmark.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser::testing {

struct Site {
  std::size_t offset;
  bool bracket;  // "[" (else a value introducer)
};

// Offsets of value introducers ("=", ":=", "default") and of "[" outside
// comments, notes, strings and quoted names.
inline std::vector<Site> find_sites(std::string_view t) {
  std::vector<Site> sites;
  std::size_t i = 0;
  const std::size_t n = t.size();
  const auto skip_quoted = [&](char quote) {
    ++i;
    while (i < n && t[i] != quote) i += t[i] == '\\' ? 2 : 1;
    ++i;
  };
  while (i < n) {
    const char c = t[i];
    if (c == '/' && i + 1 < n && t[i + 1] == '/') {
      const std::size_t close = i + 2 < n && t[i + 2] == '*' ? t.find("*/", i + 3) : std::string_view::npos;
      i = close != std::string_view::npos ? close + 2 : std::min(n, t.find('\n', i));
    } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
      const std::size_t close = t.find("*/", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
    } else if (c == '"' || c == '\'') {
      skip_quoted(c);
    } else if (c == '[') {
      sites.push_back({i, true});
      ++i;
    } else if (c == '=') {
      const char before = i > 0 ? t[i - 1] : ' ';
      const char after = i + 1 < n ? t[i + 1] : ' ';
      const bool op = before == '=' || before == '!' || before == '<' || before == '>' || after == '=' || after == '>';
      // "bind [1] a = [1] b" joins connector ends; it is not a value.
      const std::size_t next = t.find_first_not_of(" \t\r\n", i + 1);
      const bool connector_end = next != std::string_view::npos && t[next] == '[';
      if (!op && !connector_end) sites.push_back({before == ':' ? i - 1 : i, false});
      ++i;
    } else if (c == 'd' && (i == 0 || !is_name_char(static_cast<unsigned char>(t[i - 1]))) &&
               matches_keyword(t.substr(i), "default")) {
      sites.push_back({i, false});
      i += 7;
    } else if (is_name_char(static_cast<unsigned char>(c))) {
      while (i < n && is_name_char(static_cast<unsigned char>(t[i]))) ++i;
    } else {
      ++i;
    }
  }
  return sites;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace velmar::sysml_parser::testing
