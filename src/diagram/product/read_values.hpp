#pragma once

// The value readers every product record reader uses on buffered values,
// and the readers of the buffered records the envelope reader hands on.
// Each reads into a field of the record under construction and returns the
// first fault, unplaced (the reader of the text places it).

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/common/json_buffered.hpp"
#include "velmar/diagram/product/records.hpp"

namespace velmar::diagram::product_read {

using common::BufferedRef;
using common::BufferedRest;
using common::JsonError;
using common::JsonFieldPresence;
using common::JsonRecordShape;
using common::JsonStatus;
using common::JsonUnknownMembers;

// The integer kinds as the messages name them.
inline constexpr std::string_view kU64 = "u64";
inline constexpr std::string_view kU32 = "u32";

inline JsonStatus get_u64(BufferedRef value, std::uint64_t& out) {
  auto read = common::read_buffered_unsigned(value, std::numeric_limits<std::uint64_t>::max(), kU64);
  if (!read) return std::move(read).error();
  out = *read;
  return {};
}

inline JsonStatus get_u32(BufferedRef value, std::uint32_t& out) {
  auto read = common::read_buffered_unsigned(value, std::numeric_limits<std::uint32_t>::max(), kU32);
  if (!read) return std::move(read).error();
  out = static_cast<std::uint32_t>(*read);
  return {};
}

inline JsonStatus get_optional_u64(BufferedRef value, std::optional<std::uint64_t>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  std::uint64_t number = 0;
  auto read = get_u64(value, number);
  if (!read) return read;
  out = number;
  return {};
}

inline JsonStatus get_string(BufferedRef value, std::string& out) {
  if (value.kind() != BufferedRef::Kind::String) return common::buffered_invalid_type(value, "a string");
  out.assign(value.as_string());
  return {};
}

inline JsonStatus get_optional_string(BufferedRef value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (value.kind() != BufferedRef::Kind::String) return common::buffered_invalid_type(value, "a string");
  out.emplace(value.as_string());
  return {};
}

inline JsonStatus get_bool(BufferedRef value, bool& out) {
  auto read = common::read_buffered_bool(value);
  if (!read) return std::move(read).error();
  out = *read;
  return {};
}

template <class E>
JsonStatus get_enum(BufferedRef value, std::span<const std::string_view> names, E& out) {
  auto read = common::read_buffered_enum(value, names);
  if (!read) return std::move(read).error();
  out = static_cast<E>(*read);
  return {};
}

inline JsonStatus get_u64_list(BufferedRef value, std::vector<std::uint64_t>& out) {
  out.clear();
  out.reserve(value.size());
  return common::read_buffered_list(value, [&](BufferedRef element) -> JsonStatus {
    std::uint64_t number = 0;
    auto read = get_u64(element, number);
    if (!read) return read;
    out.push_back(number);
    return {};
  });
}

template <class T, class F>
JsonStatus get_list(BufferedRef value, std::vector<T>& out, F&& read_one) {
  out.clear();
  out.reserve(value.size());
  return common::read_buffered_list(value, [&](BufferedRef element) -> JsonStatus {
    T item{};
    auto read = read_one(element, item);
    if (!read) return read;
    out.push_back(std::move(item));
    return {};
  });
}

// The bodies of the three tagged values the envelope reads from the text.
JsonStatus read_reference_body(std::size_t variant, const BufferedRest& rest, SemanticReference& out);
JsonStatus read_reason_body(std::size_t variant, const BufferedRest& rest, IncompleteReason& out);
JsonStatus read_projection_body(std::size_t variant, const BufferedRest& rest, Projection& out);

}  // namespace velmar::diagram::product_read
