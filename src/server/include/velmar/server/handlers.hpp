#pragma once

// One handler per subcommand, each in its own file under src/server/handlers/.
// A handler runs synchronously on "velmar-main", only reads its records and
// returns a CommandOutcome. `bundle`, `unbundle` and `sysand status` get
// their own record only: the global options play no part in them.

#include "velmar/server/cli.hpp"
#include "velmar/server/command_outcome.hpp"

namespace velmar::common {
class Runtime;
}

namespace velmar::server {

// Serves the Language Server Protocol on standard input and output until the
// client exits; runs its work on `runtime`.
CommandOutcome run_language_server(const Cli& cli, common::Runtime& runtime);

CommandOutcome run_check(const Cli& cli, const CheckArgs& args);
CommandOutcome run_init(const Cli& cli, const InitArgs& args);
CommandOutcome run_generate(const Cli& cli, const GenerateArgs& args);
CommandOutcome run_diagram(const Cli& cli, const DiagramArgs& args);
CommandOutcome run_doctor(const Cli& cli, const DoctorArgs& args);
CommandOutcome run_explain_diagnostic(const Cli& cli, const ExplainDiagnosticArgs& args);
CommandOutcome run_model_export(const Cli& cli, const ModelExportArgs& args);
CommandOutcome run_bundle(const BundleArgs& args);
CommandOutcome run_unbundle(const UnbundleArgs& args);
CommandOutcome run_sysand_status(const SysandCommand& command);
CommandOutcome run_stdlib(const Cli& cli, const StdlibCommand& command);
CommandOutcome run_libraries(const Cli& cli, const LibrariesCommand& command);


} // namespace velmar::server
