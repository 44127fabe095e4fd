/*
 * Packs a project directory into a .kpar archive and reports the result as a CommandOutcome. The
 * manifest is checked in stages (size, reading, UTF-8, parsing, path fields), and the first
 * failure ends the command before the pack step. The parsed project then supplies the default
 * output name and is moved into the pack request, so the name has to be formed first.
 */
#include <string>
#include <system_error>

#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/kpar_pack.hpp"
#include "velmar/library_catalog/plain_files.hpp"
#include "velmar/library_catalog/project.hpp"
#include "velmar/server/handlers.hpp"

#include "../standard_output.hpp"

namespace velmar::server {

CommandOutcome run_bundle(const BundleArgs& args) {
  namespace fs = std::filesystem;
  // For messages only: bytes that are not valid UTF-8 may be replaced, so file access keeps using
  // the original path.
  const auto shown = [](const fs::path& path) { return common::lossy_utf8(path.native()); };
  std::error_code error;
  // With an error code passed, a lookup that fails gives false instead of throwing, so it ends in
  // the same message as a missing directory.
  if (!fs::is_directory(args.directory, error)) {
    return CommandOutcome::failure("bundle source directory does not exist: " + shown(args.directory));
  }
  // The manifest is the one authority for the archive's name and version.
  const fs::path manifest = args.directory / ".project.json";
  // The manifest becomes an archive entry: one too large for `unbundle` is
  // refused before it is read.
  if (const std::uintmax_t size = fs::file_size(manifest, error);
      !error && size > library_catalog::archive_limits::max_entry_bytes) {
    return CommandOutcome::failure("bundle requires " + shown(manifest) + " as the project metadata authority: it is " +
                                   std::to_string(size) + " bytes; an archive entry holds at most " +
                                   std::to_string(library_catalog::archive_limits::max_entry_bytes));
  }
  // A failed size lookup also arrives here, and this read then reports the cause. file_size
  // returns the largest possible value on failure, so without the error test a missing manifest
  // would be called too large.
  auto text = library_catalog::read_file(manifest);
  if (!text) {
    std::string message = "bundle requires " + shown(manifest) + " as the project metadata authority: " +
                          text.error().message();
    // The hint is kept for a missing file; for other read errors, creating a manifest would not be
    // the answer.
    if (text.error() == std::errc::no_such_file_or_directory) {
      message += ". Run `velmar init " + shown(args.directory) + "` to create it";
    }
    return CommandOutcome::failure(std::move(message));
  }
  if (const auto invalid = common::find_utf8_error(*text)) {
    return CommandOutcome::failure("bundle requires " + shown(manifest) +
                                   " as the project metadata authority: stream did not contain valid UTF-8 (" +
                                   common::describe_utf8_error(*invalid) + ")");
  }
  auto project = library_catalog::read_project_document(*text);
  if (!project) {
    return CommandOutcome::failure("bundle could not parse required project metadata " + shown(manifest) + ": " +
                                   project.error().to_string());
  }
  // Before anything is written: the default archive name is made of these.
  if (auto valid = library_catalog::validate_project_path_fields(*project); !valid) {
    return CommandOutcome::failure(valid.error().to_string());
  }
  // An explicit output path wins. Otherwise name "demo" and version "1.2.0" give
  // "demo-1.2.0.kpar", relative to the current directory and not to the source one.
  const fs::path output = args.output.value_or(fs::path(project->name + "-" + project->version + ".kpar"));
  library_catalog::KparPackRequest request =
      library_catalog::prepare_kpar_pack(args.directory, std::move(*project), args.archive_prefix, args.excludes);
  request.no_compress = args.no_compress;
  if (auto packed = library_catalog::pack_kpar(request, output); !packed) {
    return CommandOutcome::failure(packed.error().to_string());
  }
  // The line feed is added after the text is made fit for a terminal, so it stays outside that
  // treatment.
  const std::string line =
      common::terminal_safe_text("Bundled " + shown(args.directory) + " into " + shown(output)) + "\n";
  // The archive has already been packed by now; a failure here means just that the result could
  // not be printed, yet the command still fails.
  if (auto written = write_standard_output(line, "the result"); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  return CommandOutcome::success();
}

}  // namespace velmar::server
