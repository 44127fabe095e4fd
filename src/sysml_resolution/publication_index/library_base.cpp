/*
 * Decides whether a build may take its rows from an already frozen library index, and describes
 * that library as a shared pointer plus the lengths of its element, reference and document
 * prefixes. One path tests a candidate library against a new model, while another reads back the
 * base that a finished index already carries. Failed checks give an empty base instead of an
 * error, so callers must test the result before using its pointer or counts.
 */
#include "publication_index/library_base.hpp"

#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::index {

LibraryBase library_base_of(std::shared_ptr<const PublicationIndex> shared, const lower::FrozenLoweredModel& model) {
  // This must come first, because the code below dereferences the pointer.
  if (!shared) return {};
  // The model's prefix and the type rows are the type index's to ask.
  if (!type_index_base_of(shared, model)) return {};
  const PublicationIndex& library = *shared;
  const lower::FrozenLoweredModel& base = library.model;
  const lower::LoweredTables& a = base.tables;
  // The index tables the builders read per element must have one row per
  // library element.
  const auto n = a.elements.size();
  // One mismatch rejects the whole library; there is no partial base. Sizes are compared, not
  // contents. The member row slots need one row more than there are elements, so 100 elements
  // require 101. Reference segments, resolution outcomes and unit sites are counted against their
  // own lowered tables. Deferred position tables are not measured, as they may not be filled yet.
  if (library.element_flags.size() != n ||
      library.identities->sibling_ordinals.size() != n || library.qualified_names.first_of_name.size() != n || library.documents.name_ranges.size() != n ||
      // (Position tables made on first use have those rows once made.)
      (!library.documents.deferred && (library.documents.reference_segments.size() != a.references.size() ||
                                       library.documents.positions.size() != base.positions.size())) ||
      library.documents.document_elements.size() != base.positions.size() || !library.reference_row_memo.on_demand() ||
      library.member_rows->slots.row_count() != n + 1 || library.elements->evaluated_value_of.size() != n ||
      library.resolved_expressions.expressions.size() != n ||
      library.resolved_expressions.value_expressions.size() != n ||
      library.resolved_expressions.has_expression.size() != n || library.resolved_expressions.referenced.size() != n ||
      library.contextual_memo.reads_library_map() ||
      library.elements->annotations_by_owner.row_count() != n ||
      library.elements->feature_values_by_element.row_count() != n ||
      library.elements->references_by_element.row_count() != n || library.elements->children_by_owner.row_count() != n ||
      library.type_tables.unit_site_ranges.size() != n || library.type_tables.unit_types.size() != n ||
      library.type_tables.unit_sites.size() != a.quantity_units.size() ||
      library.typing_tables->membership_of.size() != n || library.typing_tables->feature_members.row_count() != n ||
      library.resolution->outcomes.size() != a.references.size()) {
    return {};
  }
  // The pointer is moved first, yet the counts are still read through references into the same
  // index. That works because the new base already owns it.
  return LibraryBase{std::move(shared), static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(a.references.size()),
                     static_cast<std::uint32_t>(base.positions.size())};
}

LibraryBase library_base_built_on(const PublicationIndex& index) {
  // The counts below come from the library's own model, since the tables of `index` hold workspace
  // rows after that prefix.
  if (!index.library) return {};
  const lower::FrozenLoweredModel& base = index.library->model;
  return LibraryBase{index.library, static_cast<std::uint32_t>(base.tables.elements.size()),
                     static_cast<std::uint32_t>(base.tables.references.size()),
                     static_cast<std::uint32_t>(base.positions.size())};
}

bool same_library_rows(const PublicationIndex* a, const PublicationIndex* b) noexcept {
  // Two null pointers also count as the same rows, so the next test only catches exactly one null.
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  // A move copies the publication and edits its positions alone: the
  // member rows stay the one table both copies hold, and no row is added.
  const lower::LoweredTables& x = a->model.tables;
  const lower::LoweredTables& y = b->model.tables;
  return a->member_rows.shares_with(b->member_rows) && x.elements.size() == y.elements.size() &&
         x.references.size() == y.references.size() && a->model.positions.size() == b->model.positions.size() &&
         a->model.texts.size() == b->model.texts.size();
}

TypeIndexBase type_index_base(const LibraryBase& base) {
  if (!base) return {};
  // The converted pointer shares ownership, so holding the type index base keeps the whole
  // publication index alive.
  return TypeIndexBase{std::shared_ptr<const resolve::ResolvedModel>(base.index), base.elements, base.references};
}

}  // namespace velmar::sysml_resolution::index
