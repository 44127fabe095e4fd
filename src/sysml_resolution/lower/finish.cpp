#include <algorithm>

#include "velmar/sysml_resolution/lower/model.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

template <class T>
void trim_table(std::vector<T>& table) {
  if (table.empty()) {
    std::vector<T>().swap(table);
  } else {
    table.shrink_to_fit();
  }
}
template <class T>
void trim_table(LayeredRows<T>& table) {
  table.shrink_to_fit();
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

LoweredDocument freeze_lowered_document(LoweredModel&& model) {
  LoweredDocument document;
  document.tables = std::move(model.tables);
  trim_tables(document.tables);
  document.texts = std::move(model.texts).freeze();
  document.paths = std::move(model.paths).freeze();
  model = LoweredModel();
  return document;
}

namespace {

bool check_before(const ExpressionCheck& a, const ExpressionCheck& b) {
  return a.element != b.element ? a.element < b.element : a.span_match < b.span_match;
}

// Each (element, flag) pair once, in element order, false before true. The
// first `settled` rows are in that order already (a finished base's).
void order_checks(std::vector<ExpressionCheck>& checks, std::size_t settled) {
  if (settled > checks.size()) settled = 0;
  if (settled > 0) {
    if (settled == checks.size()) return;
    const auto tail = checks.begin() + static_cast<std::ptrdiff_t>(settled);
    std::stable_sort(tail, checks.end(), check_before);
    checks.erase(std::unique(tail, checks.end()), checks.end());
    // The later rows all after the settled ones: the whole is in order.
    if (check_before(checks[settled - 1], checks[settled])) return;
  }
  // The order is total and duplicates go, so sorting rows that are partly in
  // order gives what sorting them as joined gives.
  if (checks.size() > 1) {
    std::stable_sort(checks.begin(), checks.end(), check_before);
    checks.erase(std::unique(checks.begin(), checks.end()), checks.end());
  }
}

bool link_before(const OwnershipLink& a, const OwnershipLink& b) { return a.owner < b.owner; }

// The end list by owner; entries of one owner keep their order. The first
// `settled` rows are in that order already (a finished base's).
void order_links(std::vector<OwnershipLink>& links, std::size_t settled) {
  if (settled > links.size()) settled = 0;
  if (settled > 0) {
    if (settled == links.size()) return;
    const auto tail = links.begin() + static_cast<std::ptrdiff_t>(settled);
    std::stable_sort(tail, links.end(), link_before);
    if (!link_before(links[settled], links[settled - 1])) return;
  }
  // A stable sort keeps the joined order among the entries of one owner, and
  // sorting the later rows first kept it too: the same list as sorting them
  // as joined.
  if (links.size() > 1) std::stable_sort(links.begin(), links.end(), link_before);
}

FinishedModel finish_model(LoweredModel&& model, std::size_t settled_checks, std::size_t settled_links) {
  FinishedModel finished;
  finished.documents.reserve(model.documents.size());
  finished.model.positions.reserve(model.documents.size());
  for (DocumentRow& row : model.documents) {
    syntax::LineIndex line_index = row.parsed_source ? row.parsed_source->line_index() : syntax::LineIndex{{0}, {}, 0};
    finished.model.positions.push_back(DocumentPositionIndex{row.identity, std::move(line_index), row.source_domain});
    finished.documents.push_back(std::move(row));
  }

  LoweredTables& tables = finished.model.tables;
  tables = std::move(model.tables);
  order_checks(tables.expression_checks, settled_checks);
  order_links(tables.ownership_links, settled_links);
  trim_tables(tables);
  // A build's details become a base that builds joined onto it share (one
  // joined onto a base keeps reading that base).
  tables.details.freeze();
  finished.model.texts = std::move(model.texts).freeze();
  finished.model.paths = std::move(model.paths).freeze();
  finished.documents.shrink_to_fit();
  finished.model.positions.shrink_to_fit();
  model = LoweredModel();
  return finished;
}

}  // namespace

FinishedModel lower_finish(LoweredModel&& model) { return finish_model(std::move(model), 0, 0); }

FinishedModel lower_finish_onto(LoweredModel&& model, const FrozenLoweredModel& base) {
  return finish_model(std::move(model), base.tables.expression_checks.size(), base.tables.ownership_links.size());
}

std::optional<std::string_view> string_pool_text(const FrozenLoweredModel& model, TextId id) noexcept {
  return model.texts.text(id);
}

std::span<const OwnershipLink> find_lowered_record(const FrozenLoweredModel& model, ElementIdx element) noexcept {
  const auto& links = model.tables.ownership_links;
  const auto first = std::lower_bound(links.begin(), links.end(), element,
                                      [](const OwnershipLink& link, ElementIdx e) { return link.owner < e; });
  const auto last = std::upper_bound(first, links.end(), element,
                                     [](ElementIdx e, const OwnershipLink& link) { return e < link.owner; });
  return std::span<const OwnershipLink>(links).subspan(static_cast<std::size_t>(first - links.begin()),
                                                       static_cast<std::size_t>(last - first));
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
