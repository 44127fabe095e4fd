#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_model_export(const Cli&, const ModelExportArgs&) { return not_available("model-export"); }

} // namespace velmar::server
