#include "velmar/sysml_source/metaclass.hpp"

#include <array>
#include <cstdint>

namespace velmar::sysml_source {
namespace {

struct MetaclassRow {
  std::string_view name;
  std::uint8_t first_super;  // offset into kSupertypes
  std::uint8_t super_count;
};

// Direct supertypes of every metaclass, concatenated in code order.
constexpr std::array<MetaclassKind, 135> kSupertypes{{
    0, 1, 9, 10, 58, 90, 59, 5, 6, 14, 87, 15, 14, 87, 11, 15,
    58, 86, 59, 3, 89, 4, 110, 16, 17, 16, 17, 25, 95, 26, 110, 23,
    112, 14, 92, 15, 99, 26, 26, 26, 25, 26, 31, 61, 25, 93, 26, 100,
    14, 94, 15, 101, 36, 113, 35, 36, 38, 39, 33, 34, 42, 43, 42, 43,
    42, 43, 3, 4, 38, 39, 3, 4, 9, 91, 10, 114, 85, 98, 59, 26,
    26, 26, 26, 26, 26, 60, 26, 68, 68, 68, 68, 59, 112, 39, 37, 59,
    111, 80, 81, 80, 0, 84, 85, 86, 85, 88, 87, 85, 87, 86, 92, 93,
    88, 92, 98, 96, 84, 98, 99, 100, 100, 102, 102, 102, 102, 102, 100, 100,
    98, 110, 110, 101, 98, 80, 98,
}};

constexpr std::array<MetaclassRow, kMetaclassCount> kMetaclasses{{
    {"Namespace", 0, 0},  // 0
    {"Package", 0, 1},  // 1
    {"LibraryPackage", 1, 1},  // 2
    {"PartDefinition", 2, 1},  // 3
    {"PartUsage", 3, 1},  // 4
    {"AttributeDefinition", 4, 2},  // 5
    {"AttributeUsage", 6, 1},  // 6
    {"EnumerationDefinition", 7, 1},  // 7
    {"EnumerationUsage", 8, 1},  // 8
    {"ItemDefinition", 9, 2},  // 9
    {"ItemUsage", 11, 1},  // 10
    {"PortDefinition", 12, 2},  // 11
    {"ConjugatedPortDefinition", 14, 1},  // 12
    {"PortUsage", 15, 1},  // 13
    {"OccurrenceDefinition", 16, 2},  // 14
    {"OccurrenceUsage", 18, 1},  // 15
    {"ConnectionDefinition", 19, 2},  // 16
    {"ConnectionUsage", 21, 2},  // 17
    {"InterfaceDefinition", 23, 1},  // 18
    {"InterfaceUsage", 24, 1},  // 19
    {"AllocationDefinition", 25, 1},  // 20
    {"AllocationUsage", 26, 1},  // 21
    {"FlowConnectionDefinition", 27, 2},  // 22
    {"FlowConnectionUsage", 29, 2},  // 23
    {"SuccessionFlowUsage", 31, 2},  // 24
    {"ActionDefinition", 33, 2},  // 25
    {"ActionUsage", 35, 2},  // 26
    {"AcceptActionUsage", 37, 1},  // 27
    {"SendActionUsage", 38, 1},  // 28
    {"TerminateActionUsage", 39, 1},  // 29
    {"StateDefinition", 40, 1},  // 30
    {"StateUsage", 41, 1},  // 31
    {"ExhibitStateUsage", 42, 2},  // 32
    {"CalculationDefinition", 44, 2},  // 33
    {"CalculationUsage", 46, 2},  // 34
    {"ConstraintDefinition", 48, 2},  // 35
    {"ConstraintUsage", 50, 2},  // 36
    {"AssertConstraintUsage", 52, 2},  // 37
    {"RequirementDefinition", 54, 1},  // 38
    {"RequirementUsage", 55, 1},  // 39
    {"ConcernDefinition", 56, 1},  // 40
    {"ConcernUsage", 57, 1},  // 41
    {"CaseDefinition", 58, 1},  // 42
    {"CaseUsage", 59, 1},  // 43
    {"AnalysisCaseDefinition", 60, 1},  // 44
    {"AnalysisCaseUsage", 61, 1},  // 45
    {"VerificationCaseDefinition", 62, 1},  // 46
    {"VerificationCaseUsage", 63, 1},  // 47
    {"UseCaseDefinition", 64, 1},  // 48
    {"UseCaseUsage", 65, 1},  // 49
    {"ViewDefinition", 66, 1},  // 50
    {"ViewUsage", 67, 1},  // 51
    {"ViewpointDefinition", 68, 1},  // 52
    {"ViewpointUsage", 69, 1},  // 53
    {"RenderingDefinition", 70, 1},  // 54
    {"RenderingUsage", 71, 1},  // 55
    {"MetadataDefinition", 72, 2},  // 56
    {"MetadataUsage", 74, 2},  // 57
    {"Definition", 76, 1},  // 58
    {"Usage", 77, 1},  // 59
    {"ReferenceUsage", 78, 1},  // 60
    {"PerformActionUsage", 79, 1},  // 61
    {"TransitionUsage", 80, 1},  // 62
    {"AssignmentActionUsage", 81, 1},  // 63
    {"IfActionUsage", 82, 1},  // 64
    {"WhileLoopActionUsage", 83, 1},  // 65
    {"ForLoopActionUsage", 84, 1},  // 66
    {"ForLoopVariable", 85, 1},  // 67
    {"ControlNode", 86, 1},  // 68
    {"DecisionNode", 87, 1},  // 69
    {"MergeNode", 88, 1},  // 70
    {"ForkNode", 89, 1},  // 71
    {"JoinNode", 90, 1},  // 72
    {"SuccessionAsUsage", 91, 2},  // 73
    {"SatisfyRequirementUsage", 93, 2},  // 74
    {"BindingConnectorAsUsage", 95, 2},  // 75
    {"Import", 97, 0},  // 76
    {"Expose", 97, 0},  // 77
    {"Alias", 97, 0},  // 78
    {"Dependency", 97, 0},  // 79
    {"AnnotatingElement", 97, 0},  // 80
    {"Comment", 97, 1},  // 81
    {"Documentation", 98, 1},  // 82
    {"TextualRepresentation", 99, 1},  // 83
    {"Type", 100, 1},  // 84
    {"Classifier", 101, 1},  // 85
    {"Class", 102, 1},  // 86
    {"Structure", 103, 1},  // 87
    {"Association", 104, 1},  // 88
    {"AssociationStructure", 105, 2},  // 89
    {"DataType", 107, 1},  // 90
    {"Metaclass", 108, 1},  // 91
    {"Behavior", 109, 1},  // 92
    {"Function", 110, 1},  // 93
    {"Predicate", 111, 1},  // 94
    {"Interaction", 112, 2},  // 95
    {"Multiplicity", 114, 1},  // 96
    {"MultiplicityRange", 115, 1},  // 97
    {"Feature", 116, 1},  // 98
    {"Step", 117, 1},  // 99
    {"Expression", 118, 1},  // 100
    {"BooleanExpression", 119, 1},  // 101
    {"LiteralExpression", 120, 1},  // 102
    {"LiteralBoolean", 121, 1},  // 103
    {"LiteralInteger", 122, 1},  // 104
    {"LiteralRational", 123, 1},  // 105
    {"LiteralString", 124, 1},  // 106
    {"LiteralInfinity", 125, 1},  // 107
    {"NullExpression", 126, 1},  // 108
    {"MetadataAccessExpression", 127, 1},  // 109
    {"Connector", 128, 1},  // 110
    {"BindingConnector", 129, 1},  // 111
    {"Succession", 130, 1},  // 112
    {"Invariant", 131, 1},  // 113
    {"MetadataFeature", 132, 2},  // 114
    {"FlowEnd", 134, 1},  // 115
}};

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
  return std::span<const MetaclassKind>(kSupertypes.data() + row.first_super, row.super_count);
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
  std::array<MetaclassKind, kSupertypes.size() + 1> stack{};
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
      for (std::size_t i = 0; i < row.super_count; ++i) stack[top++] = kSupertypes[row.first_super + i];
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
