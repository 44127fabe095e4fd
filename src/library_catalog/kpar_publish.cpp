#include "velmar/library_catalog/kpar_publish.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "file_ops.hpp"
#include "kpar_internal.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/archive_path.hpp"
#include "velmar/sysml_source/path_compare.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

std::mutex& rename_hook_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void(const fs::path&)>& rename_hook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

void run_before_rename_hook(const fs::path& target) {
  std::function<void(const fs::path&)> hook;
  {
    std::lock_guard<std::mutex> lock(rename_hook_mutex());
    hook = rename_hook();
  }
  if (hook) hook(target);
}

std::string display_path(const fs::path& path) { return common::lossy_utf8(path.native()); }

KparError refusing_to_replace(const fs::path& path) {
  return KparError::invalid("refusing to replace existing publication target '" + display_path(path) + "'");
}

// Removes the staging directory unless the publication went through.
class StagingGuard {
 public:
  explicit StagingGuard(fs::path path) : path_(std::move(path)) {}
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;
  ~StagingGuard() {
    if (!released_) file_ops::remove_tree_quietly(path_);
  }
  void release() { released_ = true; }

 private:
  fs::path path_;
  bool released_ = false;
};

// Writes the files into the staging directory: every directory made here is
// recorded so it can be synced once the files are in place.
Result<void, KparError> write_staged_files(const fs::path& staging, const MaterializedKpar& materialized) {
  const fs::path project_file = staging / ".project.json";
  if (auto error = file_ops::write_new_file(project_file, materialized.project_document)) {
    return KparError::io(project_file, error);
  }
  std::vector<fs::path> made_directories;
  for (const auto& [relative, bytes] : materialized.files) {
    const fs::path target = staging / relative;
    // Parents below the staging directory, outermost first.
    std::vector<fs::path> missing;
    for (fs::path parent = target.parent_path(); parent != staging; parent = parent.parent_path()) {
      auto present = file_ops::exists_no_follow(parent);
      if (!present) return KparError::io(parent, present.error());
      if (*present) break;
      missing.push_back(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (auto error = file_ops::make_directory(*it)) return KparError::io(*it, error);
      made_directories.push_back(*it);
    }
    if (auto error = file_ops::write_new_file(target, bytes)) return KparError::io(target, error);
  }
  // Deepest first, the staging directory last.
  std::sort(made_directories.begin(), made_directories.end(),
            [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
  made_directories.push_back(staging);
  for (const fs::path& directory : made_directories) {
    if (auto error = file_ops::sync_directory(directory)) return KparError::io(directory, error);
  }
  return {};
}

fs::path parent_or_current(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

namespace publication_testing {
void set_before_rename_hook(std::function<void(const fs::path&)> hook) {
  std::lock_guard<std::mutex> lock(rename_hook_mutex());
  rename_hook() = std::move(hook);
}
}  // namespace publication_testing

std::optional<std::pair<std::string, std::string>> materialized_index_pair(const std::string& key,
                                                                           const std::string& path) {
  if (is_model_source_name(key)) return std::pair{key, path};
  if (is_model_source_name(path)) return std::pair{path, path};
  return std::nullopt;
}

KparResult<MaterializedKpar> materialize_kpar_sources(const KparArchive& archive, const ArchiveEntries& entries) {
  if (auto verified = verify_kpar_checksums(archive.meta, entries); !verified) return std::move(verified).error();
  MaterializedKpar out;
  const auto project = entries.find(".project.json");
  if (project == entries.end()) return KparError::missing(".project.json");
  out.project_document = project->second;

  std::vector<std::pair<std::string, std::string>> pairs;
  if (!archive.meta.index.empty()) {
    for (const auto& [key, path] : archive.meta.index) {
      if (auto pair = materialized_index_pair(key, path)) pairs.push_back(std::move(*pair));
    }
  } else {
    for (const auto& [name, bytes] : entries) {
      if (is_model_source_name(name)) pairs.emplace_back(name, name);
    }
  }
  std::sort(pairs.begin(), pairs.end());

  std::map<std::string, std::string> claimed;  // destination -> source
  for (const auto& [destination_text, source_text] : pairs) {
    auto destination = normalize_archive_path(destination_text);
    if (!destination) return std::move(destination).error();
    auto source = normalize_archive_path(source_text);
    if (!source) return std::move(source).error();
    if (const auto earlier = claimed.find(*destination); earlier != claimed.end()) {
      if (earlier->second == *source) continue;
      return KparError::invalid("multiple source entries materialize to '" + *destination + "'");
    }
    claimed.emplace(*destination, *source);
    const auto entry = entries.find(*source);
    if (entry == entries.end()) {
      return KparError::invalid("missing archive entry '" + *source + "' for '" + *destination + "'");
    }
    out.files.emplace_back(std::move(*destination), entry->second);
  }
  return out;
}

KparResult<MaterializedKpar> materialize_kpar_sources(const KparArchive& archive) {
  auto entries = read_archive_entries(std::string_view(archive.bytes));
  if (!entries) return std::move(entries).error();
  return materialize_kpar_sources(archive, *entries);
}

Result<void, KparError> ensure_publication_target_absent(const fs::path& path) {
  auto present = file_ops::exists_no_follow(path);
  if (!present) return KparError::io(path, present.error());
  if (*present) return refusing_to_replace(path);
  return {};
}

Result<void, KparError> stage_kpar_publication(const fs::path& destination, const MaterializedKpar& materialized) {
  if (auto absent = ensure_publication_target_absent(destination); !absent) return absent;
  const fs::path parent = parent_or_current(destination);
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return KparError::io(parent, error);
  auto staging = file_ops::create_unique_directory(parent, ".kpar-staging-");
  if (!staging) return KparError::io(parent, staging.error());
  StagingGuard guard(*staging);
  if (auto written = write_staged_files(*staging, materialized); !written) return written;
  if (auto absent = ensure_publication_target_absent(destination); !absent) return absent;
  run_before_rename_hook(destination);
  if (auto renamed = file_ops::rename_no_replace(*staging, destination)) {
    if (renamed == std::errc::file_exists || renamed == std::errc::directory_not_empty) {
      return refusing_to_replace(destination);
    }
    return KparError::io(destination, renamed);
  }
  guard.release();
  if (auto synced = file_ops::sync_directory(parent)) return KparError::io(parent, synced);
  return {};
}

namespace {

KparResult<PublishedKpar> publish_materialized(const KparArchive& archive, KparResult<MaterializedKpar> materialized,
                                               const fs::path& destination) {
  if (!materialized) return std::move(materialized).error();
  if (auto staged = stage_kpar_publication(destination, *materialized); !staged) return std::move(staged).error();
  PublishedKpar published{archive.project, archive.meta, destination, {}};
  for (const auto& [relative, bytes] : materialized->files) published.files.push_back(destination / relative);
  sysml_source::sort_paths(published.files);
  return published;
}

}  // namespace

KparResult<PublishedKpar> publish_kpar(const KparArchive& archive, const fs::path& destination) {
  return publish_materialized(archive, materialize_kpar_sources(archive), destination);
}

KparResult<PublishedKpar> publish_kpar_bytes(std::span<const std::uint8_t> bytes, const fs::path& destination) {
  auto read = read_kpar_with_entries(bytes);
  if (!read) return std::move(read).error();
  return publish_materialized(read->archive, materialize_kpar_sources(read->archive, read->entries), destination);
}

KparResult<PublishedKpar> publish_kpar_bytes(std::string_view bytes, const fs::path& destination) {
  return publish_kpar_bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                          bytes.size()),
                            destination);
}

KparResult<std::vector<fs::path>> publish_kpar_directory(const fs::path& source, const fs::path& destination_root) {
  struct Kept {
    fs::path destination;
    MaterializedKpar materialized;
  };
  std::vector<Kept> kept;
  std::error_code error;
  fs::directory_iterator it(source, error);
  if (error) return KparError::io(source, error);
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::error_code status_error;
    if (!entry.is_regular_file(status_error) || entry.path().extension() != ".kpar") continue;
    const std::string stem = entry.path().stem().native();
    const std::string name = common::is_valid_utf8(stem) ? stem : std::string("library");
    if (auto plain = check_plain_directory_name(name); !plain) return std::move(plain).error();
    auto bytes = file_ops::read_file(entry.path());
    if (!bytes) return KparError::io(entry.path(), bytes.error());
    auto read = read_kpar_with_entries(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!read) return std::move(read).error();
    auto materialized = materialize_kpar_sources(read->archive, read->entries);
    if (!materialized) return std::move(materialized).error();
    kept.push_back(Kept{destination_root / name, std::move(*materialized)});
  }
  if (error) return KparError::io(source, error);
  if (kept.empty()) return KparError::invalid("no .kpar files found in " + display_path(source));
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return sysml_source::path_less(a.destination, b.destination);
  });
  for (std::size_t i = 1; i < kept.size(); ++i) {
    if (sysml_source::paths_equal(kept[i - 1].destination, kept[i].destination)) {
      return KparError::invalid("multiple archives have destination '" + display_path(kept[i].destination) + "'");
    }
  }
  for (const Kept& archive : kept) {
    if (auto absent = ensure_publication_target_absent(archive.destination); !absent) return std::move(absent).error();
  }
  std::vector<fs::path> published;
  for (const Kept& archive : kept) {
    if (auto staged = stage_kpar_publication(archive.destination, archive.materialized); !staged) {
      return std::move(staged).error();
    }
    published.push_back(archive.destination);
  }
  sysml_source::sort_paths(published);
  return published;
}

}  // namespace velmar::library_catalog
