// Installing the standard library from the archives carried inside the
// executable: one bundle ZIP, or the archives one by one.

#include <system_error>

#include "file_ops.hpp"
#include "velmar/library_catalog/archive_path.hpp"
#include "velmar/library_catalog/embedded_stdlib.hpp"
#include "velmar/library_catalog/kpar_publish.hpp"
#include "zip_reader.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

using InstallResult = Result<std::vector<fs::path>, std::string>;

// Entry names may use either separator; the prefix and suffix tests that follow look only for "/".
std::string with_slashes(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// An archive to install: its path below `_kpar_archives` and its bytes.
struct StagedArchive {
  std::string relative;
  std::string bytes;
};

// Creates the destination, rebuilds `_kpar_archives` inside it, writes the
// archives there and publishes those lying directly in it.
InstallResult install_archives(const std::vector<StagedArchive>& archives, const fs::path& destination) {
  // Both overloads of embedded_stdlib_archives end here, after they have checked names and
  // gathered bytes. Failures come back as text, and what was already created on disk stays there.
  std::error_code error;
  fs::create_directories(destination, error);
  if (error) return error.message();
  const fs::path folder = destination / kpar_archives_folder;
  auto present = file_ops::exists_no_follow(folder);
  if (!present) return present.error().message();
  // Archives from an earlier run must go, or publish_kpar_directory would find them beside the new
  // ones. remove_all deletes a symbolic link itself and not its target.
  if (*present) {
    fs::remove_all(folder, error);
    if (error) return error.message();
  }
  fs::create_directories(folder, error);
  if (error) return error.message();
  for (const StagedArchive& archive : archives) {
    const fs::path target = folder / archive.relative;
    // A relative path may have folders of its own, and the file cannot be created until they
    // exist.
    fs::create_directories(target.parent_path(), error);
    if (error) return error.message();
    // Scratch input of the publication below, which syncs what it publishes.
    if (auto written = file_ops::write_new_file(target, archive.bytes, false)) return written.message();
  }
  if (archives.empty()) return std::string("embedded stdlib archive contains no KPAR files");
  // Works on the files just written, so it must come after the loop; its paths become the result.
  auto published = publish_kpar_directory(folder, destination);
  if (!published) return published.error().to_string();
  return std::move(*published);
}

}  // namespace

// Answers from entry names alone, without reading any archive, and stops at the first match. Bytes
// that do not open as a ZIP, or an unreadable header met before a match, give false and no error.
bool holds_stdlib_kpar_entries(std::span<const std::uint8_t> bytes) {
  auto zip = ZipReader::open(bytes);
  if (!zip) return false;
  const std::uint64_t count = zip->entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    auto header = zip->header(index);
    if (!header) return false;
    if (header->directory) continue;
    const std::string name = with_slashes(header->name);
    if (name.size() >= stdlib_bundle_prefix.size() && name.starts_with(stdlib_bundle_prefix) &&
        name.ends_with(".kpar")) {
      return true;
    }
  }
  return false;
}

InstallResult embedded_stdlib_archives(std::span<const std::uint8_t> bundle, const fs::path& destination) {
  auto zip = ZipReader::open(bundle);
  if (!zip) return "open embedded stdlib archive: " + zip.error();
  // Must pass before any entry is read, as the loop below loads whole archives into memory.
  if (auto bounded = zip->check_bounds(); !bounded) return bounded.error().to_string();
  // Every name is checked, and every archive read, before anything is
  // created: a name that would leave `_kpar_archives` fails the whole
  // installation.
  std::vector<StagedArchive> archives;
  const std::uint64_t count = zip->entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    auto header = zip->header(index);
    if (!header) return "read embedded stdlib entry " + std::to_string(index) + ": " + header.error();
    const std::string name = with_slashes(header->name);
    // Entries outside the bundle prefix and folders are skipped without an error, as are names
    // without ".kpar" further down. Only an entry that would be installed can fail the call on its
    // path or as a link.
    if (!name.starts_with(stdlib_bundle_prefix) || name.ends_with("/")) continue;
    std::string_view rest = name;
    while (rest.starts_with(stdlib_bundle_prefix)) rest.remove_prefix(stdlib_bundle_prefix.size());
    while (rest.starts_with("/")) rest.remove_prefix(1);
    if (!rest.ends_with(".kpar")) continue;
    // Runs on the name with its prefix removed, since the result is joined to the archive folder.
    auto relative = normalize_archive_path(rest);
    if (!relative) return relative.error().to_string();
    if (header->symbolic_link) {
      return KparError::invalid("archive entry '" + name + "' is a symbolic link").to_string();
    }
    auto bytes = zip->read(index, header->size);
    if (!bytes) return bytes.error();
    archives.push_back(StagedArchive{std::move(*relative), std::move(*bytes)});
  }
  return install_archives(archives, destination);
}

// Here the archives are given one by one, so no ZIP is opened. Each name must be a plain one,
// which puts every file directly in the folder that gets published; one bad name fails the call
// before anything is written.
InstallResult embedded_stdlib_archives(std::span<const EmbeddedArchive> archives, const fs::path& destination) {
  std::vector<StagedArchive> staged;
  for (const EmbeddedArchive& archive : archives) {
    if (auto plain = check_plain_directory_name(archive.name); !plain) return plain.error().to_string();
    staged.push_back(StagedArchive{std::string(archive.name),
                                   std::string(reinterpret_cast<const char*>(archive.bytes.data()),
                                               archive.bytes.size())});
  }
  return install_archives(staged, destination);
}

// The order of bases is the order of preference: the first one that has the folder wins.
std::optional<fs::path> editor_storage_stdlib_dir(std::span<const fs::path> bases) {
  for (const fs::path& base : bases) {
    fs::path candidate = base / "Code" / "User" / "globalStorage" / "vantu.velmar" / "standard-library";
    std::error_code error;
    // The error_code overload does not throw, so a missing or unreadable base only moves the
    // search on to the next.
    if (fs::is_directory(candidate, error)) return candidate;
  }
  return std::nullopt;
}

}  // namespace velmar::library_catalog
