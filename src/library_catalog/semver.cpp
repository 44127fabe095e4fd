/*
 * Parses, prints, orders and matches semantic versions and requirements. Version::parse and
 * VersionReq::parse both cut their text with split_version, read numbers with parse_number and
 * suffixes with read_suffixes, and return the first failure wrapped with the whole input.
 * compare_precedence ignores build metadata, while operator<=> uses it to break ties; both rest on
 * compare_identifiers. A requirement is a list of comparators that must all match, and
 * VersionReq::matches adds a pre-release rule that Comparator::matches alone does not apply.
 * Missing minor and patch parts stay empty optionals, because matching treats them differently
 * from 0.
 */
#include "velmar/library_catalog/semver.hpp"

#include <algorithm>
#include <limits>

#include "ascii_text.hpp"

namespace velmar::library_catalog {
namespace {

bool is_identifier_char(char c) { return ascii::is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// Empty text gives false, since all_of alone is true for an empty range. "10" counts as numeric;
// "10a" and "-1" do not.
bool all_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), ascii::is_digit); }

// A version number: digits, no leading zero, at most 2^64-1.
Result<std::uint64_t, std::string> parse_number(std::string_view text, std::string_view part) {
  if (text.empty()) return "empty " + std::string(part) + " number";
  if (!all_digits(text)) return "invalid " + std::string(part) + " number '" + std::string(text) + "'";
  // A lone "0" is valid, so only longer text is tested: "0" passes, "00" and "01" fail.
  if (text.size() > 1 && text.front() == '0') {
    return std::string(part) + " number '" + std::string(text) + "' has a leading zero";
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap silently. With value
    // 1844674407370955161, digit 5 still fits and gives exactly max; digit 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (value > (max - digit) / 10) return std::string(part) + " number '" + std::string(text) + "' is too large";
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers; numeric pre-release identifiers must not have
// a leading zero.
Result<std::vector<std::string>, std::string> parse_identifiers(std::string_view text, bool pre_release) {
  const std::string_view part = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> identifiers;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    // Catches empty text, a leading or trailing dot and two dots in a row: "a..b" fails on its
    // second pass.
    if (identifier.empty()) return "empty " + std::string(part) + " identifier";
    for (const char c : identifier) {
      if (!is_identifier_char(c)) {
        return "character '" + std::string(1, c) + "' in " + std::string(part) + " identifier '" +
               std::string(identifier) + "'";
      }
    }
    // "0" and "0a" pass here and "01" does not; as build metadata "01" is accepted.
    if (pre_release && all_digits(identifier) && identifier.size() > 1 && identifier.front() == '0') {
      return "numeric pre-release identifier '" + std::string(identifier) + "' has a leading zero";
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) return identifiers;
    text.remove_prefix(dot + 1);
  }
}

// Splits "core-pre+build" into its three parts; the core is before the
// first "-" or "+".
struct VersionParts {
  // All three are views into the text given to split_version, which must outlive them.
  std::string_view core;
  // Absent when there is no "-". A bare "-" at the end gives a present but empty view, which
  // parse_identifiers then refuses.
  std::optional<std::string_view> pre;
  std::optional<std::string_view> build;
};

VersionParts split_version(std::string_view text) {
  VersionParts parts;
  // The "+" is looked for first because build metadata may itself hold "-": "1.0.0+a-b" has build
  // "a-b" and no pre-release. Cutting at "-" first would leave "1.0.0+a" as the core.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    parts.build = text.substr(plus + 1);
    text = text.substr(0, plus);
  }
  const std::size_t minus = text.find('-');
  if (minus != std::string_view::npos) {
    parts.pre = text.substr(minus + 1);
    text = text.substr(0, minus);
  }
  parts.core = text;
  return parts;
}

// Reads pre-release and build parts into the version.
Result<void, std::string> read_suffixes(const VersionParts& parts, std::vector<std::string>& pre,
                                        std::vector<std::string>& build) {
  // An absent part leaves its vector untouched. If the build part fails, pre may already be
  // filled, so callers drop the whole result on error.
  if (parts.pre) {
    auto identifiers = parse_identifiers(*parts.pre, true);
    if (!identifiers) return std::move(identifiers).error();
    pre = std::move(*identifiers);
  }
  if (parts.build) {
    auto identifiers = parse_identifiers(*parts.build, false);
    if (!identifiers) return std::move(identifiers).error();
    build = std::move(*identifiers);
  }
  return {};
}

// Identifier lists compared as SemVer pre-release identifiers: numeric
// ones numerically and below alphanumeric ones, alphanumeric ones by ASCII,
// a shorter list below a longer one that it begins.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const bool a_numeric = all_digits(a[i]);
    const bool b_numeric = all_digits(b[i]);
    if (a_numeric && b_numeric) {
      // Without leading zeros a longer number is a greater one; build
      // identifiers may have them, so they are stripped first.
      std::string_view x = a[i];
      std::string_view y = b[i];
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      // Comparing length and then text avoids converting to an integer, so identifiers of any
      // length work: "9" is below "10" by length, "10" below "12" by text.
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (auto order = x.compare(y) <=> 0; order != 0) return order;
      // Equal values with different zero padding must still differ, or two unequal build lists
      // would compare as equal; "1" comes before "01".
      if (auto order = a[i].size() <=> b[i].size(); order != 0) return order;
      continue;
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    if (auto order = a[i].compare(b[i]) <=> 0; order != 0) return order;
  }
  return a.size() <=> b.size();
}

std::string quoted_error(std::string_view what, std::string_view text, const std::string& reason) {
  return "invalid " + std::string(what) + " \"" + std::string(text) + "\": " + reason;
}

// The pre-release part of two versions with equal numbers: none ranks above
// any.
std::strong_ordering compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // The sizes are swapped on purpose: for a empty and b of size 2 this is 2 <=> 0, so a, the
  // release, is greater. Two empty lists are equal.
  if (a.empty() || b.empty()) return b.size() <=> a.size();
  return compare_identifiers(a, b);
}

// The comparator's version with its missing parts as 0.
Version lower_version(const Comparator& c) {
  // Comparator::matches calls this only once patch is known to be set. Build metadata is left
  // empty, as precedence ignores it.
  return Version{c.major, c.minor.value_or(0), c.patch.value_or(0), c.pre, {}};
}

}  // namespace

Result<Version, std::string> Version::parse(std::string_view text) {
  const VersionParts parts = split_version(text);
  Version version;
  std::string_view core = parts.core;
  const std::string_view names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  // For "1.2.3" the passes read "1", "2" and "3", each dropping its number and dot from core. The
  // first two need a dot, so "1.2" fails at minor.
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.');
    if (i < 2 && dot == std::string_view::npos) {
      return quoted_error("version", text, "expected major.minor.patch");
    }
    const std::string_view number = i < 2 ? core.substr(0, dot) : core;
    auto value = parse_number(number, names[i]);
    if (!value) return quoted_error("version", text, value.error());
    *fields[i] = *value;
    if (i < 2) core.remove_prefix(dot + 1);
  }
  if (auto suffixes = read_suffixes(parts, version.pre, version.build); !suffixes) {
    return quoted_error("version", text, suffixes.error());
  }
  return version;
}

// Gives back the text that Version::parse accepted, since numbers have no leading zeros and
// identifiers are kept as written.
std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  return compare_pre(a.pre, b.pre);
}

// Orders 1.0.0 before 1.0.0+1 before 1.0.0+2, although compare_precedence calls all three equal.
std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto order = compare_precedence(a, b); order != 0) return order;
  // Without build metadata first.
  if (a.build.empty() || b.build.empty()) return b.build.empty() <=> a.build.empty();
  return compare_identifiers(a.build, b.build);
}

// Judges one comparator by itself, so a pre-release can pass here and still be refused by
// VersionReq::matches. In each ordered case the partial forms must return before full() is used,
// as full() would read a missing part as 0.
bool Comparator::matches(const Version& v) const {
  const auto full = [&] { return compare_precedence(v, lower_version(*this)); };
  switch (op) {
    case VersionOp::Wildcard:
      return true;
    case VersionOp::Exact:
      // Each given part narrows the match: "=1" takes any 1.x.y, "=1.2" any 1.2.x. Only with a
      // patch does the pre-release have to agree.
      if (v.major != major) return false;
      if (minor && v.minor != *minor) return false;
      if (patch && (v.patch != *patch || compare_pre(v.pre, pre) != 0)) return false;
      return true;
    case VersionOp::Greater:
      // A partial version stands for its whole range: ">1" starts at 2.0.0 and not at 1.0.1, and
      // ">1.2" starts at 1.3.0.
      if (!minor) return v.major > major;
      if (!patch) return v.major > major || (v.major == major && v.minor > *minor);
      return full() > 0;
    case VersionOp::GreaterEq:
      if (!minor) return v.major >= major;
      if (!patch) return v.major > major || (v.major == major && v.minor >= *minor);
      return full() >= 0;
    case VersionOp::Less:
      // "<1.2" ends before every 1.2.x, pre-releases of 1.2.0 included, as only the numbers are
      // compared.
      if (!minor) return v.major < major;
      if (!patch) return v.major < major || (v.major == major && v.minor < *minor);
      return full() < 0;
    case VersionOp::LessEq:
      // "<=1.2" takes in all of 1.2.x, so 1.2.9 matches; reading the missing patch as 0 would
      // refuse it.
      if (!minor) return v.major <= major;
      if (!patch) return v.major < major || (v.major == major && v.minor <= *minor);
      return full() <= 0;
    case VersionOp::Tilde:
      // "~1.2.3" takes 1.2.3 up to but not including 1.3.0; "~1" takes any 1.x.y.
      if (v.major != major) return false;
      if (minor && v.minor != *minor) return false;
      return !patch || full() >= 0;
    case VersionOp::Caret:
      // The leftmost nonzero part may not change: "^1.2.3" allows 1.9.0, "^0.2.3" allows 0.2.9 but
      // not 0.3.0, and "^0.0.3" allows only patch 3.
      if (v.major != major) return false;
      if (!minor) return true;
      // Below major 1 the minor is fixed: "^1.2" allows 1.5.0, "^0.2" refuses 0.3.0.
      if (!patch) return major > 0 ? v.minor >= *minor : v.minor == *minor;
      if (major > 0) return full() >= 0;
      if (*minor > 0) return v.minor == *minor && full() >= 0;
      return v.minor == 0 && v.patch == *patch && full() >= 0;
  }
  return false;
}

// Reads comparators separated by commas, as in ">=1.2, <2". Empty text, a trailing comma and a
// doubled comma all fail as an empty comparator.
Result<VersionReq, std::string> VersionReq::parse(std::string_view text) {
  const auto fail = [&](const std::string& reason) { return quoted_error("version requirement", text, reason); };
  VersionReq requirement;
  std::string_view rest = text;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view item = ascii::trim_blanks(rest.substr(0, comma));
    if (item.empty()) return fail("empty comparator");
    Comparator comparator;
    std::optional<VersionOp> op;
    // The two-character symbols must come before their first characters: with ">" tried first,
    // ">=1" would leave "=1" as the version.
    constexpr std::pair<std::string_view, VersionOp> operators[] = {
        {">=", VersionOp::GreaterEq}, {"<=", VersionOp::LessEq}, {">", VersionOp::Greater}, {"<", VersionOp::Less},
        {"=", VersionOp::Exact},      {"~", VersionOp::Tilde},   {"^", VersionOp::Caret}};
    for (const auto& [symbol, value] : operators) {
      if (item.starts_with(symbol)) {
        op = value;
        item = ascii::trim_blanks(item.substr(symbol.size()));
        break;
      }
    }
    if (item.empty()) return fail("expected a version after the operator");
    const auto is_wildcard = [](std::string_view part) { return part == "*" || part == "x" || part == "X"; };
    const VersionParts parts = split_version(item);
    std::string_view core = parts.core;
    std::vector<std::string_view> numbers;
    while (true) {
      const std::size_t dot = core.find('.');
      numbers.push_back(core.substr(0, dot));
      if (dot == std::string_view::npos) break;
      core.remove_prefix(dot + 1);
    }
    if (numbers.size() > 3) return fail("unexpected '.' after the patch number");
    bool wildcard = false;
    std::optional<std::uint64_t> values[3];
    const std::string_view names[] = {"major", "minor", "patch"};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (is_wildcard(numbers[i])) {
        wildcard = true;
        continue;
      }
      // "1.*.3" fails here, while "1.*.*" passes; so the values that are set always come before
      // the ones that are not.
      if (wildcard) return fail("a number may not follow a wildcard");
      auto value = parse_number(numbers[i], names[i]);
      if (!value) return fail(value.error());
      values[i] = *value;
    }
    if (wildcard && (parts.pre || parts.build))
      return fail("a wildcard version takes no pre-release or build metadata");
    if (!values[2] && (parts.pre || parts.build)) {
      return fail("pre-release and build metadata need a major.minor.patch version");
    }
    std::vector<std::string> build;  // accepted and ignored
    // The build part is dropped but must still be well formed: "1.2.3+a..b" is an error.
    if (auto suffixes = read_suffixes(parts, comparator.pre, build); !suffixes) return fail(suffixes.error());
    // numbers holds at least one entry, so an unset major means that the first part was a
    // wildcard.
    if (!values[0]) {
      // "*" alone.
      if (op && *op != VersionOp::Exact) return fail("a wildcard version takes no operator but '='");
      comparator.op = VersionOp::Wildcard;
    } else {
      comparator.major = *values[0];
      comparator.minor = values[1];
      comparator.patch = values[2];
      // A bare "1.2" means "^1.2", while "1.*" means "=1". An explicit operator wins, so ">1.*"
      // acts as ">1".
      comparator.op = op ? *op : (wildcard ? VersionOp::Exact : VersionOp::Caret);
    }
    requirement.comparators.push_back(std::move(comparator));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return requirement;
}

// With no comparators each release matches and no pre-release does.
bool VersionReq::matches(const Version& version) const {
  for (const Comparator& comparator : comparators) {
    if (!comparator.matches(version)) return false;
  }
  if (version.pre.empty()) return true;
  // A pre-release is wanted only where a comparator names its numbers with
  // a pre-release.
  return std::any_of(comparators.begin(), comparators.end(), [&](const Comparator& c) {
    // An unset minor or patch never equals a number, so partial comparators cannot admit a
    // pre-release. ">=1.2.3-beta.1" accepts 1.2.3-beta.2 but refuses 1.2.4-beta.1, though the
    // latter ranks higher.
    return c.major == version.major && c.minor == version.minor && c.patch == version.patch && !c.pre.empty();
  });
}

}  // namespace velmar::library_catalog
