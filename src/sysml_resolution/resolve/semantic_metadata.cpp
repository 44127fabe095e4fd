#include "velmar/sysml_resolution/resolve/semantic_metadata.hpp"

#include <algorithm>
#include <optional>

#include "velmar/sysml_resolution/resolve/supertype_graph.hpp"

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
    if (expression >= n || operand_of[expression] == kNone) {
      out.incomplete = true;
      continue;
    }
    const ElementIdx b = operand_of[expression];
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
