#pragma once

// The kinds of declaration bodies: for each, its name in messages, its
// recovery code and the words that begin its members (recovery points and
// diagnosis). The member rule of a kind belongs to the grammar of the
// declarations that own the body (grammar/bodies.hpp).

#include <cstdint>
#include <span>

#include "velmar/sysml_parser/recovery.hpp"

namespace velmar::sysml_parser {

enum class BodyKindId : std::uint8_t {
  ReturnRef,
  UseCase,
  Requirement,
  View,
  Calc,  // also the calc body with action members
  ViewDefinition,
  RenderingDefinition,
  Constraint,
  RenderingUsage,
  State,
  Action,  // both action body forms
  FirstMerge,
  Port,
  PartDefinition,
  PortDefinition,
  MetadataStrict,
  MetadataSecond,
  Attribute,
  RefUsage,
  PartUsage,
  Definition,
  OccurrenceDefinition,
  Enumeration,
  InterfaceDefinition,
  Relationship,
  ConnectionDefinition,
  InterfaceUsage,
  Package,
  Occurrence,
};

/// The parameters of one body kind.
[[nodiscard]] const BodyKind& body_kind(BodyKindId id) noexcept;
/// Every body kind, in the order of `BodyKindId`.
[[nodiscard]] std::span<const BodyKindId> all_body_kinds() noexcept;

}  // namespace velmar::sysml_parser
