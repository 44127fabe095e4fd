/*
 * Decides whether a finished library index can serve as the base for indexing a larger model. It
 * checks, in turn, the 32-bit limits, that no library table is longer than the model's, that the
 * documents match by identity, and that the index tables have the expected number of rows. Any
 * failure gives an empty LibraryBase, on which index_identities falls back to a full build. Row
 * contents are not compared, so the caller must pass a model that begins with the library's own
 * rows.
 */
#include "velmar/sysml_resolution/index/library_base.hpp"

#include <limits>

#include "velmar/sysml_resolution/index/publication_index.hpp"

namespace velmar::sysml_resolution::index {

LibraryBase library_base_of(std::shared_ptr<const PublicationIndex> shared, const lower::FrozenLoweredModel& model) {
  if (!shared) return {};
  const PublicationIndex& library = *shared;
  const lower::FrozenLoweredModel& base = library.model;
  const lower::LoweredTables& a = base.tables;
  const lower::LoweredTables& b = model.tables;
  // Staying below the 32-bit maximum makes the casts in the returned value lossless.
  constexpr std::size_t kLimit = std::numeric_limits<std::uint32_t>::max();
  if (a.elements.size() >= kLimit || a.references.size() >= kLimit || base.positions.size() >= kLimit) return {};
  // Each library table has to fit as the leading part of the model's table, so 500 library rows
  // against 480 model rows are refused. The last condition asks for one detail row per library
  // element.
  const bool holds = a.elements.size() <= b.elements.size() && a.details.size() <= b.details.size() &&
                     a.memberships.size() <= b.memberships.size() && a.references.size() <= b.references.size() &&
                     a.reference_pairs.size() <= b.reference_pairs.size() &&
                     a.textual_annotations.size() <= b.textual_annotations.size() &&
                     a.feature_values.size() <= b.feature_values.size() &&
                     a.operand_lists.size() <= b.operand_lists.size() &&
                     a.operand_entries.size() <= b.operand_entries.size() &&
                     a.body_expressions.size() <= b.body_expressions.size() &&
                     a.chain_features.size() <= b.chain_features.size() &&
                     a.name_expressions.size() <= b.name_expressions.size() &&
                     a.annotation_links.size() <= b.annotation_links.size() &&
                     a.retained_expressions.size() <= b.retained_expressions.size() &&
                     a.quantity_units.size() <= b.quantity_units.size() &&
                     a.filter_conditions.size() <= b.filter_conditions.size() &&
                     a.invocations.size() <= b.invocations.size() && a.triggers.size() <= b.triggers.size() &&
                     a.expression_checks.size() <= b.expression_checks.size() &&
                     a.assignments.size() <= b.assignments.size() &&
                     a.ownership_links.size() <= b.ownership_links.size() && base.texts.size() <= model.texts.size() &&
                     base.paths.size() <= model.paths.size() && base.positions.size() <= model.positions.size() &&
                     a.details.size() == a.elements.size();
  if (!holds) return {};
  // Document indices are carried over from the library, so document d must be the same one in both
  // models. The size check above has to come first, because it makes model.positions[d] a valid
  // read.
  for (std::size_t d = 0; d < base.positions.size(); ++d) {
    if (base.positions[d].identity != model.positions[d].identity) return {};
  }
  // The index tables the builders read per element must have one row per
  // library element.
  const auto n = a.elements.size();
  const TypeIndex& types = library.type_index;
  // Most of these tables are read by element index, so a wrong row count would lead to reads
  // outside them or to another element's data. Some have a different measure: outcomes go by
  // reference, document ranges by document, unit sites by quantity unit, and the member slots need
  // one row more than there are elements. A memo that itself reads a library map is refused as
  // well.
  if (types.supertype_closure.row_count() != n || types.typings.row_count() != n ||
      types.direct_supertype_edges.row_count() != n || types.direct_supertypes.row_count() != n ||
      types.subtype_edges.row_count() != n || types.effective_typings.row_count() != n ||
      types.featuring_types.row_count() != n || types.type_operands.row_count() != n ||
      types.end_features.row_count() != n || types.on_cycle.size() != n || types.closed_cycle.size() != n ||
      types.owned_end_counts.size() != n || types.end_counts.size() != n || types.var_feature_members.size() != n ||
      types.variant_members.size() != n || library.element_flags.size() != n ||
      library.identities.sibling_ordinals.size() != n || library.qualified_names.first_of_name.size() != n || library.documents.name_ranges.size() != n ||
      // (Position tables made on first use have those rows once made.)
      (!library.documents.deferred && (library.documents.reference_segments.size() != a.references.size() ||
                                       library.documents.positions.size() != base.positions.size())) ||
      library.documents.document_elements.size() != base.positions.size() || library.reference_rows.rows.size() != n ||
      library.member_rows.slots.row_count() != n + 1 || library.elements.evaluated_value_of.size() != n ||
      library.resolved_expressions.expressions.size() != n ||
      library.resolved_expressions.value_expressions.size() != n ||
      library.resolved_expressions.has_expression.size() != n || library.resolved_expressions.referenced.size() != n ||
      library.contextual_memo.reads_library_map() ||
      library.elements.annotations_by_owner.row_count() != n ||
      library.elements.feature_values_by_element.row_count() != n ||
      library.elements.references_by_element.row_count() != n || library.elements.children_by_owner.row_count() != n ||
      library.type_tables.unit_site_ranges.size() != n || library.type_tables.unit_types.size() != n ||
      library.type_tables.unit_sites.size() != a.quantity_units.size() ||
      library.typing_tables.membership_of.size() != n || library.typing_tables.feature_members.rows.size() != n ||
      library.resolution.outcomes.size() != a.references.size()) {
    return {};
  }
  // The shared pointer moves into the result, so the index lives at least as long as the base that
  // refers to it. The references taken above stay valid during the move, because the object itself
  // stays where it is.
  return LibraryBase{std::move(shared), static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(a.references.size()),
                     static_cast<std::uint32_t>(base.positions.size())};
}

}  // namespace velmar::sysml_resolution::index
