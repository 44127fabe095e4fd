/*
 * Expands options.def into static tables when the program is compiled and joins them on first use
 * into one registry, found by full id, legacy id or dotted tail. Each row carries the parser for
 * its kind, so `parse_value` needs only the record to turn a text into a boxed value, with a null
 * pointer as the one sign of refusal. `build` must attach legacy ids to a record before
 * registering it, because `register_option` indexes both kinds of id from that record. Lookups
 * return pointers into `options_`, which last as long as the registry does.
 */
#include "velmar/lyrix/options/option_registry.hpp"

#include <cmath>

#include "velmar/common/json_value.hpp"
#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/lyrix/graph/property_map.hpp"
#include "velmar/lyrix/options/value_parsers.hpp"

namespace velmar::lyrix::options {
namespace {

struct None {};

// `read_float_text` accepts inf and nan and reads 1e999 as infinity, so the option parsers have to
// refuse such values themselves.
bool finite(const KVector& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

std::unique_ptr<PropertyValue> parse_kvector_option(std::string_view text) {
  auto value = parse_kvector(text);
  if (!value || !finite(*value)) return nullptr;
  return box_value(*value);
}

std::unique_ptr<PropertyValue> parse_kvector_chain_option(std::string_view text) {
  auto value = parse_kvector_chain(text);
  // Only a text that fails to parse is refused. A chain without points, as "()" gives, skips the
  // loop and is boxed as an empty chain.
  if (!value) return nullptr;
  for (const KVector& point : value->points) {
    if (!finite(point)) return nullptr;
  }
  return box_value(std::move(*value));
}

std::unique_ptr<PropertyValue> parse_spacing_option(std::string_view text) {
  auto value = parse_spacing(text);
  if (!value) return nullptr;
  if (!std::isfinite(value->top) || !std::isfinite(value->bottom) || !std::isfinite(value->left) ||
      !std::isfinite(value->right)) {
    return nullptr;
  }
  return box_value(*value);
}

// The import fills individual spacings from "individualSpacings"; a text
// under the option gives an empty one.
std::unique_ptr<PropertyValue> parse_individual_spacings_option(std::string_view) {
  return box_value(IndividualSpacings{});
}

template <typename E>
std::unique_ptr<PropertyValue> parse_enum_option(std::string_view text) {
  auto value = parse_enum_value<E>(text);
  return value ? box_value(*value) : nullptr;
}

// An empty text gives an empty set and not null, which is why `parse_value` hands empty texts to
// this kind.
template <typename E>
std::unique_ptr<PropertyValue> parse_enum_set_option(std::string_view text) {
  auto value = parse_enum_set_value<E>(text);
  return value ? box_value(*value) : nullptr;
}

// Chooses the parser at compile time. The `if constexpr` branches keep the enum parsers from being
// instantiated for types that are not enumerations. Kinds that get nullptr are handled inside
// `parse_value` without touching `parser`. The last Parsed branch takes whatever type is left, so
// a further Parsed type needs its own test before it.
template <OptionValueKind Kind, typename T>
constexpr OptionParser parser_for() {
  if constexpr (Kind == OptionValueKind::Enum) {
    return &parse_enum_option<T>;
  } else if constexpr (Kind == OptionValueKind::EnumSet) {
    return &parse_enum_set_option<T>;
  } else if constexpr (Kind == OptionValueKind::Parsed) {
    if constexpr (std::is_same_v<T, KVector>) return &parse_kvector_option;
    else if constexpr (std::is_same_v<T, KVectorChain>) return &parse_kvector_chain_option;
    else if constexpr (std::is_same_v<T, Spacing>) return &parse_spacing_option;
    else return &parse_individual_spacings_option;
  } else {
    return nullptr;
  }
}

struct LegacyRow {
  std::string_view id;
  std::string_view legacy[1];
};

// options.def is expanded twice, once for each table. Both macros are defined each time, and the
// one that is not wanted expands to nothing.
constexpr LegacyRow legacy_rows[] = {
#define VELMAR_LYRIX_OPTION(family, id, group, kind, type, targets)
#define VELMAR_LYRIX_LEGACY_ID(id, legacy) {id, {legacy}},
#include "velmar/lyrix/options/options.def"
#undef VELMAR_LYRIX_LEGACY_ID
#undef VELMAR_LYRIX_OPTION
};

// The empty braces stand for the legacy ids, which `build` fills in on its own copy of the row.
const LayoutOptionData option_rows[] = {
#define VELMAR_LYRIX_OPTION(family, id, group, kind, type, targets) \
  {OptionValueKind::kind, id, group, {}, targets, parser_for<OptionValueKind::kind, type>()},
#define VELMAR_LYRIX_LEGACY_ID(id, legacy)
#include "velmar/lyrix/options/options.def"
#undef VELMAR_LYRIX_LEGACY_ID
#undef VELMAR_LYRIX_OPTION
};

// `from_chars` takes no leading "+", so it is removed here, and the "-" test then keeps "+-5" from
// reading as -5. "+7" gives 7, while "12a", " 5" and 2147483648 are refused.
std::optional<std::int32_t> read_int(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, value);
  if (text.empty() || ec != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace

std::unique_ptr<PropertyValue> LayoutOptionData::parse_value(std::string_view text) const {
  if (text.empty()) return kind == OptionValueKind::EnumSet ? parser(text) : nullptr;
  // Tested before the kind is looked at, so even a Text option yields no value for exactly "null".
  if (text == "null") return nullptr;
  switch (kind) {
    case OptionValueKind::Text:
      return box_value(std::string(text));
    case OptionValueKind::Bool:
      if (common::equals_ignoring_ascii_case(text, "true")) return box_value(true);
      if (common::equals_ignoring_ascii_case(text, "false")) return box_value(false);
      return nullptr;
    case OptionValueKind::Int: {
      const auto value = read_int(text);
      return value ? box_value(*value) : nullptr;
    }
    case OptionValueKind::Double: {
      std::string_view number = common::trim_unicode_white_space(text);
      // One type suffix is dropped, so "1.5f" reads as 1.5 and "1.5ff" is refused. "inf" loses its
      // "f" too, but infinity would be refused below anyway.
      if (!number.empty() && (number.back() == 'd' || number.back() == 'D' || number.back() == 'f' || number.back() == 'F')) {
        number.remove_suffix(1);
      }
      auto value = read_float_text(number);
      if (!value || !std::isfinite(*value)) return nullptr;
      return box_value(*value);
    }
    case OptionValueKind::Enum:
    case OptionValueKind::EnumSet:
    case OptionValueKind::Parsed:
      return parser(text);
    case OptionValueKind::Object:
      return nullptr;
  }
  return nullptr;
}

OptionRegistry OptionRegistry::build() {
  OptionRegistry registry;
  registry.options_.reserve(std::size(option_rows));
  registry.by_id_.reserve(std::size(option_rows) + std::size(legacy_rows));
  // Ids have about five segments each.
  registry.id_suffixes_.reserve(std::size(option_rows) * 6);
  // The loop variable is a copy, since the table is const and the legacy ids have to be added. If
  // several legacy rows named the same id, the last would win.
  for (LayoutOptionData record : option_rows) {
    for (const LegacyRow& row : legacy_rows) {
      if (row.id == record.id) record.legacy_ids = row.legacy;
    }
    registry.register_option(record);
  }
  return registry;
}

// For "a.b.c" this counts "a.b.c", "b.c" and "c". `record` keeps the first option seen under a
// tail, and `find_option` uses it only while `count` is 1.
void OptionRegistry::add_suffixes(SuffixIndex& index, std::string_view id, std::uint32_t record) {
  // The id itself and every tail that follows a ".".
  for (std::size_t start = 0;;) {
    SuffixHit& hit = index[id.substr(start)];
    if (hit.count == 0) hit.record = record;
    ++hit.count;
    const auto dot = id.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
}

void OptionRegistry::register_option(const LayoutOptionData& record) {
  // Taken before the `push_back` below, so it is the index the record will get.
  const auto position = static_cast<std::uint32_t>(options_.size());
  by_id_[record.id] = position;
  for (const std::string_view legacy : record.legacy_ids) by_id_[legacy] = position;
  add_suffixes(id_suffixes_, record.id, position);
  for (const std::string_view legacy : record.legacy_ids) add_suffixes(legacy_suffixes_, legacy, position);
  options_.push_back(record);
}

const LayoutOptionData* OptionRegistry::option_by_id(std::string_view id) const {
  if (by_id_.empty()) return nullptr;
  const auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : &options_[found->second];
}

// An exact id wins over any tail. After that the first index that knows the key decides: a tail
// shared by two ids gives null, and the legacy tails are not asked.
const LayoutOptionData* OptionRegistry::find_option(std::string_view key) const {
  if (key.empty()) return nullptr;
  if (const LayoutOptionData* exact = option_by_id(key)) return exact;
  for (const SuffixIndex* index : {&id_suffixes_, &legacy_suffixes_}) {
    const auto found = index->find(key);
    if (found == index->end()) continue;
    return found->second.count == 1 ? &options_[found->second.record] : nullptr;
  }
  return nullptr;
}

const OptionRegistry& option_registry() {
  // Built on the first call; the language makes concurrent first calls wait for that one
  // construction.
  static const OptionRegistry registry = OptionRegistry::build();
  return registry;
}

// Turns a JSON value into the text that `parse_value` reads. Strings pass without quotes, and a
// JSON null becomes "null", which reads back as no value.
std::string option_value_text(const common::JsonValue& value) {
  using Kind = common::JsonValue::Kind;
  switch (value.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return value.as_bool() ? "true" : "false";
    case Kind::Unsigned: return std::to_string(value.as_unsigned());
    case Kind::Signed: return std::to_string(value.as_signed());
    case Kind::Double: return common::shortest_double_text(value.as_double());
    case Kind::String: return value.as_string();
    case Kind::Array:
    case Kind::Object: return common::write_json_compact(value);
  }
  return {};
}

}  // namespace velmar::lyrix::options
