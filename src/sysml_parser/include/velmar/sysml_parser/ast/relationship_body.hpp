#pragma once

#include <variant>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"

namespace velmar::sysml_parser {

struct KermlMemberDecl;

/// A member of a relationship body (imports, dependencies, expose and alias
/// members, KerML relationships): an annotating member or a KerML feature,
/// or in KerML any other element; a member that fails to parse is
/// recovered.
struct RelationshipBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember, Box<Node<KermlMemberDecl>>, Box<Node<PackageBodyElement>>> value;

  friend bool operator==(const RelationshipBodyElement&, const RelationshipBodyElement&);
};

using RelationshipBody = DeclarationBody<RelationshipBodyElement>;

}  // namespace velmar::sysml_parser

#include "velmar/sysml_parser/ast/calculations.hpp"
