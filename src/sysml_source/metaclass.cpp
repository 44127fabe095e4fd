#include "velmar/sysml_source/metaclass.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace velmar::sysml_source {
namespace {

// A metaclass has at most this many direct supertypes.
constexpr std::size_t kMaxDirectSupertypes = 2;

struct MetaclassRow {
  std::string_view name;
  std::array<MetaclassKind, kMaxDirectSupertypes> supertypes{};
  std::uint8_t super_count = 0;

  constexpr MetaclassRow(std::string_view row_name, std::initializer_list<MetaclassKind> direct) : name(row_name) {
    for (const MetaclassKind code : direct) supertypes[super_count++] = code;
  }
};

// The table's rows, in code order; a missing or extra line fails to compile.
constexpr std::array<MetaclassRow, kMetaclassCount> kMetaclasses = [] {
  using namespace metaclass;
  return std::array<MetaclassRow, kMetaclassCount>{{
#define VELMAR_METACLASS(name, ...) MetaclassRow(#name, {__VA_ARGS__}),
#include "velmar/sysml_source/metaclasses.def"
#undef VELMAR_METACLASS
  }};
}();

// Every supertype entry of the table, for the walk's stack.
constexpr std::size_t kSupertypeEntries = [] {
  std::size_t count = 0;
  for (const MetaclassRow& row : kMetaclasses) count += row.super_count;
  return count;
}();

constexpr std::array<std::string_view, kModelRelationshipKindCount> kRelationshipKinds{{
    "namespaceImport",
    "membershipImport",
    "filterImport",
    "featureTyping",
    "typeFeaturing",
    "featureChaining",
    "specialization",
    "subsetting",
    "redefinition",
    "referenceSubsetting",
    "crossSubsetting",
    "intersects",
    "unioning",
    "intersecting",
    "differencing",
    "disjoining",
    "conjugation",
    "aliasBinding",
    "connectorEnd",
    "succession",
    "entryActionBinding",
    "doActionBinding",
    "exitActionBinding",
    "initialState",
    "expressionOperand",
    "transitionSource",
    "transitionTarget",
    "transitionTrigger",
    "transitionEffect",
    "metadataAnnotation",
    "filterMetadataTest",
    "satisfySource",
    "satisfyTarget",
    "allocateSource",
    "allocateTarget",
    "bindSource",
    "bindTarget",
    "variant",
    "includeUseCase",
    "viewExpose",
    "memberAccessOperand",
    "invocationCallee",
    "thenTarget",
    "acceptVia",
    "sendTarget",
    "acceptPayloadType",
    "terminateTarget",
    "flowSource",
    "flowTarget",
    "typeCheckTarget",
    "metaCastTarget",
    "metadataAccessTarget",
    "stakeholderTarget",
    "purposeTarget",
    "verifyRequirementTarget",
    "assignTarget",
    "dependencyClient",
    "dependencySupplier",
    "performParameterTarget",
    "flowPayloadType",
}};

}  // namespace

std::string_view kind_name(MetaclassKind code) { return kMetaclasses[code].name; }

MetaclassKind kind_from_name(std::string_view name) {
  for (std::size_t code = 0; code < kMetaclasses.size(); ++code) {
    if (kMetaclasses[code].name == name) return static_cast<MetaclassKind>(code);
  }
  return kUnknownMetaclass;
}

std::span<const MetaclassKind> metaclass_direct_supertypes(MetaclassKind code) {
  const MetaclassRow& row = kMetaclasses[code];
  return std::span<const MetaclassKind>(row.supertypes.data(), row.super_count);
}

namespace {

// Per metaclass the set of metaclasses it conforms to (itself and every
// supertype, direct or not), as 256 bits: made from the supertype graph at
// compile time, so that a conformance test is one lookup.
using MetaclassSet = std::array<std::uint64_t, 4>;

constexpr std::array<MetaclassSet, kMetaclassCount> make_conformance_sets() {
  std::array<MetaclassSet, kMetaclassCount> out{};
  // Each metaclass is expanded once per walk, so the stack holds at most
  // every supertype entry and the start.
  std::array<MetaclassKind, kSupertypeEntries + 1> stack{};
  for (std::size_t kind = 0; kind < kMetaclassCount; ++kind) {
    MetaclassSet& set = out[kind];
    std::size_t top = 0;
    stack[top++] = static_cast<MetaclassKind>(kind);
    while (top > 0) {
      const MetaclassKind current = stack[--top];
      std::uint64_t& word = set[current >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (current & 63);
      if ((word & bit) != 0) continue;
      word |= bit;
      const MetaclassRow& row = kMetaclasses[current];
      for (std::size_t i = 0; i < row.super_count; ++i) stack[top++] = row.supertypes[i];
    }
  }
  return out;
}

constexpr std::array<MetaclassSet, kMetaclassCount> kConformanceSets = make_conformance_sets();

}  // namespace

bool metaclass_conforms(MetaclassKind kind, MetaclassKind target) {
  if (kind >= kMetaclassCount) return kind == target;
  const MetaclassSet& set = kConformanceSets[kind];
  return (set[target >> 6] >> (target & 63) & 1) != 0;
}

std::string_view model_relationship_kind_name(std::uint8_t code) { return kRelationshipKinds[code]; }

}  // namespace velmar::sysml_source
