#pragma once

// The validation run of `check` (and of the commands that validate a
// workspace the same way): the configuration resolved once, the workspace
// of the path loaded and validated on that one engine.

#include <memory>
#include <string>

#include "velmar/common/result.hpp"
#include "velmar/server/cli.hpp"
#include "velmar/workspace_engine/validation.hpp"

namespace velmar::server {

struct CommandConfiguration;

// The report (advice included) and the publication it was made from, or the
// one error text of the first step that failed.
// With `report_only` the caller reads the report alone (the publication's
// readings that no finding uses are not made).
common::Result<workspace_engine::CheckValidation, std::string> run_check_validation(const Cli& cli,
                                                                                    const CheckArgs& args,
                                                                                    bool report_only = false);
// The same on a configuration the command resolved already.
common::Result<workspace_engine::CheckValidation, std::string> run_check_validation(
    const CommandConfiguration& configuration, const CheckArgs& args, bool report_only = false);

}  // namespace velmar::server
