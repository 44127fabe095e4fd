#include "velmar/sysml_resolution/resolve/semantic_metadata.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>

#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_resolution/resolve/implied_anchors.hpp"
#include "velmar/sysml_resolution/resolve/supertype_graph.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

using lower::ElementIdx;
using lower::ReferenceKind;
constexpr std::uint32_t kNone = UINT32_MAX;

bool element_is_feature(const lower::FrozenLoweredModel& model, ElementIdx e) noexcept {
  return e < model.tables.elements.size() && lower::is_feature_kind(model.tables.elements[e].kind);
}

// One binding of the base type: a feature value row whose feature redefines
// the anchor, with the owner of that feature.
struct Binding {
  const lower::FeatureValueRow* value = nullptr;
  std::optional<ElementIdx> owner;
};

// Per element, the first reference of the kind it holds; `kNone` without.
std::vector<std::uint32_t> first_reference_by_source(const lower::FrozenLoweredModel& model, ReferenceKind kind) {
  std::vector<std::uint32_t> first(model.tables.elements.size(), kNone);
  const auto& references = model.tables.references;
  for (std::uint32_t i = 0; i < references.size(); ++i) {
    const lower::ReferenceRow& row = references[i];
    if (row.kind == kind && row.element < first.size() && first[row.element] == kNone) first[row.element] = i;
  }
  return first;
}

// The first operand of each wanted expression that resolved.
std::vector<std::uint32_t> first_resolved_operands(const lower::FrozenLoweredModel& model,
                                                   const ResolutionResults& results,
                                                   const std::vector<std::uint8_t>& wanted) {
  std::vector<std::uint32_t> first(wanted.size(), kNone);
  const auto& references = model.tables.references;
  for (std::uint32_t i = 0; i < references.size(); ++i) {
    const lower::ReferenceRow& row = references[i];
    if (row.kind != ReferenceKind::ExpressionOperand || row.element >= wanted.size() || !wanted[row.element]) continue;
    if (first[row.element] != kNone) continue;
    if (const auto target = results.target_of(i)) first[row.element] = *target;
  }
  return first;
}

namespace mx = sysml_parser::expr;

// A base-type value that chooses by the annotated element's metaclass (`if
// annotatedElement istype KerML::Structure ? SS meta KerML::Type else CC
// meta KerML::Class`), evaluated for one annotated element: the element the
// chosen branch names. Reads the value's written tree and the outcomes of
// the value expression's references.
class BaseTypeChoice {
 public:
  BaseTypeChoice(const lower::FrozenLoweredModel& model, const ResolutionResults& results,
                 std::optional<ElementIdx> annotated_anchor)
      : model_(model), results_(results), annotated_anchor_(annotated_anchor) {}

  // The written tree of each value expression among `wanted`.
  void collect_trees(const std::vector<std::uint8_t>& wanted) {
    for (const lower::LoweredExpression& retained : model_.tables.retained_expressions) {
      if (retained.element < wanted.size() && wanted[retained.element] && retained.expression) {
        trees_.emplace(retained.element, retained.expression.get());
      }
    }
  }

  // Whether the value of `expression` is a choice (a conditional, perhaps
  // in parentheses).
  bool chooses(ElementIdx expression) const {
    const auto it = trees_.find(expression);
    return it != trees_.end() && unwrap(*it->second)->payload.kind() == sysml_parser::ExpressionKind::Conditional;
  }

  // The element the value names for annotated element `x`; none when a
  // condition cannot be decided or a branch names nothing resolved.
  std::optional<ElementIdx> evaluate(ElementIdx expression, ElementIdx x,
                                     const std::function<bool(ElementIdx, ElementIdx)>& specializes) const {
    const auto it = trees_.find(expression);
    if (it == trees_.end()) return std::nullopt;
    const sysml_parser::ExpressionNode* node = unwrap(*it->second);
    // Conditionals nest only as deep as they are written; the walk is a loop.
    while (const auto* conditional = node->payload.as<mx::Conditional>()) {
      if (!conditional->condition || !conditional->then_value || !conditional->else_value) return std::nullopt;
      const auto holds = decide(*conditional->condition, expression, x, specializes);
      if (!holds) return std::nullopt;
      node = unwrap(*holds ? *conditional->then_value : *conditional->else_value);
    }
    return named_element(*node, expression);
  }

 private:
  static const sysml_parser::ExpressionNode* unwrap(const sysml_parser::ExpressionNode& node) {
    const sysml_parser::ExpressionNode* at = &node;
    while (const auto* sequence = at->payload.as<mx::Sequence>()) {
      if (sequence->arguments->elements.size() != 1 || !sequence->arguments->elements[0].value) {
        break;
      }
      at = sequence->arguments->elements[0].value.get();
    }
    return at;
  }

  // The outcome of the reference of `kind` that `expression` records for
  // the name with parser record `record`.
  std::optional<ElementIdx> target_of_record(ElementIdx expression, std::uint32_t record, ReferenceKind kind) const {
    const auto& references = model_.tables.references;
    for (std::uint32_t i = 0; i < references.size(); ++i) {
      const lower::ReferenceRow& row = references[i];
      if (row.element == expression && row.kind == kind && row.qualified_reference == record) {
        return results_.target_of(i);
      }
    }
    return std::nullopt;
  }

  // A name, a meta cast or an `as` cast of a name: the element it names.
  std::optional<ElementIdx> named_element(const sysml_parser::ExpressionNode& node, ElementIdx expression) const {
    const sysml_parser::ExpressionNode* at = unwrap(node);
    if (const auto* meta = at->payload.as<mx::MetaCast>()) {
      if (!meta->target) return std::nullopt;
      at = unwrap(*meta->target);
    } else if (const auto* cast = at->payload.as<mx::Classification>()) {
      if (cast->op != sysml_parser::ClassificationOperator::As || !cast->operand || !*cast->operand) return std::nullopt;
      at = unwrap(**cast->operand);
    }
    if (const auto* name = at->payload.as<mx::NameReference>()) {
      return target_of_record(expression, name->name.record, ReferenceKind::ExpressionOperand);
    }
    if (const auto* chain = at->payload.as<mx::FeatureChainReference>()) {
      return target_of_record(expression, chain->name.record, ReferenceKind::ExpressionOperand);
    }
    return std::nullopt;
  }

  // `annotatedElement istype M` (or `hastype`, or `@`): whether x's
  // metaclass is M (or conforms to it); none when the condition has another
  // shape or a name in it is not resolved.
  std::optional<bool> decide(const sysml_parser::ExpressionNode& condition, ElementIdx expression, ElementIdx x,
                             const std::function<bool(ElementIdx, ElementIdx)>& specializes) const {
    const auto* test = unwrap(condition)->payload.as<mx::Classification>();
    if (test == nullptr || test->op == sysml_parser::ClassificationOperator::As || !test->operand || !*test->operand) {
      return std::nullopt;
    }
    const auto operand = named_element(**test->operand, expression);
    if (!operand || !annotated_anchor_ || (*operand != *annotated_anchor_ && !specializes(*operand, *annotated_anchor_))) {
      return std::nullopt;
    }
    const auto type = target_of_record(expression, test->type_name.record, ReferenceKind::TypeCheckTarget);
    const auto& elements = model_.tables.elements;
    if (!type || *type >= elements.size() || x >= elements.size() ||
        elements[*type].name_state != lower::NameState::Interned) {
      return std::nullopt;
    }
    const auto name = model_.texts.text(elements[*type].name);
    if (!name) return std::nullopt;
    const sysml_source::MetaclassKind wanted = sysml_source::kind_from_name(*name);
    const sysml_source::MetaclassKind own = lower::metaclass_kind_of(elements[x].kind);
    if (wanted == sysml_source::kUnknownMetaclass || own == sysml_source::kUnknownMetaclass) return std::nullopt;
    if (test->op == sysml_parser::ClassificationOperator::HasType) return own == wanted;
    return sysml_source::metaclass_conforms(own, wanted);
  }

  const lower::FrozenLoweredModel& model_;
  const ResolutionResults& results_;
  std::optional<ElementIdx> annotated_anchor_;
  std::unordered_map<ElementIdx, const sysml_parser::ExpressionNode*> trees_;
};

}  // namespace

index::Indexed<SemanticMetadataLinks> imply_semantic_metadata_base_types(const lower::FrozenLoweredModel& model,
                                                                         const ResolutionResults& results,
                                                                         const ComputedTypeLists& computed_types) {
  SemanticMetadataLinks out;
  const auto& usages = model.tables.annotation_links;
  if (usages.empty()) return out;
  std::optional<QualifiedNameIndex> scratch;
  const QualifiedNameIndex& names = name_map_or_build(results.implied_anchors.names, model, scratch);
  const auto semantic_metadata = names.find(model, kSemanticMetadataAnchor).unique();
  const auto base_type = names.find(model, kBaseTypeAnchor).unique();
  if (!semantic_metadata || !base_type) {
    out.incomplete = true;
    return out;
  }
  const auto& elements = model.tables.elements;
  const std::size_t n = elements.size();

  // The features that redefine the base type, and the values bound to them.
  std::vector<std::uint8_t> redefines_base(n, 0);
  const auto& references = model.tables.references;
  for (std::uint32_t i = 0; i < references.size(); ++i) {
    if (references[i].kind == ReferenceKind::Redefinition && references[i].element < n &&
        results.target_of(i) == base_type) {
      redefines_base[references[i].element] = 1;
    }
  }
  std::vector<Binding> bindings;
  std::vector<std::uint8_t> value_expressions(n, 0);
  for (const lower::FeatureValueRow& value : model.tables.feature_values) {
    if (value.feature >= n || !redefines_base[value.feature]) continue;
    bindings.push_back({&value, elements[value.feature].owner});
    if (value.expression < n) value_expressions[value.expression] = 1;
  }
  const std::vector<std::uint32_t> operand_of = first_resolved_operands(model, results, value_expressions);
  BaseTypeChoice choice(model, results, names.find(model, kAnnotatedElementAnchor).unique());
  choice.collect_trees(value_expressions);
  const std::vector<std::uint32_t> annotation_of = first_reference_by_source(model, ReferenceKind::MetadataAnnotation);

  auto graph = build_explicit_supertype_graph(model, results);
  if (!graph.ok()) return graph.error();
  const auto specializes = [&](ElementIdx sub, ElementIdx super) {
    return specializes_through_graph(graph.value(), sub, super);
  };

  std::vector<const Binding*> applicable;
  for (const lower::AnnotationLink& usage : usages) {
    const ElementIdx u = usage.annotating;
    const ElementIdx x = usage.annotated;
    if (u >= n || x >= n || annotation_of[u] == kNone) continue;
    const auto definition = results.target_of(annotation_of[u]);
    if (!definition) {
      out.incomplete = true;
      continue;
    }
    const ElementIdx m = *definition;
    auto semantic = specializes(m, *semantic_metadata);
    if (!semantic.ok()) return semantic.error();
    if (!semantic.value().yes) {
      out.incomplete = out.incomplete || semantic.value().incomplete;
      continue;
    }

    // The bindings of definitions that m specialises; of these the one whose
    // definition no other of them specialises, the first in table order
    // among equals.
    applicable.clear();
    for (const Binding& binding : bindings) {
      if (!binding.owner) continue;
      auto applies = specializes(m, *binding.owner);
      if (!applies.ok()) return applies.error();
      if (applies.value().yes) applicable.push_back(&binding);
    }
    if (applicable.empty()) {
      out.incomplete = true;
      continue;
    }
    const Binding* chosen = nullptr;
    for (const Binding* candidate : applicable) {
      bool overridden = false;
      for (const Binding* other : applicable) {
        if (*other->owner == *candidate->owner) continue;
        auto more_specific = specializes(*other->owner, *candidate->owner);
        if (!more_specific.ok()) return more_specific.error();
        if (more_specific.value().yes) {
          overridden = true;
          break;
        }
      }
      if (!overridden) {
        chosen = candidate;
        break;
      }
    }
    if (chosen == nullptr) chosen = applicable.front();

    const ElementIdx expression = chosen->value->expression;
    if (expression >= n) {
      out.incomplete = true;
      continue;
    }
    // A value that chooses by the annotated element's metaclass is
    // evaluated for x; any other value is its first resolved operand.
    std::optional<ElementIdx> value;
    if (choice.chooses(expression)) {
      std::optional<index::StorageError> failure;
      value = choice.evaluate(expression, x, [&](ElementIdx sub, ElementIdx super) {
        auto answer = specializes(sub, super);
        if (!answer.ok()) {
          failure = answer.error();
          return false;
        }
        return answer.value().yes;
      });
      if (failure) return *failure;
    } else if (operand_of[expression] != kNone) {
      value = operand_of[expression];
    }
    if (!value || *value >= n) {
      out.incomplete = true;
      continue;
    }
    const ElementIdx b = *value;
    const bool annotated_feature = element_is_feature(model, x);
    std::vector<ElementIdx> supertypes;
    if (annotated_feature || !element_is_feature(model, b)) {
      supertypes.push_back(b);
    } else {
      for (const index::EffectiveTyping& typing : computed_types.row(b)) supertypes.push_back(typing.type);
      if (supertypes.empty()) out.incomplete = true;
    }
    const ReferenceKind kind = annotated_feature ? ReferenceKind::Subsetting : ReferenceKind::Specialization;
    for (const ElementIdx s : supertypes) {
      out.base_types.push_back({u, x, b, s});
      out.links.push_back({kind, x, s});
    }
  }
  std::stable_sort(out.base_types.begin(), out.base_types.end(), [](const BaseTypeRecord& a, const BaseTypeRecord& b) {
    return a.metadata_usage != b.metadata_usage ? a.metadata_usage < b.metadata_usage : a.supertype < b.supertype;
  });
  std::sort(out.links.begin(), out.links.end());
  out.links.erase(std::unique(out.links.begin(), out.links.end()), out.links.end());
  out.links.shrink_to_fit();
  out.base_types.shrink_to_fit();
  return out;
}

}  // namespace velmar::sysml_resolution::resolve
