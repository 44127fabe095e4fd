// The box operations of the boxed node types of actions and states.

#include "ast/box_ops.hpp"
#include "velmar/sysml_parser/ast/behavior.hpp"
#include "velmar/sysml_parser/ast/states.hpp"

namespace velmar::sysml_parser {

VELMAR_BOXED_BEHAVIOR(VELMAR_BOX_INSTANCE)

}  // namespace velmar::sysml_parser
