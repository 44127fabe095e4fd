#pragma once

// The four ways preparation, layout and drawing turn an input list into a
// new list, each written once here and applied beside the per-item
// operation it runs:
//
// - a filtered copy: deep copies of the JSON values that pass a test, in
//   input order (with its step form, which yields the next passing copy);
// - an indexed collector: every entry goes to a builder with its position,
//   positions counting the entries the builder rejects (so fallback ids
//   such as "transition-2" keep the entry's place);
// - a plain collector: every entry goes to a builder without a position;
// - a drained collector: a step is called until it yields nothing.
//
// A builder or step answers an optional record; nothing leaves no trace.
// Entries are any range (`json_elements` makes one of a JSON array, empty
// for a missing or non-array member). Output built from a hash set walks it
// in byte order (`texts_in_byte_order`), never in the set's own order.

#include <cstddef>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

// The step form: from `position` on, the next entry that passes `keep`,
// copied, with `position` moved past it; nothing at the end.
template <typename Keep>
std::optional<common::JsonValue> next_filtered_copy(JsonElements entries, std::size_t& position, Keep&& keep) {
  while (position < entries.size()) {
    const common::JsonValue& entry = entries[position++];
    if (keep(entry)) return entry;
  }
  return std::nullopt;
}

// A new JSON array of copies of the entries that pass `keep`.
template <typename Keep>
common::JsonValue collect_filtered_copies(JsonElements entries, Keep&& keep) {
  common::JsonValue out = common::JsonValue::array();
  std::size_t position = 0;
  while (auto copy = next_filtered_copy(entries, position, keep)) out.push_back(std::move(*copy));
  return out;
}

template <typename Builder, typename Entry>
using CollectedRecord = typename std::invoke_result_t<Builder&, std::size_t, const Entry&>::value_type;

// `build(position, entry)` for every entry; the records it gives, in order.
template <typename Entries, typename Builder>
auto collect_indexed(const Entries& entries, Builder&& build) {
  using Entry = std::remove_cvref_t<decltype(*std::begin(entries))>;
  std::vector<CollectedRecord<Builder, Entry>> records;
  std::size_t position = 0;
  for (const auto& entry : entries) {
    if (auto record = build(position, entry)) records.push_back(std::move(*record));
    ++position;
  }
  return records;
}

// `build(entry)` for every entry; the records it gives, in order.
template <typename Entries, typename Builder>
auto collect_plain(const Entries& entries, Builder&& build) {
  using Entry = std::remove_cvref_t<decltype(*std::begin(entries))>;
  using Record = typename std::invoke_result_t<Builder&, const Entry&>::value_type;
  std::vector<Record> records;
  for (const auto& entry : entries) {
    if (auto record = build(entry)) records.push_back(std::move(*record));
  }
  return records;
}

// `step()` until it yields nothing; the records in the order yielded.
template <typename Step>
auto collect_drained(Step&& step) {
  using Record = typename std::invoke_result_t<Step&>::value_type;
  std::vector<Record> records;
  while (auto record = step()) records.push_back(std::move(*record));
  return records;
}

}  // namespace velmar::diagram
