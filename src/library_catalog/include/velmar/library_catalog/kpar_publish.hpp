#pragma once

// Publishing KPAR archives as directories of plain files: the archive's
// `.project.json` and each model source under the path its index gives it.
//
// A target is never replaced. Files are written (0644, never through a link)
// and synced into a new staging directory beside the target, the staging
// directories are synced, and one rename that refuses any existing target
// (an empty directory, a file, a dangling link) moves the staging directory
// into place; the parent is synced after it. A reader sees no directory or
// a complete one; after a failure no staging directory remains. Staging
// names hold the process id (".kpar-staging-<pid>-XXXXXX"): one left by a
// process that was killed is removed by the next publication or packing
// beside it, once no process of that id runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmar/library_catalog/kpar_archive.hpp"

namespace velmar::library_catalog {

struct MaterializedKpar {
  std::string project_document;  // the `.project.json` entry, unchanged
  // (destination path, bytes), in publication order.
  std::vector<std::pair<std::string, std::string>> files;
  // The entries that are not published (beside the two documents): those
  // the index does not name, in path order.
  std::vector<std::string> skipped_entries;
};

struct PublishedKpar {
  Project project;
  Meta meta;
  std::filesystem::path destination;
  std::vector<std::filesystem::path> files;  // sorted in path order
};

// Verifies the checksums and collects the files to publish. Every index
// value must be an archive path that stays inside the archive (else Invalid
// "index entry '<key>' of .meta.json: <why>"), whether or not it names a
// model source.
KparResult<MaterializedKpar> materialize_kpar_sources(const KparArchive& archive);
// As above, with the archive's entries already read.
KparResult<MaterializedKpar> materialize_kpar_sources(const KparArchive& archive, const ArchiveEntries& entries);
// The (destination, source) pair of one `index` member: the key when it
// names a model source, else the path when it does; none otherwise.
std::optional<std::pair<std::string, std::string>> materialized_index_pair(const std::string& key,
                                                                           const std::string& path);

// Removes the staging entries (".kpar-staging-<pid>-*") in `directory` of
// processes that no longer run and that this user owns; errors are ignored.
void remove_stale_stagings(const std::filesystem::path& directory) noexcept;
// The prefix of this process's staging names.
std::string staging_prefix();

// Invalid "refusing to replace existing publication target '<path>'" when
// anything exists there (links not followed).
Result<void, KparError> ensure_publication_target_absent(const std::filesystem::path& path);
Result<void, KparError> stage_kpar_publication(const std::filesystem::path& destination,
                                               const MaterializedKpar& materialized);
KparResult<PublishedKpar> publish_kpar(const KparArchive& archive, const std::filesystem::path& destination);
KparResult<PublishedKpar> publish_kpar_bytes(std::span<const std::uint8_t> bytes,
                                             const std::filesystem::path& destination);
KparResult<PublishedKpar> publish_kpar_bytes(std::string_view bytes, const std::filesystem::path& destination);
// Publishes every `*.kpar` file directly inside `source` as
// `destination_root`/<file stem>; all archives are read and verified and all
// targets checked before the first is written.
KparResult<std::vector<std::filesystem::path>> publish_kpar_directory(const std::filesystem::path& source,
                                                                      const std::filesystem::path& destination_root);

namespace publication_testing {
// Called just before the final rename of a publication with its target;
// tests use it to create something there at the last moment.
void set_before_rename_hook(std::function<void(const std::filesystem::path&)> hook);
}  // namespace publication_testing

}  // namespace velmar::library_catalog
