#pragma once

// Every table of `LoweredTables`, for tests that check a property of each
// (a joined model that reads its base's rows in place, say).

#include <optional>
#include <string>

#include "velmar/sysml_resolution/lower/model.hpp"

namespace velmar::sysml_resolution::testing {

/// Calls `f(name, member)` with the name and member pointer of each table.
template <class F>
void for_each_lowered_table(F&& f) {
  using T = lower::LoweredTables;
  f("elements", &T::elements);
  f("details", &T::details);
  f("memberships", &T::memberships);
  f("references", &T::references);
  f("reference_pairs", &T::reference_pairs);
  f("textual_annotations", &T::textual_annotations);
  f("feature_values", &T::feature_values);
  f("operand_lists", &T::operand_lists);
  f("operand_entries", &T::operand_entries);
  f("body_expressions", &T::body_expressions);
  f("chain_features", &T::chain_features);
  f("name_expressions", &T::name_expressions);
  f("annotation_links", &T::annotation_links);
  f("skipped_members", &T::skipped_members);
  f("recovered_member_spans", &T::recovered_member_spans);
  f("retained_expressions", &T::retained_expressions);
  f("quantity_units", &T::quantity_units);
  f("filter_conditions", &T::filter_conditions);
  f("invocations", &T::invocations);
  f("triggers", &T::triggers);
  f("expression_checks", &T::expression_checks);
  f("assignments", &T::assignments);
  f("ownership_links", &T::ownership_links);
}

/// Whether every table of `build` reads `library`'s rows in place (their
/// shared base, never a copy) and holds only its own rows after them, and
/// its pools stand on `library`'s; names the first table that does not.
inline std::optional<std::string> shares_library_rows(const lower::FrozenLoweredModel& build,
                                                      const lower::FrozenLoweredModel& library) {
  std::optional<std::string> failed;
  for_each_lowered_table([&](const char* name, auto member) {
    const auto& mine = build.tables.*member;
    const auto& theirs = library.tables.*member;
    if (failed) return;
    const bool shared = theirs.empty() || (theirs.base() != nullptr && theirs.own_rows().empty() &&
                                           mine.base() == theirs.base() &&
                                           mine.own_rows().size() == mine.size() - theirs.size());
    if (!shared) failed = name;
  });
  if (failed) return failed;
  if (library.texts.base_size() != library.texts.size() || build.texts.base_size() != library.texts.size()) {
    return "texts";
  }
  if (library.paths.base_size() != library.paths.size() || build.paths.base_size() != library.paths.size()) {
    return "paths";
  }
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::testing
