#pragma once

// Questions about one element that name resolution and the checks ask of
// the lowered tables: which type owns a usage (looking through variant
// memberships), and whether a usage is referential or composite.
//
// None of them fails: an element outside the tables gives the neutral
// answer (none, 2, 0).

#include <cstdint>
#include <optional>
#include <span>

#include "lower/model.hpp"

namespace velmar::sysml_resolution::index {

/// Whether the kind is one of the 66 SysML usage kinds (parts, attributes,
/// actions, control nodes, references and the rest); definitions, KerML
/// kinds and non-features are not.
[[nodiscard]] bool is_sysml_usage_kind(lower::ElementKind kind) noexcept;

/// Whether an owner of this kind is a namespace rather than a type: a
/// namespace, package, library package, import or alias.
[[nodiscard]] bool is_namespace_owner_kind(lower::ElementKind kind) noexcept;

/// The type that owns the element: its owner, unless the element has none in
/// the table or the owner is a namespace owner. A member marked in
/// `variant_members` is looked through: its owner must be a usage carrying
/// the variation modifier, and the answer is that usage's owning type (none
/// otherwise). A cycle of owners gives none.
[[nodiscard]] std::optional<lower::ElementIdx> owning_type_through_variants(
    const lower::FrozenLoweredModel& model, lower::LayeredView<std::uint8_t> variant_members,
    lower::ElementIdx element) noexcept;

/// Whether a usage is referential by what it declares: marked `ref`,
/// `event` or `end`, with a direction, of a reference kind, or whose
/// metaclass is an attribute, reference, perform, succession or binding
/// usage. False for every element that is no SysML usage.
[[nodiscard]] bool declared_referential_usage(const lower::FrozenLoweredModel& model,
                                              lower::ElementIdx element) noexcept;

/// Whether the usages of a kind are referential by what they are
/// (attribute, reference, perform, succession and binding usages) or are
/// ports, whose place decides: the notation writes no `ref` before them.
[[nodiscard]] bool referential_or_port_kind(lower::ElementKind kind) noexcept;

/// Whether a usage is referential.
enum class UsageReference : std::uint8_t { Composite = 0, Referential = 1, NotApplicable = 2 };

/// `NotApplicable` for an element outside the tables or of a kind that is no
/// SysML usage; `Referential` for a usage marked `ref`, `event` or `end`,
/// with a direction, of a reference kind, or whose metaclass is an
/// attribute, reference, perform, succession or binding usage, and for a
/// usage without an owning type; a port usage is composite only inside a
/// port definition or port usage; every other owned usage is composite.
[[nodiscard]] UsageReference is_referential_usage(const lower::FrozenLoweredModel& model,
                                                  lower::LayeredView<std::uint8_t> variant_members,
                                                  lower::ElementIdx element) noexcept;

/// 1 for a composite usage, 0 for a referential one; for every other element
/// its declared `composite` modifier (0 outside the tables).
[[nodiscard]] std::uint8_t is_composite_usage(const lower::FrozenLoweredModel& model,
                                              lower::LayeredView<std::uint8_t> variant_members,
                                              lower::ElementIdx element) noexcept;

}  // namespace velmar::sysml_resolution::index
