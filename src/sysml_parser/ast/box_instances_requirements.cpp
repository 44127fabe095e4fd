// The box operations of the boxed node types of requirements, cases, views and metadata bodies.

#include "ast/box_ops.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"

namespace velmar::sysml_parser {

VELMAR_BOXED_REQUIREMENTS(VELMAR_BOX_INSTANCE)

}  // namespace velmar::sysml_parser
