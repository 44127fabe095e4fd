// Equality of the syntax types whose members hold boxes of node types that
// are only declared where the type is defined. Defaulting their comparison
// in the class would need those node types complete there (some compilers
// check a defaulted comparison where it is declared), so it is written out
// here, where every node type is complete.

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"

namespace velmar::sysml_parser {

bool operator==(const AnnotatingMember& a, const AnnotatingMember& b) { return a.kind == b.kind && a.value == b.value; }
bool operator==(const MetadataBodyElement& a, const MetadataBodyElement& b) { return a.value == b.value; }
bool operator==(const ReturnRefBodyElement& a, const ReturnRefBodyElement& b) { return a.value == b.value; }
bool operator==(const UseCaseBodyElement& a, const UseCaseBodyElement& b) {
  return a.value == b.value && a.case_kind == b.case_kind;
}
bool operator==(const RequirementBodyElement& a, const RequirementBodyElement& b) { return a.value == b.value; }
bool operator==(const ViewBodyElement& a, const ViewBodyElement& b) { return a.value == b.value; }
bool operator==(const ViewDefinitionBodyElement& a, const ViewDefinitionBodyElement& b) { return a.value == b.value; }
bool operator==(const RenderingDefinitionBodyElement& a, const RenderingDefinitionBodyElement& b) {
  return a.value == b.value;
}
bool operator==(const RenderingUsageBodyElement& a, const RenderingUsageBodyElement& b) { return a.value == b.value; }
bool operator==(const ThenUseCaseDecl& a, const ThenUseCaseDecl& b) { return a.usage == b.usage; }

}  // namespace velmar::sysml_parser
