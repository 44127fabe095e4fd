#pragma once

// Semantic versions (SemVer 2.0.0) and version requirements.
//
// A `Version` is MAJOR.MINOR.PATCH with an optional pre-release
// ("-alpha.1") and optional build metadata ("+build.5"): numbers without
// leading zeros up to 2^64-1, identifiers non-empty of [0-9A-Za-z-],
// numeric pre-release identifiers without leading zeros. Versions are
// ordered by precedence, then by build metadata as a fifth key.
//
// A `VersionReq` is one or more comparators joined by ",", each an
// optional operator ("=", ">", ">=", "<", "<=", "~", "^") and a version
// whose minor and patch may be left out or written "*", "x" or "X"; blanks
// may stand around operators and commas. A comparator without an operator
// means "^"; one whose version holds a wildcard means the parts it gives
// ("1.2.x": any 1.2 version); "*" alone matches every version. A version
// with a pre-release matches only when some comparator names the same
// major, minor and patch with a pre-release.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/library_catalog/result.hpp"

namespace velmar::library_catalog {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers

  // A complete version and nothing else; the error quotes the text.
  static Result<Version, std::string> parse(std::string_view text);

  std::string to_string() const;

  // Precedence first (build metadata ignored), then build metadata.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// The SemVer precedence order alone (build metadata ignored).
std::strong_ordering compare_precedence(const Version& a, const Version& b);

enum class VersionOp : std::uint8_t { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };

struct Comparator {
  VersionOp op = VersionOp::Caret;
  std::uint64_t major = 0;
  std::optional<std::uint64_t> minor;  // none: left out or a wildcard
  std::optional<std::uint64_t> patch;
  std::vector<std::string> pre;

  bool matches(const Version& version) const;
};

struct VersionReq {
  std::vector<Comparator> comparators;

  // The error quotes the text.
  static Result<VersionReq, std::string> parse(std::string_view text);

  bool matches(const Version& version) const;
};

}  // namespace velmar::library_catalog
