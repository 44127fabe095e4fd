// The box operations of the boxed node types of annotations, attributes, clauses, expressions,
// imports, metadata, packages, recovered members and usage prefixes.

#include "ast/box_ops.hpp"
#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/attributes.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/metadata.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"

namespace velmar::sysml_parser {

VELMAR_BOXED_MEMBERS(VELMAR_BOX_INSTANCE)

}  // namespace velmar::sysml_parser
