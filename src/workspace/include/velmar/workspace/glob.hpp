#pragma once

// Glob matching for source patterns and ignore files.
//
// Patterns are compiled once into one automaton per set and matched by a
// breadth-first simulation: time is linear in the candidate's length and the
// matcher never recurses on it. `*` and `?` never cross "/"; `**` as a whole
// path component matches any number of components.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::workspace {

struct GlobOptions {
  // true: "\" is read as "/" (source patterns); false: "\" escapes the next
  // character (ignore files).
  bool backslash_is_separator = true;
  // Brace groups "{a,b}". Off, "{", "," and "}" are literal characters.
  bool braces = true;
};

// One compiled set of patterns. Immutable once built; safe to share between
// threads.
class GlobSet {
 public:
  GlobSet() = default;

  // Compiles every pattern; on the first pattern that does not compile,
  // gives nothing and sets `error` to "error parsing glob '<pattern>': <why>".
  static std::optional<GlobSet> compile(std::span<const std::string> patterns, const GlobOptions& options,
                                        std::string* error = nullptr);

  bool empty() const { return pattern_count_ == 0; }
  std::size_t size() const { return pattern_count_; }

  // True when any pattern matches the whole candidate.
  bool is_match(std::string_view candidate) const;
  // Indices of every pattern that matches, ascending.
  std::vector<std::size_t> matches(std::string_view candidate) const;

  struct Inst {
    enum class Op : std::uint8_t { Char, AnyButSlash, Any, Class, Split, Jump, Match };
    Op op;
    std::uint32_t a = 0;  // code point, class index, first branch or pattern index
    std::uint32_t b = 0;  // second branch
  };
  struct CharClass {
    bool negated = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  };

 private:
  void run(std::string_view candidate, std::vector<std::size_t>* all, bool& any) const;

  std::vector<Inst> program_;
  std::vector<CharClass> classes_;
  std::size_t pattern_count_ = 0;
};

}  // namespace velmar::workspace
