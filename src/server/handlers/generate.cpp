#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_generate(const Cli&, const GenerateArgs&) { return not_available("generate"); }

} // namespace velmar::server
