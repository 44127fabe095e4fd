#include "velmar/server/handlers.hpp"

namespace velmar::server {

// Until the server exists this fails at once, without reading standard input.
CommandOutcome run_language_server(const Cli&, common::Runtime&) { return not_available("lsp"); }

} // namespace velmar::server
