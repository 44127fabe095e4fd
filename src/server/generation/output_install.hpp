#pragma once

// The transactional install of a run's output: a complete new tree is built
// in ".velmar-stage-<pid>" beside the output root R (R's files linked into
// it, so a file the run does not change keeps its inode and modification
// time; the generated files that differ written fresh over the links; the
// new manifest at its top), the planned targets are compared with the disk
// once more, and the staged tree is exchanged with R in one rename, so that
// R is at every instant the whole previous tree or the whole new one. Where
// the file system cannot exchange, R moves into ".velmar-backup-<pid>/
// previous" and the staged tree takes its place. A failure leaves R as it
// was (or, when even the rollback fails, says where the previous tree is).
//
// Beside the staging folder an owner record ".velmar-stage-<pid>.owner"
// names the run (process identifier, start time, output root) from before
// the folder exists until the folders are gone. A run that was killed
// leaves the record with its folders: the next install into the same root
// puts back a tree left in its backup, then removes the dead run's folders,
// and refuses while the recorded process still runs.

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
  // A new file with the bytes: whatever was at the path (another link of a
  // file of the output, say) is unlinked first, never written through.
  [[nodiscard]] virtual FsStatus write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) = 0;
  [[nodiscard]] virtual FsStatus rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Swaps two existing entries in one step: true when done, false when the
  // file system cannot (nothing happened), an error otherwise.
  [[nodiscard]] virtual common::Result<bool, std::string> exchange(const std::filesystem::path& a,
                                                                   const std::filesystem::path& b) = 0;
  [[nodiscard]] virtual FsStatus remove_dir_all(const std::filesystem::path& path) = 0;
  // `copy_existing_output` (files linked where the file system can); its
  // text unchanged.
  [[nodiscard]] virtual FsStatus copy_existing_tree(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) = 0;
  // "sha256:..." of a regular file (not a link, not a directory) that can be
  // read whole; none otherwise.
  [[nodiscard]] virtual std::optional<std::string> regular_file_digest(const std::filesystem::path& path) = 0;
};

// The platform's file system.
[[nodiscard]] OutputFileSystem& platform_output_file_system();

struct OutputTransactionError {
  enum class Kind : std::uint8_t {
    Failed,
    InstallFailedRestored,
    InstallFailedRollbackFailed,
    TargetChanged,
    Interrupted,
  };
  Kind kind = Kind::Failed;
  std::string message;  // the relative path for TargetChanged
  std::filesystem::path previous;
  friend bool operator==(const OutputTransactionError&, const OutputTransactionError&) = default;
};

[[nodiscard]] std::string transaction_error_text(const OutputTransactionError& error);

using TransactionResult = common::Result<void, OutputTransactionError>;

// The staging, backup and owner-record paths of root R for a process
// identifier.
struct TransactionPaths {
  std::filesystem::path parent;
  std::filesystem::path staging;
  std::filesystem::path backup;
  std::filesystem::path owner;
};
[[nodiscard]] TransactionPaths transaction_paths(const std::filesystem::path& root, long process_id);

// Asked between the steps of staging: true stops the install, which
// removes its staging folder and leaves R as it was. Once the exchange has
// begun the install goes to its end.
using InterruptTest = bool (*)();

// A file of the new tree, and whether its bytes equal the file at the same
// path of R (which is then left linked, not written).
struct StagedFile {
  std::string path;
  std::span<const std::uint8_t> content;
  bool same_as_installed = false;
};

[[nodiscard]] TransactionResult stage_generated_output(OutputFileSystem& fs, const std::filesystem::path& root,
                                                       const std::filesystem::path& staging,
                                                       const std::filesystem::path& backup, bool root_exists,
                                                       std::span<const StagedFile> files,
                                                       std::string_view manifest_name, std::string_view manifest_bytes,
                                                       std::span<const ObservedTarget> observed,
                                                       InterruptTest interrupted = nullptr);

[[nodiscard]] TransactionResult install_generated_output(OutputFileSystem& fs, const std::filesystem::path& root,
                                                         const std::filesystem::path& staging,
                                                         const std::filesystem::path& backup, bool root_exists);

// Recreates the tree below `from` in `to` (which exists), entries in name
// order: folders made anew, regular files hard-linked (copied where the
// file system cannot link them); a symbolic link anywhere is refused.
[[nodiscard]] FsStatus copy_existing_output(const std::filesystem::path& from, const std::filesystem::path& to);

// The owner record of a run: "velmar generate", then one "key value" line
// each for pid, start (the process's start time in clock ticks after boot,
// 0 when unknown) and root (R's last component).
struct InstallOwner {
  long pid = 0;
  std::uint64_t start = 0;
  std::string root;
  friend bool operator==(const InstallOwner&, const InstallOwner&) = default;
};
[[nodiscard]] std::string owner_record_text(const InstallOwner& owner);
[[nodiscard]] std::optional<InstallOwner> read_owner_record(std::string_view text);
// This process as an owner record names it.
[[nodiscard]] InstallOwner this_process_owner(const std::filesystem::path& root);
// Whether the recorded process still runs: its identifier is in use and
// (when both are known) its start time is the recorded one.
[[nodiscard]] bool owner_is_running(const InstallOwner& owner);

// What dead runs into R left beside it, put right: a previous tree left in
// a backup while R is missing goes back to R, then the dead run's staging
// and backup folders and its record are removed. A record of a live run
// into R fails with a text naming the process and its folder.
[[nodiscard]] common::Result<void, std::string> recover_abandoned_installs(const std::filesystem::path& root,
                                                                           bool (*running)(const InstallOwner&) =
                                                                               owner_is_running);

// The whole install of one run, on `fs`.
[[nodiscard]] common::Result<void, std::string> write_generated_output(
    const std::filesystem::path& root, const generator_api::ArtifactSet& artifacts,
    const GenerationManifest& manifest, std::span<const ObservedTarget> observed,
    OutputFileSystem& fs = platform_output_file_system(), InterruptTest interrupted = nullptr);

}  // namespace velmar::server::generation
