// The box operations of the boxed node types of calculations, constraints and KerML members.

#include "ast/box_ops.hpp"
#include "velmar/sysml_parser/ast/calculations.hpp"

namespace velmar::sysml_parser {

VELMAR_BOXED_CALCULATIONS(VELMAR_BOX_INSTANCE)

}  // namespace velmar::sysml_parser
