#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_unbundle(const UnbundleArgs&) { return not_available("unbundle"); }

} // namespace velmar::server
