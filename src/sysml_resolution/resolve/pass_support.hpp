#pragma once

// Helpers the library-default passes share (private to the module).

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "velmar/sysml_resolution/lower/codes.hpp"
#include "velmar/sysml_resolution/lower/model.hpp"
#include "velmar/sysml_resolution/resolve/results.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::resolve::pass_support {

/// The metaclass codes the passes test, looked up once.
struct MetaclassCodes {
  sysml_source::MetaclassKind feature, expression, function, behavior, step, klass, structure, occurrence_usage,
      state_usage, state_definition, transition_usage, action_usage, action_definition, type;
  static const MetaclassCodes& get() {
    static const MetaclassCodes codes{
        sysml_source::kind_from_name("Feature"),         sysml_source::kind_from_name("Expression"),
        sysml_source::kind_from_name("Function"),        sysml_source::kind_from_name("Behavior"),
        sysml_source::kind_from_name("Step"),            sysml_source::kind_from_name("Class"),
        sysml_source::kind_from_name("Structure"),       sysml_source::kind_from_name("OccurrenceUsage"),
        sysml_source::kind_from_name("StateUsage"),      sysml_source::kind_from_name("StateDefinition"),
        sysml_source::kind_from_name("TransitionUsage"), sysml_source::kind_from_name("ActionUsage"),
        sysml_source::kind_from_name("ActionDefinition"), sysml_source::kind_from_name("Type")};
    return codes;
  }
};

[[nodiscard]] inline bool kind_conforms(lower::ElementKind kind, sysml_source::MetaclassKind target) noexcept {
  const sysml_source::MetaclassKind code = lower::metaclass_kind_of(kind);
  return code != sysml_source::kUnknownMetaclass && target != sysml_source::kUnknownMetaclass &&
         sysml_source::metaclass_conforms(code, target);
}

/// The target of row `i` when its outcome exists and resolved.
[[nodiscard]] inline std::optional<ElementIdx> resolved_target(std::span<const ReferenceOutcome> outcomes,
                                                               std::size_t i) noexcept {
  if (i >= outcomes.size() || !outcomes[i].is_resolved()) return std::nullopt;
  return outcomes[i].target;
}

/// Whether `e` names an element of the model.
[[nodiscard]] inline bool has_element(const lower::LoweredTables& t, std::uint64_t e) noexcept {
  return e < t.elements.size();
}

[[nodiscard]] inline bool in_details(const lower::LoweredTables& t, std::uint64_t e) noexcept {
  return e < t.details.size();
}

[[nodiscard]] inline bool is_namespace_like(lower::ElementKind kind) noexcept {
  using lower::ElementKind;
  return kind == ElementKind::Namespace || kind == ElementKind::Package || kind == ElementKind::LibraryPackage ||
         kind == ElementKind::Import || kind == ElementKind::Alias;
}

}  // namespace velmar::sysml_resolution::resolve::pass_support
