/*
 * Translates metaclasses and relationship kinds between codes and texts. The tables are built at
 * compile time from the .def lists, where the position of a name is the number of its code, and
 * the two tables of texts have a sorted copy for lookups by name. A text without a code is kept as
 * an "other" value, so turning a name into a value and back gives the same text.
 */
#include "velmar/generator_api/vocabulary.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace velmar::generator_api {
namespace {

// The order of the .def list must match MetaclassCode, because codes index this table directly. A
// list longer than the count does not compile.
constexpr std::array<std::string_view, kNamedMetaclassCount> metaclass_texts = {
#define VELMAR_METACLASS(name) #name,
#include "velmar/generator_api/metaclass_names.def"
#undef VELMAR_METACLASS
};

constexpr std::array<std::string_view, kNamedRelationshipKindCount> relationship_kind_texts = {
#define VELMAR_RELATIONSHIP_KIND(variant, text) text,
#include "velmar/generator_api/relationship_kind_names.def"
#undef VELMAR_RELATIONSHIP_KIND
};

// Expands the same list a second time for the variant names, so one index fits both this table and
// relationship_kind_texts.
constexpr std::array<std::string_view, kNamedRelationshipKindCount> relationship_kind_variants = {
#define VELMAR_RELATIONSHIP_KIND(variant, text) #variant,
#include "velmar/generator_api/relationship_kind_names.def"
#undef VELMAR_RELATIONSHIP_KIND
};

// The names of a table sorted by length, then by bytes, with their
// positions: a lookup compares a handful of names of the text's length.
template <std::size_t N>
struct SortedNames {
  std::array<std::pair<std::string_view, std::uint8_t>, N> entries{};

  constexpr explicit SortedNames(const std::array<std::string_view, N>& names) {
    // Positions are stored in one byte, which limits a table to 256 names. Position 256 would wrap
    // to 0, and all_found would then stop the build.
    for (std::size_t i = 0; i < N; ++i) entries[i] = {names[i], static_cast<std::uint8_t>(i)};
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return before(a.first, b.first); });
  }

  static constexpr bool before(std::string_view a, std::string_view b) {
    // Length decides first, so a name of four letters comes before one of five whatever its first
    // letter. The sort and the search must both use this order, or the search would miss names
    // that are present.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }

  // The position of the name equal to `text`, or N.
  constexpr std::size_t find(std::string_view text) const {
    const auto found = std::lower_bound(entries.begin(), entries.end(), text,
                                        [](const auto& entry, std::string_view key) { return before(entry.first, key); });
    // The search stops at the first name not ordered before the text, which may be a different
    // name or the end, so equality still has to be tested. N is never a valid position and can
    // therefore stand for a miss.
    return found != entries.end() && found->first == text ? found->second : N;
  }
};

constexpr SortedNames<kNamedMetaclassCount> sorted_metaclasses{metaclass_texts};
constexpr SortedNames<kNamedRelationshipKindCount> sorted_relationship_kinds{relationship_kind_texts};

// Every name is distinct, so each table is a bijection with its values.
constexpr bool all_found() {
  // Looks up each name and expects its own position back. If positions 3 and 8 held the same name,
  // both lookups would give the same position and one of them would fail the test.
  for (std::size_t i = 0; i < kNamedMetaclassCount; ++i) {
    if (sorted_metaclasses.find(metaclass_texts[i]) != i) return false;
  }
  for (std::size_t i = 0; i < kNamedRelationshipKindCount; ++i) {
    if (sorted_relationship_kinds.find(relationship_kind_texts[i]) != i) return false;
  }
  return true;
}
static_assert(all_found());

}  // namespace

// The text is not looked up here, so a known name passed in stays an "other" value.
// metaclass_from_name is the way in that tries the table first.
Metaclass Metaclass::other(std::string text) {
  Metaclass value;
  value.other_ = std::move(text);
  return value;
}

RelationshipKind RelationshipKind::other(std::string text) {
  RelationshipKind value;
  value.other_ = std::move(text);
  return value;
}

Metaclass metaclass_from_name(std::string_view name) {
  const std::size_t found = sorted_metaclasses.find(name);
  if (found == kNamedMetaclassCount) return Metaclass::other(std::string(name));
  return Metaclass(static_cast<MetaclassCode>(found));
}

std::string_view metaclass_name(const Metaclass& value) {
  // For an "other" value the view refers to text outside the static tables, so it should not be
  // kept longer than the value.
  return value.is_other() ? std::string_view(value.other_text()) : metaclass_code_name(value.code());
}

RelationshipKind relationship_kind_from_name(std::string_view name) {
  const std::size_t found = sorted_relationship_kinds.find(name);
  if (found == kNamedRelationshipKindCount) return RelationshipKind::other(std::string(name));
  return RelationshipKind(static_cast<RelationshipKindCode>(found));
}

std::string_view relationship_kind_name(const RelationshipKind& value) {
  return value.is_other() ? std::string_view(value.other_text()) : relationship_kind_code_name(value.code());
}

std::string_view metaclass_code_name(MetaclassCode code) {
  const auto index = static_cast<std::size_t>(code);
  // A code past the table gives an empty view instead of a read beyond the array.
  return index < kNamedMetaclassCount ? metaclass_texts[index] : std::string_view();
}

std::string_view relationship_kind_code_name(RelationshipKindCode code) {
  const auto index = static_cast<std::size_t>(code);
  return index < kNamedRelationshipKindCount ? relationship_kind_texts[index] : std::string_view();
}

std::string_view relationship_kind_variant_name(RelationshipKindCode code) {
  const auto index = static_cast<std::size_t>(code);
  // Codes without a name answer "Other" here, where relationship_kind_code_name answers with an
  // empty text.
  return index < kNamedRelationshipKindCount ? relationship_kind_variants[index] : std::string_view("Other");
}

std::string UnknownGuestValue::to_string() const { return "unknown Velmar " + what + " " + std::to_string(value); }

}  // namespace velmar::generator_api
