/*
 * Joins owner names into one shared text buffer, and separately builds the quoted path by which a
 * single element can be written. The buffer uses raw interned names and leaves a nameless segment
 * empty, while the path quotes each segment and is given up when a segment has no usable name.
 * Paths depend on the first_of_name marks, so mark_first_of_name has to fill them beforehand;
 * while they are absent, an element with a declared name gets no path.
 */
#include "velmar/sysml_resolution/index/qualified.hpp"

#include <limits>

#include "velmar/common/unicode_properties.hpp"
#include "velmar/common/utf8.hpp"

namespace velmar::sysml_resolution::index {
namespace {

// Offsets are stored in 32 bits, so neither the element count nor the buffer size may pass this
// value.
constexpr std::uint64_t kQualifiedLimit = std::numeric_limits<std::uint32_t>::max();

// The code points of a text, one at a time.
char32_t next_code_point(std::string_view text, std::size_t& at) noexcept {
  // The caller validates the whole text first and passes a position below its size; scanning loops
  // end only because the position moves on by the decoded length.
  const auto decoded = common::decode_utf8_at(text, at);
  at += decoded.length;
  return decoded.code_point;
}

// Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61), so one range covers both cases, while '['
// (0x5B) becomes '{' (0x7B) and stays outside.
bool is_ascii_letter(char32_t c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The interned declared name of an element, when it has a usable one.
std::optional<lower::TextId> declared_name(const lower::FrozenLoweredModel& model, ElementIdx e) {
  const lower::ElementRow& row = model.tables.elements[e];
  if (row.name_state != lower::NameState::Interned || !model.texts.text(row.name)) return std::nullopt;
  return row.name;
}

// An index past the flags counts as not nameable instead of being an error.
bool nameable(std::span<const ElementFlags> flags, ElementIdx e) {
  return e < flags.size() && flags[e].membership_code <= 1;
}

}  // namespace

// The text of element i lies between offsets[i] and offsets[i + 1]. With A, B owned by A, and a
// nameless element owned by B, the texts are "A", "A::B" and "A::B::", which end at 1, 5 and 11.
Indexed<QualifiedNameTexts> build_qualified_name_texts(const lower::FrozenLoweredModel& model) {
  const auto& elements = model.tables.elements;
  if (elements.size() > kQualifiedLimit) return StorageError::capacity();
  QualifiedNameTexts texts;
  texts.offsets.reserve(elements.size() + 1);
  for (ElementIdx i = 0; i < elements.size(); ++i) {
    const lower::ElementRow& row = elements[i];
    if (row.owner) {
      const ElementIdx owner = *row.owner;
      // The owner's finished text is the prefix to copy, so owners must precede their members;
      // this also rules out ownership cycles.
      if (owner >= i) return StorageError::invalid();
      const std::uint32_t start = texts.offsets[owner];
      const std::uint32_t end = texts.offsets[owner + 1];
      if (end < start || end > texts.text.size()) return StorageError::invalid();
      // The prefix is copied from the buffer being extended, which is why it is given as a
      // position and a length and not as pointers that a reallocation would leave dangling.
      texts.text.append(texts.text, start, end - start);
      texts.text.append("::");
    }
    if (row.name_state == lower::NameState::Interned) {
      if (const auto name = model.texts.text(row.name)) texts.text.append(*name);
    }
    // The size is tested before the cast below, which would otherwise silently drop high bits.
    if (texts.text.size() > kQualifiedLimit) return StorageError::capacity();
    texts.offsets.push_back(static_cast<std::uint32_t>(texts.text.size()));
  }
  if (!common::is_valid_utf8(texts.text)) return StorageError::invalid();
  texts.text.shrink_to_fit();
  texts.offsets.shrink_to_fit();
  return texts;
}

// A name may go without quotes if it starts with a letter or underscore and continues with
// letters, digits, '-' or '_'. So "a-1" passes, while "1a", "a b" and the empty text do not.
bool is_unquoted_name(std::string_view text) noexcept {
  if (text.empty() || !common::is_valid_utf8(text)) return false;
  std::size_t at = 0;
  const char32_t first = next_code_point(text, at);
  // U+00AA is the first alphabetic code point beyond ASCII, so anything lower is settled without a
  // property lookup.
  if (!(is_ascii_letter(first) || first == '_' || (first >= 0xAA && common::is_alphabetic_code_point(first)))) {
    return false;
  }
  while (at < text.size()) {
    const char32_t c = next_code_point(text, at);
    const bool ascii = is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
    // Likewise U+00B2, superscript two, is the first numeric code point beyond ASCII; numeric
    // characters are accepted here but not in first position.
    if (!(ascii || (c >= 0xAA && common::is_alphabetic_code_point(c)) ||
          (c >= 0xB2 && common::is_numeric_code_point(c)))) {
      return false;
    }
  }
  return true;
}

// Quotes and backslashes inside the name get a backslash: it's becomes 'it\'s', and an empty name
// becomes ''. Going byte by byte is enough, because the bytes of a multi-byte UTF-8 sequence never
// equal an ASCII character.
std::string quote_path_segment(std::string_view name) {
  if (is_unquoted_name(name)) return std::string(name);
  std::string quoted = "'";
  for (const char c : name) {
    if (c == '\'' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}

// The declared name wins and the short name is only a fallback. The details table is
// bounds-checked separately, as it may be shorter than the element table.
std::optional<std::string> element_path_segment(const lower::FrozenLoweredModel& model, ElementIdx e) {
  const auto& t = model.tables;
  if (e >= t.elements.size()) return std::nullopt;
  if (const auto name = declared_name(model, e)) return quote_path_segment(*model.texts.text(*name));
  if (e < t.details.size() && t.details[e].short_name) {
    if (const auto name = model.texts.text(*t.details[e].short_name)) return quote_path_segment(*name);
  }
  return std::nullopt;
}

// Marks each element that is the first nameable holder of its declared name in its owner's scope,
// or among the roots of its document. Earlier marks are discarded, and the order of the candidates
// decides who is first.
void mark_first_of_name(QualifiedNameTexts& texts, const lower::FrozenLoweredModel& model,
                        std::span<const ElementFlags> element_flags, const resolve::VisibleMemberIndex& members) {
  const auto& elements = model.tables.elements;
  const auto n = static_cast<std::uint32_t>(elements.size());
  texts.first_of_name.assign(n, 0);
  // The scope whose scan last met each name: a name is met once per scope.
  std::vector<std::uint64_t> met(model.texts.size(), std::numeric_limits<std::uint64_t>::max());
  const auto scan = [&](std::uint64_t scope, std::optional<ElementIdx> owner, auto&& candidates) {
    for (const ElementIdx c : candidates) {
      if (c >= n || !nameable(element_flags, c)) continue;
      const auto name = declared_name(model, c);
      if (!name || met[*name] == scope) continue;
      // A candidate owned elsewhere still takes the name but earns no mark, so an owned namesake
      // later in the row stays unmarked.
      met[*name] = scope;
      if (elements[c].owner == owner) texts.first_of_name[c] = 1;
    }
  };
  for (ElementIdx o = 0; o < n; ++o) scan(o, o, members.member_row(o));
  // Roots, per document in document order (element order within one).
  std::vector<std::vector<ElementIdx>> roots(model.positions.size());
  for (ElementIdx e = 0; e < n; ++e) {
    if (!elements[e].owner && elements[e].document < roots.size()) roots[elements[e].document].push_back(e);
  }
  // Document scopes are numbered from n upwards to keep them apart from the owner scopes 0 to n -
  // 1: with 10 elements, document 2 is scope 12.
  for (std::size_t d = 0; d < roots.size(); ++d) scan(std::uint64_t{n} + d, std::nullopt, roots[d]);
}

// Climbs from the element to its root, collecting segments, then joins them in reverse. One
// ancestor that cannot be named, or is shadowed by a namesake, makes the whole path unavailable.
std::optional<std::string> build_element_qualified_name(const QualifiedNameContext& context, ElementIdx e) {
  const auto& elements = context.model.tables.elements;
  std::vector<std::string> segments;
  std::optional<ElementIdx> current = e;
  while (current) {
    const ElementIdx x = *current;
    // An owner chain cannot be longer than the element count unless it loops, so this test ends
    // the climb on a cycle.
    if (segments.size() > elements.size() || x >= elements.size()) return std::nullopt;
    if (!nameable(context.element_flags, x)) return std::nullopt;
    // The mark matters only for declared names; a segment that comes from a short name skips this
    // test.
    if (declared_name(context.model, x) &&
        (x >= context.texts.first_of_name.size() || context.texts.first_of_name[x] == 0)) {
      return std::nullopt;
    }
    auto segment = element_path_segment(context.model, x);
    if (!segment) return std::nullopt;
    segments.push_back(std::move(*segment));
    current = elements[x].owner;
  }
  std::string name;
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it != segments.rbegin()) name.append("::");
    name.append(*it);
  }
  return name;
}

}  // namespace velmar::sysml_resolution::index
