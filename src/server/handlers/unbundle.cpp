#include <string>

#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/kpar_publish.hpp"
#include "velmar/library_catalog/project.hpp"
#include "velmar/server/handlers.hpp"

#include "../standard_output.hpp"

namespace velmar::server {

CommandOutcome run_unbundle(const UnbundleArgs& args) {
  auto archive = library_catalog::read_kpar_file(args.archive);
  if (!archive) return CommandOutcome::failure(archive.error().to_string());
  // The default destination is the project's name: one plain component.
  if (auto valid = library_catalog::validate_project_path_fields(archive->project); !valid) {
    return CommandOutcome::failure(valid.error().to_string());
  }
  const std::filesystem::path destination = args.directory.value_or(std::filesystem::path(archive->project.name));
  auto published = library_catalog::publish_kpar(*archive, destination);
  if (!published) return CommandOutcome::failure(published.error().to_string());
  const std::string line = "Unbundled " + std::to_string(published->files.size()) + " source file(s) into " +
                           common::lossy_utf8(destination.native()) + "\n";
  if (auto written = write_standard_output(line, "the result"); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  return CommandOutcome::success();
}

}  // namespace velmar::server
