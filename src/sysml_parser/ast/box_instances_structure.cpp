// The box operations of the boxed node types of parts, ports, connections and other structure
// members.

#include "ast/box_ops.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"

namespace velmar::sysml_parser {

VELMAR_BOXED_STRUCTURE(VELMAR_BOX_INSTANCE)

}  // namespace velmar::sysml_parser
