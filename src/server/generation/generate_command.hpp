#pragma once

// The generate command's road, with the three places it meets the world
// handed in: the generator runner, the file system of the install and the
// report's streams. `run_generate` passes the build's own.

#include "velmar/server/cli.hpp"
#include "velmar/server/command_outcome.hpp"

#include "generation/generator_run.hpp"
#include "generation/output_install.hpp"
#include "generation/report.hpp"

namespace velmar::server::generation {

struct GenerateSeams {
  GeneratorRunner& runner;
  OutputFileSystem& file_system;
  GenerationStreams& streams;
};

// The version text the command gives the query context, the report and the
// manifest, and the result limit of its queries.
inline constexpr std::uint64_t kGenerateQueryResultLimit = 50000;

CommandOutcome run_generate_with(const Cli& cli, const GenerateArgs& args, const GenerateSeams& seams);

}  // namespace velmar::server::generation
