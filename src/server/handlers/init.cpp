#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_init(const Cli&, const InitArgs&) { return not_available("init"); }

} // namespace velmar::server
