// Constructors of the body-member enumerations. Their variants hold boxes
// of node types that are only declared where the enumeration is defined;
// building such a variant in the class needs those node types complete
// with some compilers, so it is written here, where every node type is
// complete. (Their comparisons are in ast/equality.cpp, for the same reason.)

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

// Every body member holds an annotating member inline, and a body's vector
// holds its members inline: a large alternative here (a comment node held
// by value made every member 384 bytes) multiplies the tree's memory.
static_assert(sizeof(AnnotatingMember) <= 64, "box the large alternatives of AnnotatingMember");
static_assert(sizeof(Node<AttributeBodyElement>) <= 128, "box the large alternatives of AttributeBodyElement");
static_assert(sizeof(Node<PackageBodyElement>) <= 128, "box the large alternatives of PackageBodyElement");

// A failed member, recovered with the given kind, and a member of any kind
// with its value.
#define VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(Element, recovered_kind, ValueType)                   \
  Element::Element(Box<RecoveredMember> recovered)                                                    \
      : kind(Kind::recovered_kind), value(std::move(recovered)) {}                                    \
  Element::Element(Kind member_kind, ValueType member) : kind(member_kind), value(std::move(member)) {}

// An annotating member.
#define VELMAR_ANNOTATION_CONSTRUCTOR(Element) \
  Element::Element(AnnotatingMember annotation) : kind(Kind::Annotation), value(std::move(annotation)) {}

VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(ActionBodyElement, Recovered, Value)
VELMAR_ANNOTATION_CONSTRUCTOR(ActionBodyElement)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(ActionBodyElementB, Recovered, Value)
VELMAR_ANNOTATION_CONSTRUCTOR(ActionBodyElementB)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(CalcBodyElement, Recovered, Value)
VELMAR_ANNOTATION_CONSTRUCTOR(CalcBodyElement)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(ConstraintBodyElement, Recovered, Value)
VELMAR_ANNOTATION_CONSTRUCTOR(ConstraintBodyElement)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(ConnectionDefinitionBodyElement, Recovered, Value)
VELMAR_ANNOTATION_CONSTRUCTOR(ConnectionDefinitionBodyElement)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(StateBodyElement, Recovered, Value)
VELMAR_ANNOTATION_CONSTRUCTOR(StateBodyElement)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(PackageBodyElement, Recovered, Value)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(PartUsageBodyElement, FailedMember, StructureMemberValue)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(PartDefinitionBodyElement, FailedMember, StructureMemberValue)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(PortBodyElement, FailedMember, StructureMemberValue)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(PortDefinitionBodyElement, FailedMember, StructureMemberValue)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(InterfaceUsageBodyElement, FailedMember, StructureMemberValue)
VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS(DefinitionBodyElement, FailedMember, StructureMemberValue)

#undef VELMAR_RECOVERED_AND_KIND_CONSTRUCTORS
#undef VELMAR_ANNOTATION_CONSTRUCTOR

PackageBodyElement::PackageBodyElement(RecoveredMember recovered)
    : kind(Kind::Recovered), value(Box<RecoveredMember>(std::move(recovered))) {}

FirstMergeBodyElement::FirstMergeBodyElement(Box<RecoveredMember> recovered)
    : kind(Kind::Recovered), value(std::move(recovered)) {}
FirstMergeBodyElement::FirstMergeBodyElement(Box<Node<ActionBodyElement>> action)
    : kind(Kind::Action), value(std::move(action)) {}

PerformBodyElement::PerformBodyElement(Kind member_kind, StructureMemberValue member)
    : kind(member_kind), value(std::move(member)) {}

}  // namespace velmar::sysml_parser
