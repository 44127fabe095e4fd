/*
 * Finds additions, subtractions and comparisons that mix units of different dimensions, and
 * returns them per document. The build function first gathers the workspace elements whose
 * expressions hold a candidate operator, then resolves the library features once and gives the
 * expressions, in element order, to one analysis object. That object walks an expression's nodes
 * from front to back, so a parent reads the finished results of its children. Dimensions of units
 * are derived on demand from redefinitions of the library features and cached for later
 * expressions. locate_features must succeed before analyse runs; whatever cannot be worked out
 * stays undetermined and reports nothing.
 */
#include "publication_index/quantities.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

#include "publication_index/values.hpp"
#include "publication_index/publication_index.hpp"
#include "resolve/paths.hpp"
#include "resolve/anchor_lookup.hpp"

namespace velmar::sysml_resolution::index {

namespace {


// Asks for the redefinition flag alone, so a feature tied to the library feature only by another
// kind of specialization does not count.
bool redefines(const TypeIndex& types, ElementIdx feature, ElementIdx library_feature) {
  return types.closure_has(feature, library_feature, specialization_flags::kRedefinition);
}

bool specialises(const TypeIndex& types, ElementIdx specific, ElementIdx general) {
  return types.closure_has(specific, general, specialization_flags::kAny);
}

bool checked_add(std::int64_t a, std::int64_t b, std::int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// Adds `exponent` to the quantity's entry; a sum of 0 removes it.
bool add_exponent(Dimension& dimension, ElementIdx quantity, std::int64_t exponent) {
  // On overflow the map is left as it was. Dropping zero entries keeps one form per dimension, so
  // that comparing two maps decides equality: length 1 plus length -1 leaves the empty map, the
  // same as a plain number has.
  std::int64_t sum = 0;
  const auto it = dimension.find(quantity);
  if (!checked_add(it == dimension.end() ? 0 : it->second, exponent, sum)) return false;
  if (sum == 0) {
    if (it != dimension.end()) dimension.erase(it);
  } else if (it == dimension.end()) {
    dimension.emplace(quantity, sum);
  } else {
    it->second = sum;
  }
  return true;
}

// The features are read as a chain: a unit's quantity_dimension holds power_factors, and each
// factor names a quantity and an exponent. The field order matters, because locate_features fills
// the struct by position.
struct LibraryFeatures {
  ElementIdx quantity_dimension = 0;
  ElementIdx power_factors = 0;
  ElementIdx quantity = 0;
  ElementIdx exponent = 0;
};

// The state of one node: a known dimension, an integer literal (dimension
// one) or undetermined.
struct NodeResult {
  // Undetermined is the default, so returning a fresh result means "no opinion". An Integer keeps
  // its empty dimension and therefore compares equal to other values of dimension one; it is a
  // state of its own because Power needs the number itself.
  enum class State : std::uint8_t { Known = 0, Integer = 1, Undetermined = 2 };
  State state = State::Undetermined;
  std::int64_t integer = 0;
  Dimension dimension;
  bool explicit_unit = false;
};

// Tests the numeric code, so it depends on ResolvedOperator keeping its comparison operators at 0
// to 7.
bool is_comparison(ResolvedOperator op) { return static_cast<std::uint8_t>(op) <= 7; }

class DimensionAnalysis {
 public:
  explicit DimensionAnalysis(const PublicationIndex& index) : index_(index) {}

  bool locate_features() {
    // Declared outside the lookups so that a name map built on demand lives until the last of them
    // is done.
    std::optional<resolve::QualifiedNameIndex> scratch;
    const auto& names = resolve::name_map_or_build(index_.resolution->implied_anchors.names, index_.model, scratch);
    const auto find = [&](std::array<std::string_view, 3> path) {
      return model::find_unique_element_by_path(names, index_.model, path);
    };
    const auto qd = find({"MeasurementReferences", "ScalarMeasurementReference", "quantityDimension"});
    const auto pf = find({"Quantities", "QuantityDimension", "quantityPowerFactors"});
    const auto q = find({"Quantities", "QuantityPowerFactor", "quantity"});
    const auto e = find({"Quantities", "QuantityPowerFactor", "exponent"});
    // All four features are needed to derive a dimension. If one is not found, features_ keeps its
    // zeros, which are not real findings, and the caller must not go on to analyse.
    if (!qd || !pf || !q || !e) return false;
    features_ = {*qd, *pf, *q, *e};
    return true;
  }

  // The element's conflicts, appended to `out`.
  void analyse(ElementIdx element, const ResolvedExpression& expression, std::vector<DimensionConflict>& out) {
    if (!expression.nodes) return;
    const ResolvedNodes& nodes = *expression.nodes;
    // One slot per node, at the node's own position; slots not yet reached are undetermined.
    std::vector<NodeResult> results(nodes.nodes.size());
    for (std::size_t i = 0; i < nodes.nodes.size(); ++i) {
      results[i] = evaluate_node(element, nodes, nodes.nodes[i], results, i, out);
    }
  }

 private:
  // Works out one node from the results of its children and appends at most one conflict. Each
  // early return of the untouched result leaves the node undetermined, which spreads upwards
  // through the operand check.
  NodeResult evaluate_node(ElementIdx element, const ResolvedNodes& nodes, const ResolvedNode& node,
                           const std::vector<NodeResult>& results, std::size_t position,
                           std::vector<DimensionConflict>& out) {
    NodeResult result;
    switch (node.kind) {
      case ResolvedNodeKind::Literal: return literal_result(element, nodes, node);
      case ResolvedNodeKind::Reference: {
        const ResolvedReference* reference = nodes.reference_of(node);
        if (reference == nullptr || !reference->target) return result;
        return feature_result(*reference->target);
      }
      case ResolvedNodeKind::Operator: break;
      default: return result;
    }
    const auto operands = nodes.children_of(node);
    for (const std::uint32_t child : operands) {
      // Children precede their parent; anything else is malformed.
      if (child >= position || results[child].state == NodeResult::State::Undetermined) return result;
    }
    if (operands.size() == 1 && node.op == ResolvedOperator::Negate) {
      result = results[operands[0]];
      if (result.state == NodeResult::State::Integer) {
        // The negative of INT64_MIN does not fit in 64 bits. The value is still a plain number, so
        // it becomes Known with an empty dimension and can no longer serve as an exponent.
        if (result.integer == INT64_MIN) {
          result.state = NodeResult::State::Known;
          result.integer = 0;
        } else {
          result.integer = -result.integer;
        }
      }
      return result;
    }
    if (operands.size() != 2) return result;
    const NodeResult& left = results[operands[0]];
    const NodeResult& right = results[operands[1]];
    // One operand with a written unit is enough to mark the result: 2 * 5 [m] counts as having an
    // explicit unit.
    const bool flag = left.explicit_unit || right.explicit_unit;
    // Records only when both sides have an explicit unit: 5 [m] + 2 [s] is a conflict, while 5 [m]
    // + 2 differs in dimension but is passed over, since the plain 2 may be meant loosely.
    const auto conflict = [&] {
      if (!left.explicit_unit || !right.explicit_unit) return;
      out.push_back(DimensionConflict{element, nodes.operator_span(node).value_or(node.span),
                                      static_cast<std::uint8_t>(node.op), left.dimension, right.dimension});
    };
    // An empty optional stands for an exponent overflow and gives an undetermined result.
    const auto known = [&](std::optional<Dimension> dimension, bool explicit_unit) {
      NodeResult combined;
      if (!dimension) return combined;
      combined.state = NodeResult::State::Known;
      combined.dimension = std::move(*dimension);
      combined.explicit_unit = explicit_unit;
      return combined;
    };
    // A comparison has no dimension to pass on, so its result stays undetermined even when the
    // operands agree.
    if (is_comparison(node.op)) {
      if (left.dimension != right.dimension) conflict();
      return result;
    }
    switch (node.op) {
      case ResolvedOperator::Add:
      case ResolvedOperator::Subtract:
        if (left.dimension == right.dimension) return known(left.dimension, flag);
        // The sum stays undetermined after a mismatch, so its ancestors do too and one mismatch is
        // reported once: (5 [m] + 2 [s]) + 1 [m] gives a single conflict.
        conflict();
        return result;
      case ResolvedOperator::Multiply: return known(combine_dimensions(left.dimension, right.dimension, 1), flag);
      case ResolvedOperator::Divide: return known(combine_dimensions(left.dimension, right.dimension, -1), flag);
      case ResolvedOperator::Power:
        // The exponent must be an integer literal, possibly negated. One computed by an operator
        // node, such as 1 + 1, is Known rather than Integer and leaves the power undetermined.
        if (right.state != NodeResult::State::Integer || right.explicit_unit) return result;
        // Starting from the empty dimension gives exponent times left: length 1, time -1 raised to
        // 2 becomes length 2, time -2. An exponent of 0 gives dimension one.
        return known(combine_dimensions(Dimension{}, left.dimension, right.integer), left.explicit_unit);
      default: return result;
    }
  }

  // A plain integer or real has dimension one without an explicit unit, and other plain values
  // stay undetermined. A quantity takes its dimension from the unit site written inside the
  // literal's span.
  NodeResult literal_result(ElementIdx element, const ResolvedNodes& nodes, const ResolvedNode& node) {
    NodeResult result;
    if (node.payload >= nodes.literals.size()) return result;
    const evaluate::EvaluatedValue& value = nodes.literals[node.payload];
    using Kind = evaluate::EvaluatedValue::Kind;
    if (!value.is_quantity()) {
      if (value.kind == Kind::Integer) {
        result.state = NodeResult::State::Integer;
        result.integer = value.integer;
      } else if (value.kind == Kind::Real) {
        result.state = NodeResult::State::Known;
      }
      return result;
    }
    // The one unit site of the element inside the literal.
    const auto& tables = index_.type_tables;
    if (element >= tables.unit_site_ranges.size()) return result;
    const RangeRow range = tables.unit_site_ranges[element];
    // The range is checked against the site table before use, so a malformed row gives an
    // undetermined literal instead of a read outside the table.
    if (range.end < range.start || range.end > tables.unit_sites.size()) return result;
    const UnitSiteRecord* found = nullptr;
    for (std::uint32_t s = range.start; s < range.end; ++s) {
      const Span& site = tables.unit_sites[s].site.span;
      // Only a site lying wholly within the literal counts: for a literal spanning 10 to 15, a
      // site at 12 to 14 is taken and one at 12 to 16 is not. Two such sites leave the unit open.
      if (site.offset < node.span.offset || site.end() > node.span.end()) continue;
      if (found != nullptr) return result;
      found = &tables.unit_sites[s];
    }
    if (found == nullptr) return result;
    // For the other site classes the list stays empty, which units_result answers with
    // undetermined.
    std::vector<ElementIdx> units;
    if (found->site_class.tag == UnitSiteClass::Tag::SingleUnit) {
      units.push_back(found->site_class.unit);
    } else if (found->site_class.tag == UnitSiteClass::Tag::SeveralUnits) {
      units = found->site_class.units;
    }
    return units_result(units);
  }

  // Takes the dimension from the unit types recorded for the feature. A feature that is not
  // quantity-valued is still Known, with dimension one and no explicit unit, when one of its types
  // is or specializes the integer or real anchor.
  NodeResult feature_result(ElementIdx target) {
    NodeResult result;
    const auto& unit_types = index_.type_tables.unit_types;
    if (target >= unit_types.size()) return result;
    const resolve::UnitTypeEntry& entry = unit_types[target];
    switch (entry.tag) {
      case resolve::UnitTypeEntry::Tag::UnitTypes: return units_result(entry.types);
      case resolve::UnitTypeEntry::Tag::NoUnitTypes: return result;
      case resolve::UnitTypeEntry::Tag::NotQuantityValued: break;
    }
    const auto& anchors = index_.type_tables.anchors;
    for (const TypeEntry& typing : index_.type_index->typings.row(target)) {
      for (const auto& anchor : {anchors.integer, anchors.real}) {
        if (anchor && (typing.type == *anchor || specialises(index_.type_index, typing.type, *anchor))) {
          result.state = NodeResult::State::Known;
          return result;
        }
      }
    }
    return result;
  }

  // Known with explicit unit when every unit has one and the same dimension.
  NodeResult units_result(const std::vector<ElementIdx>& units) {
    NodeResult result;
    if (units.empty()) return result;
    // Pointing into the cache is sound while more units are looked up, because inserting into a
    // std::map does not move its existing entries.
    const Dimension* first = nullptr;
    for (const ElementIdx unit : units) {
      const Dimension* dimension = unit_dimension(unit);
      if (dimension == nullptr || (first != nullptr && *dimension != *first)) return result;
      if (first == nullptr) first = dimension;
    }
    result.state = NodeResult::State::Known;
    result.dimension = *first;
    result.explicit_unit = true;
    return result;
  }

  const Dimension* unit_dimension(ElementIdx unit) {
    // The entry is made before the derivation, and a failed derivation stays behind as an empty
    // optional. A unit that has no derivable dimension is thus tried once, not at each use.
    auto [it, inserted] = unit_dimensions_.try_emplace(unit);
    if (inserted) it->second = derive_unit_dimension(unit);
    return it->second ? &*it->second : nullptr;
  }

  std::optional<ElementIdx> redefining(ElementIdx element, ElementIdx library_feature) {
    return most_specific_redefining_feature(index_.type_index, index_.elements->children_by_owner, element, library_feature);
  }

  // The expression an element's value comes from: its own, else the one it
  // shares.
  const ResolvedExpression* value_expression(ElementIdx element) const {
    const auto& expressions = index_.resolved_expressions;
    // Accepts an expression only with a node list and a root inside it, so derive_unit_dimension
    // can index the root without checking again.
    const auto slot = [&](ElementIdx e) -> const ResolvedExpression* {
      if (e >= expressions.expressions.size() || !expressions.expressions[e]) return nullptr;
      const ResolvedExpression& expression = *expressions.expressions[e];
      return expression.has_root && expression.nodes && expression.root < expression.nodes->nodes.size() ? &expression
                                                                                                         : nullptr;
    };
    if (const ResolvedExpression* own = slot(element)) return own;
    if (element < expressions.value_expressions.size() && expressions.value_expressions[element]) {
      return slot(*expressions.value_expressions[element]);
    }
    return nullptr;
  }

  std::optional<std::int64_t> integer_value(ElementIdx element) const {
    // The element's own value comes first, then that of the element it shares a value with. The
    // first value found decides: if it is no plain integer, the other is not tried. Without a link
    // both entries are the same element and the second lookup changes nothing.
    for (const ElementIdx e : {element, shared_value_element(element)}) {
      const evaluate::ValueEvaluation* record = evaluate::value_evaluation_of(index_.value_evaluations, e);
      if (record == nullptr || !record->value) continue;
      const evaluate::EvaluatedValue& value = *record->value;
      if (value.kind != evaluate::EvaluatedValue::Kind::Integer || value.is_quantity()) return std::nullopt;
      return value.integer;
    }
    return std::nullopt;
  }

  ElementIdx shared_value_element(ElementIdx element) const {
    const auto& links = index_.resolved_expressions.value_expressions;
    return element < links.size() && links[element] ? *links[element] : element;
  }

  // Follows unit, quantity dimension, power factors, then each factor's quantity and exponent. One
  // broken step voids the whole dimension, as a partial one could report false conflicts. Factors
  // of length 1 and time -2 give exactly that map.
  std::optional<Dimension> derive_unit_dimension(ElementIdx unit) {
    const auto qd = redefining(unit, features_.quantity_dimension);
    if (!qd) return std::nullopt;
    const auto pf = redefining(*qd, features_.power_factors);
    if (!pf) return std::nullopt;
    const ResolvedExpression* expression = value_expression(*pf);
    if (expression == nullptr) return std::nullopt;
    const ResolvedNodes& nodes = *expression->nodes;
    const ResolvedNode& root = nodes.nodes[expression->root];
    std::vector<std::uint32_t> factors;
    // Several factors come as a sequence, while a single factor is the root itself. An empty
    // sequence adds nothing and yields dimension one.
    if (root.kind == ResolvedNodeKind::Sequence) {
      const auto items = nodes.children_of(root);
      factors.assign(items.begin(), items.end());
    } else {
      factors.push_back(expression->root);
    }
    Dimension dimension;
    for (const std::uint32_t factor : factors) {
      if (factor >= nodes.nodes.size()) return std::nullopt;
      const ResolvedReference* instance = nodes.reference_of(nodes.nodes[factor]);
      if (instance == nullptr || !instance->target) return std::nullopt;
      const auto quantity = redefining(*instance->target, features_.quantity);
      if (!quantity) return std::nullopt;
      const ResolvedExpression* named = value_expression(*quantity);
      if (named == nullptr) return std::nullopt;
      // The key is the element that the factor's `quantity` value refers to, not the redefining
      // feature, so that factors of different units naming one quantity share a key.
      const ResolvedReference* w = named->nodes->reference_of(named->nodes->nodes[named->root]);
      if (w == nullptr || !w->target) return std::nullopt;
      const auto exponent = redefining(*instance->target, features_.exponent);
      if (!exponent) return std::nullopt;
      const auto n = integer_value(*exponent);
      // Factors that name the same quantity are added up: length 1 and length 2 give length 3.
      if (!n || !add_exponent(dimension, *w->target, *n)) return std::nullopt;
    }
    return dimension;
  }

  const PublicationIndex& index_;
  LibraryFeatures features_;
  std::map<ElementIdx, std::optional<Dimension>> unit_dimensions_;
};

// Whether an expression holds an operator that can record a conflict.
bool may_conflict(const ResolvedExpression& expression) {
  if (!expression.nodes) return false;
  for (const ResolvedNode& node : expression.nodes->nodes) {
    // Works as a cheap filter before any lookup in the library. It relies on the codes up to
    // Subtract covering the comparisons, Add and Subtract, the operators for which evaluate_node
    // can record a conflict.
    if (node.kind == ResolvedNodeKind::Operator && node.child_count == 2 &&
        static_cast<std::uint8_t>(node.op) <= static_cast<std::uint8_t>(ResolvedOperator::Subtract)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<Dimension> combine_dimensions(const Dimension& a, const Dimension& b, std::int64_t k) {
  // Multiplication calls this with k = 1 and division with k = -1: length 1 divided by time 1
  // gives length 1, time -1, and length 1 divided by length 1 gives the empty map.
  Dimension sum = a;
  for (const auto& [quantity, exponent] : b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(k, exponent, &product) || !add_exponent(sum, quantity, product)) return std::nullopt;
  }
  return sum;
}

std::optional<ElementIdx> most_specific_redefining_feature(const TypeIndex& types,
                                                           const LayeredRangeTable<std::uint32_t>& children_by_owner,
                                                           ElementIdx element, ElementIdx library_feature) {
  // Pairs each feature with the type that provides it, since overriding is decided between
  // providers. The set folds a provider reached more than once.
  std::set<std::pair<ElementIdx, ElementIdx>> candidates;
  const auto collect = [&](ElementIdx provider) {
    for (const ElementIdx feature : children_by_owner.row(provider)) {
      if (redefines(types, feature, library_feature)) candidates.emplace(provider, feature);
    }
  };
  collect(element);
  for (const TypeEdge& edge : types.supertype_closure.row(element)) {
    if (edge.flags != 0) collect(edge.target);
  }
  std::optional<ElementIdx> found;
  for (const auto& [provider, feature] : candidates) {
    bool overridden = false;
    for (const auto& other : candidates) {
      // A candidate falls out when another provider specializes its own. If A specializes B and
      // both redefine the feature, only A's is left. Two features of one provider do not override
      // each other, so they end as ambiguous.
      if (other.first != provider && specialises(types, other.first, provider)) {
        overridden = true;
        break;
      }
    }
    if (overridden) continue;
    if (found) return std::nullopt;
    found = feature;
  }
  return found;
}

QuantityDimensionTable build_quantity_dimension_table(const PublicationIndex& index) {
  QuantityDimensionTable table;
  const auto& model = index.model;
  const auto& expressions = index.resolved_expressions.expressions;
  // Workspace elements with an expression that may conflict, in element order.
  std::vector<ElementIdx> elements;
  const auto& documents = index.documents.document_elements;
  // The base's documents (a library's, a project layer's) were analysed in
  // the base's own build.
  const DocumentIdx first = index.library ? static_cast<DocumentIdx>(index.library->model.positions.size()) : 0;
  // Stops at the shorter of the two document tables, and a document whose row is malformed is
  // skipped below without failing the build.
  for (DocumentIdx d = first; d < documents.size() && d < model.positions.size(); ++d) {
    if (model.positions[d].source_domain != model::kWorkspaceSource) continue;
    const RangeRow row = documents[d];
    if (row.end < row.start || row.end > index.documents.elements_by_document.size()) continue;
    for (std::uint32_t i = row.start; i < row.end; ++i) {
      const ElementIdx e = index.documents.elements_by_document[i];
      if (e < expressions.size() && expressions[e] && may_conflict(*expressions[e])) elements.push_back(e);
    }
  }
  // Returning here spares a workspace without candidate operators the lookup of the library
  // features.
  if (elements.empty()) return table;
  DimensionAnalysis analysis(index);
  if (!analysis.locate_features()) return table;
  std::sort(elements.begin(), elements.end());
  std::vector<DimensionConflict> found;
  for (const ElementIdx e : elements) {
    const ResolvedExpression& expression = *expressions[e];
    // The conflicts are filed under the expression's document, which is checked again because the
    // element was chosen through its own document.
    const DocumentIdx document = expression.document;
    if (document >= model.positions.size() || model.positions[document].source_domain != model::kWorkspaceSource) {
      continue;
    }
    found.clear();
    analysis.analyse(e, expression, found);
    if (found.empty()) continue;
    // The list is made only after a conflict was found, so a document without conflicts has no
    // entry.
    auto& list = table.conflicts[document];
    list.insert(list.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return table;
}

}  // namespace velmar::sysml_resolution::index
