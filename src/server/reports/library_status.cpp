// The records of "sysml/libraryStatus" and their JSON form.

#include "velmar/server/library_status.hpp"

#include <filesystem>

#include "report_json.hpp"
#include "velmar/server/status_report.hpp"
#include "velmar/workspace_engine/targets.hpp"

namespace velmar::server {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using report_json::optional_text;
using report_json::text_value;
using workspace_engine::display_path;

// Whether a configured path exists when the request is answered.
bool configured_path_exists(const fs::path& path) {
  // The error_code overload keeps a failed lookup, such as a directory that may not be read, from
  // throwing; it then counts as a path that does not exist.
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

// The pinned version and format come from the settings and the rest mostly from the managed
// install, with the environment filling in a path or source kind the install does not have.
common::Result<StdlibLibraryStatusDto, std::string> compute_library_status(const CommandEnvironment& environment) {
  auto status = library_catalog::managed_stdlib_status(library_catalog::new_managed_stdlib_root(environment.data_dir),
                                                       environment.stdlib_settings.version);
  // A status that cannot be read fails the whole call; no half-filled record is returned.
  if (!status) return std::move(status).error();
  StdlibLibraryStatusDto dto;
  dto.pinned_version = environment.stdlib_settings.version;
  dto.installed_version = status->installed_version;
  dto.format = environment.stdlib_settings.format;
  dto.resolved_path = status->install_path;
  // The managed install path wins. The path the environment resolved is used only when the install
  // has none.
  if (!dto.resolved_path && environment.resolved_stdlib_path) {
    dto.resolved_path = display_path(*environment.resolved_stdlib_path);
  }
  // A known path is enough, so a library resolved from elsewhere is available even while the
  // managed install is not ready.
  dto.available = status->ready || dto.resolved_path.has_value();
  dto.source_kind = std::string(source_kind_label(status->source_kind ? status->source_kind : environment.stdlib_source));
  dto.version_matches = status->version_matches;
  dto.status_message = status->status_message;
  return dto;
}

// Joins two views of one library: how the environment resolved it, and what the managed install
// under its layout reports.
common::Result<KparLibraryStatusDto, std::string> kpar_library_status(
    const library_catalog::KparLibraryResolution& library) {
  auto status = library_catalog::managed_kpar_library_status(library.layout, library.descriptor);
  if (!status) return std::move(status).error();
  KparLibraryStatusDto dto;
  dto.id = library.id;
  dto.display_name = library.display_name;
  dto.pinned_version = status->pinned_version;
  dto.installed_version = status->installed_version;
  dto.format = library.descriptor.format;
  // The source recorded by the resolution goes before the one the managed install reports.
  const std::optional<std::string>& source = library.source ? library.source : status->source_kind;
  dto.source_kind = std::string(source_kind_label(source));
  // With no resolved path the managed install alone decides both the path and whether the library
  // is installed.
  if (!library.resolved_path) {
    dto.resolved_path = status->install_path;
    dto.is_installed = status->ready;
  } else {
    dto.resolved_path = display_path(*library.resolved_path);
    // Paths from these three sources are not looked up on disk. For another source the file must
    // exist too, and it is checked only once the install is ready. An empty source equals none of
    // the three.
    const bool named = source == "env" || source == "flag" || source == "custom";
    dto.is_installed = status->ready && (named || configured_path_exists(*library.resolved_path));
  }
  // Here available can be true while is_installed is false: a resolved path is enough for the
  // first, but the second also needs a ready install.
  dto.available = library.resolved_path.has_value() || dto.is_installed;
  dto.version_matches = status->version_matches;
  dto.status_message = status->status_message;
  return dto;
}

// All or nothing: the first library that fails ends the call with its error, and the records
// already built are dropped. The entries keep the order of environment.kpar_libraries.
common::Result<LibraryStatusResponse, std::string> compute_library_status_response(
    const CommandEnvironment& environment) {
  LibraryStatusResponse response;
  auto stdlib = compute_library_status(environment);
  if (!stdlib) return std::move(stdlib).error();
  response.stdlib = std::move(*stdlib);
  for (const library_catalog::KparLibraryResolution& library : environment.kpar_libraries) {
    auto dto = kpar_library_status(library);
    if (!dto) return std::move(dto).error();
    response.kpar_libraries.push_back(std::move(*dto));
  }
  return response;
}

// ordered_json keeps keys in the order they are first assigned, so moving a line here changes the
// text sent to the client.
common::Result<std::string, std::string> render_library_status_json(const LibraryStatusResponse& response) {
  ordered_json stdlib = ordered_json::object();
  const StdlibLibraryStatusDto& s = response.stdlib;
  stdlib["pinnedVersion"] = text_value(s.pinned_version);
  stdlib["installedVersion"] = optional_text(s.installed_version);
  stdlib["format"] = text_value(s.format);
  stdlib["available"] = s.available;
  stdlib["resolvedPath"] = optional_text(s.resolved_path);
  stdlib["sourceKind"] = text_value(s.source_kind);
  stdlib["versionMatches"] = s.version_matches;
  stdlib["statusMessage"] = optional_text(s.status_message);
  ordered_json libraries = ordered_json::array();
  for (const KparLibraryStatusDto& k : response.kpar_libraries) {
    ordered_json entry = ordered_json::object();
    entry["id"] = text_value(k.id);
    entry["displayName"] = text_value(k.display_name);
    entry["pinnedVersion"] = text_value(k.pinned_version);
    entry["installedVersion"] = optional_text(k.installed_version);
    entry["format"] = text_value(k.format);
    entry["available"] = k.available;
    entry["resolvedPath"] = optional_text(k.resolved_path);
    entry["sourceKind"] = text_value(k.source_kind);
    entry["versionMatches"] = k.version_matches;
    entry["isInstalled"] = k.is_installed;
    entry["statusMessage"] = optional_text(k.status_message);
    libraries.push_back(std::move(entry));
  }
  ordered_json value = ordered_json::object();
  value["stdlib"] = std::move(stdlib);
  value["kparLibraries"] = std::move(libraries);
  // dump throws when a string is not valid UTF-8, and the catch turns that into an ordinary error
  // result.
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& error) {
    return common::failure("serialize " + std::string(kLibraryStatusMethod) + ": " + error.what());
  }
}

// An empty optional says the method is not this one. A failure of this method is still a reply,
// with error_message set and result left alone.
std::optional<ProviderReply> LibraryStatusProvider::handle(std::string_view method) const {
  if (method != kLibraryStatusMethod) return std::nullopt;
  ProviderReply reply;
  auto response = compute_library_status_response(environment_);
  if (!response) {
    reply.error_message = std::move(response).error();
    return reply;
  }
  auto text = render_library_status_json(*response);
  if (!text) {
    reply.error_message = std::move(text).error();
    return reply;
  }
  reply.result = std::move(*text);
  return reply;
}

}  // namespace velmar::server
