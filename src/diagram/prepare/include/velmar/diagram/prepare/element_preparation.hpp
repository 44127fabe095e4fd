#pragma once

// The steps that turn one node of a diagram product into a small record:
// state subaction labels, matrix headers and element-table rows. Nothing
// is kept between calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

// ---- Node index sets ----

using NodeIndexSet = std::unordered_set<std::uint64_t>;

// ---- State subaction labels ----

// The label of a state's subaction with the qualified name of the action
// it names (empty when there is none), so that a view can qualify the
// names two different actions share.
struct StateSubactionName {
  std::string label;
  std::string qualified_name;
  std::size_t action = 0;  // the subaction's product node
};
// Each name as short as it can read: its label, or where labels of
// different qualified names meet, the fewest last segments of its
// qualified name that no other of them ends with.
void qualify_shared_subaction_names(std::vector<StateSubactionName*>& names);

// ---- Grid records ----

// The id and label of a node of the generic path.
[[nodiscard]] MatrixAxisEntry prepare_matrix_header(const PreparedNodeRecord& node);
// Its id, its label as the name, its kind and its typed-by name.
[[nodiscard]] ElementTableRow prepare_element_table_row(const PreparedNodeRecord& node);

}  // namespace velmar::diagram
