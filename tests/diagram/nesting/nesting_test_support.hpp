#pragma once

// Nesting of a prepared view's JSON as view data takes it: read into the
// records, edited, written back by the one writer.

#include <utility>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram::nesting_testing {

template <typename Edit>
void edit_as_view_data(common::JsonValue& view, Edit&& edit) {
  PreparedViewRecord records = read_view_data(std::move(view));
  std::forward<Edit>(edit)(records);
  view = prepared_view_json(std::move(records));
}

inline void nest_json(common::JsonValue& view, const NestingMode& mode) {
  edit_as_view_data(view, [&](PreparedViewRecord& records) { nest_interconnection_view(records, mode); });
}
inline void disclose_json(common::JsonValue& view, const DisclosureState& state) {
  edit_as_view_data(view, [&](PreparedViewRecord& records) { apply_disclosure(records, state); });
}
inline void nest_levels_json(common::JsonValue& view, bool limited, std::uint64_t levels) {
  edit_as_view_data(view, [&](PreparedViewRecord& records) { apply_nesting_levels(records, limited, levels); });
}

}  // namespace velmar::diagram::nesting_testing
