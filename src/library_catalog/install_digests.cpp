#include "install_digests.hpp"

#include <tbb/parallel_for.h>

#include <vector>

#include "file_ops.hpp"
#include "kpar_internal.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/archive_path.hpp"
#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/kpar_publish.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

// Never the value of `file_digest`, which always starts with "blake3:".
constexpr std::string_view not_a_regular_file = "not a regular file";
constexpr std::string_view unreadable_file = "unreadable";
constexpr std::string_view oversized_file = "larger than an archive entry";

}  // namespace

std::string file_digest(std::string_view bytes) {
  return sysml_source::display_digest(sysml_source::Blake3Hasher().update(bytes).finalize());
}

FileDigests installed_file_digests(const fs::path& directory) {
  // The walk names the entries; the regular files are then read and hashed
  // on the pool (an install is a hundred files and more, which every use of
  // it checks before anything else can start).
  struct Entry {
    std::string relative;
    fs::path path;  // empty: not a regular file
    std::string digest;
  };
  std::vector<Entry> entries;
  std::error_code error;
  fs::recursive_directory_iterator it(directory, fs::directory_options::none, error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    const fs::file_status status = it->symlink_status(status_error);
    if (!status_error && fs::is_directory(status)) continue;
    std::string relative = common::lossy_utf8(it->path().lexically_relative(directory).generic_string());
    if (status_error || !fs::is_regular_file(status)) {
      entries.push_back(Entry{std::move(relative), fs::path(), std::string(not_a_regular_file)});
      continue;
    }
    entries.push_back(Entry{std::move(relative), it->path(), std::string()});
  }
  tbb::parallel_for(std::size_t{0}, entries.size(), [&](std::size_t i) {
    Entry& entry = entries[i];
    if (entry.path.empty()) return;
    // No installed file is larger than an archive entry: a larger one (a
    // huge sparse file put in its place) differs from the install without
    // being read.
    std::error_code size_error;
    const std::uintmax_t size = fs::file_size(entry.path, size_error);
    if (!size_error && size > archive_limits::max_entry_bytes) {
      entry.digest = std::string(oversized_file);
      return;
    }
    auto bytes = file_ops::read_file(entry.path);
    entry.digest = bytes ? file_digest(*bytes) : std::string(unreadable_file);
  });
  FileDigests out;
  for (Entry& entry : entries) out.insert_or_assign(std::move(entry.relative), std::move(entry.digest));
  return out;
}

Result<FileDigests, std::string> embedded_install_digests(std::span<const EmbeddedArchive> archives) {
  FileDigests out;
  for (const EmbeddedArchive& archive : archives) {
    const std::string_view bytes(reinterpret_cast<const char*>(archive.bytes.data()), archive.bytes.size());
    out.insert_or_assign(std::string(kpar_archives_folder) + "/" + std::string(archive.name), file_digest(bytes));
    // Only the archives named *.kpar are published, each under its stem.
    const fs::path name(std::string(archive.name));
    if (name.extension() != ".kpar") continue;
    const std::string stem = common::is_valid_utf8(name.stem().native()) ? name.stem().native() : "library";
    auto read = read_kpar_with_entries(archive.bytes);
    if (!read) return std::string(archive.name) + ": " + read.error().to_string();
    auto materialized = materialize_kpar_sources(read->archive, read->entries);
    if (!materialized) return std::string(archive.name) + ": " + materialized.error().to_string();
    out.insert_or_assign(stem + "/.project.json", file_digest(materialized->project_document));
    for (const auto& [relative, contents] : materialized->files) {
      out.insert_or_assign(stem + "/" + relative, file_digest(contents));
    }
  }
  return out;
}

std::optional<std::string> first_difference(const FileDigests& expected, const FileDigests& found) {
  auto want = expected.begin();
  auto have = found.begin();
  while (want != expected.end() || have != found.end()) {
    if (have == found.end() || (want != expected.end() && want->first < have->first)) {
      return want->first + " is missing";
    }
    if (want == expected.end() || have->first < want->first) return have->first + " is not part of the install";
    if (want->second != have->second) return want->first + " has changed";
    ++want;
    ++have;
  }
  return std::nullopt;
}

}  // namespace velmar::library_catalog
