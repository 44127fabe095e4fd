#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_sysand_status(const SysandCommand&) { return not_available("sysand status"); }

} // namespace velmar::server
