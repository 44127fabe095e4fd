#pragma once

// Managed installs of the standard library and of KPAR libraries under the
// per-user data directory:
//
//   <data>/standard-library/               the standard library's root
//   <data>/kpar-libraries/<id>/            one root per KPAR library
//   <root>/metadata.toml                   the install record
//   <root>/.install.lock                   held while one process installs or removes,
//                                          or shared while processes read
//   <root>/.install.gate                   taken by one who waits to install or remove
//   <root>/versions/<version>/...          installed versions
//   <root>/staging-<version>-<pid>/...     the staging tree of one attempt
//
// Installs and removals run under the root's install lock, an exclusive
// flock(2) on `.install.lock`: the kernel drops it when its holder dies, so
// a lock left behind never blocks anyone. A process that reads an install
// holds the same lock shared from the check of the install's files until it
// has read them (`InstallReadLease`), so a removal never takes files from
// under a reader, and a reader never sees half an install. Whoever waits to
// install or remove first takes `.install.gate` exclusively; readers pass
// the gate (shared) before they take the lock, so a stream of readers
// cannot keep a waiting remover out for ever. Every wait is bounded. A version is extracted into a staging tree,
// synced and moved into place with a rename that never replaces anything;
// under the lock, staging trees of earlier attempts are removed. The record
// is written in field order to `metadata.toml.<pid>.tmp`, synced and renamed
// over `metadata.toml`. A record that cannot be read or parsed is treated as
// missing by the installs (and rewritten), reported by the status, and
// removed together with every version by the clearing. A standard-library
// record lists the digest of every installed file, so that a file deleted,
// cut short or changed later is found on the next use.
//
// Versions and library ids become directory names: each must be one plain
// component, checked before anything is locked, created or deleted.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/library_catalog/embedded_stdlib.hpp"
#include "velmar/library_catalog/install_metadata.hpp"
#include "velmar/library_catalog/result.hpp"
#include "velmar/library_catalog/stdlib_catalog.hpp"

namespace velmar::library_catalog {

// ---- shared by both install kinds ----

// Read holds on managed install roots: while one lives, no velmar process
// removes or replaces what it holds (a removal or repair waits for it, up to
// its bound). Movable; releasing is safe from any thread, once or more.
class InstallReadLease {
 public:
  InstallReadLease();
  ~InstallReadLease();
  InstallReadLease(InstallReadLease&&) noexcept;
  InstallReadLease& operator=(InstallReadLease&&) noexcept;
  InstallReadLease(const InstallReadLease&) = delete;
  InstallReadLease& operator=(const InstallReadLease&) = delete;

  // How many roots it holds.
  std::size_t held() const;
  // Takes over every hold of `other`.
  void absorb(InstallReadLease&& other);
  // Drops every hold.
  void release();

 private:
  struct Holds;
  friend Result<InstallReadLease, std::string> hold_install_for_reading(const std::filesystem::path& root,
                                                                        std::string_view subject);
  std::unique_ptr<Holds> holds_;
};

// A read hold on the install under `root` (which must exist): the gate
// passed and the install lock taken shared, each wait bounded ("Timed out
// waiting to read the <subject> install at <root>: another velmar process
// is installing or removing it").
Result<InstallReadLease, std::string> hold_install_for_reading(const std::filesystem::path& root,
                                                               std::string_view subject);

// The operating system's canonical absolute form of the path, or the path
// unchanged when that fails. Never fails.
std::filesystem::path canonicalize_or_keep(const std::filesystem::path& path);

// "<label> path <path> exists as a file; expected a directory." when the
// path exists as anything but a directory; else creates it with its parents
// ("Failed to create <path>: <error>").
Result<void, std::string> ensure_managed_directory(const std::filesystem::path& path, std::string_view label);

// "bundled" for an install made from the archives in the executable
// (repository exactly "embedded"), "managed" for any other.
std::string install_source_kind(std::string_view repo);

// Whether the path is a directory holding a model source at some depth.
bool install_has_model_sources(const std::filesystem::path& path);

// "Standard library version '<v>' is not a plain directory name." and the
// KPAR forms for ids, versions and content paths; none when acceptable.
std::optional<std::string> stdlib_version_name_error(std::string_view version);
std::optional<std::string> kpar_library_name_error(std::string_view id, std::string_view version,
                                                   std::string_view trimmed_content_path);

// ---- the standard library ----

struct ManagedStdlibRoot {
  std::filesystem::path root;           // <data>/standard-library
  std::filesystem::path metadata_path;  // <root>/metadata.toml
};

struct ManagedStdlibStatus {
  std::string pinned_version;
  std::optional<std::string> installed_version;
  std::optional<std::string> install_path;
  std::optional<std::string> source_kind;  // "bundled" or "managed"
  std::optional<std::string> status_message;
  bool ready = false;
  bool canonical_managed = false;
  bool version_matches = false;
  bool path_matches = false;

  friend bool operator==(const ManagedStdlibStatus&, const ManagedStdlibStatus&) = default;
};

ManagedStdlibRoot new_managed_stdlib_root(const std::filesystem::path& data_dir);
// <root>/versions/<version>/kpar.
std::filesystem::path managed_stdlib_version_path(const ManagedStdlibRoot& root, std::string_view version);

// The recorded roots when there is a record whose roots are all
// directories; else the library roots found below the install path; else
// the install path alone.
std::vector<std::filesystem::path> installed_library_roots(const std::filesystem::path& install_path,
                                                           const StandardLibraryMetadata* metadata);

// None without a file; "Failed to read <path>: <error>" or
// "Failed to parse <path>: <message>".
Result<std::optional<StandardLibraryMetadata>, std::string> read_stdlib_metadata(const ManagedStdlibRoot& root);
Result<void, std::string> write_stdlib_metadata(const ManagedStdlibRoot& root, const StandardLibraryMetadata& metadata);
Result<void, std::string> remove_stdlib_metadata(const ManagedStdlibRoot& root);
Result<StandardLibraryMetadata, std::string> record_stdlib_install(const ManagedStdlibRoot& root,
                                                                   const StandardLibraryCatalog& catalog,
                                                                   std::string_view content_path,
                                                                   const std::filesystem::path& install_path);

// Installs the catalogue's version from one KPAR archive or from an archive
// set (a ZIP of bundled-sysml-kpar/*.kpar); an installed version is only
// recorded again. Records list the digest of every installed file.
Result<StandardLibraryMetadata, std::string> ensure_managed_stdlib(const ManagedStdlibRoot& root,
                                                                   const StandardLibraryCatalog& catalog,
                                                                   std::span<const std::uint8_t> archive);
// The same from archives held one by one (by default those carried in the
// executable), with the repository recorded as "embedded". Here an
// installed version is kept only when its files are exactly those of the
// archives; else it is replaced like a corrupt one, and the repair is
// logged at warn level with the first file that differed.
Result<StandardLibraryMetadata, std::string> ensure_embedded_stdlib(
    const ManagedStdlibRoot& root, const StandardLibraryCatalog& catalog,
    std::span<const EmbeddedArchive> archives = embedded_standard_library());

// How the files at the recorded install path differ from those the record
// lists ("<path> is missing", "<path> has changed" or "<path> is not part
// of the install", the first in path order), or none when they match. A
// record from before digests were kept is checked against an install of
// `archives` when it is a bundled one (repository "embedded") and there
// are archives; else nothing is known to differ. One read of every file.
Result<std::optional<std::string>, std::string> stdlib_install_damage(const StandardLibraryMetadata& metadata,
                                                                      std::span<const EmbeddedArchive> archives);

Result<ManagedStdlibStatus, std::string> managed_stdlib_status(const ManagedStdlibRoot& root,
                                                               std::string_view pinned_version);
// True when a record existed and was removed with its version directory.
Result<bool, std::string> clear_managed_stdlib(const ManagedStdlibRoot& root);

// The standard library left by the editor extension below the first base
// that has its storage folder.
std::optional<std::filesystem::path> find_editor_storage_stdlib(const StandardLibraryCatalog& catalog,
                                                                std::span<const std::filesystem::path> bases);

// The content path with leading and trailing "/" and then "\" removed.
std::string trim_content_path(std::string_view content_path);

// ---- KPAR libraries ----

struct KparLibrarySpec {
  std::string id;
  std::string display_name;
  std::string version;
  std::string repo;
  std::string content_path;
  std::string format;
  std::optional<std::string> archive_file_name;
  std::optional<std::string> resource;

  friend bool operator==(const KparLibrarySpec&, const KparLibrarySpec&) = default;
};

// A KPAR library carried inside the executable. Its bytes are empty when
// this build carries no archive for it.
struct EmbeddedKparLibrary {
  std::string_view id;
  std::string_view display_name;
  std::string_view version;
  std::string_view repo;
  std::string_view content_path;
  std::string_view format;
  std::span<const std::uint8_t> bytes;
  std::string_view archive_file_name;
  std::optional<std::string_view> resource;
};

// The registered libraries, in catalogue order: "domain" alone. This build
// carries no archive for it.
std::span<const EmbeddedKparLibrary> embedded_kpar_libraries();
KparLibrarySpec embedded_kpar_library_spec(const EmbeddedKparLibrary& library);

struct ManagedKparLibraryRoot {
  std::string id;
  std::filesystem::path root;           // <data>/kpar-libraries/<id>
  std::filesystem::path metadata_path;  // <root>/metadata.toml
};

struct ManagedKparLibraryStatus {
  std::string id;
  std::string display_name;
  std::string pinned_version;
  std::optional<std::string> installed_version;
  std::optional<std::string> install_path;
  std::optional<std::string> source_kind;
  std::optional<std::string> status_message;
  bool ready = false;
  bool canonical_managed = false;
  bool version_matches = false;
  bool path_matches = false;

  friend bool operator==(const ManagedKparLibraryStatus&, const ManagedKparLibraryStatus&) = default;
};

ManagedKparLibraryRoot new_managed_kpar_library_root(const std::filesystem::path& data_dir, std::string_view id);
// <root>/versions/<version>, then /<content> when the trimmed content path
// is not empty.
std::filesystem::path managed_kpar_library_version_path(const ManagedKparLibraryRoot& root,
                                                        const KparLibrarySpec& spec);

Result<std::optional<KparLibraryMetadata>, std::string> read_kpar_library_metadata(const ManagedKparLibraryRoot& root);
Result<void, std::string> write_kpar_library_metadata(const ManagedKparLibraryRoot& root,
                                                      const KparLibraryMetadata& metadata);
Result<void, std::string> remove_kpar_library_metadata(const ManagedKparLibraryRoot& root);
Result<KparLibraryMetadata, std::string> record_kpar_library_install(const ManagedKparLibraryRoot& root,
                                                                     const KparLibrarySpec& spec,
                                                                     std::string_view content_path,
                                                                     const std::filesystem::path& install_path);
// Installs the spec's version from one KPAR archive.
Result<KparLibraryMetadata, std::string> ensure_managed_kpar_library(const ManagedKparLibraryRoot& root,
                                                                     const KparLibrarySpec& spec,
                                                                     std::span<const std::uint8_t> archive);
// Installs a library from its archive carried in the executable (looked up
// by id in `libraries`); "This velmar binary was built without embedded
// <display name> (id=<id>)." when there is none, creating nothing.
Result<KparLibraryMetadata, std::string> ensure_embedded_kpar_library(
    const ManagedKparLibraryRoot& root, const KparLibrarySpec& spec,
    std::span<const EmbeddedKparLibrary> libraries = embedded_kpar_libraries());
Result<ManagedKparLibraryStatus, std::string> managed_kpar_library_status(const ManagedKparLibraryRoot& root,
                                                                          const KparLibrarySpec& spec);
Result<bool, std::string> clear_managed_kpar_library(const ManagedKparLibraryRoot& root);

namespace managed_install_testing {
// How many versions this process has extracted since it started.
std::uint64_t extraction_count();
// How many earlier installs this process has replaced since it started.
std::uint64_t repair_count();
}  // namespace managed_install_testing

}  // namespace velmar::library_catalog
