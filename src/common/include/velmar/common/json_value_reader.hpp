#pragma once

// Reading records out of a `JsonValue` tree: the frame that the readers of
// documents built in memory share (the text readers of json_reader.hpp
// read from JSON text instead, with positions).
//
// A record is read from an object, member by member (names compared byte
// for byte; other members are passed over unread), or from an array, field
// by position in declared order. Each field is required, optional (absent
// when its member is missing; in the array form it still needs its
// position, where null makes it absent) or defaulted (its default when its
// member or position is missing). Values are read while the members are
// walked, so a member of the wrong kind is reported even when a required
// member is missing too; then the first missing required field, in
// declared order, is "missing field `name`". An array that ends before a
// field without a default is "invalid length <position>, expected struct
// <R> with <N> elements"; one longer than the record, once its fields have
// been read, is "invalid length <length>, expected fewer elements in
// array". Any other kind is "invalid type: <found>, expected struct <R>".
//
// Field kinds and the texts that name them in "invalid type" messages: a
// text ("a string"), a boolean ("a boolean"), a number ("double"; any
// number, integers converted to the nearest double), a list ("a sequence"),
// a key-sorted map ("a map"). Null is a type error for each of them;
// `read_json_value_optional` takes null as absent. The found part names the
// value as `JsonReader::invalid_type` does: "null", "boolean `true`",
// "integer `5`", "floating point `2.5`" (in the display form of
// json_display.hpp), "string \"x\"", "sequence", "map".
//
// Readers take the value over: texts, lists and nested values are moved out
// of it. A read that fails stops at once; its caller keeps no part of the
// record. The messages carry no position.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/common/json_reader.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"

namespace velmar::common {

struct JsonValueError {
  std::string message;

  friend bool operator==(const JsonValueError&, const JsonValueError&) = default;
};

using JsonValueStatus = Result<void, JsonValueError>;
template <typename T>
using JsonValueResult = Result<T, JsonValueError>;

// The found part of an "invalid type" message for `value`.
[[nodiscard]] std::string json_value_found_text(const JsonValue& value);
// "invalid type: <found>, expected <expected>".
[[nodiscard]] JsonValueError json_value_invalid_type(const JsonValue& found, std::string_view expected);

// A map whose text keys are ordered byte by byte, a key before its
// extensions ("B" < "a" < "ab"), each key once. Held as one sorted list:
// built once from its entries, then looked up by binary search.
template <typename T>
class KeySortedMap {
 public:
  using Entry = std::pair<std::string, T>;

  KeySortedMap() = default;
  // The entries in key order; of entries with equal keys the last one in
  // `entries` wins.
  static KeySortedMap from_entries(std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
      if (kept != i) entries[kept] = std::move(entries[i]);
      ++kept;
    }
    entries.resize(kept);
    KeySortedMap map;
    map.entries_ = std::move(entries);
    return map;
  }

  const T* find(std::string_view key) const {
    const std::size_t at = lower_index(key);
    return at < entries_.size() && entries_[at].first == key ? &entries_[at].second : nullptr;
  }
  T* find(std::string_view key) {
    const std::size_t at = lower_index(key);
    return at < entries_.size() && entries_[at].first == key ? &entries_[at].second : nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Sets the value of a key, in its place by order.
  void insert_or_assign(std::string key, T value) {
    const std::size_t at = lower_index(key);
    if (at < entries_.size() && entries_[at].first == key) {
      entries_[at].second = std::move(value);
      return;
    }
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), Entry(std::move(key), std::move(value)));
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }

  friend bool operator==(const KeySortedMap&, const KeySortedMap&) = default;

 private:
  std::size_t lower_index(std::string_view key) const {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const Entry& entry, std::string_view wanted) { return entry.first < wanted; });
    return static_cast<std::size_t>(at - entries_.begin());
  }

  std::vector<Entry> entries_;
};

// A set of texts in the order of `KeySortedMap`'s keys, each text once.
class KeySortedSet {
 public:
  KeySortedSet() = default;
  static KeySortedSet from_texts(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    KeySortedSet set;
    set.texts_ = std::move(texts);
    return set;
  }
  bool contains(std::string_view text) const { return std::binary_search(texts_.begin(), texts_.end(), text); }
  std::size_t size() const { return texts_.size(); }
  bool empty() const { return texts_.empty(); }
  auto begin() const { return texts_.begin(); }
  auto end() const { return texts_.end(); }
  const std::vector<std::string>& texts() const { return texts_; }

  friend bool operator==(const KeySortedSet&, const KeySortedSet&) = default;

 private:
  std::vector<std::string> texts_;
};

// A field's presence (`JsonFieldPresence`) is the pull reader's: missing
// "Required" is "missing field" (in the array form it needs its position),
// "Optional" is absent (its position still needed in the array form),
// "Defaulted" takes its default in both forms.
struct JsonFieldSpec {
  std::string_view name;
  JsonFieldPresence presence = JsonFieldPresence::Required;
};

// A record's name (messages say "struct <name>") and its fields in
// declared order (at most 64).
struct JsonValueRecordShape {
  std::string_view name;
  std::span<const JsonFieldSpec> fields;
};

// The position of the field a member name names, or nothing.
[[nodiscard]] std::optional<std::size_t> json_record_field(const JsonValueRecordShape& shape, std::string_view name);

// Reads one record out of `value`; `read_field(i, member)` reads the
// member or element of field i (and may move out of it). Fields that get
// no value are left as the caller initialised them.
JsonValueStatus read_json_value_record(JsonValue& value, const JsonValueRecordShape& shape,
                                       FunctionRef<JsonValueStatus(std::size_t, JsonValue&)> read_field);

// The field kinds.
JsonValueStatus read_json_value_text(JsonValue& value, std::string& out);
JsonValueStatus read_json_value_bool(const JsonValue& value, bool& out);
JsonValueStatus read_json_value_double(const JsonValue& value, double& out);

// Null as absent, any other value read by `read(value, T&)`.
template <typename T, typename Read>
JsonValueStatus read_json_value_optional(JsonValue& value, std::optional<T>& out, Read&& read) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T read_value{};
  auto status = read(value, read_value);
  if (!status) return status;
  out = std::move(read_value);
  return {};
}

// An array, each element read by `read(element, T&)` in order.
template <typename T, typename Read>
JsonValueStatus read_json_value_list(JsonValue& value, std::vector<T>& out, Read&& read) {
  if (value.kind() != JsonValue::Kind::Array) return json_value_invalid_type(value, "a sequence");
  std::vector<T> list;
  list.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    list.emplace_back();
    auto status = read(value.at(i), list.back());
    if (!status) return status;
  }
  out = std::move(list);
  return {};
}

// An object, each member's value read by `read(value, T&)` in member order,
// into a key-sorted map.
template <typename T, typename Read>
JsonValueStatus read_json_value_map(JsonValue& value, KeySortedMap<T>& out, Read&& read) {
  if (value.kind() != JsonValue::Kind::Object) return json_value_invalid_type(value, "a map");
  std::vector<typename KeySortedMap<T>::Entry> entries;
  entries.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    entries.emplace_back(std::string(value.key_at(i)), T{});
    auto status = read(value.at(i), entries.back().second);
    if (!status) return status;
  }
  out = KeySortedMap<T>::from_entries(std::move(entries));
  return {};
}

// An array of texts (each "a string") as a list, and as a key-sorted set.
JsonValueStatus read_json_value_text_list(JsonValue& value, std::vector<std::string>& out);
JsonValueStatus read_json_value_text_set(JsonValue& value, KeySortedSet& out);

}  // namespace velmar::common
