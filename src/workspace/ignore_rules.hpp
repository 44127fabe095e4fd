#pragma once

// Gitignore-style rule files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/workspace/glob.hpp"

namespace velmar::workspace {

enum class IgnoreMatch { None, Ignore, Whitelist };

// The rules of one ignore file, matched against paths relative to `base`.
class IgnoreFile {
 public:
  // Parses gitignore lines; invalid lines are skipped like git does.
  static IgnoreFile parse(std::string_view text, std::filesystem::path base);
  // Reads a file; nothing when it cannot be read or holds no rule.
  static std::optional<IgnoreFile> read(const std::filesystem::path& file, std::filesystem::path base);

  const std::filesystem::path& base() const { return base_; }
  bool empty() const { return rules_.empty(); }
  // `relative` uses "/" between components.
  IgnoreMatch matched(std::string_view relative, bool is_dir) const;

 private:
  struct Rule {
    bool whitelist = false;
    bool dir_only = false;
  };
  std::filesystem::path base_;
  GlobSet globs_;
  std::vector<Rule> rules_;
};

}  // namespace velmar::workspace
