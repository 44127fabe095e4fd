#pragma once

// Readers of option value texts: numbers, vectors, vector chains, spacings,
// enumeration values and flag sets. Every name of an enumeration and every
// set text parses back to its value.

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/lyrix/graph/enums.hpp"
#include "velmar/lyrix/graph/geometry.hpp"
#include "velmar/lyrix/graph/property_value.hpp"

namespace velmar::lyrix::options {

template <typename T>
using ParseResult = common::Result<T, std::string>;

// A decimal float: optional sign, digits with an optional point, optional
// exponent, or inf, infinity and nan in any case. Hexadecimal, "nan(...)"
// and white space are refused. Errors: "cannot parse float from empty
// string", "invalid float literal".
ParseResult<double> read_float_text(std::string_view text);

// The pieces between ",", ";", carriage returns and line feeds, empty pieces
// included.
std::vector<std::string_view> split_number_list(std::string_view text);

ParseResult<KVector> parse_kvector(std::string_view text);
ParseResult<KVectorChain> parse_kvector_chain(std::string_view text);
ParseResult<Spacing> parse_spacing(std::string_view text);

// An ordinal: one optional "+" then decimal digits, within 64 bits.
std::optional<std::uint64_t> read_ordinal(std::string_view text);

// A name of E exactly, or an ordinal below E's count.
template <LayoutEnum E>
std::optional<E> parse_enum_value(std::string_view text) {
  if (auto named = from_name<E>(text)) return named;
  const auto ordinal = read_ordinal(text);
  if (ordinal && *ordinal < enum_count<E>()) return static_cast<E>(*ordinal);
  return std::nullopt;
}

// Members separated by "[", "]", " " and ","; pieces of white space only are
// skipped; one bad member refuses the whole text.
template <LayoutEnum E>
std::optional<EnumSet<E>> parse_enum_set_value(std::string_view text) {
  EnumSet<E> set;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '[' && text[i] != ']' && text[i] != ' ' && text[i] != ',') continue;
    const std::string_view piece = text.substr(start, i - start);
    start = i + 1;
    bool blank = true;
    for (const char c : piece) blank = blank && (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
    if (blank) continue;
    const auto member = parse_enum_value<E>(piece);
    if (!member) return std::nullopt;
    set.insert(*member);
  }
  return set;
}

}  // namespace velmar::lyrix::options
