// The box operations of the boxed node types of declaration forms and action pieces.

#include "ast/box_ops.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/action_pieces.hpp"

namespace velmar::sysml_parser {

VELMAR_BOXED_DECLARATIONS(VELMAR_BOX_INSTANCE)

}  // namespace velmar::sysml_parser
