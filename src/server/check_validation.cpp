/*
 * Turns the arguments of a check into a validation request for the workspace engine and returns
 * the engine's answer. One overload resolves the configuration first and passes it to the other,
 * which also serves callers that already hold one.
 */
#include "velmar/server/check_validation.hpp"

#include "velmar/server/command_config.hpp"

namespace velmar::server {

common::Result<workspace_engine::CheckValidation, std::string> run_check_validation(const Cli& cli,
                                                                                    const CheckArgs& args,
                                                                                    bool report_only) {
  auto configuration = resolve_command_configuration(cli);
  // A failed resolution ends the run with its own error, before any validation starts.
  if (!configuration) return std::move(configuration).error();
  return run_check_validation(*configuration, args, report_only);
}

common::Result<workspace_engine::CheckValidation, std::string> run_check_validation(
    const CommandConfiguration& configuration, const CheckArgs& args, bool report_only) {
  workspace_engine::CheckValidationRequest request;
  request.targets = {args.path};
  // The engine is dereferenced here, so the configuration must hold one.
  request.library_paths = configuration.engine->environment.library_roots();
  request.workspace_root = args.workspace_root;
  request.strict_diagnostics = args.strict_diagnostics;
  request.report_only = report_only;
  return workspace_engine::validate_workspace_for_check(configuration.engine, request);
}

}  // namespace velmar::server
