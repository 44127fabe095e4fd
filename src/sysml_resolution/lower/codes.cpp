/*
 * Translates the one-byte codes of lowering into what other code asks of them: their text, their
 * metaclass, their family and side, and whether a member lookup admits them. The name tables
 * expand the same .def lists that declare the enumerators, so an entry's position is its code. The
 * feature, definition, namespace and type flags are worked out from metaclasses into one table,
 * built on first use and shared by the kind queries. Bytes that name no enumerator are accepted
 * throughout: they give an empty text, the unknown metaclass, a false flag or a fallback value.
 */
#include "lower/codes.hpp"

#include <array>

namespace velmar::sysml_resolution::lower {
namespace {

// The array size counts the lines of the same list, so size, order and enumerators change together
// when a line is added. The header's static_asserts still pin the total and some single codes.
constexpr std::array<std::string_view, kElementKindCount> kElementKindNames{{
#define VELMAR_ELEMENT_KIND(enumerator, text, metaclass_name) text,
#include "lower/element_kinds.def"
#undef VELMAR_ELEMENT_KIND
}};

// The third macro argument is pasted in as a constant of the metaclass namespace, so a misspelled
// metaclass in the list stops compilation instead of yielding a wrong entry.
constexpr std::array<sysml_source::MetaclassKind, kElementKindCount> kElementKindMetaclasses{{
#define VELMAR_ELEMENT_KIND(enumerator, text, metaclass_name) sysml_source::metaclass::metaclass_name,
#include "lower/element_kinds.def"
#undef VELMAR_ELEMENT_KIND
}};

constexpr std::array<std::string_view, kReferenceKindCount> kReferenceKindNames{{
#define VELMAR_REFERENCE_KIND(enumerator, text) text,
#include "lower/reference_kinds.def"
#undef VELMAR_REFERENCE_KIND
}};

// Written by hand in the order of UnsupportedMemberContext: Package (0) comes first,
// ParserConstruct (23) last. Too many strings fail to compile, but a forgotten one would leave an
// empty text at the end and shift those after the gap. A new context therefore needs its string at
// the matching position and a higher count.
constexpr std::array<std::string_view, kUnsupportedMemberContextCount> kUnsupportedMemberDiagnostics{{
    "unsupported_package_member",
    "unsupported_part_definition_member",
    "unsupported_part_usage_member",
    "unsupported_attribute_member",
    "unsupported_requirement_definition_member",
    "unsupported_port_definition_member",
    "unsupported_port_usage_member",
    "unsupported_action_definition_member",
    "unsupported_action_usage_member",
    "unsupported_state_definition_member",
    "unsupported_connection_definition_member",
    "unsupported_occurrence_definition_member",
    "unsupported_analysis_case_definition_member",
    "unsupported_constraint_definition_member",
    "unsupported_calc_definition_member",
    "unsupported_interface_definition_member",
    "unsupported_view_definition_member",
    "unsupported_rendering_definition_member",
    "unsupported_case_definition_member",
    "unsupported_verification_case_definition_member",
    "unsupported_use_case_definition_member",
    "unsupported_reference_usage_member",
    "unsupported_relationship_body_member",
    "unsupported_parser_construct",
}};

// Per kind byte: metaclass code, feature flag and the member-kind filter bits.
struct KindFacts {
  // All arrays here have 256 entries, so any byte can index them without a bounds check.
  std::array<sysml_source::MetaclassKind, 256> metaclass{};
  std::array<bool, 256> feature{};
  std::array<bool, 256> definition_like{};
  std::array<bool, 256> namespace_like{};
  std::array<bool, 256> type_like{};
};

// The length test must come first. For "Step" and the suffix "Usage", 4 - 5 would wrap around to a
// huge start position and substr would throw.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool in_list(std::string_view name, std::initializer_list<std::string_view> list) {
  for (std::string_view entry : list) {
    if (entry == name) return true;
  }
  return false;
}

const KindFacts& kind_facts() {
  // A function-local static is initialized once, by the first caller, even when several threads
  // arrive together. Later calls only read it, so the string comparisons below are paid for once.
  static const KindFacts facts = [] {
    KindFacts f;
    // The loop overwrites only codes 0 to 132. The codes above keep this value, which is how
    // metaclass_kind_of answers for bytes that are no kind.
    f.metaclass.fill(sysml_source::kUnknownMetaclass);
    const sysml_source::MetaclassKind namespace_code = sysml_source::metaclass::Namespace;
    const sysml_source::MetaclassKind type_code = sysml_source::metaclass::Type;
    for (std::size_t k = 0; k < kElementKindCount; ++k) {
      const sysml_source::MetaclassKind code = kElementKindMetaclasses[k];
      // The name tested below is that of the metaclass, not the kind's own text, so kinds that
      // share a metaclass get the same flags.
      const std::string_view name = sysml_source::kind_name(code);
      f.metaclass[k] = code;
      // The suffix covers names such as "PartUsage"; the list adds the feature metaclasses whose
      // names end otherwise. A further metaclass of that sort has to be added by hand, since
      // conformance is not consulted here.
      f.feature[k] = ends_with(name, "Usage") ||
                     in_list(name, {"DecisionNode", "MergeNode", "ForkNode", "JoinNode", "ForLoopVariable", "Feature",
                                    "Step", "Expression", "BooleanExpression", "LiteralBoolean", "LiteralInteger",
                                    "LiteralRational", "LiteralString", "LiteralInfinity", "NullExpression",
                                    "MetadataAccessExpression", "Connector", "BindingConnector", "Invariant",
                                    "MetadataFeature", "Multiplicity", "MultiplicityRange"});
      // "PartDefinition" passes, while a metaclass named exactly "Definition" does not. The list
      // supplies the classifiers without the suffix, and aliases.
      f.definition_like[k] = (ends_with(name, "Definition") && name != "Definition") ||
                             in_list(name, {"Class", "Alias", "Type", "Classifier", "Structure", "Association",
                                            "AssociationStructure", "DataType", "Metaclass", "Behavior", "Function",
                                            "Predicate", "Interaction"});
      f.namespace_like[k] = sysml_source::metaclass_conforms(code, namespace_code);
      // An alias is admitted by name, whatever its metaclass conforms to, so a lookup restricted
      // to types can still find one.
      f.type_like[k] = name == "Alias" || sysml_source::metaclass_conforms(code, type_code);
    }
    return f;
  }();
  return facts;
}

}  // namespace

std::string_view element_kind_name(ElementKind kind) noexcept {
  const auto code = static_cast<std::uint8_t>(kind);
  // The name array ends at the last kind, so the check is needed: code 133 would already read past
  // it.
  return code < kElementKindCount ? kElementKindNames[code] : std::string_view();
}

sysml_source::MetaclassKind metaclass_kind_of(ElementKind kind) noexcept {
  return kind_facts().metaclass[static_cast<std::uint8_t>(kind)];
}

std::string_view reference_kind_name(ReferenceKind kind) noexcept {
  const auto code = static_cast<std::uint8_t>(kind);
  return code < kReferenceKindCount ? kReferenceKindNames[code] : std::string_view();
}

std::string_view unsupported_member_diagnostic(UnsupportedMemberContext context) noexcept {
  const auto code = static_cast<std::uint8_t>(context);
  return code < kUnsupportedMemberContextCount ? kUnsupportedMemberDiagnostics[code] : std::string_view();
}

std::string_view lowering_error_name(LoweringError error) noexcept {
  switch (error) {
    // There is no default case, which lets a compiler warn when a new enumerator is not handled.
    // The error() of a successful Status is byte 255, which matches no case and gives "Unknown".
    case LoweringError::Capacity: return "Capacity";
    case LoweringError::InvalidIdentity: return "InvalidIdentity";
    case LoweringError::DuplicateDocumentIdentity: return "DuplicateDocumentIdentity";
    case LoweringError::InvalidParserReference: return "InvalidParserReference";
    case LoweringError::InvalidMembership: return "InvalidMembership";
  }
  return "Unknown";
}

KindClassification classify_element_kind(ElementKind kind) noexcept {
  using F = DefinitionUsageFamily;
  constexpr auto D = DefinitionUsageRole::Definition;
  constexpr auto U = DefinitionUsageRole::Usage;
  using K = ElementKind;
  switch (kind) {
    case K::PartDef: return {F::Part, D};
    case K::Part: return {F::Part, U};
    case K::AttributeDef: return {F::Attribute, D};
    case K::Attribute: return {F::Attribute, U};
    case K::EnumDef: return {F::Enumeration, D};
    case K::Enum: return {F::Enumeration, U};
    case K::RequirementDef: return {F::Requirement, D};
    case K::Requirement: return {F::Requirement, U};
    case K::PortDef: case K::ConjugatedPortDef: return {F::Port, D};
    case K::Port: return {F::Port, U};
    case K::ItemDef: return {F::Item, D};
    case K::Item: return {F::Item, U};
    case K::ActionDef: return {F::Action, D};
    // Several kinds may map to one pair: accept, send and terminate actions all count as usages of
    // the action family.
    case K::Action: case K::AcceptAction: case K::SendAction: case K::TerminateAction: return {F::Action, U};
    case K::StateDef: return {F::State, D};
    case K::State: case K::ExhibitState: return {F::State, U};
    case K::MetadataDef: return {F::Metadata, D};
    case K::Metadata: return {F::Metadata, U};
    case K::ConnectionDef: return {F::Connection, D};
    case K::Connection: return {F::Connection, U};
    case K::OccurrenceDef: return {F::Occurrence, D};
    case K::Occurrence: return {F::Occurrence, U};
    case K::AnalysisDef: return {F::AnalysisCase, D};
    case K::Analysis: return {F::AnalysisCase, U};
    case K::InterfaceDef: return {F::Interface, D};
    case K::ViewDef: return {F::View, D};
    case K::CaseDef: return {F::Case, D};
    case K::Case: return {F::Case, U};
    case K::VerificationDef: return {F::VerificationCase, D};
    case K::UseCaseDef: return {F::UseCase, D};
    case K::ViewpointDef: return {F::Viewpoint, D};
    case K::RenderingDef: return {F::Rendering, D};
    case K::AllocationDef: return {F::Allocation, D};
    case K::FlowDef: return {F::Flow, D};
    case K::View: return {F::View, U};
    case K::Rendering: return {F::Rendering, U};
    case K::UseCase: return {F::UseCase, U};
    case K::Verification: return {F::VerificationCase, U};
    case K::Viewpoint: return {F::Viewpoint, U};
    case K::Interface: return {F::Interface, U};
    case K::ConstraintDef: return {F::Constraint, D};
    case K::Constraint: return {F::Constraint, U};
    case K::ConcernDef: return {F::Concern, D};
    case K::Concern: return {F::Concern, U};
    case K::CalcDef: return {F::Calculation, D};
    case K::Calc: return {F::Calculation, U};
    case K::Allocate: return {F::Allocation, U};
    case K::Flow: case K::SuccessionFlow: return {F::Flow, U};
    case K::ObjectiveRequirement: return {F::Requirement, U};
    // The default value has family Part with role Unclassified. Callers must test the role first,
    // or kinds such as Ref and Bind would pass for parts.
    default: return {};
  }
}

bool is_feature_kind(ElementKind kind) noexcept { return kind_facts().feature[static_cast<std::uint8_t>(kind)]; }

bool element_kind_matches(MemberKindFilter filter, ElementKind kind) noexcept {
  const auto code = static_cast<std::uint8_t>(kind);
  switch (filter) {
    // Any also admits bytes that name no kind; the other filters reject them because their flags
    // stay false.
    case MemberKindFilter::Any: return true;
    case MemberKindFilter::Namespaces: return kind_facts().namespace_like[code];
    case MemberKindFilter::Definitions: return kind_facts().definition_like[code];
    case MemberKindFilter::Types: return kind_facts().type_like[code];
  }
  // Reached only for a filter byte outside the four enumerators, which admits nothing.
  return false;
}

ElementKind expression_element_kind(std::uint8_t expression_code) noexcept {
  // The syntax codes of the literals, of null and of metadata access.
  switch (expression_code) {
    // The numbers have to stay equal to the parser's expression codes. Code 17 gives the null
    // expression, while 5, like any code not listed, gives the general expression kind.
    case 0: return ElementKind::KermlLiteralInteger;
    case 1: return ElementKind::KermlLiteralRational;
    case 2: return ElementKind::KermlLiteralString;
    case 3: return ElementKind::KermlLiteralBoolean;
    case 4: return ElementKind::KermlLiteralInfinity;
    case 17: return ElementKind::KermlNullExpression;
    case 22: return ElementKind::KermlMetadataAccessExpression;
    default: return ElementKind::KermlExpression;
  }
}

}  // namespace velmar::sysml_resolution::lower
