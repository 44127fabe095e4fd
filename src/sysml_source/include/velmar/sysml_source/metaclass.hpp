#pragma once

// The fixed vocabularies of the semantic model: the 116 KerML/SysML metaclass
// names with their direct supertypes (one table, metaclasses.def), and the
// 60 model relationship kinds.

#include <cstdint>
#include <span>
#include <string_view>

namespace velmar::sysml_source {

// 8-bit metaclass code: 0..115 name a metaclass, 255 means unknown.
using MetaclassKind = std::uint8_t;

inline constexpr MetaclassKind kMetaclassCount = 116;
inline constexpr MetaclassKind kUnknownMetaclass = 255;

/// The code of each metaclass by its name (`metaclass::PartUsage`).
namespace metaclass {
enum : MetaclassKind {
#define VELMAR_METACLASS(name, ...) name,
#include "velmar/sysml_source/metaclasses.def"
#undef VELMAR_METACLASS
};
}  // namespace metaclass
inline constexpr std::uint8_t kModelRelationshipKindCount = 60;

// Name of a valid code (0..115).
std::string_view kind_name(MetaclassKind code);
// Code whose name equals `name` exactly, or 255.
MetaclassKind kind_from_name(std::string_view name);
// Direct supertypes of a valid code, in table order.
std::span<const MetaclassKind> metaclass_direct_supertypes(MetaclassKind code);
// True when `kind` is `target` or specialises it through direct supertypes.
bool metaclass_conforms(MetaclassKind kind, MetaclassKind target);
// Name of a relationship kind code 0..59.
std::string_view model_relationship_kind_name(std::uint8_t code);

}  // namespace velmar::sysml_source
