#include <algorithm>

#include "lower/model.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

template <class T>
void trim_table(LayeredRows<T>& table) {
  table.shrink_to_fit();
}

// Gives back the room of the tables that leave more than an eighth of it
// spare. Trimming moves every row to a new buffer; a document's tables were
// reserved from its size, and most miss by less than that.
void trim_spare_room(LoweredTables& t) {
  for_each_lowered_table([&](const char*, auto member) {
    auto& table = t.*member;
    if ((table.capacity() - table.size()) * 8 > table.capacity()) table.shrink_to_fit();
  });
}

void trim_tables(LoweredTables& t) {
  trim_table(t.elements);
  trim_table(t.details);
  trim_table(t.memberships);
  trim_table(t.references);
  trim_table(t.reference_pairs);
  trim_table(t.textual_annotations);
  trim_table(t.feature_values);
  trim_table(t.operand_lists);
  trim_table(t.operand_entries);
  trim_table(t.body_expressions);
  trim_table(t.chain_features);
  trim_table(t.name_expressions);
  trim_table(t.annotation_links);
  trim_table(t.skipped_members);
  trim_table(t.recovered_member_spans);
  trim_table(t.retained_expressions);
  trim_table(t.quantity_units);
  trim_table(t.filter_conditions);
  trim_table(t.invocations);
  trim_table(t.triggers);
  trim_table(t.expression_checks);
  trim_table(t.assignments);
  trim_table(t.ownership_links);
}

bool is_multiplicity_kind(ElementKind kind) {
  return kind == ElementKind::KermlMultiplicity || kind == ElementKind::KermlMultiplicityRange;
}

}  // namespace

LoweredDocument freeze_lowered_document(LoweredModel&& model, bool trim) {
  LoweredDocument document;
  document.tables = std::move(model.tables);
  if (trim) trim_spare_room(document.tables);
  document.texts = std::move(model.texts).freeze();
  document.paths = std::move(model.paths).freeze();
  model = LoweredModel();
  return document;
}

namespace {

bool check_before(const ExpressionCheck& a, const ExpressionCheck& b) {
  return a.element != b.element ? a.element < b.element : a.span_match < b.span_match;
}

bool link_before(const OwnershipLink& a, const OwnershipLink& b) { return a.owner < b.owner; }

// Sorts `table` stably by `before`, dropping repeated rows when
// `kDropRepeats`. The first `settled` rows are in that order already (a
// finished base's); when they are the shared base, only the later rows are
// sorted, and the whole is sorted only when a later row belongs before a
// settled one. A stable sort keeps the joined order among rows of one key,
// and sorting the later rows first kept it too (with repeats dropped the
// order is total): either way the rows are what sorting them as joined gives.
template <bool kDropRepeats, class T, class Before>
void order_rows(LayeredRows<T>& table, std::size_t settled, Before before) {
  const auto sort = [&](std::vector<T>& rows, typename std::vector<T>::iterator first) {
    std::stable_sort(first, rows.end(), before);
    if constexpr (kDropRepeats) rows.erase(std::unique(first, rows.end()), rows.end());
  };
  if (settled > table.size()) settled = 0;
  if (settled > 0 && settled >= table.base_size()) {
    if (settled == table.size()) return;
    std::vector<T>& own = table.edit_own_rows();
    sort(own, own.begin() + static_cast<std::ptrdiff_t>(settled - table.base_size()));
    // A first later row equal to the last settled one is a repeat to drop.
    const bool in_order = kDropRepeats ? before(table[settled - 1], table[settled])
                                       : !before(table[settled], table[settled - 1]);
    if (in_order) return;
  }
  if (table.size() > 1) {
    std::vector<T>& rows = table.flatten();
    sort(rows, rows.begin());
  }
}

// Each (element, flag) pair once, in element order, false before true.
void order_checks(LayeredRows<ExpressionCheck>& table, std::size_t settled) {
  order_rows<true>(table, settled, check_before);
}

// The end list by owner; entries of one owner keep their order.
void order_links(LayeredRows<OwnershipLink>& table, std::size_t settled) {
  order_rows<false>(table, settled, link_before);
}

// Every table's rows become a base that builds joined onto this one share.
void freeze_tables(LoweredTables& t) {
  for_each_lowered_table([&](const char*, auto member) { (t.*member).freeze(); });
}

FinishedModel finish_model(LoweredModel&& model, std::size_t settled_checks, std::size_t settled_links,
                           bool onto_base) {
  FinishedModel finished;
  finished.documents.reserve(model.documents.size());
  finished.model.positions.reserve(model.documents.size());
  for (DocumentRow& row : model.documents) {
    finished.model.positions.push_back(
        DocumentPositionIndex{row.identity, SharedLineIndex::of_parse(row.parsed_source), row.source_domain});
    finished.documents.push_back(std::move(row));
  }

  LoweredTables& tables = finished.model.tables;
  tables = std::move(model.tables);
  order_checks(tables.expression_checks, settled_checks);
  order_links(tables.ownership_links, settled_links);
  trim_tables(tables);
  // Over a base, a table's shared rows are the base's alone (a table whose
  // base had no rows keeps its rows as its own), so readers may take a
  // build's base rows for the library's.
  if (!onto_base) freeze_tables(tables);
  // The pools, too, become bases that later builds share.
  finished.model.texts = std::move(model.texts).freeze().shared();
  finished.model.paths = std::move(model.paths).freeze().shared();
  finished.documents.shrink_to_fit();
  finished.model.positions.shrink_to_fit();
  model = LoweredModel();
  return finished;
}

}  // namespace

FinishedModel lower_finish(LoweredModel&& model) { return finish_model(std::move(model), 0, 0, false); }

FinishedModel lower_finish_onto(LoweredModel&& model, const FrozenLoweredModel& base) {
  return finish_model(std::move(model), base.tables.expression_checks.size(), base.tables.ownership_links.size(),
                      true);
}

std::optional<std::string_view> string_pool_text(const FrozenLoweredModel& model, TextId id) noexcept {
  return model.texts.text(id);
}

LayeredView<OwnershipLink> find_lowered_record(const FrozenLoweredModel& model, ElementIdx element) noexcept {
  const LayeredView<OwnershipLink> links(model.tables.ownership_links);
  const auto first = std::lower_bound(links.begin(), links.end(), element,
                                      [](const OwnershipLink& link, ElementIdx e) { return link.owner < e; });
  const auto last = std::upper_bound(first, links.end(), element,
                                     [](ElementIdx e, const OwnershipLink& link) { return e < link.owner; });
  return links.subspan(static_cast<std::size_t>(first - links.begin()), static_cast<std::size_t>(last - first));
}

std::vector<std::optional<ElementIdx>> element_multiplicity(const FrozenLoweredModel& model) {
  const auto& elements = model.tables.elements;
  std::vector<std::optional<ElementIdx>> result(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const ElementRow& row = elements[i];
    if (!is_multiplicity_kind(row.kind) || !row.owner || *row.owner >= elements.size()) continue;
    std::optional<ElementIdx>& best = result[*row.owner];
    // Elements are visited in index order, so an equal offset keeps the
    // lower index.
    if (!best || row.span.offset < elements[*best].span.offset) best = static_cast<ElementIdx>(i);
  }
  return result;
}

std::vector<std::optional<ElementIdx>> element_value_links(const FrozenLoweredModel& model) {
  const auto& elements = model.tables.elements;
  std::vector<std::optional<ElementIdx>> links(elements.size());
  for (const MembershipEntry& membership : model.tables.memberships) {
    if (membership.role != membership_role::kResultExpression || membership.member >= elements.size()) continue;
    const std::optional<ElementIdx>& owner = elements[membership.member].owner;
    if (!owner || *owner >= elements.size() || links[*owner]) continue;
    links[*owner] = membership.member;
  }
  const auto& values = model.tables.feature_values;
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (it->feature < elements.size()) links[it->feature] = it->expression;
  }
  return links;
}

}  // namespace velmar::sysml_resolution::lower
