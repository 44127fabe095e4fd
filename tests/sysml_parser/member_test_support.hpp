/*
 * Finds at compile time the position of a type among a variant's alternatives.
 */
#pragma once

#include <cstddef>
#include <type_traits>
#include <variant>

namespace velmar::sysml_parser::testing {

template <class V, class T, std::size_t I = 0>
constexpr std::size_t index_in_variant() {
  // The bound is tested first because asking for an alternative past the end would not compile.
  if constexpr (I >= std::variant_size_v<V>) {
    static_assert(I < std::variant_size_v<V>, "not an alternative");
    return I;
  } else if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, T>) {
    return I;
  } else {
    return index_in_variant<V, T, I + 1>();
  }
}

}  // namespace velmar::sysml_parser::testing

namespace velmar::sysml_parser {

/// The index of alternative `T` in the member enumeration `M`.
template <class M, class T>
constexpr std::size_t variant_index() {
  // `M{}` is never evaluated, but it must be a valid expression.
  return testing::index_in_variant<decltype(M{}.value), T>();
}

}  // namespace velmar::sysml_parser
