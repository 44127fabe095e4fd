#include "resolve/semantic_metadata.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>

#include "velmar/sysml_parser/ast/expressions.hpp"
#include "resolve/pass_support.hpp"
#include "resolve/anchor_lookup.hpp"
#include "resolve/implied_anchors.hpp"
#include "resolve/supertype_graph.hpp"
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

std::optional<ElementIdx> target_in(std::span<const ReferenceOutcome> outcomes, std::size_t i) noexcept {
  if (i >= outcomes.size() || !outcomes[i].is_resolved()) return std::nullopt;
  return outcomes[i].target;
}

namespace mx = sysml_parser::expr;

// A base-type value that chooses by the annotated element's metaclass (`if
// annotatedElement istype KerML::Structure ? SS meta KerML::Type else CC
// meta KerML::Class`), evaluated for one annotated element: the element the
// chosen branch names. Reads the value's written tree and the outcomes of
// the value expression's references.
class BaseTypeChoice {
 public:
  BaseTypeChoice(const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
                 std::optional<ElementIdx> annotated_anchor)
      : model_(model), outcomes_(outcomes), annotated_anchor_(annotated_anchor) {}

  // The written tree and the operand and type-check references of a value
  // expression.
  void add_tree(ElementIdx expression, const sysml_parser::ExpressionNode* tree) { trees_.emplace(expression, tree); }
  void add_reference(ElementIdx expression, std::uint32_t reference) { references_[expression].push_back(reference); }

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

  // The outcome of the first reference of `kind` that `expression` records
  // for the name with parser record `record`.
  std::optional<ElementIdx> target_of_record(ElementIdx expression, std::uint32_t record, ReferenceKind kind) const {
    const auto found = references_.find(expression);
    if (found == references_.end()) return std::nullopt;
    const auto& references = model_.tables.references;
    for (const std::uint32_t i : found->second) {
      const lower::ReferenceRow& row = references[i];
      if (row.element == expression && row.kind == kind && row.qualified_reference == record) {
        return target_in(outcomes_, i);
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
  std::span<const ReferenceOutcome> outcomes_;
  std::optional<ElementIdx> annotated_anchor_;
  std::unordered_map<ElementIdx, const sysml_parser::ExpressionNode*> trees_;
  std::unordered_map<ElementIdx, std::vector<std::uint32_t>> references_;
};

// One pass over a range, step by step: the features that redefine the
// base type, the bindings and their values, the rows a pass over the
// library's range leaves (with `capture`), the metadata usages' annotation
// rows, then each usage's base types. Each field is what a step hands to a
// later one.
struct SemanticMetadataPass {
  using Error = std::optional<index::StorageError>;

  const lower::FrozenLoweredModel& model;
  std::span<const ReferenceOutcome> outcomes;
  std::span<const ImpliedRelationship> implied;
  const QualifiedNameIndex& names;
  const ComputedTypeView& computed_types;
  const PassRange& range;
  const LibraryMetadata* library;
  const ExplicitSupertypeGraph* library_graph;
  LibraryMetadata* capture;
  const lower::LoweredTables& t = model.tables;
  const lower::LayeredRows<lower::ElementRow>& elements = t.elements;
  const std::size_t n = elements.size();
  const ElementIdx first = range.elements.begin;
  const lower::LayeredRows<lower::ReferenceRow>& references = t.references;
  SemanticMetadataLinks out;
  std::optional<ElementIdx> semantic_metadata;
  std::optional<ElementIdx> base_type;
  pass_support::RangeSlots<std::uint8_t> redefines_base;
  // The features `redefines_base` marks, in the order they were marked.
  std::vector<ElementIdx> marked_base;
  std::vector<Binding> bindings;
  pass_support::RangeSlots<std::uint8_t> value_expressions;
  std::vector<std::uint32_t> own_bindings;
  // The first operand of each of the range's value expressions that resolved.
  pass_support::RangeSlots<std::uint32_t> operand_of;
  std::optional<BaseTypeChoice> choice;
  // The written tree of each value expression (its first retained row).
  std::map<ElementIdx, std::uint32_t> tree_rows;
  // Per metadata usage of the range its first annotation reference.
  pass_support::RangeSlots<std::uint32_t> annotation_of;
  index::Indexed<ExplicitSupertypeGraph> graph = index::StorageError::invalid();
  // Every usage of a definition asks the same questions of the graph: each
  // (sub, super) is walked once per call.
  std::unordered_map<std::uint64_t, SpecializationAnswer> answers;
  std::unordered_map<ElementIdx, std::vector<std::uint32_t>> bindings_by_owner;
  std::unordered_map<ElementIdx, std::optional<std::vector<std::uint32_t>>> applicable_of;
  std::vector<const Binding*> applicable;

  index::Indexed<SemanticMetadataLinks> run() {
    const auto usages =
        lower::LayeredView(t.annotation_links).subspan(range.annotation_links.begin, range.annotation_links.size());
    if (usages.empty() && capture == nullptr) return std::move(out);
    if (range.after_library() && (library == nullptr || library_graph == nullptr)) {
      throw index::InternalError("imply_semantic_metadata_base_types: a pass over the workspace needs the library's rows");
    }
    semantic_metadata = names.find(model, kSemanticMetadataAnchor).unique();
    base_type = names.find(model, kBaseTypeAnchor).unique();
    if (!semantic_metadata || !base_type) {
      out.incomplete = true;
      return std::move(out);
    }
    find_base_redefinitions();
    collect_bindings();
    if (capture != nullptr) capture_rows();
    // Per metadata usage of the range its first annotation reference.
    annotation_of = pass_support::RangeSlots<std::uint32_t>(range.elements, kNone);
    for (std::uint32_t i = range.references.begin; i < range.references.end; ++i) {
      const lower::ReferenceRow& row = references[i];
      if (row.kind == ReferenceKind::MetadataAnnotation && annotation_of.holds(row.element) &&
          annotation_of.at(row.element) == kNone) {
        annotation_of.at(row.element) = i;
      }
    }

    graph = build_explicit_supertype_graph(model, outcomes, implied, range);
    if (!graph.ok()) return graph.error();
    // A definition's applicable bindings are those whose owner it reaches.
    // Asking that of every binding for every usage grows with the square of
    // the metadata a workspace declares, so each definition's walk is made
    // once and its owners looked up among the bindings by owner; a walk that
    // fails leaves that definition to ask binding by binding, which reports
    // the failure where it did.
    for (std::uint32_t k = 0; k < bindings.size(); ++k) {
      if (bindings[k].owner) bindings_by_owner[*bindings[k].owner].push_back(k);
    }
    for (const lower::AnnotationLink& usage : usages) {
      if (auto error = base_types_of(usage)) return *error;
    }
    std::stable_sort(out.base_types.begin(), out.base_types.end(), [](const BaseTypeRecord& a, const BaseTypeRecord& b) {
      return a.metadata_usage != b.metadata_usage ? a.metadata_usage < b.metadata_usage : a.supertype < b.supertype;
    });
    std::sort(out.links.begin(), out.links.end());
    out.links.erase(std::unique(out.links.begin(), out.links.end()), out.links.end());
    out.links.shrink_to_fit();
    out.base_types.shrink_to_fit();
    return std::move(out);
  }

  // Marks a feature of the range that redefines the base type.
  void mark_base(ElementIdx e) {
    if (redefines_base.at(e) == 0) marked_base.push_back(e);
    redefines_base.at(e) = 1;
  }

  // The features that redefine the base type, and the values bound to them:
  // the library's first, then the range's.
  // A feature redefines the base type directly or through a feature that
  // does (`:>> baseType` in a metadata definition that specialises one
  // which redefined it already): the redefinitions are followed up the
  // chain, to the anchor or to a library feature that binds it.
  void find_base_redefinitions() {
    redefines_base = pass_support::RangeSlots<std::uint8_t>(range.elements, 0);
    std::unordered_map<ElementIdx, ElementIdx> redefined;  // the range's redefinitions, one per feature
    for (std::uint32_t i = range.references.begin; i < range.references.end; ++i) {
      if (references[i].kind != ReferenceKind::Redefinition || references[i].element >= n) continue;
      const auto target = target_in(outcomes, i);
      if (!target) continue;
      if (target == base_type) {
        mark_base(references[i].element);
      } else if (*target < n) {
        redefined.emplace(references[i].element, *target);
      }
    }
    if (redefined.empty()) return;
    std::unordered_map<ElementIdx, bool> library_binders;
    if (range.after_library()) {
      for (const std::uint32_t k : library->bindings) library_binders.emplace(t.feature_values[k].feature, true);
    }
    std::vector<ElementIdx> chain;
    for (const auto& [feature, first_target] : redefined) {
      if (redefines_base.at(feature) != 0) continue;
      chain.assign(1, feature);
      ElementIdx at = first_target;
      bool found = false;
      // A chain visits each feature once: a cycle ends it.
      for (std::size_t steps = 0; steps <= redefined.size(); ++steps) {
        if (range.elements.holds(at) && redefines_base.at(at) != 0) {
          found = true;
          break;
        }
        // A library feature that redefines the base type, as the pass over
        // the library marked it: a chain into the library ends there as a
        // pass over every row would follow it.
        if (at < first && (library_binders.contains(at) ||
                           std::binary_search(library->redefiners.begin(), library->redefiners.end(), at))) {
          found = true;
          break;
        }
        const auto next = redefined.find(at);
        if (next == redefined.end()) break;
        chain.push_back(at);
        at = next->second;
      }
      if (!found) continue;
      for (const ElementIdx e : chain) {
        if (range.elements.holds(e)) mark_base(e);
      }
    }
  }

  // The bindings (the library's, then the range's), the first resolved
  // operand of each of the range's value expressions, and the written trees
  // and references the choices read.
  void collect_bindings() {
    if (range.after_library()) {
      for (const std::uint32_t k : library->bindings) {
        const lower::FeatureValueRow& value = t.feature_values[k];
        bindings.push_back({&value, elements[value.feature].owner});
      }
    }
    value_expressions = pass_support::RangeSlots<std::uint8_t>(range.elements, 0);
    for (std::uint32_t k = range.feature_values.begin; k < range.feature_values.end; ++k) {
      const lower::FeatureValueRow& value = t.feature_values[k];
      if (value.feature >= n || redefines_base.at(value.feature) == 0) continue;
      bindings.push_back({&value, elements[value.feature].owner});
      own_bindings.push_back(k);
      if (value.expression < n) value_expressions.at(value.expression) = 1;
    }
    operand_of = pass_support::RangeSlots<std::uint32_t>(range.elements, kNone);
    choice.emplace(model, outcomes, names.find(model, kAnnotatedElementAnchor).unique());
    for (std::uint32_t i = range.references.begin; i < range.references.end; ++i) {
      const lower::ReferenceRow& row = references[i];
      if (row.element >= n || !range.elements.holds(row.element) || value_expressions.at(row.element) == 0) continue;
      if (row.kind == ReferenceKind::ExpressionOperand || row.kind == ReferenceKind::TypeCheckTarget) {
        choice->add_reference(row.element, i);
      }
      if (row.kind != ReferenceKind::ExpressionOperand || operand_of.at(row.element) != kNone) continue;
      if (const auto target = target_in(outcomes, i)) operand_of.at(row.element) = *target;
    }
    for (std::uint32_t k = range.retained_expressions.begin; k < range.retained_expressions.end; ++k) {
      const lower::LoweredExpression& retained = t.retained_expressions[k];
      if (range.elements.holds(retained.element) && value_expressions.at(retained.element) != 0 && retained.expression) {
        tree_rows.emplace(retained.element, k);
      }
    }
    if (range.after_library()) {
      for (const auto& [expression, k] : library->trees) {
        choice->add_tree(expression, t.retained_expressions[k].expression.get());
      }
      for (const auto& [expression, list] : library->references) {
        for (const std::uint32_t i : list) choice->add_reference(expression, i);
      }
    }
    for (const auto& [expression, k] : tree_rows) choice->add_tree(expression, t.retained_expressions[k].expression.get());
  }

  std::uint32_t operand_for(ElementIdx expression) const {
    if (expression < first) {
      const auto it = library->operands.find(expression);
      return it == library->operands.end() ? kNone : it->second;
    }
    const auto* slot = operand_of.find(expression);
    return slot == nullptr ? kNone : *slot;
  }

  // What a pass over the library's range leaves for the passes over the
  // workspace.
  void capture_rows() {
    capture->bindings = own_bindings;
    capture->redefiners = marked_base;
    std::sort(capture->redefiners.begin(), capture->redefiners.end());
    capture->operands.clear();
    capture->trees = tree_rows;
    capture->references.clear();
    for (ElementIdx e = first; e < range.elements.end; ++e) {
      if (operand_of.at(e) != kNone) capture->operands.emplace(e, operand_of.at(e));
    }
    for (std::uint32_t i = range.references.begin; i < range.references.end; ++i) {
      const lower::ReferenceRow& row = references[i];
      if (row.element < n && range.elements.holds(row.element) && value_expressions.at(row.element) != 0 &&
          (row.kind == ReferenceKind::ExpressionOperand || row.kind == ReferenceKind::TypeCheckTarget)) {
        capture->references[row.element].push_back(i);
      }
    }
  }

  index::Indexed<SpecializationAnswer> specializes(ElementIdx sub, ElementIdx super) {
    const std::uint64_t key = (std::uint64_t{sub} << 32) | super;
    if (const auto known = answers.find(key); known != answers.end()) return known->second;
    auto answer = specializes_through_graph(graph.value(), sub, super, library_graph);
    if (answer.ok()) answers.emplace(key, answer.value());
    return answer;
  }

  const std::optional<std::vector<std::uint32_t>>& applicable_positions(ElementIdx m) {
    if (const auto known = applicable_of.find(m); known != applicable_of.end()) return known->second;
    std::optional<std::vector<std::uint32_t>> positions;
    if (auto reached = reached_through_graph(graph.value(), m, library_graph); reached.ok()) {
      positions.emplace();
      for (const ElementIdx owner : reached.value()) {
        const auto found = bindings_by_owner.find(owner);
        if (found != bindings_by_owner.end()) positions->insert(positions->end(), found->second.begin(), found->second.end());
      }
      std::sort(positions->begin(), positions->end());
    }
    return applicable_of.emplace(m, std::move(positions)).first->second;
  }

  // The base types one metadata usage gives the element it annotates.
  Error base_types_of(const lower::AnnotationLink& usage) {
    const ElementIdx u = usage.annotating;
    const ElementIdx x = usage.annotated;
    if (u >= n || x >= n || annotation_of.at(u) == kNone) return std::nullopt;
    const auto definition = target_in(outcomes, annotation_of.at(u));
    if (!definition) {
      out.incomplete = true;
      return std::nullopt;
    }
    const ElementIdx m = *definition;
    auto semantic = specializes(m, *semantic_metadata);
    if (!semantic.ok()) return semantic.error();
    if (!semantic.value().yes) {
      out.incomplete = out.incomplete || semantic.value().incomplete;
      return std::nullopt;
    }
    auto chosen = chosen_binding(m);
    if (!chosen.ok()) return chosen.error();
    if (chosen.value() == nullptr) {
      out.incomplete = true;
      return std::nullopt;
    }
    const ElementIdx expression = chosen.value()->value->expression;
    if (expression >= n) {
      out.incomplete = true;
      return std::nullopt;
    }
    // A value that chooses by the annotated element's metaclass is
    // evaluated for x; any other value is its first resolved operand.
    std::optional<ElementIdx> value;
    if (choice->chooses(expression)) {
      std::optional<index::StorageError> failure;
      value = choice->evaluate(expression, x, [&](ElementIdx sub, ElementIdx super) {
        auto answer = specializes(sub, super);
        if (!answer.ok()) {
          failure = answer.error();
          return false;
        }
        return answer.value().yes;
      });
      if (failure) return *failure;
    } else if (operand_for(expression) != kNone) {
      value = operand_for(expression);
    }
    if (!value || *value >= n) {
      out.incomplete = true;
      return std::nullopt;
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
    return std::nullopt;
  }

  // The bindings of definitions that m specialises; of these the one whose
  // definition no other of them specialises, the first in table order
  // among equals. Null when none applies.
  index::Indexed<const Binding*> chosen_binding(ElementIdx m) {
    applicable.clear();
    if (const auto& positions = applicable_positions(m)) {
      for (const std::uint32_t k : *positions) applicable.push_back(&bindings[k]);
    } else {
      for (const Binding& binding : bindings) {
        if (!binding.owner) continue;
        auto applies = specializes(m, *binding.owner);
        if (!applies.ok()) return applies.error();
        if (applies.value().yes) applicable.push_back(&binding);
      }
    }
    if (applicable.empty()) return static_cast<const Binding*>(nullptr);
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
    return chosen;
  }
};

}  // namespace

index::Indexed<SemanticMetadataLinks> imply_semantic_metadata_base_types(const lower::FrozenLoweredModel& model,
                                                                         const ResolutionResults& results,
                                                                         const ComputedTypeView& computed_types) {
  std::optional<QualifiedNameIndex> scratch;
  const QualifiedNameIndex& names = name_map_or_build(results.implied_anchors.names, model, scratch);
  return imply_semantic_metadata_base_types(model, results.outcomes, results.implied_relationships, names,
                                            computed_types, whole_model_range(model.tables));
}

index::Indexed<SemanticMetadataLinks> imply_semantic_metadata_base_types(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> implied, const QualifiedNameIndex& names, const ComputedTypeView& computed_types,
    const PassRange& range, const SemanticMetadataShares& shares) {
  return SemanticMetadataPass{model, outcomes, implied, names, computed_types, range, shares.library,
                              shares.library_graph, shares.capture}
      .run();
}

}  // namespace velmar::sysml_resolution::resolve
