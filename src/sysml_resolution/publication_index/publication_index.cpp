#include "publication_index/publication_index.hpp"

#include "publication_index/expression_typing.hpp"
#include "resolve/paths.hpp"

namespace velmar::sysml_resolution::index {

namespace {

template <class Table>
void drop(Table& table) {
  table = Table();
}

}  // namespace

Indexed<IndexedAnalysis> build_publication_index(AnalysisInput input) {
  const lower::FrozenLoweredModel& model = input.model;
  const auto n = static_cast<std::uint32_t>(model.tables.elements.size());
  if (model.tables.elements.size() >= UINT32_MAX) return StorageError::capacity();

  const LibraryBase& library = input.library;
  // A build read by its checks and their report alone makes none of the
  // tables they do not read (here the identities but the ranks).
  // A continued document's later root elements are placed among its base
  // root elements in its run of the order.
  const IdentityTables identity_tables = input.unchecked_tables ? IdentityTables::All : IdentityTables::RanksOnly;
  auto identities =  // 1
      input.continued_document ? index_continued_identities(model, library, *input.continued_document, identity_tables)
                               : index_identities(model, library, identity_tables);
  if (!identities.ok()) return identities.error();
  auto qualified_names = build_qualified_name_texts(model, library);  // 2
  if (!qualified_names.ok()) return qualified_names.error();
  // 3. The reference rows: no check reads them, so they are made by their
  // first reader.
  LibraryRowChanges changes;
  auto member_rows =  // 4
      resolve::build_member_rows(n, input.relations_1, input.relations_2, input.resolution, library, &changes,
                                 input.previous.get(), &model);
  if (!member_rows.ok()) return member_rows.error();
  mark_first_of_name(qualified_names.value(), model, input.element_flags, member_rows.value(), library, &changes,
                     input.previous.get());
  // The resolved expressions are built and typed before the tables that do
  // not feed them (documents, elements, bindings, type tables): the node
  // lists of one long expression and their typing take room for a while,
  // and that room is then not taken on top of theirs.
  auto resolved = index_resolved_expressions(  // 5
      {model, input.parsed_documents, input.resolution, input.type_index, member_rows.value(), {}, library, &changes,
       input.contextual_readings});
  if (!resolved.ok()) return resolved.error();
  // 5b. Their typing, in place; it reads none of the tables after it either.
  ExpressionTypingTables typing_tables;
  bool copy_library_entries = false;
  {
    // The anchors the quantity anchors found over the same model and names.
    const model::LibraryAnchors& anchors = input.quantity_anchors.anchors;
    AnalysisContext context{model,           input.type_index,   anchors,
                            input.resolution, member_rows.value(), resolved.value()};
    copy_library_entries = type_model_expressions(context, library, &typing_tables, &changes);
    // Typed: the slots are final, and a build on this index reads them in
    // place.
    resolved.value().expressions.freeze();
  }

  // 6. The position tables are made by their first reader: the checks read
  // none, nor do the batch builds on a library (which make none), and only
  // editor requests read those of a build.
  const DocumentTables document_tables =
      input.unchecked_tables ? DocumentTables::PositionsOnFirstUse : DocumentTables::WithoutPositions;
  auto documents = index_documents(model, input.parsed_documents, library, document_tables, input.continued_document);
  if (!documents.ok()) return documents.error();
  // The evaluated values: on a library base whose records lead the
  // evaluation's (the evaluation took them from the library's, which it
  // does for a full evaluation of every library expression), the
  // library's table is the base and only the later records are read.
  lower::LayeredRows<EvaluatedValueRecord> evaluated_values;
  std::size_t first_record = 0;
  if (library) {
    const evaluate::ValueEvaluations& held = *library.index->value_evaluations;
    if (held.mode == evaluate::EvaluationMode::Full && input.value_evaluations.mode == evaluate::EvaluationMode::Full &&
        held.values.size() == library.index->model.tables.retained_expressions.size() &&
        held.values.size() <= input.value_evaluations.values.size()) {
      evaluated_values = lower::LayeredRows<EvaluatedValueRecord>::over(*library.index->evaluated_values);
      first_record = held.values.size();
    }
  }
  const std::size_t library_values = evaluated_values.size();
  for (std::size_t i = first_record; i < input.value_evaluations.values.size(); ++i) {
    const evaluate::ValueEvaluation& record = input.value_evaluations.values[i];
    if (record.value) evaluated_values.push_back(EvaluatedValueRecord{*record.value, record.element});
  }
  // A table of its own rows becomes a base a build on this index shares.
  evaluated_values.freeze();
  auto elements = index_elements(model, input.resolution, evaluated_values, library_values, library);  // 7
  if (!elements.ok()) return elements.error();
  if (!input.unchecked_tables) drop(elements.value().annotations_by_owner);
  UnitContext unit_context = std::move(input.quantity_anchors.units);
  // The type tables list each value evaluation under its element (one
  // context per record: key 0), pointing at its record. The library's
  // records lead and its sorted list stands for them when it keeps one:
  // only the later records are listed.
  const auto records = static_cast<std::uint32_t>(input.value_evaluations.values.size());
  const auto left_out = static_cast<std::uint32_t>(resolve::shared_evaluation_records(library, records));
#ifndef NDEBUG
  // Checked builds: the records left out are the library's elements'.
  for (std::uint32_t i = 0; i < left_out; ++i) {
    if (input.value_evaluations.values[i].element >= library.elements) {
      throw InternalError("index: a leading evaluation record that is not the library's");
    }
  }
#endif
  std::vector<resolve::TypeIndexEvaluation> evaluation_records;
  evaluation_records.reserve(records - left_out);
  for (std::uint32_t i = left_out; i < records; ++i) {
    evaluation_records.push_back({input.value_evaluations.values[i].element, 0, i});
  }
  auto type_tables = resolve::build_type_tables(model, input.resolution, input.type_index,  // 9
                                                std::move(input.quantity_anchors), std::move(evaluation_records),
                                                library, left_out);
  if (!type_tables.ok()) return type_tables.error();

  // 10. Assembly: every part moves in.
  IndexedAnalysis analysis;
  PublicationIndex& index = analysis.index;
  index.type_index = std::move(input.type_index);
  index.type_tables = std::move(type_tables).value();
  index.resolution = std::move(input.resolution);
  index.model = std::move(input.model);
  index.relations_1 = std::move(input.relations_1);
  index.relations_2 = std::move(input.relations_2);
  index.relations_3 = std::move(input.relations_3);
  index.identities = std::move(identities).value();
  index.qualified_names = std::move(qualified_names).value();
  index.documents = std::move(documents).value();
  // A table of its own rows becomes a base a build on this index shares.
  input.element_flags.freeze();
  index.element_flags = std::move(input.element_flags);
  if (input.unchecked_tables) {
    index.reference_row_memo = ReferenceRowMemo::on_first_use();
    index.implied_row_memo = ImpliedRowMemo::on_first_use();
  }
  index.member_rows = std::move(member_rows).value();
  index.elements = std::move(elements).value();
  // 8. The bindings: no check and no editor request reads them, so they
  // are made by their first reader (a build on this index as its base
  // among them).
  if (input.unchecked_tables) index.binding_memo = BindingMemo::on_first_use();
  index.evaluated_values = std::move(evaluated_values);
  index.value_evaluations = std::move(input.value_evaluations);
  index.resolved_expressions = std::move(resolved).value();
  index.typing_tables = std::move(typing_tables);
  index.unit_context = std::move(unit_context);
  index.has_evaluated_values = index.value_evaluations->mode == evaluate::EvaluationMode::Full;
  index.completeness_flags = input.completeness_flags;
  index.library = library.index;

  // 12. The contextual map and its evaluations: what they read, for the
  // first reader.
  index.contextual_memo = evaluate::ContextualEvaluationMemo(
      input.parsed_documents, library, library ? changes.member_rows : std::vector<ElementIdx>(),
      input.contextual_readings, copy_library_entries || (library && input.makes_base));
  // 13. Quantity dimensions.
  index.quantity_dimensions = build_quantity_dimension_table(index);
  analysis.parsed_documents = std::move(input.parsed_documents);
  return analysis;
}

}  // namespace velmar::sysml_resolution::index
