#pragma once

// The publication index: the query-ready part of every publication, built
// once per build (workspace and library stratum alike) from everything the
// analysis produced. The builder owns no algorithm of its own: it runs its
// sub-builders in a fixed order, moves their results into the record and
// releases everything when one of them fails.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "publication_index/contextual.hpp"
#include "publication_index/values.hpp"
#include "publication_index/bindings.hpp"
#include "publication_index/documents.hpp"
#include "publication_index/elements.hpp"
#include "publication_index/expression_typing.hpp"
#include "publication_index/identity.hpp"
#include "publication_index/library_base.hpp"
#include "publication_index/quantities.hpp"
#include "publication_index/quantity_anchors.hpp"
#include "publication_index/qualified.hpp"
#include "publication_index/query_memo.hpp"
#include "publication_index/element_flags.hpp"
#include "velmar/sysml_resolution/publication_index/query_records.hpp"
#include "publication_index/resolved_expressions.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "core/shared_table.hpp"
#include "resolve/types.hpp"
#include "lower/model.hpp"
#include "publication_index/relation_tables.hpp"
#include "resolve/results.hpp"
#include "resolve/seed.hpp"
#include "publication_index/type_tables.hpp"
#include "resolve/visible_members.hpp"

namespace velmar::sysml_resolution::index {

/// The parsed documents of a build, in document order.
using ParsedDocumentList = std::vector<lower::SharedParsedSource>;

/// Everything the builder consumes; handed over by value.
struct AnalysisInput {
  TypeIndex type_index;
  resolve::ResolutionResults resolution;
  lower::FrozenLoweredModel model;
  ParsedDocumentList parsed_documents;
  resolve::RelationTable relations_1;
  resolve::RelationTable relations_2;
  resolve::RelationTable relations_3;
  lower::LayeredRows<ElementFlags> element_flags;
  /// The value evaluation of the build; the records with a value become
  /// `evaluated_values` (the builder derives them).
  evaluate::ValueEvaluations value_evaluations;
  evaluate::EvaluationMap evaluation_map;
  /// The ten quantity anchors and the classified unit sites; they move
  /// into the publication type index.
  QuantityAnchors quantity_anchors;
  std::uint8_t completeness_flags = 0;  ///< value 4: the analysis is incomplete
  /// Clear: the contextual map gets no entries, so nothing is typed or
  /// evaluated in a context (a build whose only reader is the check stage).
  bool contextual_readings = true;
  /// Set: the index becomes the base of later builds: its contextual map
  /// holds the library's entries as its own.
  bool makes_base = false;
  /// Clear: the tables that neither the check stage nor the report of its
  /// findings reads are let go of as soon as the step that makes them is
  /// over (the documents' position entries and reference segments, the
  /// identity tables but the ranks, the reference rows, the edge and
  /// annotation tables by element; the bindings are never made), so that they take no room
  /// beside the steps after them: a build whose only reader is that report.
  bool unchecked_tables = true;
  /// The library's frozen index, when the build is on a library stratum
  /// whose library it may read (see `library_base.hpp`); every step then
  /// takes the library's rows from it and computes the workspace's.
  LibraryBase library;
  /// A document of the library base that this build continues with later
  /// elements (the edited document over a member layer).
  std::optional<lower::DocumentIdx> continued_document;
  /// The index of the build before this one in the same session (an
  /// editor's), when there is one: a step may take from it the rows whose
  /// inputs are the same in both builds instead of making them (checked
  /// builds make them too and compare). Nothing of it is kept.
  std::shared_ptr<const PublicationIndex> previous;
};

/// The resolved model (type index, resolution results, lowered model) with
/// the tables every later reader looks up. The tables no position is kept
/// in (`SharedTable`) are shared by the copies of an index: a copy that
/// moves the positions of a layout-only edit holds them without copying
/// them, and a writer of one (`edit()`) copies it first when it is shared.
struct PublicationIndex : resolve::ResolvedModel {
  resolve::TypeTables type_tables;
  SharedTable<resolve::RelationTable> relations_1;
  SharedTable<resolve::RelationTable> relations_2;
  SharedTable<resolve::RelationTable> relations_3;
  SharedTable<IdentityIndex> identities;
  QualifiedNameTexts qualified_names;
  DocumentIndex documents;
  SharedTable<lower::LayeredRows<ElementFlags>> element_flags;
  /// Per target element, the references resolved to it, made by the first
  /// reader (`reference_rows()`).
  ReferenceRowMemo reference_row_memo;
  /// Per element, the implied relationships that leave it and reach it,
  /// made by the first reader (`implied_rows()`).
  ImpliedRowMemo implied_row_memo;
  SharedTable<resolve::VisibleMemberIndex> member_rows;
  SharedTable<ElementIndex> elements;
  /// The binding index, made by its first reader (`bindings()`).
  BindingMemo binding_memo;
  /// The value evaluations: one record per retained expression of the model
  /// (in table order) with its status, value and element, in the mode the
  /// build ran (empty when resolution did not converge), with the merged
  /// operand table and the per-element lookup (`evaluate::value_evaluation_of`).
  SharedTable<evaluate::ValueEvaluations> value_evaluations;
  /// The values of the records of `value_evaluations` that have one
  /// (statuses "literal" and "evaluated"), in record order; on a library
  /// base the library's rows are its table's, read in place.
  SharedTable<lower::LayeredRows<EvaluatedValueRecord>> evaluated_values;
  ResolvedExpressionIndex resolved_expressions;
  /// The contextual map (`contextual_map()`) and the value of every
  /// (context, element) entry of it as read in its context: status, value,
  /// conflicting value elements and the valueless attribute usages it was
  /// computed without (`evaluate/contextual.hpp`). Empty when resolution did
  /// not converge; on a library base the library's entries are read from the
  /// library's index. Each made when first read (`contextual_evaluations()`).
  evaluate::ContextualEvaluationMemo contextual_memo;
  QuantityDimensionTable quantity_dimensions;
  /// The unit context the unit sites were classified with.
  SharedTable<UnitContext> unit_context;
  /// The tables the typing of the resolved expressions built.
  SharedTable<ExpressionTypingTables> typing_tables;
  /// The library's index the build read (none without a base): the
  /// contextual entries read from the library's map are typed there.
  std::shared_ptr<const PublicationIndex> library;
  /// The tables the diagram queries make of the finished publication on
  /// first use (`publication/diagram/`).
  QueryTablesMemo diagram_tables;
  /// Set only when the values were evaluated in full (not disabled, and
  /// resolution converged).
  bool has_evaluated_values = false;
  std::uint8_t completeness_flags = 0;

  /// The binding index (`bindings.hpp`), made by the first reader; empty
  /// for a build that keeps only what its checks read.
  [[nodiscard]] const BindingIndex& bindings() const { return binding_memo.get(*this); }
  /// Per target element, the references resolved to it (`elements.hpp`),
  /// made by the first reader; empty for a build that keeps only what its
  /// checks read.
  [[nodiscard]] const RangeTable<std::uint32_t>& reference_rows() const { return reference_row_memo.get(*this); }
  /// The implied relationships by source and by target (`elements.hpp`),
  /// made by the first reader; empty for a build that keeps only what its
  /// checks read.
  [[nodiscard]] const ImpliedRelationRows& implied_rows() const { return implied_row_memo.get(*this); }
  /// The contextual map of the resolved expressions, made by the first
  /// reader (its entries untyped: `ContextualEntryTypes` types them).
  [[nodiscard]] const ContextualMap& contextual_map() const { return contextual_memo.map(*this); }
  /// The contextual evaluations, made by the first reader.
  [[nodiscard]] const evaluate::ContextualEvaluationTable& contextual_evaluations() const {
    return contextual_memo.table(*this);
  }
};

/// The index, and the parsed documents the check stage reads beside it.
struct IndexedAnalysis {
  PublicationIndex index;
  ParsedDocumentList parsed_documents;
};

/// Runs, in order: identities, qualified-name texts, member rows (then each element's first-of-its-name
/// flag), resolved expressions (then their typing), documents, the element index, type tables;
/// assembles the record (the reference rows and the bindings made by their first readers); keeps
/// what the contextual map and its
/// evaluations read (made when first read); builds the quantity dimensions. The first
/// failing step's `StorageError` is returned unchanged and nothing partial
/// is kept. On a library base (the input's
/// `library`) every step takes the library's rows from the library's index
/// and computes the workspace's; the result equals a build of everything.
[[nodiscard]] Indexed<IndexedAnalysis> build_publication_index(AnalysisInput input);

}  // namespace velmar::sysml_resolution::index
