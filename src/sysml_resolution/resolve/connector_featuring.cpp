/*
 * Works in two steps that the caller runs in turn. The first scans a range of elements for
 * connectors with no owner or a namespace-like owner and no stated featuring type. The second
 * takes such candidates, turns each connector's ends into references, the references into resolved
 * targets, and the targets into one shared featuring type. Type comparisons go through the
 * supertype closure and featuring rows of the type index, which has to be built before the second
 * step. Storage failures come back as error values, while a connector without a usable answer is
 * just left out.
 */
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
  // The names are turned into kinds on the first call only, so later calls compare plain values.
  static const std::array<sysml_source::MetaclassKind, 9> connectors{
      sysml_source::kind_from_name("ConnectionUsage"),     sysml_source::kind_from_name("InterfaceUsage"),
      sysml_source::kind_from_name("AllocationUsage"),     sysml_source::kind_from_name("FlowConnectionUsage"),
      sysml_source::kind_from_name("SuccessionFlowUsage"), sysml_source::kind_from_name("SuccessionAsUsage"),
      sysml_source::kind_from_name("BindingConnectorAsUsage"), sysml_source::kind_from_name("Connector"),
      sysml_source::kind_from_name("BindingConnector")};
  return std::find(connectors.begin(), connectors.end(), code) != connectors.end();
}

// Both lookups in `EndReferences` filter with this one test, so a kind added or removed here
// changes them together.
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

// `flag` is a mask: one shared bit is enough. A missing edge counts as the flag not being set.
bool has_flag(const ClosureRow& row, ElementIdx target, std::uint8_t flag) noexcept {
  const TypeEdge* entry = row.find(target);
  return entry != nullptr && (entry->flags & flag) != 0;
}

// The elements an element shares context through: what it redefines, then
// itself.
std::vector<ElementIdx> shared_context(const TypeIndex& types, ElementIdx e) {
  // Never empty, as the element itself is added last. `type_relation` can therefore find a shared
  // context when one side redefines the other directly.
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
  // Walks by index because the loop body appends to the vector it reads, which would invalidate
  // iterators. `seen` lets each type in once, so the walk ends even when featuring types form a
  // cycle.
  for (std::size_t next = 0; next < closure.size(); ++next) {
    for (const TypeEntry& entry : types.featuring_types.row(closure[next])) {
      if (seen.insert(entry.type).second) closure.push_back(entry.type);
    }
  }
  return closure;
}

// Looks at direct featuring types only, not at the closure.
bool features(const TypeIndex& types, ElementIdx type, ElementIdx feature) {
  const auto row = types.featuring_types.row(feature);
  return std::any_of(row.begin(), row.end(), [&](const TypeEntry& entry) { return entry.type == type; });
}

// The featuring type common to the targets; none when there is none or when
// two candidates relate only through a shared context.
std::optional<ElementIdx> common_featuring_type(const TypeIndex& types, const std::vector<ElementIdx>& targets) {
  // Tried before any closure is built. With targets A and B where A features B, the answer is A
  // itself. The `tj != tk` test keeps two ends on the same element from answering with that
  // element.
  for (const ElementIdx tj : targets) {
    for (const ElementIdx tk : targets) {
      if (tj != tk && features(types, tj, tk)) return tj;
    }
  }
  // `targets` must not be empty here; the caller skips connectors without targets. With a single
  // target the loop below does not run, and the nearest featuring type, first in breadth-first
  // order, is the answer.
  std::vector<ElementIdx> candidates = featuring_closure(types, targets.front());
  for (std::size_t t = 1; t < targets.size() && !candidates.empty(); ++t) {
    const std::vector<ElementIdx> closure = featuring_closure(types, targets[t]);
    std::vector<ElementIdx> kept;
    // Each candidate is narrowed against the next target's closure. If the candidate is Vehicle
    // and the closure holds Car, which specializes Vehicle, Car replaces it. In the reverse case
    // the candidate Car stays, and a candidate related to nothing is dropped. Two candidates may
    // narrow to the same type; the duplicate does no harm, since only the first is returned.
    for (const ElementIdx d : candidates) {
      std::optional<ElementIdx> replacement;
      for (const ElementIdx x : closure) {
        const std::uint8_t r = type_relation(types, x, d);
        // A shared context does not say which type is the narrower, so the search ends without an
        // answer instead of trying further elements.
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
  // One flag per element of the range, indexed by its offset from `first`. The `holds` test below
  // has to come before that subtraction, as a reference may belong to an element outside the
  // range.
  std::vector<std::uint8_t> featured(range.elements.size(), 0);
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = model.tables.references[r];
    if (row.kind == ReferenceKind::TypeFeaturing && range.elements.holds(row.element)) featured[row.element - first] = 1;
  }
  std::vector<ElementIdx> connectors;
  for (ElementIdx e = first; e < range.elements.end; ++e) {
    if (!is_connector_metaclass(lower::metaclass_kind_of(elements[e].kind))) continue;
    const auto owner = elements[e].owner;
    // The owner index is checked before it is used to read the table on the next line. Elements
    // that are not connectors were skipped above, so their owners are not checked.
    if (owner && *owner >= elements.size()) return StorageError::invalid();
    if (owner && !is_namespace_owner_kind(elements[*owner].kind)) continue;
    if (!featured[e - first]) connectors.push_back(e);
  }
  return connectors;
}

std::uint8_t type_relation(const TypeIndex& types, ElementIdx a, ElementIdx b) noexcept {
  // The order of the arguments matters: only a path from `a` to `b` gives 1. If `b` redefines `a`
  // and `a` does not reach `b`, the contexts share `a` and the answer is 2.
  if (a == b || has_flag(types.supertype_closure.row(a), b, specialization_flags::kAny)) return 1;
  const std::vector<ElementIdx> context_a = shared_context(types, a);
  for (const ElementIdx x : shared_context(types, b)) {
    if (std::find(context_a.begin(), context_a.end(), x) != context_a.end()) return 2;
  }
  return 0;
}

namespace {

// The first reference of an end's kind each element holds, in reference
// order. Over a frozen layer a later element's are found among the later
// references (sorted by holder once); a layer element's, and every
// element's without a layer, in a table of every reference by holder,
// made when first asked for.
class EndReferences {
 public:
  EndReferences(const lower::FrozenLoweredModel& model, FrozenLayerCounts layer) : model_(model), layer_(layer) {
    const auto& references = model.tables.references;
    if (layer_.elements == 0 || layer_.references > references.size()) {
      // Without a layer, or with more layer references than the model has, the counts are cleared
      // and `of` takes the whole-table path for every element.
      layer_ = {};
      return;
    }
    later_.reserve(references.size() - layer_.references);
    for (std::uint32_t r = layer_.references; r < references.size(); ++r) {
      if (is_end_reference_kind(references[r].kind)) later_.emplace_back(references[r].element, r);
    }
    // Pairs sort by holder, then by reference position, so a search for `(e, 0)` lands on the
    // earliest one. With (7, 10), (5, 11), (7, 12) the order becomes (5, 11), (7, 10), (7, 12),
    // and element 7 gets 10.
    std::sort(later_.begin(), later_.end());
  }

  Indexed<std::optional<std::uint32_t>> of(ElementIdx e) {
    if (layer_.elements != 0 && e >= layer_.elements) {
      const auto at = std::lower_bound(later_.begin(), later_.end(), std::pair<ElementIdx, std::uint32_t>(e, 0));
      std::optional<std::uint32_t> found;
      if (at != later_.end() && at->first == e) found = at->second;
#ifndef NDEBUG
      // In builds with checks, the later references hold the reference the
      // table of every reference gives.
      auto whole = whole_of(e);
      if (!whole.ok() || whole.value() != found) {
        throw InternalError("derive_connector_featuring_types: a later element's end reference is not the whole table's");
      }
#endif
      return found;
    }
    return whole_of(e);
  }

 private:
  Indexed<std::optional<std::uint32_t>> whole_of(ElementIdx e) {
    const auto& references = model_.tables.references;
    // Built at most once when it succeeds. A failure is returned and leaves the table unset, so a
    // later call tries again.
    if (!by_holder_) {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> held;
      held.reserve(references.size());
      for (std::uint32_t i = 0; i < references.size(); ++i) held.emplace_back(references[i].element, i);
      auto table = build_range_table(static_cast<std::uint32_t>(model_.tables.elements.size()), std::move(held));
      if (!table.ok()) return table.error();
      by_holder_ = std::move(table).value();
    }
    for (const std::uint32_t r : by_holder_->row(e)) {
      if (is_end_reference_kind(references[r].kind)) return std::optional<std::uint32_t>(r);
    }
    return std::optional<std::uint32_t>();
  }

  // Held by reference, so the model has to outlive this object.
  const lower::FrozenLoweredModel& model_;
  FrozenLayerCounts layer_;
  std::vector<std::pair<ElementIdx, std::uint32_t>> later_;
  std::optional<RangeTable<std::uint32_t>> by_holder_;
};

}  // namespace

Indexed<std::vector<resolve::ImpliedRelationship>> derive_connector_featuring_types(
    const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& results, const TypeIndex& types,
    const std::vector<ElementIdx>& candidates, FrozenLayerCounts layer) {
  const auto& references = model.tables.references;
  if (references.size() > UINT32_MAX) return StorageError::capacity();
  EndReferences ends(model, layer);

  std::vector<resolve::ImpliedRelationship> out;
  std::vector<ElementIdx> targets;
  for (const ElementIdx c : candidates) {
    targets.clear();
    bool unresolved = false;
    for (const lower::OwnershipLink& end : lower::find_lowered_record(model, c)) {
      std::optional<std::uint32_t> reference;
      if (end.kind == lower::end_kind::kElement) {
        auto held = ends.of(end.first);
        if (!held.ok()) return held.error();
        reference = held.value();
        // An end element that holds no end reference is passed over, and the remaining ends still
        // decide the type.
        if (!reference) continue;
      } else {
        reference = end.kind == lower::end_kind::kReference ? end.first : end.second;
      }
      const auto target = results.target_of(*reference);
      // One unresolved end drops the whole connector, because a type found from the other ends
      // alone might not feature the missing one.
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
  // The sort has to come before `unique`, which removes only neighbouring equals. A connector
  // listed twice among the candidates thus yields one relationship.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace velmar::sysml_resolution::index
