#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_explain_diagnostic(const Cli&, const ExplainDiagnosticArgs&) { return not_available("explain-diagnostic"); }

} // namespace velmar::server
