#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_bundle(const BundleArgs&) { return not_available("bundle"); }

} // namespace velmar::server
