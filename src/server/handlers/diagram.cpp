#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_diagram(const Cli&, const DiagramArgs&) { return not_available("diagram"); }

} // namespace velmar::server
