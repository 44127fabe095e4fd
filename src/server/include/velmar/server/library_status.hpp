#pragma once

// The answer to the editor's "sysml/libraryStatus" request: which standard
// library and which KPAR libraries the language server uses, where they lie
// and whether they are installed, computed afresh on every request from the
// configuration the server started with and the managed installs in the
// data directory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/server/command_config.hpp"

namespace velmar::server {

inline constexpr std::string_view kLibraryStatusMethod = "sysml/libraryStatus";

struct StdlibLibraryStatusDto {
  std::string pinned_version;
  std::optional<std::string> installed_version;
  std::string format;
  bool available = false;
  std::optional<std::string> resolved_path;
  std::string source_kind;
  bool version_matches = false;
  std::optional<std::string> status_message;
  friend bool operator==(const StdlibLibraryStatusDto&, const StdlibLibraryStatusDto&) = default;
};

struct KparLibraryStatusDto {
  std::string id;
  std::string display_name;
  std::string pinned_version;
  std::optional<std::string> installed_version;
  std::string format;
  bool available = false;
  std::optional<std::string> resolved_path;
  std::string source_kind;
  bool version_matches = false;
  bool is_installed = false;
  std::optional<std::string> status_message;
  friend bool operator==(const KparLibraryStatusDto&, const KparLibraryStatusDto&) = default;
};

struct LibraryStatusResponse {
  StdlibLibraryStatusDto stdlib;
  std::vector<KparLibraryStatusDto> kpar_libraries;  ///< in configuration order
  friend bool operator==(const LibraryStatusResponse&, const LibraryStatusResponse&) = default;
};

// The standard library's record: the managed install's path, else the
// resolved standard-library path; the install's source, else the resolved
// library's source label; no look at the disk beyond the managed check.
// Fails with the check's own message.
common::Result<StdlibLibraryStatusDto, std::string> compute_library_status(const CommandEnvironment& environment);

// One KPAR library's record. A configured path counts as installed by the
// managed check alone when its source is "env", "flag" or "custom", else
// only while it also exists.
common::Result<KparLibraryStatusDto, std::string> kpar_library_status(
    const library_catalog::KparLibraryResolution& library);

// Both halves; the first failing check ends it.
common::Result<LibraryStatusResponse, std::string> compute_library_status_response(
    const CommandEnvironment& environment);

// The response as one compact JSON object, keys in record order, no key
// left out; "serialize sysml/libraryStatus: <reason>" when it cannot be
// written.
common::Result<std::string, std::string> render_library_status_json(const LibraryStatusResponse& response);

// What a provider gives for a request it serves: the result (JSON text) or
// an internal error with its message.
struct ProviderReply {
  std::optional<std::string> result;
  std::string error_message;
};

// The one custom request provider of the language server. Holds the
// configuration resolved at start; shared read-only, so requests may run
// concurrently.
class LibraryStatusProvider {
 public:
  explicit LibraryStatusProvider(CommandEnvironment environment) : environment_(std::move(environment)) {}

  [[nodiscard]] std::vector<std::string> method_names() const { return {std::string(kLibraryStatusMethod)}; }

  // Answers "sysml/libraryStatus" (exactly those bytes) whatever its
  // parameters; declines (none) every other method.
  [[nodiscard]] std::optional<ProviderReply> handle(std::string_view method) const;

 private:
  CommandEnvironment environment_;
};

}  // namespace velmar::server
