#include "resolve/connector_featuring.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "lower/type_queries.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using lower::ElementKind;
using lower::ReferenceKind;

bool is_connector_metaclass(sysml_source::MetaclassKind code) {
  static const std::array<sysml_source::MetaclassKind, 9> connectors{
      sysml_source::kind_from_name("ConnectionUsage"),     sysml_source::kind_from_name("InterfaceUsage"),
      sysml_source::kind_from_name("AllocationUsage"),     sysml_source::kind_from_name("FlowConnectionUsage"),
      sysml_source::kind_from_name("SuccessionFlowUsage"), sysml_source::kind_from_name("SuccessionAsUsage"),
      sysml_source::kind_from_name("BindingConnectorAsUsage"), sysml_source::kind_from_name("Connector"),
      sysml_source::kind_from_name("BindingConnector")};
  return std::find(connectors.begin(), connectors.end(), code) != connectors.end();
}

bool is_end_reference_kind(ReferenceKind kind) noexcept {
  switch (kind) {
    case ReferenceKind::ReferenceSubsetting:
    case ReferenceKind::ConnectorEnd:
    case ReferenceKind::Succession:
    case ReferenceKind::BindSource:
    case ReferenceKind::BindTarget:
    case ReferenceKind::MemberAccessOperand:
    case ReferenceKind::FlowSource:
    case ReferenceKind::FlowTarget: return true;
    default: return false;
  }
}

bool has_flag(const ClosureRow& row, ElementIdx target, std::uint8_t flag) noexcept {
  const TypeEdge* entry = row.find(target);
  return entry != nullptr && (entry->flags & flag) != 0;
}

// The elements an element shares context through: what it redefines, then
// itself.
std::vector<ElementIdx> shared_context(const TypeIndex& types, ElementIdx e) {
  std::vector<ElementIdx> context;
  for (const TypeEdge& edge : types.supertype_closure.row(e)) {
    if (edge.flags & specialization_flags::kRedefinition) context.push_back(edge.target);
  }
  context.push_back(e);
  return context;
}

// The featuring types of an element and theirs, breadth first, each once.
std::vector<ElementIdx> featuring_closure(const TypeIndex& types, ElementIdx e) {
  std::vector<ElementIdx> closure;
  std::unordered_set<ElementIdx> seen;
  for (const TypeEntry& entry : types.featuring_types.row(e)) {
    if (seen.insert(entry.type).second) closure.push_back(entry.type);
  }
  for (std::size_t next = 0; next < closure.size(); ++next) {
    for (const TypeEntry& entry : types.featuring_types.row(closure[next])) {
      if (seen.insert(entry.type).second) closure.push_back(entry.type);
    }
  }
  return closure;
}

bool features(const TypeIndex& types, ElementIdx type, ElementIdx feature) {
  const auto row = types.featuring_types.row(feature);
  return std::any_of(row.begin(), row.end(), [&](const TypeEntry& entry) { return entry.type == type; });
}

// The featuring type common to the targets; none when there is none or when
// two candidates relate only through a shared context.
std::optional<ElementIdx> common_featuring_type(const TypeIndex& types, const std::vector<ElementIdx>& targets) {
  for (const ElementIdx tj : targets) {
    for (const ElementIdx tk : targets) {
      if (tj != tk && features(types, tj, tk)) return tj;
    }
  }
  std::vector<ElementIdx> candidates = featuring_closure(types, targets.front());
  for (std::size_t t = 1; t < targets.size() && !candidates.empty(); ++t) {
    const std::vector<ElementIdx> closure = featuring_closure(types, targets[t]);
    std::vector<ElementIdx> kept;
    for (const ElementIdx d : candidates) {
      std::optional<ElementIdx> replacement;
      for (const ElementIdx x : closure) {
        const std::uint8_t r = type_relation(types, x, d);
        if (r == 2) return std::nullopt;
        if (r == 1) {
          replacement = x;
          break;
        }
      }
      if (!replacement) {
        for (const ElementIdx x : closure) {
          const std::uint8_t r = type_relation(types, d, x);
          if (r == 2) return std::nullopt;
          if (r == 1) {
            replacement = d;
            break;
          }
        }
      }
      if (replacement) kept.push_back(*replacement);
    }
    candidates = std::move(kept);
  }
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

}  // namespace

Indexed<std::vector<ElementIdx>> package_level_connectors(const lower::FrozenLoweredModel& model) {
  return package_level_connectors(model, resolve::whole_model_range(model.tables));
}

Indexed<std::vector<ElementIdx>> package_level_connectors(const lower::FrozenLoweredModel& model,
                                                          const resolve::PassRange& range) {
  const auto& elements = model.tables.elements;
  if (elements.size() > UINT32_MAX) return StorageError::capacity();
  const ElementIdx first = range.elements.begin;
  std::vector<std::uint8_t> featured(range.elements.size(), 0);
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = model.tables.references[r];
    if (row.kind == ReferenceKind::TypeFeaturing && range.elements.holds(row.element)) featured[row.element - first] = 1;
  }
  std::vector<ElementIdx> connectors;
  for (ElementIdx e = first; e < range.elements.end; ++e) {
    if (!is_connector_metaclass(lower::metaclass_kind_of(elements[e].kind))) continue;
    const auto owner = elements[e].owner;
    if (owner && *owner >= elements.size()) return StorageError::invalid();
    if (owner && !is_namespace_owner_kind(elements[*owner].kind)) continue;
    if (!featured[e - first]) connectors.push_back(e);
  }
  return connectors;
}

std::uint8_t type_relation(const TypeIndex& types, ElementIdx a, ElementIdx b) noexcept {
  if (a == b || has_flag(types.supertype_closure.row(a), b, specialization_flags::kAny)) return 1;
  const std::vector<ElementIdx> context_a = shared_context(types, a);
  for (const ElementIdx x : shared_context(types, b)) {
    if (std::find(context_a.begin(), context_a.end(), x) != context_a.end()) return 2;
  }
  return 0;
}

Indexed<std::vector<resolve::ImpliedRelationship>> derive_connector_featuring_types(
    const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& results, const TypeIndex& types,
    const std::vector<ElementIdx>& candidates) {
  const auto& references = model.tables.references;
  if (references.size() > UINT32_MAX) return StorageError::capacity();
  // The references each element holds, in reference order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> held;
  held.reserve(references.size());
  for (std::uint32_t i = 0; i < references.size(); ++i) held.emplace_back(references[i].element, i);
  auto by_holder = build_range_table(static_cast<std::uint32_t>(model.tables.elements.size()), std::move(held));
  if (!by_holder.ok()) return by_holder.error();

  std::vector<resolve::ImpliedRelationship> out;
  std::vector<ElementIdx> targets;
  for (const ElementIdx c : candidates) {
    targets.clear();
    bool unresolved = false;
    for (const lower::OwnershipLink& end : lower::find_lowered_record(model, c)) {
      std::optional<std::uint32_t> reference;
      if (end.kind == lower::end_kind::kElement) {
        for (const std::uint32_t r : by_holder.value().row(end.first)) {
          if (is_end_reference_kind(references[r].kind)) {
            reference = r;
            break;
          }
        }
        if (!reference) continue;
      } else {
        reference = end.kind == lower::end_kind::kReference ? end.first : end.second;
      }
      const auto target = results.target_of(*reference);
      if (!target) {
        unresolved = true;
        break;
      }
      targets.push_back(*target);
    }
    if (unresolved || targets.empty()) continue;
    if (const auto type = common_featuring_type(types, targets)) {
      out.push_back({ReferenceKind::TypeFeaturing, c, *type});
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace velmar::sysml_resolution::index
