#pragma once

#include <variant>

#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"

namespace velmar::sysml_parser {

/// A member of a relationship body (imports, dependencies, expose and alias
/// members, KerML relationships). Annotation and feature members are added
/// with their grammars; a member that fails to parse is recovered.
struct RelationshipBodyElement {
  std::variant<Box<RecoveredMember>> value;

  friend bool operator==(const RelationshipBodyElement&, const RelationshipBodyElement&) = default;
};

using RelationshipBody = DeclarationBody<RelationshipBodyElement>;

}  // namespace velmar::sysml_parser
