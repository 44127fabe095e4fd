// Constructors and comparisons of the body-member enumerations. Their
// variants hold boxes of node types that are only declared where the
// enumeration is defined; code in the class that builds, destroys or
// compares such a variant needs those node types complete with some
// compilers, so it is written here, where every node type is complete.

#include <utility>

#include "velmar/sysml_parser/ast/attributes.hpp"
#include "velmar/sysml_parser/ast/behavior.hpp"
#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/ast/states.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"

namespace velmar::sysml_parser {

ActionBodyElement::ActionBodyElement(Box<RecoveredMember> recovered) : kind(Kind::Recovered), value(std::move(recovered)) {}
ActionBodyElement::ActionBodyElement(AnnotatingMember annotation) : kind(Kind::Annotation), value(std::move(annotation)) {}
ActionBodyElement::ActionBodyElement(Kind member_kind, Value member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const ActionBodyElement&, const ActionBodyElement&) = default;

ActionBodyElementB::ActionBodyElementB(Box<RecoveredMember> recovered) : kind(Kind::Recovered), value(std::move(recovered)) {}
ActionBodyElementB::ActionBodyElementB(AnnotatingMember annotation) : kind(Kind::Annotation), value(std::move(annotation)) {}
ActionBodyElementB::ActionBodyElementB(Kind member_kind, Value member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const ActionBodyElementB&, const ActionBodyElementB&) = default;

FirstMergeBodyElement::FirstMergeBodyElement(Box<RecoveredMember> recovered)
    : kind(Kind::Recovered), value(std::move(recovered)) {}
FirstMergeBodyElement::FirstMergeBodyElement(Box<Node<ActionBodyElement>> action)
    : kind(Kind::Action), value(std::move(action)) {}
bool operator==(const FirstMergeBodyElement&, const FirstMergeBodyElement&) = default;

CalcBodyElement::CalcBodyElement(Box<RecoveredMember> recovered) : kind(Kind::Recovered), value(std::move(recovered)) {}
CalcBodyElement::CalcBodyElement(AnnotatingMember annotation) : kind(Kind::Annotation), value(std::move(annotation)) {}
CalcBodyElement::CalcBodyElement(Kind member_kind, Value member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const CalcBodyElement&, const CalcBodyElement&) = default;

ConstraintBodyElement::ConstraintBodyElement(Box<RecoveredMember> recovered) : kind(Kind::Recovered), value(std::move(recovered)) {}
ConstraintBodyElement::ConstraintBodyElement(AnnotatingMember annotation) : kind(Kind::Annotation), value(std::move(annotation)) {}
ConstraintBodyElement::ConstraintBodyElement(Kind member_kind, Value member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const ConstraintBodyElement&, const ConstraintBodyElement&) = default;

ConnectionDefinitionBodyElement::ConnectionDefinitionBodyElement(Box<RecoveredMember> recovered) : kind(Kind::Recovered), value(std::move(recovered)) {}
ConnectionDefinitionBodyElement::ConnectionDefinitionBodyElement(AnnotatingMember annotation) : kind(Kind::Annotation), value(std::move(annotation)) {}
ConnectionDefinitionBodyElement::ConnectionDefinitionBodyElement(Kind member_kind, Value member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const ConnectionDefinitionBodyElement&, const ConnectionDefinitionBodyElement&) = default;

PackageBodyElement::PackageBodyElement(Box<RecoveredMember> recovered) : kind(Kind::Recovered), value(std::move(recovered)) {}
PackageBodyElement::PackageBodyElement(RecoveredMember recovered)
    : kind(Kind::Recovered), value(Box<RecoveredMember>(std::move(recovered))) {}
PackageBodyElement::PackageBodyElement(Kind member_kind, Value member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const PackageBodyElement&, const PackageBodyElement&) = default;

StateBodyElement::StateBodyElement(Box<RecoveredMember> recovered) : kind(Kind::Recovered), value(std::move(recovered)) {}
StateBodyElement::StateBodyElement(AnnotatingMember annotation) : kind(Kind::Annotation), value(std::move(annotation)) {}
StateBodyElement::StateBodyElement(Kind member_kind, Value member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const StateBodyElement&, const StateBodyElement&) = default;

PartUsageBodyElement::PartUsageBodyElement(Box<RecoveredMember> recovered) : kind(Kind::FailedMember), value(std::move(recovered)) {}
PartUsageBodyElement::PartUsageBodyElement(Kind member_kind, StructureMemberValue member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const PartUsageBodyElement&, const PartUsageBodyElement&) = default;

PartDefinitionBodyElement::PartDefinitionBodyElement(Box<RecoveredMember> recovered) : kind(Kind::FailedMember), value(std::move(recovered)) {}
PartDefinitionBodyElement::PartDefinitionBodyElement(Kind member_kind, StructureMemberValue member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const PartDefinitionBodyElement&, const PartDefinitionBodyElement&) = default;

PortBodyElement::PortBodyElement(Box<RecoveredMember> recovered) : kind(Kind::FailedMember), value(std::move(recovered)) {}
PortBodyElement::PortBodyElement(Kind member_kind, StructureMemberValue member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const PortBodyElement&, const PortBodyElement&) = default;

PortDefinitionBodyElement::PortDefinitionBodyElement(Box<RecoveredMember> recovered) : kind(Kind::FailedMember), value(std::move(recovered)) {}
PortDefinitionBodyElement::PortDefinitionBodyElement(Kind member_kind, StructureMemberValue member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const PortDefinitionBodyElement&, const PortDefinitionBodyElement&) = default;

InterfaceUsageBodyElement::InterfaceUsageBodyElement(Box<RecoveredMember> recovered) : kind(Kind::FailedMember), value(std::move(recovered)) {}
InterfaceUsageBodyElement::InterfaceUsageBodyElement(Kind member_kind, StructureMemberValue member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const InterfaceUsageBodyElement&, const InterfaceUsageBodyElement&) = default;

DefinitionBodyElement::DefinitionBodyElement(Box<RecoveredMember> recovered) : kind(Kind::FailedMember), value(std::move(recovered)) {}
DefinitionBodyElement::DefinitionBodyElement(Kind member_kind, StructureMemberValue member) : kind(member_kind), value(std::move(member)) {}
bool operator==(const DefinitionBodyElement&, const DefinitionBodyElement&) = default;

PerformBodyElement::PerformBodyElement(Kind member_kind, StructureMemberValue member)
    : kind(member_kind), value(std::move(member)) {}
bool operator==(const PerformBodyElement&, const PerformBodyElement&) = default;

bool operator==(const InterfaceDefinitionBodyElement&, const InterfaceDefinitionBodyElement&) = default;
bool operator==(const RelationshipBodyElement&, const RelationshipBodyElement&) = default;
bool operator==(const AttributeBodyElement&, const AttributeBodyElement&) = default;

}  // namespace velmar::sysml_parser
