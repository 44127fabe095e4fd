/*
 * Unpacks the model sources of a KPAR archive into a folder. run_unbundle reads the archive,
 * checks its project fields, selects the sources, reports the entries left out and only then
 * publishes to the destination. The order matters: each check that can refuse the archive comes
 * before stage_kpar_publication.
 */
#include <string>

#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/archive_path.hpp"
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
  // Without a directory argument the project's name is used as a relative path, hence the
  // validation above, which runs in either case.
  const std::filesystem::path destination = args.directory.value_or(std::filesystem::path(archive->project.name));
  // For the message only; the files go to destination itself, whose name may not be valid UTF-8.
  const std::string shown = common::lossy_utf8(destination.native());
  auto materialized = library_catalog::materialize_kpar_sources(*archive);
  if (!materialized) return CommandOutcome::failure(materialized.error().to_string());

  // Every entry left in the archive is named, so that nothing is dropped
  // unseen; a model source left out fails the command unless the user asked
  // for the indexed sources alone, and then nothing is written.
  std::size_t skipped_sources = 0;
  for (const std::string& entry : materialized->skipped_entries) {
    const bool source = library_catalog::is_model_source_name(entry);
    skipped_sources += source ? 1 : 0;
    write_standard_error_line("warning: not unpacking '" + entry + "': " +
                              (source ? std::string("the index of .meta.json does not name this source")
                                      : std::string("it is not a model source")));
  }
  // Decided after the loop, so all warnings appear first: two unindexed sources and three other
  // entries give five warnings and a count of 2.
  if (skipped_sources != 0 && !args.skip_unindexed) {
    return CommandOutcome::failure("unbundle would leave out " + std::to_string(skipped_sources) +
                                   " source file(s) that the index of .meta.json does not name; nothing was "
                                   "unpacked (pass --skip-unindexed to unpack the indexed sources alone)");
  }
  if (auto staged = library_catalog::stage_kpar_publication(destination, *materialized); !staged) {
    return CommandOutcome::failure(staged.error().to_string());
  }
  // The line feed is added after the text is made terminal-safe, so it is not subject to that
  // treatment.
  const std::string line = common::terminal_safe_text("Unbundled " + std::to_string(materialized->files.size()) +
                                                      " source file(s) into " + shown) +
                           "\n";
  if (auto written = write_standard_output(line, "the result"); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  return CommandOutcome::success();
}

}  // namespace velmar::server
