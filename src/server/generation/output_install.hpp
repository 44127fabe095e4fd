#pragma once

// The transactional install of a run's output: a complete new tree is built
// in ".velmar-stage-<pid>" beside the output root R (a copy of R, the
// generated files over it, the new manifest at its top), the planned
// targets are compared with the disk once more, and the staged tree takes
// R's place by renames while the previous tree waits in
// ".velmar-backup-<pid>/previous". A failure leaves R as it was (or, when
// even the rollback fails, says where the previous tree is).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/generator_api/artifacts.hpp"

#include "generation/manifest.hpp"
#include "generation/output_plan.hpp"

namespace velmar::server::generation {

using FsStatus = common::Result<void, std::string>;

// Every way staging and the install reach the disk. Errors are the
// operating system's texts.
class OutputFileSystem {
 public:
  virtual ~OutputFileSystem() = default;
  // Whether anything (a link too, not followed) is at the path.
  [[nodiscard]] virtual bool entry_exists(const std::filesystem::path& path) = 0;
  [[nodiscard]] virtual FsStatus create_dir_all(const std::filesystem::path& path) = 0;
  [[nodiscard]] virtual FsStatus write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) = 0;
  [[nodiscard]] virtual FsStatus rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  [[nodiscard]] virtual FsStatus remove_dir_all(const std::filesystem::path& path) = 0;
  // `copy_existing_output`; its text unchanged.
  [[nodiscard]] virtual FsStatus copy_existing_tree(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) = 0;
  // "sha256:..." of a regular file (not a link, not a directory) that can be
  // read whole; none otherwise.
  [[nodiscard]] virtual std::optional<std::string> regular_file_digest(const std::filesystem::path& path) = 0;
};

// The platform's file system.
[[nodiscard]] OutputFileSystem& platform_output_file_system();

struct OutputTransactionError {
  enum class Kind : std::uint8_t { Failed, InstallFailedRestored, InstallFailedRollbackFailed, TargetChanged };
  Kind kind = Kind::Failed;
  std::string message;  // the relative path for TargetChanged
  std::filesystem::path previous;
  friend bool operator==(const OutputTransactionError&, const OutputTransactionError&) = default;
};

[[nodiscard]] std::string transaction_error_text(const OutputTransactionError& error);

using TransactionResult = common::Result<void, OutputTransactionError>;

struct StagedFile {
  std::string path;
  std::span<const std::uint8_t> content;
};

// The staging and backup paths of root R for a process identifier.
struct TransactionPaths {
  std::filesystem::path parent;
  std::filesystem::path staging;
  std::filesystem::path backup;
};
[[nodiscard]] TransactionPaths transaction_paths(const std::filesystem::path& root, long process_id);

[[nodiscard]] TransactionResult stage_generated_output(OutputFileSystem& fs, const std::filesystem::path& root,
                                                       const std::filesystem::path& staging,
                                                       const std::filesystem::path& backup, bool root_exists,
                                                       std::span<const StagedFile> files,
                                                       std::string_view manifest_name, std::string_view manifest_bytes,
                                                       std::span<const ObservedTarget> observed);

[[nodiscard]] TransactionResult install_generated_output(OutputFileSystem& fs, const std::filesystem::path& root,
                                                         const std::filesystem::path& staging,
                                                         const std::filesystem::path& backup, bool root_exists);

// Copies the tree below `from` into `to` (which exists), entries in name
// order; a symbolic link anywhere is refused.
[[nodiscard]] FsStatus copy_existing_output(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole install of one run, on `fs`.
[[nodiscard]] common::Result<void, std::string> write_generated_output(
    const std::filesystem::path& root, const generator_api::ArtifactSet& artifacts,
    const GenerationManifest& manifest, std::span<const ObservedTarget> observed,
    OutputFileSystem& fs = platform_output_file_system());

}  // namespace velmar::server::generation
