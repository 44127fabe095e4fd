/*
 * Turns lists of enumerators into enumeration types that know their own names at compile time, and
 * provides sets over them. The macros use each list twice, as the enumerators and as text, and the
 * text is split into a table indexed by ordinal. Name lookup in both directions and the printing
 * of sets rest on that table, so enumerators must count up from 0 without explicit values.
 */
#pragma once

// The enumerations of the layout options and properties, generated from
// enums.def and flag_sets.def, with their names and the flag sets over them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::lyrix {

namespace detail {

constexpr std::size_t count_names(std::string_view joined) {
  // One name more than there are commas: "A, B, C" gives 3. A trailing comma would add an empty
  // name.
  std::size_t count = 1;
  for (const char c : joined) count += c == ',' ? 1 : 0;
  return count;
}

template <std::size_t N>
constexpr std::array<std::string_view, N> split_names(std::string_view joined) {
  std::array<std::string_view, N> names{};
  std::size_t index = 0;
  std::size_t start = 0;
  // Runs one step past the last character so that the final name, which no comma follows, is
  // stored too. N must come from count_names on the same text, or the index could leave the array.
  for (std::size_t i = 0; i <= joined.size(); ++i) {
    if (i == joined.size() || joined[i] == ',') {
      std::string_view name = joined.substr(start, i - start);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      names[index++] = name;
      start = i + 1;
    }
  }
  return names;
}

}  // namespace detail

// Names and count of an enumeration: `type_name`, `names` (ordinal order).
template <typename E>
struct EnumTraits;

// The underlying byte limits a type to 256 values.
#define VELMAR_LYRIX_ENUM(Type, ...)                                                        \
  enum class Type : std::uint8_t { __VA_ARGS__ };                                           \
  template <>                                                                               \
  struct EnumTraits<Type> {                                                                 \
    static constexpr std::string_view type_name = #Type;                                    \
    static constexpr std::size_t count = detail::count_names(#__VA_ARGS__);                 \
    static constexpr std::array<std::string_view, count> names =                            \
        detail::split_names<count>(#__VA_ARGS__);                                           \
  };
#define VELMAR_LYRIX_FLAG_SET(Type, ...) VELMAR_LYRIX_ENUM(Type, __VA_ARGS__)
// Expands to nothing, so an entry of this kind declares no type here.
#define VELMAR_LYRIX_FLAG_SET_OF_ENUM(Type)
#include "velmar/lyrix/graph/enums.def"
#include "velmar/lyrix/graph/flag_sets.def"
#undef VELMAR_LYRIX_FLAG_SET_OF_ENUM
#undef VELMAR_LYRIX_FLAG_SET
#undef VELMAR_LYRIX_ENUM

// EnumTraits has no general definition, so only types declared through the macros satisfy this.
template <typename E>
concept LayoutEnum = requires { EnumTraits<E>::count; };

template <LayoutEnum E>
constexpr std::size_t enum_count() {
  return EnumTraits<E>::count;
}

template <LayoutEnum E>
constexpr std::string_view enum_name(E value) {
  // There is no range check; the value must be a declared enumerator.
  return EnumTraits<E>::names[static_cast<std::size_t>(value)];
}

// The value whose name equals `text` byte for byte.
template <LayoutEnum E>
constexpr std::optional<E> from_name(std::string_view text) {
  const auto& names = EnumTraits<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// A set of values of one enumeration: bit i stands for ordinal i.
template <LayoutEnum E>
struct EnumSet {
  // One word holds the set, so member ordinals must stay below 64. Ordinals 0 and 2 give the word
  // 5.
  std::uint64_t bits = 0;

  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> members) {
    for (const E member : members) insert(member);
  }
  // The word is taken unmasked. Bits beyond the last ordinal yield no name, yet they still count
  // in empty and in comparison.
  static constexpr EnumSet from_bits(std::uint64_t word) {
    EnumSet set;
    set.bits = word;
    return set;
  }

  constexpr bool contains(E member) const { return (bits >> static_cast<unsigned>(member)) & 1u; }
  constexpr void insert(E member) { bits |= std::uint64_t{1} << static_cast<unsigned>(member); }
  constexpr void erase(E member) { bits &= ~(std::uint64_t{1} << static_cast<unsigned>(member)); }
  constexpr bool empty() const { return bits == 0; }

  friend constexpr bool operator==(EnumSet, EnumSet) = default;
};

// The member names of a set in ordinal order.
template <LayoutEnum E>
std::vector<std::string_view> enum_set_member_names(EnumSet<E> set) {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < enum_count<E>(); ++i) {
    if ((set.bits >> i) & 1u) names.push_back(EnumTraits<E>::names[i]);
  }
  return names;
}

// "[" + the member names joined by ", " + "]".
template <LayoutEnum E>
std::string option_set_text(EnumSet<E> set) {
  std::string text = "[";
  // Keeps the separator away from the first name: ordinals 0 and 2 of A, B, C give "[A, C]", and
  // an empty set gives "[]".
  bool first = true;
  for (const std::string_view name : enum_set_member_names(set)) {
    if (!first) text += ", ";
    text += name;
    first = false;
  }
  text += "]";
  return text;
}

}  // namespace velmar::lyrix
