/*
 * Replaces a generator's output directory as a whole. The current tree is linked or copied into a
 * staging folder next to it, new files and the manifest are laid over it, and the staging folder
 * is then swapped with the root. An owner record beside the staging folder names the process at
 * work, so a later run can tell a live install from a dead one and undo what the dead one left.
 * write_generated_output ties these steps together, and file operations that staging and
 * installing need go through OutputFileSystem.
 */
#include "generation/output_install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "velmar/common/output_file.hpp"
#include "velmar/common/utf8.hpp"

namespace velmar::server::generation {

namespace fs = std::filesystem;

namespace {

std::string display(const fs::path& path) { return common::lossy_utf8(path.native()); }

FsStatus io_failure(const std::error_code& error) { return error.message(); }

class PlatformOutputFileSystem final : public OutputFileSystem {
 public:
  // Looks at the entry itself, so a link that points nowhere still counts as existing.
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
  // Staged files may be hard links to the installed ones, made by copy_existing_output. Opening
  // such a file for writing would change the installed output too, so the name is removed first
  // and a new file is created.
  FsStatus write_file(const fs::path& path, std::span<const std::uint8_t> bytes) override {
    // A link into the previous tree is replaced, not written through; a
    // folder stays, and the create below fails on it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) {
      return io_failure(std::error_code(errno, std::generic_category()));
    }
    // O_EXCL refuses any entry still at this name, a link included, so the bytes go into a file
    // created by this call.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      int cause = errno;
      std::error_code ignored;
      // A folder at the path makes the exclusive create report that the file exists; the cause is
      // changed to say that it is a directory.
      if (cause == EEXIST && fs::is_directory(fs::symlink_status(path, ignored))) cause = EISDIR;
      return io_failure(std::error_code(cause, std::generic_category()));
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
      // One call may write less than asked, so the loop goes on from what was accepted. The
      // request is capped at 1 GiB: 2.5 GiB takes at least three calls.
      const ssize_t put = ::write(descriptor, bytes.data() + written, std::min<std::size_t>(bytes.size() - written, 1 << 30));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        // Kept before the close, which may overwrite errno.
        const int cause = errno;
        ::close(descriptor);
        return io_failure(std::error_code(cause, std::generic_category()));
      }
      written += static_cast<std::size_t>(put);
    }
    // Some file systems report a failed write only at close, so its result counts as part of the
    // write.
    if (::close(descriptor) != 0) return io_failure(std::error_code(errno, std::generic_category()));
    return {};
  }
  // Three outcomes: true when the two names were swapped in one step, false when the kernel or
  // file system cannot do that, and an error otherwise. False leaves both trees where they were,
  // so the caller can take another route.
  common::Result<bool, std::string> exchange(const fs::path& a, const fs::path& b) override {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return false;
    return common::failure(std::error_code(errno, std::generic_category()).message());
  }
  FsStatus rename(const fs::path& from, const fs::path& to) override {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) return io_failure(error);
    return {};
  }
  // Also removes a single file, which is how the owner record is deleted, and a path that does not
  // exist is not an error.
  FsStatus remove_dir_all(const fs::path& path) override {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) return io_failure(error);
    return {};
  }
  FsStatus copy_existing_tree(const fs::path& from, const fs::path& to) override {
    return copy_existing_output(from, to);
  }
  // The entry is examined without following links, so the digest of a link's target is not
  // mistaken for that of a file in the tree.
  std::optional<std::string> regular_file_digest(const fs::path& path) override {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || status.type() == fs::file_type::not_found || status.type() == fs::file_type::directory ||
        status.type() == fs::file_type::symlink) {
      return std::nullopt;
    }
    auto digest = sha256_file_digest_text(path);
    if (!digest) return std::nullopt;
    return std::move(digest).value();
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

// What message holds depends on the kind: for TargetChanged it is just the path of the changed
// file, for Interrupted it is not used, and for the others it is a finished sentence to which the
// state of the previous output may be added.
std::string transaction_error_text(const OutputTransactionError& error) {
  switch (error.kind) {
    case OutputTransactionError::Kind::Failed: return error.message;
    case OutputTransactionError::Kind::InstallFailedRestored: return error.message + "; previous output restored";
    case OutputTransactionError::Kind::InstallFailedRollbackFailed:
      return error.message + ", and rollback failed; previous output remains at " + display(error.previous);
    case OutputTransactionError::Kind::TargetChanged:
      return "`" + error.message + "` changed while generating; nothing was written. Re-run to pick up the change";
    case OutputTransactionError::Kind::Interrupted: return "interrupted; nothing was written";
  }
  return error.message;
}

// Staging and backup lie beside the root, because a rename works only within one file system. For
// the root out/gen and process 42 they are out/.velmar-stage-42 and out/.velmar-backup-42, with
// the record in out/.velmar-stage-42.owner.
TransactionPaths transaction_paths(const fs::path& root, long process_id) {
  fs::path parent = normal_output_root(root).parent_path();
  // A root of a single name, such as gen, has an empty parent path, which cannot be opened as a
  // folder.
  if (parent.empty()) parent = ".";
  const std::string pid = std::to_string(process_id);
  return TransactionPaths{parent, parent / (".velmar-stage-" + pid), parent / (".velmar-backup-" + pid),
                          parent / (".velmar-stage-" + pid + ".owner")};
}

// Fills an existing folder with the entries of another, going down into subfolders, and stops at
// the first failure. What was staged until then stays; stage_generated_output removes it.
FsStatus copy_existing_output(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::directory_iterator listing(from, error);
  if (error) return "failed to read existing output " + display(from) + ": " + error.message();
  std::vector<fs::path> entries;
  for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
    if (error) break;
    entries.push_back(listing->path());
  }
  // A failed increment turns the iterator into the end iterator, so the loop may finish as if the
  // listing were complete. Without this test a partial listing would be staged and the files
  // missing from it would vanish from the output.
  if (error) return "failed to enumerate existing output: " + error.message();
  // Directory order is arbitrary; sorting by name makes the order of work, and so the first error
  // reported, repeatable.
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  for (const fs::path& source : entries) {
    const fs::path destination = to / source.filename();
    const fs::file_status status = fs::symlink_status(source, error);
    if (error) return "failed to inspect " + display(source) + ": " + error.message();
    // A single link at any depth refuses the whole install, since it could lead outside the output
    // tree.
    if (status.type() == fs::file_type::symlink) return "output transaction refuses symlink " + display(source);
    if (status.type() == fs::file_type::directory) {
      const bool made = fs::create_directory(destination, error);
      // create_directory returns false without an error when the folder is already there. That is
      // turned into an error, so entries are not merged into a folder this copy did not make.
      if (!error && !made) error = std::make_error_code(std::errc::file_exists);
      if (error) return "failed to stage directory " + display(destination) + ": " + error.message();
      if (auto copied = copy_existing_output(source, destination); !copied) return copied;
      continue;
    }
    // A link keeps the file's inode and times; where the file system has no
    // links (or refuses one), a copy.
    if (::link(source.c_str(), destination.c_str()) == 0) continue;
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
    if (error) return "failed to stage existing file " + display(source) + ": " + error.message();
  }
  return {};
}

// Moves the finished staging folder into the root's place by one of three routes: a plain rename
// when there is no root, an exchange where the system offers it, or two renames with a backup
// between them. On success the staging name and the backup are cleaned up as far as possible, and
// a failed cleanup does not turn the install into a failure.
TransactionResult install_generated_output(OutputFileSystem& fs, const fs::path& root, const fs::path& staging,
                                           const fs::path& backup, bool root_exists) {
  if (!root_exists) {
    auto moved = fs.rename(staging, root);
    if (moved) return {};
    (void)fs.remove_dir_all(staging);
    return failed("failed to install generated output: " + moved.error());
  }
  // One step: R is the previous tree, then the new one; the previous tree
  // is left in the staging folder's place and removed.
  auto exchanged = fs.exchange(staging, root);
  // After the exchange the staging path names the previous tree, so removing it deletes the old
  // output and not the new.
  if (exchanged && *exchanged) {
    (void)fs.remove_dir_all(staging);
    return {};
  }
  // Only a real error ends here. An exchange that is not supported gives false and goes on to the
  // backup route.
  if (!exchanged) {
    (void)fs.remove_dir_all(staging);
    return failed("failed to install generated output: " + exchanged.error());
  }
  if (auto made = fs.create_dir_all(backup); !made) {
    (void)fs.remove_dir_all(staging);
    return failed("failed to create transactional backup: " + made.error());
  }
  const fs::path previous = backup / "previous";
  // From this rename until the next one the root does not exist. A process that dies in between
  // leaves the previous tree in the backup, where recover_abandoned_installs looks for it.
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
  // The text is built from the failed install before the rollback is tried, so it names the
  // original cause whatever the rollback does.
  std::string message = "failed to install generated output: " + swapped.error();
  if (auto restored = fs.rename(previous, root); restored) {
    (void)fs.remove_dir_all(backup);
    (void)fs.remove_dir_all(staging);
    return OutputTransactionError{OutputTransactionError::Kind::InstallFailedRestored, std::move(message), {}};
  }
  // Neither folder is removed here: the backup holds the previous tree, and its path is returned
  // so that the message can tell the user where it is.
  return OutputTransactionError{OutputTransactionError::Kind::InstallFailedRollbackFailed, std::move(message),
                                previous};
}

// Builds the complete new tree in staging before the root is touched, so that a failure up to the
// install leaves the output as it was. Conflicts with older folders are settled first, then come
// the old tree, the generated files, the manifest, the check for outside changes and the install.
TransactionResult stage_generated_output(OutputFileSystem& fs, const fs::path& root, const fs::path& staging,
                                         const fs::path& backup, bool root_exists, std::span<const StagedFile> files,
                                         std::string_view manifest_name, std::string_view manifest_bytes,
                                         std::span<const ObservedTarget> observed, InterruptTest interrupted) {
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
  // The removal is best effort: its own failure is dropped so that the error that ended the
  // staging is the one reported.
  const auto abandon = [&](OutputTransactionError error) -> TransactionResult {
    (void)fs.remove_dir_all(staging);
    return error;
  };
  // A null test is allowed and means that the staging cannot be interrupted.
  const auto stopped = [&] { return interrupted != nullptr && interrupted(); };
  const OutputTransactionError interruption{OutputTransactionError::Kind::Interrupted, {}, {}};
  if (root_exists) {
    // The whole old tree is carried over, not just generated files, because the install replaces
    // the root as a unit and anything left out would be lost.
    if (auto copied = fs.copy_existing_tree(root, staging); !copied) return abandon(failed(copied.error()));
  }
  for (const StagedFile& file : files) {
    if (stopped()) return abandon(interruption);
    // Left as linked from R: the same inode, bytes and times.
    if (root_exists && file.same_as_installed) continue;
    const fs::path target = staging / fs::path(file.path);
    const fs::path parent = target.parent_path();
    // Artifact paths may have several parts, so a file such as a/b/c.txt needs a/b made first;
    // folders that already exist are accepted.
    if (auto made = fs.create_dir_all(parent); !made) {
      return abandon(failed("failed to create staging directory " + display(parent) + ": " + made.error()));
    }
    if (auto written = fs.write_file(target, file.content); !written) {
      return abandon(failed("failed to stage " + file.path + ": " + written.error()));
    }
  }
  const fs::path manifest_path = staging / fs::path(std::string(manifest_name));
  // An unchanged manifest keeps its staged link, and with it its inode and times. When none was
  // staged the digest is empty, which never equals the text, so the manifest is written.
  const bool same_manifest = root_exists && fs.regular_file_digest(manifest_path) == sha256_digest_text(manifest_bytes);
  const auto* manifest_data = reinterpret_cast<const std::uint8_t*>(manifest_bytes.data());
  if (!same_manifest) {
    if (auto written = fs.write_file(manifest_path, std::span<const std::uint8_t>(manifest_data, manifest_bytes.size()));
        !written) {
      return abandon(failed("failed to stage generation manifest: " + written.error()));
    }
  }
  // Compares the installed files in the root, not their staged copies, with what was seen before
  // generation. A file that was absent then and exists now differs too, as does one that was
  // removed; without this check the install would overwrite someone's edit.
  for (const ObservedTarget& target : observed) {
    const std::optional<std::string> now = fs.regular_file_digest(root / fs::path(target.path));
    if (now != target.digest) {
      return abandon(OutputTransactionError{OutputTransactionError::Kind::TargetChanged, target.path, {}});
    }
  }
  // The last chance to stop: past this point the install runs to its end without asking again.
  if (stopped()) return abandon(interruption);
  return install_generated_output(fs, root, staging, backup, root_exists);
}

// For process 42 the lines are the fixed title, pid 42, the start time and the root's name. The
// last line ends with a line end too, because the reader takes a line without one for a record cut
// short.
std::string owner_record_text(const InstallOwner& owner) {
  return "velmar generate\npid " + std::to_string(owner.pid) + "\nstart " + std::to_string(owner.start) + "\nroot " +
         owner.root + "\n";
}

// Accepts a record only with the fixed title, complete lines, and both a pid and a root. Lines
// with other keys are skipped, as long as they contain a space.
std::optional<InstallOwner> read_owner_record(std::string_view text) {
  constexpr std::string_view kFirst = "velmar generate\n";
  if (!text.starts_with(kFirst)) return std::nullopt;
  text.remove_prefix(kFirst.size());
  InstallOwner owner;
  bool have_pid = false;
  bool have_root = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, space);
    // Only the first space separates key and value, so a root named my output keeps its own space.
    const std::string_view value = line.substr(space + 1);
    if (key == "pid" || key == "start") {
      std::uint64_t number = 0;
      const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      // The whole value must be digits: 42x leaves a rest and is refused, and an empty value is an
      // error of from_chars.
      if (error != std::errc() || rest != value.data() + value.size()) return std::nullopt;
      if (key == "pid") {
        // Keeps the identifier within a positive 32-bit signed integer, at most 2147483647, so the
        // cast to long cannot change it.
        if (number == 0 || number > 0x7FFFFFFF) return std::nullopt;
        owner.pid = static_cast<long>(number);
        have_pid = true;
      } else {
        owner.start = number;
      }
    } else if (key == "root") {
      owner.root = std::string(value);
      have_root = true;
    }
  }
  if (!have_pid || !have_root) return std::nullopt;
  return owner;
}

namespace {

// The start time of a process in clock ticks after boot (field 22 of its
// /proc stat line, read after the command name, which may hold anything),
// or none when the process is gone or the line cannot be read.
std::optional<std::uint64_t> process_start_ticks(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The last closing parenthesis ends the name, even when the name contains some itself: in 42 (a)
  // b) S 1 the fields go on at S.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  // After ") " come field 3 (the state) onwards; the start time is field 22.
  std::size_t at = name_end + 2;
  // Passes 19 spaces to get from field 3 to field 22; a line that ends earlier gives none.
  for (int field = 3; field < 22; ++field) {
    at = line.find(' ', at);
    if (at == std::string::npos) return std::nullopt;
    ++at;
  }
  std::uint64_t ticks = 0;
  // Parsing stops at the space before the next field, so the remaining text is expected here and
  // not an error.
  const auto [rest, error] = std::from_chars(line.data() + at, line.data() + line.size(), ticks);
  if (error != std::errc()) return std::nullopt;
  return ticks;
}

// Reads at most 4096 bytes, so an unexpectedly large file under a record's name costs little. A
// shorter file sets the stream's fail state, but gcount still gives the bytes read.
std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  text.resize(4096);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

// A start time that cannot be read is stored as 0, which owner_is_running takes as unknown. The
// name is made the same way as in recover_abandoned_installs, so the two can be compared.
InstallOwner this_process_owner(const fs::path& root) {
  const long pid = static_cast<long>(::getpid());
  return InstallOwner{pid, process_start_ticks(pid).value_or(0), common::lossy_utf8(root.filename().native())};
}

// Compares start times as well as identifiers. A record of process 42 started at tick 900 does not
// match a process 42 started at tick 5000, so that install counts as dead; with a recorded start
// of 0 the identifier alone decides.
bool owner_is_running(const InstallOwner& owner) {
  if (owner.pid == static_cast<long>(::getpid())) return false;  // this process runs one install at a time
  const std::optional<std::uint64_t> start = process_start_ticks(owner.pid);
  // Without a readable start time, the owner counts as running unless the process is known to be
  // gone, so a doubtful case blocks the install instead of deleting a live staging folder.
  if (!start) return !common::process_is_gone(owner.pid);
  // A zombie is not running anything, and a reused identifier is another process.
  return owner.start == 0 || *start == owner.start;
}

// Cleans up after earlier installs into this root that ended without removing their records, and
// refuses to go on while one of them is still running. The function passed in decides which owners
// are alive.
common::Result<void, std::string> recover_abandoned_installs(const fs::path& root, bool (*running)(const InstallOwner&)) {
  // Only the parent is used here, so the process identifier 0 is a placeholder.
  const fs::path parent = transaction_paths(root, 0).parent;
  const std::string name = common::lossy_utf8(root.filename().native());
  std::error_code error;
  // The records are gathered before any is handled, because handling them removes entries from the
  // folder being listed.
  std::vector<fs::path> records;
  for (fs::directory_iterator listing(parent, error), end; !error && listing != end; listing.increment(error)) {
    const std::string entry = listing->path().filename().native();
    if (entry.starts_with(".velmar-stage-") && entry.ends_with(".owner")) records.push_back(listing->path());
  }
  if (error) return "failed to read " + display(parent) + ": " + error.message();
  std::sort(records.begin(), records.end());
  for (const fs::path& record : records) {
    const std::optional<std::string> text = read_small_file(record);
    // Roots beside this one keep their records in the same parent, so the recorded name decides
    // which ones belong here; the others are skipped.
    const std::optional<InstallOwner> owner = text ? read_owner_record(*text) : std::nullopt;
    // A record that cannot be read is not ours to judge: left alone.
    if (!owner || owner->root != name) continue;
    // The folders are derived from the identifier inside the record, the same one tested for being
    // alive, and not from the record's file name.
    const TransactionPaths left = transaction_paths(root, owner->pid);
    if (running(*owner)) {
      return "output root " + display(root) + " is being installed by process " + std::to_string(owner->pid) +
             " (its staging folder is " + display(left.staging) + "); wait for it to end, or end it and run again";
    }
    // A dead run that had moved R into its backup: R goes back.
    const fs::path previous = left.backup / "previous";
    // A missing root with a previous tree in the backup means the run ended between the two
    // renames, or its rollback failed. The tree must go back before the loop below removes the
    // backup that holds it.
    const bool root_missing = fs::symlink_status(root, error).type() == fs::file_type::not_found;
    if (root_missing && fs::is_directory(fs::symlink_status(previous, error))) {
      fs::rename(previous, root, error);
      if (error) {
        return "failed to restore the previous output from " + display(previous) + ": " + error.message();
      }
    }
    // The record goes last: if removing a folder fails, the record still points to the leftovers
    // and the next run tries again.
    for (const fs::path& path : {left.staging, left.backup, record}) {
      fs::remove_all(path, error);
      if (error) return "failed to remove " + display(path) + " left by process " + std::to_string(owner->pid) + ": " + error.message();
    }
  }
  return {};
}

// Runs a whole install, from checking the paths to removing the owner record. The manifest must
// carry the digests of these same artifacts, as build_generation_manifest makes it, since the
// choice of files to rewrite rests on them.
common::Result<void, std::string> write_generated_output(const fs::path& written_root,
                                                         const generator_api::ArtifactSet& artifacts,
                                                         const GenerationManifest& manifest,
                                                         std::span<const ObservedTarget> observed,
                                                         OutputFileSystem& fs, InterruptTest interrupted) {
  // Root and artifact paths are checked before the first change on disk, so a refused path does
  // not even create the parent folder.
  if (auto valid = validate_output_root(written_root); !valid) return valid;
  if (auto paths = check_artifact_paths(artifacts); !paths) return paths;
  const fs::path root = normal_output_root(written_root);
  const TransactionPaths paths = transaction_paths(root, static_cast<long>(::getpid()));
  std::error_code error;
  fs::create_directories(paths.parent, error);
  if (error) return "failed to create output parent " + display(paths.parent) + ": " + error.message();
  // Checked again in its normal form, now that the parent exists and the path can be examined on
  // disk.
  if (auto valid = validate_output_root(root); !valid) return valid;
  if (auto plain = check_output_root_not_symlink(root); !plain) return plain;
  if (auto recovered = recover_abandoned_installs(root); !recovered) return recovered;
  // The status is taken after the recovery, which may have put the root back. Taken earlier, it
  // could report the root as missing and the restored files would not be staged.
  const fs::file_status status = fs::status(root, error);
  const bool root_exists = !error && status.type() != fs::file_type::not_found;
  if (root_exists && status.type() != fs::file_type::directory) {
    return "output root " + display(root) + " is not a directory";
  }
  // Encoded before the owner record and staging exist, so a text that is not UTF-8 leaves nothing
  // to clean up.
  auto bytes = serialize_generation_manifest(manifest);
  if (!bytes) return "failed to encode generation manifest: " + bytes.error();
  // Keys and values point into observed, which must stay unchanged while the map is in use.
  std::map<std::string_view, const std::optional<std::string>*> installed;
  for (const ObservedTarget& target : observed) installed.emplace(target.path, &target.digest);
  std::vector<StagedFile> files;
  files.reserve(artifacts.artifacts.size());
  for (const auto& [path, content] : artifacts.artifacts) {
    StagedFile file{path, content, false};
    const auto seen = installed.find(path);
    const auto owned = manifest.artifacts.find(path);
    // True when the digest seen in the root equals the one the new manifest gives this path, so
    // the staged link can stay. A file that was not observed, or was observed as absent, is
    // written.
    file.same_as_installed = seen != installed.end() && owned != manifest.artifacts.end() && *seen->second &&
                             **seen->second == owned->second;
    files.push_back(file);
  }
  // Recorded before staging starts, so that a process that dies at a later step leaves a record by
  // which the next run finds its folders.
  const std::string owner = owner_record_text(this_process_owner(root));
  if (auto recorded = fs.write_file(paths.owner, std::span<const std::uint8_t>(
                                                     reinterpret_cast<const std::uint8_t*>(owner.data()), owner.size()));
      !recorded) {
    return "failed to record the owner of the install in " + display(paths.owner) + ": " + recorded.error();
  }
  auto staged = stage_generated_output(fs, root, paths.staging, paths.backup, root_exists, files, kManifestFileName,
                                       *bytes, observed, interrupted);
  // After a failed rollback the record stays with the backup, so that the
  // next run puts the previous tree back.
  if (staged || staged.error().kind != OutputTransactionError::Kind::InstallFailedRollbackFailed) {
    (void)fs.remove_dir_all(paths.owner);
  }
  // The error becomes text only after the record has been dealt with, so a failed install also
  // cleans up before it reports.
  if (!staged) return transaction_error_text(staged.error());
  return {};
}

}  // namespace velmar::server::generation
