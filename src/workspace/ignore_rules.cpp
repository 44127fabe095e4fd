/*
 * Turns gitignore-style text into a compiled glob set and a parallel list of flags, then tells
 * whether a relative path is ignored, re-included or untouched. Parsing rewrites each line as a
 * glob and keeps negation and directory-only as flags. Matching gets pattern indices from the set
 * and looks up the flags with them, so both lists must stay in step.
 */
#include "ignore_rules.hpp"

#include <fstream>
#include <sstream>

namespace velmar::workspace {

IgnoreFile IgnoreFile::parse(std::string_view text, std::filesystem::path base) {
  IgnoreFile file;
  file.base_ = std::move(base);
  std::vector<std::string> patterns;
  GlobOptions options;
  options.backslash_is_separator = false;
  options.braces = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    // Trailing spaces are dropped unless escaped with a backslash.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
      if (line.size() >= 2 && line[line.size() - 2] == '\\') {
        line.erase(line.size() - 2, 1);
        break;
      }
      line.pop_back();
    }
    if (line.empty()) continue;
    Rule rule;
    if (line.front() == '!') {
      rule.whitelist = true;
      line.erase(0, 1);
    } else if (line.rfind("\\!", 0) == 0 || line.rfind("\\#", 0) == 0) {
      line.erase(0, 1);
    }
    bool anchored = false;
    if (!line.empty() && line.front() == '/') {
      anchored = true;
      line.erase(0, 1);
    }
    if (!line.empty() && line.back() == '/') {
      rule.dir_only = true;
      line.pop_back();
    }
    if (line.empty()) continue;
    if (line.find('/') != std::string::npos) anchored = true;
    if (!anchored && line.rfind("**/", 0) != 0) line.insert(0, "**/");
    // Keep only lines that compile.
    const std::string one[] = {line};
    // A single bad pattern would make the combined set below fail as a whole, so each is tried
    // alone first.
    if (!GlobSet::compile(one, options)) continue;
    patterns.push_back(std::move(line));
    file.rules_.push_back(rule);
  }
  if (auto set = GlobSet::compile(patterns, options)) file.globs_ = std::move(*set);
  return file;
}

std::optional<IgnoreFile> IgnoreFile::read(const std::filesystem::path& path, std::filesystem::path base) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  IgnoreFile file = parse(text.str(), std::move(base));
  if (file.empty()) return std::nullopt;
  return file;
}

IgnoreMatch IgnoreFile::matched(std::string_view relative, bool is_dir) const {
  if (rules_.empty()) return IgnoreMatch::None;
  const auto hits = globs_.matches(relative);
  // Indices ascend in file order, so going backwards lets the last rule win: with "*.log" then
  // "!keep.log", "keep.log" hits 0 and 1, and 1 gives Whitelist.
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    const Rule& rule = rules_[*it];
    if (rule.dir_only && !is_dir) continue;
    return rule.whitelist ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
  }
  return IgnoreMatch::None;
}

}  // namespace velmar::workspace
