#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_check(const Cli&, const CheckArgs&) { return not_available("check"); }

} // namespace velmar::server
