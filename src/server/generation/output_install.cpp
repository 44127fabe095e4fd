#include "generation/output_install.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "velmar/common/utf8.hpp"

namespace velmar::server::generation {

namespace fs = std::filesystem;

namespace {

std::string display(const fs::path& path) { return common::lossy_utf8(path.native()); }

FsStatus io_failure(const std::error_code& error) { return error.message(); }

class PlatformOutputFileSystem final : public OutputFileSystem {
 public:
  bool entry_exists(const fs::path& path) override {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
  }
  FsStatus create_dir_all(const fs::path& path) override {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return io_failure(error);
    return {};
  }
  FsStatus write_file(const fs::path& path, std::span<const std::uint8_t> bytes) override {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return io_failure(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return io_failure(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    return {};
  }
  FsStatus rename(const fs::path& from, const fs::path& to) override {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) return io_failure(error);
    return {};
  }
  FsStatus remove_dir_all(const fs::path& path) override {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) return io_failure(error);
    return {};
  }
  FsStatus copy_existing_tree(const fs::path& from, const fs::path& to) override {
    return copy_existing_output(from, to);
  }
  std::optional<std::string> regular_file_digest(const fs::path& path) override {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || status.type() == fs::file_type::not_found || status.type() == fs::file_type::directory ||
        status.type() == fs::file_type::symlink) {
      return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return sha256_digest_text(bytes);
  }
};

OutputTransactionError failed(std::string message) {
  return OutputTransactionError{OutputTransactionError::Kind::Failed, std::move(message), {}};
}

}  // namespace

OutputFileSystem& platform_output_file_system() {
  static PlatformOutputFileSystem platform;
  return platform;
}

std::string transaction_error_text(const OutputTransactionError& error) {
  switch (error.kind) {
    case OutputTransactionError::Kind::Failed: return error.message;
    case OutputTransactionError::Kind::InstallFailedRestored: return error.message + "; previous output restored";
    case OutputTransactionError::Kind::InstallFailedRollbackFailed:
      return error.message + ", and rollback failed; previous output remains at " + display(error.previous);
    case OutputTransactionError::Kind::TargetChanged:
      return "`" + error.message + "` changed while generating; nothing was written. Re-run to pick up the change";
  }
  return error.message;
}

TransactionPaths transaction_paths(const fs::path& root, long process_id) {
  fs::path parent = normal_output_root(root).parent_path();
  if (parent.empty()) parent = ".";
  const std::string pid = std::to_string(process_id);
  return TransactionPaths{parent, parent / (".velmar-stage-" + pid), parent / (".velmar-backup-" + pid)};
}

FsStatus copy_existing_output(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::directory_iterator listing(from, error);
  if (error) return "failed to read existing output " + display(from) + ": " + error.message();
  std::vector<fs::path> entries;
  for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
    if (error) break;
    entries.push_back(listing->path());
  }
  if (error) return "failed to enumerate existing output: " + error.message();
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  for (const fs::path& source : entries) {
    const fs::path destination = to / source.filename();
    const fs::file_status status = fs::symlink_status(source, error);
    if (error) return "failed to inspect " + display(source) + ": " + error.message();
    if (status.type() == fs::file_type::symlink) return "output transaction refuses symlink " + display(source);
    if (status.type() == fs::file_type::directory) {
      const bool made = fs::create_directory(destination, error);
      if (!error && !made) error = std::make_error_code(std::errc::file_exists);
      if (error) return "failed to stage directory " + display(destination) + ": " + error.message();
      if (auto copied = copy_existing_output(source, destination); !copied) return copied;
      continue;
    }
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
    if (error) return "failed to stage existing file " + display(source) + ": " + error.message();
  }
  return {};
}

TransactionResult install_generated_output(OutputFileSystem& fs, const fs::path& root, const fs::path& staging,
                                           const fs::path& backup, bool root_exists) {
  if (!root_exists) {
    auto moved = fs.rename(staging, root);
    if (moved) return {};
    (void)fs.remove_dir_all(staging);
    return failed("failed to install generated output: " + moved.error());
  }
  if (auto made = fs.create_dir_all(backup); !made) {
    (void)fs.remove_dir_all(staging);
    return failed("failed to create transactional backup: " + made.error());
  }
  const fs::path previous = backup / "previous";
  if (auto kept = fs.rename(root, previous); !kept) {
    (void)fs.remove_dir_all(backup);
    (void)fs.remove_dir_all(staging);
    return failed("failed to move existing output into transaction backup: " + kept.error());
  }
  auto swapped = fs.rename(staging, root);
  if (swapped) {
    (void)fs.remove_dir_all(backup);
    return {};
  }
  std::string message = "failed to install generated output: " + swapped.error();
  if (auto restored = fs.rename(previous, root); restored) {
    (void)fs.remove_dir_all(backup);
    (void)fs.remove_dir_all(staging);
    return OutputTransactionError{OutputTransactionError::Kind::InstallFailedRestored, std::move(message), {}};
  }
  return OutputTransactionError{OutputTransactionError::Kind::InstallFailedRollbackFailed, std::move(message),
                                previous};
}

TransactionResult stage_generated_output(OutputFileSystem& fs, const fs::path& root, const fs::path& staging,
                                         const fs::path& backup, bool root_exists, std::span<const StagedFile> files,
                                         std::string_view manifest_name, std::string_view manifest_bytes,
                                         std::span<const ObservedTarget> observed) {
  // A backup left by an earlier run of this process identifier may hold the
  // only copy of a tree whose rollback failed: never overwrite or remove it.
  if (fs.entry_exists(backup)) return failed("output transaction backup " + display(backup) + " already exists");
  // A staging folder of this identifier is a dead run's (no live process
  // shares it): its files must not reach the output.
  if (fs.entry_exists(staging)) {
    if (auto removed = fs.remove_dir_all(staging); !removed) {
      return failed("failed to remove leftover staging directory " + display(staging) + ": " + removed.error());
    }
  }
  if (auto made = fs.create_dir_all(staging); !made) {
    return failed("failed to create private output staging directory: " + made.error());
  }
  const auto abandon = [&](OutputTransactionError error) -> TransactionResult {
    (void)fs.remove_dir_all(staging);
    return error;
  };
  if (root_exists) {
    if (auto copied = fs.copy_existing_tree(root, staging); !copied) return abandon(failed(copied.error()));
  }
  for (const StagedFile& file : files) {
    const fs::path target = staging / fs::path(file.path);
    const fs::path parent = target.parent_path();
    if (auto made = fs.create_dir_all(parent); !made) {
      return abandon(failed("failed to create staging directory " + display(parent) + ": " + made.error()));
    }
    if (auto written = fs.write_file(target, file.content); !written) {
      return abandon(failed("failed to stage " + file.path + ": " + written.error()));
    }
  }
  const auto* manifest_data = reinterpret_cast<const std::uint8_t*>(manifest_bytes.data());
  if (auto written = fs.write_file(staging / fs::path(std::string(manifest_name)),
                                   std::span<const std::uint8_t>(manifest_data, manifest_bytes.size()));
      !written) {
    return abandon(failed("failed to stage generation manifest: " + written.error()));
  }
  for (const ObservedTarget& target : observed) {
    const std::optional<std::string> now = fs.regular_file_digest(root / fs::path(target.path));
    if (now != target.digest) {
      return abandon(OutputTransactionError{OutputTransactionError::Kind::TargetChanged, target.path, {}});
    }
  }
  return install_generated_output(fs, root, staging, backup, root_exists);
}

common::Result<void, std::string> write_generated_output(const fs::path& written_root,
                                                         const generator_api::ArtifactSet& artifacts,
                                                         const GenerationManifest& manifest,
                                                         std::span<const ObservedTarget> observed,
                                                         OutputFileSystem& fs) {
  if (auto valid = validate_output_root(written_root); !valid) return valid;
  if (auto paths = check_artifact_paths(artifacts); !paths) return paths;
  const fs::path root = normal_output_root(written_root);
  const TransactionPaths paths = transaction_paths(root, static_cast<long>(::getpid()));
  std::error_code error;
  fs::create_directories(paths.parent, error);
  if (error) return "failed to create output parent " + display(paths.parent) + ": " + error.message();
  if (auto valid = validate_output_root(root); !valid) return valid;
  if (auto plain = check_output_root_not_symlink(root); !plain) return plain;
  const fs::file_status status = fs::status(root, error);
  const bool root_exists = !error && status.type() != fs::file_type::not_found;
  if (root_exists && status.type() != fs::file_type::directory) {
    return "output root " + display(root) + " is not a directory";
  }
  auto bytes = serialize_generation_manifest(manifest);
  if (!bytes) return "failed to encode generation manifest: " + bytes.error();
  std::vector<StagedFile> files;
  files.reserve(artifacts.artifacts.size());
  for (const auto& [path, content] : artifacts.artifacts) files.push_back(StagedFile{path, content});
  auto staged = stage_generated_output(fs, root, paths.staging, paths.backup, root_exists, files, kManifestFileName,
                                       *bytes, observed);
  if (!staged) return transaction_error_text(staged.error());
  return {};
}

}  // namespace velmar::server::generation
