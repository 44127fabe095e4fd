/*
 * Shortens or qualifies state subaction labels in place and copies node fields into matrix and
 * table records. The label pass first groups the qualified names by label, then rewrites labels;
 * the groups hold views into the qualified names, which must stay unchanged meanwhile.
 */
#include "velmar/diagram/prepare/element_preparation.hpp"

#include <algorithm>
#include <utility>

namespace velmar::diagram {

// ---- State subaction labels ----

void qualify_shared_subaction_names(std::vector<StateSubactionName*>& names) {
  // The qualified names behind each label.
  std::unordered_map<std::string, std::vector<std::string_view>> by_label;
  for (const StateSubactionName* name : names) {
    std::vector<std::string_view>& list = by_label[name->label];
    if (std::find(list.begin(), list.end(), name->qualified_name) == list.end()) list.push_back(name->qualified_name);
  }
  const auto ends_with_segments = [](std::string_view text, std::string_view suffix) {
    return text == suffix || (text.size() > suffix.size() + 2 && text.ends_with(suffix) &&
                              text.substr(text.size() - suffix.size() - 2, 2) == "::");
  };
  for (StateSubactionName* name : names) {
    const std::vector<std::string_view>& shared = by_label[name->label];
    // An empty qualified name still counts towards the two, so the named partner gets qualified
    // while the unnamed one keeps its label.
    if (shared.size() < 2 || name->qualified_name.empty()) continue;
    const std::string_view full = name->qualified_name;
    // Longer and longer tails of the qualified name until no other ends so.
    std::size_t cut = full.size();
    std::string_view tail = full;
    // Labels "start" of "A::x::start" and "B::x::start" try "start", then "x::start", and end at
    // the full names, where cut is npos.
    while (cut != std::string_view::npos && cut > 0) {
      cut = full.rfind("::", cut - 1);
      tail = cut == std::string_view::npos ? full : full.substr(cut + 2);
      const bool alone = std::none_of(shared.begin(), shared.end(), [&](std::string_view other) {
        return other != full && ends_with_segments(other, tail);
      });
      if (alone) break;
    }
    name->label = std::string(tail);
  }
}

// ---- Grid records ----

MatrixAxisEntry prepare_matrix_header(const PreparedNodeRecord& node) { return {node.id, node.label}; }

ElementTableRow prepare_element_table_row(const PreparedNodeRecord& node) {
  return {{node.id, node.label}, node.kind, node.general().typed_by_name};
}

}  // namespace velmar::diagram
