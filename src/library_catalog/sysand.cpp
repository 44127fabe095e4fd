/*
 * Finds the directories on disk for the libraries a project uses, from its lock file and its
 * environment file. resolve_sysand_lock takes the resources from the project manifest and passes
 * them to resolve_sysand_resources, which loads both TOML files and builds one SysandResolver for
 * them. For each resource the resolver walks the locked usages and checks each installation
 * against the lock, the environment and the manifest found on disk. The first failure ends the
 * whole call with a message, so callers get either all bindings or none.
 */
#include "velmar/library_catalog/sysand.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "file_ops.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/project.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "velmar/workspace/source_config.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

// parse_sysand_lock reads these fields by position, so their order must match its indexes 0 to 3.
constexpr std::array<TomlFieldSchema, 4> locked_project_fields = {{
    {"name", TomlFieldKind::Text, TomlPresence::Required},
    {"version", TomlFieldKind::Text, TomlPresence::Required},
    {"identifiers", TomlFieldKind::TextList, TomlPresence::Defaulted},
    {"usages", TomlFieldKind::TextList, TomlPresence::Defaulted},
}};
constexpr TomlRecordSchema locked_project_schema{"LockedProject", locked_project_fields};
// The project field points to the schema above, which therefore has to be declared first and have
// static storage.
constexpr std::array<TomlFieldSchema, 2> lock_fields = {{
    {"lock_version", TomlFieldKind::Text, TomlPresence::Required},
    {"project", TomlFieldKind::RecordList, TomlPresence::Defaulted, &locked_project_schema},
}};
constexpr TomlRecordSchema lock_schema{"Lock", lock_fields};

// Read by position in parse_sysand_environment, 0 to 5; a new field belongs at the end unless the
// indexes there change too.
constexpr std::array<TomlFieldSchema, 6> installed_project_fields = {{
    {"name", TomlFieldKind::Text, TomlPresence::Required},
    {"version", TomlFieldKind::Text, TomlPresence::Required},
    {"path", TomlFieldKind::Text, TomlPresence::Required},
    {"identifiers", TomlFieldKind::TextList, TomlPresence::Defaulted},
    {"usages", TomlFieldKind::TextList, TomlPresence::Defaulted},
    {"editable", TomlFieldKind::Boolean, TomlPresence::Defaulted},
}};
constexpr TomlRecordSchema installed_project_schema{"InstalledProject", installed_project_fields};
constexpr std::array<TomlFieldSchema, 2> environment_fields = {{
    {"version", TomlFieldKind::Text, TomlPresence::Required},
    {"project", TomlFieldKind::RecordList, TomlPresence::Defaulted, &installed_project_schema},
}};
constexpr TomlRecordSchema environment_schema{"Environment", environment_fields};

// Takes a copy on purpose: callers compare lists without regard to order but leave the originals
// as they are. Repeats still count, so {a, a} differs from {a}.
std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The installation path of an environment entry: no backslash, colon or
// NUL anywhere (lock files travel between systems); a non-editable one is
// relative and made of plain names only.
bool is_acceptable_install_path(const InstalledProject& installed) {
  const std::string& path = installed.path;
  // The explicit length 3 is needed, as a view made from the literal alone would stop at the NUL
  // and never look for it.
  if (path.empty() || path.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos) return false;
  // An editable project may lie outside the environment, so "../model" or an absolute path is
  // accepted for it.
  if (installed.editable) return true;
  if (path.front() == '/') return false;
  std::string_view rest = path;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    // Refuses "lib//a", "lib/", "./a" and "../a"; the empty component also catches a trailing
    // slash.
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

// The lock and the environment of one call, indexed once.
class SysandResolver {
 public:
  SysandResolver(Lock lock, Environment environment, fs::path environment_dir,
                 std::span<const std::string> standard_resources)
      : lock_(std::move(lock)),
        environment_(std::move(environment)),
        environment_dir_(std::move(environment_dir)),
        standard_(standard_resources.begin(), standard_resources.end()) {
    // The indexes hold positions in the two project vectors, which must not change after
    // construction.
    for (std::size_t i = 0; i < lock_.project.size(); ++i) {
      for (const std::string& identifier : lock_.project[i].identifiers) {
        auto& entries = locked_by_identifier_[identifier];
        // A project that lists one identifier twice must not look ambiguous. As i only grows, a
        // repeat can only be the last entry, so one look at back() is enough.
        if (entries.empty() || entries.back() != i) entries.push_back(i);
      }
    }
    for (std::size_t i = 0; i < environment_.project.size(); ++i) {
      const InstalledProject& installed = environment_.project[i];
      // Entries with the same name and version are all kept; check_installation picks among them
      // by identifier.
      installed_by_identity_[{installed.name, installed.version}].push_back(i);
    }
  }

  // No entry means not locked and more than one means ambiguous; the callers decide what each case
  // means. The shared empty vector lets the miss return a reference too.
  const std::vector<std::size_t>& locked_entries(const std::string& resource) const {
    static const std::vector<std::size_t> none;
    const auto found = locked_by_identifier_.find(resource);
    return found == locked_by_identifier_.end() ? none : found->second;
  }

  // The binding of one directly used locked project.
  Result<LibraryBinding, std::string> bind(const std::string& resource, std::size_t locked) {
    // A new set for each binding, so a dependency used by two resources appears in the directories
    // of both. The result follows the set's path order, not the order of the walk.
    std::set<fs::path, sysml_source::PathLess> visited;
    if (auto resolved = resolve_locked_project(locked, visited); !resolved) return resolved.error();
    const LockedProject& project = lock_.project[locked];
    return LibraryBinding{resource, project.name, project.version,
                          std::vector<fs::path>(visited.begin(), visited.end()), LibraryBindingKind::Project};
  }

 private:
  // Depth first over (project, next usage) frames: the first failure is the
  // one a recursive walk would meet, and a long chain needs no deep stack.
  // Every visited installation directory is collected.
  Result<void, std::string> resolve_locked_project(std::size_t root,
                                                   std::set<fs::path, sysml_source::PathLess>& visited) {
    struct Frame {
      std::size_t locked;
      std::size_t next_usage;
    };
    std::vector<Frame> stack;
    auto installed = check_installation(root);
    if (!installed) return std::move(installed).error();
    // The canonical directory is the mark for "seen", so two locked projects installed in one
    // place count once.
    if (!visited.insert(std::move(*installed)).second) return {};
    stack.push_back(Frame{root, 0});
    while (!stack.empty()) {
      // This reference is valid only until the push_back at the end of the loop, which may move
      // the frames; nothing may use it after that.
      Frame& frame = stack.back();
      const LockedProject& project = lock_.project[frame.locked];
      if (frame.next_usage == project.usages.size()) {
        stack.pop_back();
        continue;
      }
      // The index moves on before the child is pushed, so the frame resumes at its next usage when
      // the child is done.
      const std::string& usage = project.usages[frame.next_usage++];
      // Standard-library usages come from elsewhere and need no lock entry, so they are skipped
      // before the lookup that would report them missing.
      if (standard_.count(usage) != 0) continue;
      const std::vector<std::size_t>& entries = locked_entries(usage);
      // Stricter than for a direct resource: there a missing entry is skipped, here it is an
      // error, because a locked project depends on it.
      if (entries.size() != 1) return "Missing or ambiguous transitive Sysand lock identity " + usage;
      const std::size_t child = entries.front();
      auto child_dir = check_installation(child);
      if (!child_dir) return std::move(child_dir).error();
      // Ends cycles: with A using B and B using A, the second visit to A finds its directory in
      // the set and pushes nothing.
      if (!visited.insert(std::move(*child_dir)).second) continue;
      stack.push_back(Frame{child, 0});
    }
    return {};
  }

  // The installation of a locked project, checked in order; its canonical
  // directory.
  Result<fs::path, std::string> check_installation(std::size_t locked) const {
    const LockedProject& project = lock_.project[locked];
    const std::string identity = project.name + "@" + project.version;
    std::vector<std::size_t> candidates;
    const auto same = installed_by_identity_.find({project.name, project.version});
    if (same != installed_by_identity_.end()) {
      for (const std::size_t i : same->second) {
        const auto& identifiers = environment_.project[i].identifiers;
        // The same name and version are not enough; the entry must also share at least one
        // identifier with the locked project.
        const bool shared = std::any_of(identifiers.begin(), identifiers.end(), [&](const std::string& identifier) {
          return std::find(project.identifiers.begin(), project.identifiers.end(), identifier) !=
                 project.identifiers.end();
        });
        if (shared) candidates.push_back(i);
      }
    }
    if (candidates.empty()) {
      return "Sysand dependency " + identity + " is locked but not installed; run sysand sync explicitly";
    }
    if (candidates.size() > 1) return "Ambiguous Sysand installation " + identity;
    const InstalledProject& installed = environment_.project[candidates.front()];
    // Catches an environment written for another set of dependencies than the lock has now.
    if (sorted(project.usages) != sorted(installed.usages)) {
      return "Sysand installation " + identity + " has stale dependency metadata";
    }
    if (!is_acceptable_install_path(installed)) return "Invalid installed Sysand path " + installed.path;

    const fs::path environment_dir = environment_dir_.lexically_normal();
    fs::path base = environment_dir;
    if (installed.editable) {
      if (!environment_dir.has_relative_path()) return std::string("Sysand environment has no workspace parent");
      // Editable paths are relative to the folder that holds the environment, the others to the
      // environment itself. An absolute editable path replaces the base when joined.
      base = environment_dir.parent_path();
    }
    std::error_code error;
    // canonical resolves symbolic links and fails if the directory does not exist, so a successful
    // result is a real place on disk.
    const fs::path directory = fs::canonical(base / fs::path(installed.path), error);
    if (error) return "Missing Sysand installation " + installed.path + ": " + error.message();
    if (!installed.editable) {
      const fs::path canonical_environment = fs::canonical(environment_dir_, error);
      if (error) return error.message();
      // The plain names checked earlier do not rule out a link inside the environment that leads
      // out of it. Both sides are canonical here, so such a link shows up as a path outside.
      if (!sysml_source::path_within(directory, canonical_environment)) {
        return "Installed Sysand path escapes environment: " + file_ops::display_path(directory);
      }
    }

    const fs::path manifest_path = directory / ".project.json";
    auto bytes = file_ops::read_file(manifest_path);
    if (!bytes) return "Could not read " + file_ops::display_path(manifest_path) + ": " + bytes.error().message();
    auto manifest = read_project_document(*bytes);
    if (!manifest) return "Invalid " + file_ops::display_path(manifest_path) + ": " + manifest.error().to_string();
    std::vector<std::string> used;
    for (const ProjectUsage& usage : manifest->usage) used.push_back(usage.resource);
    // The manifest on disk must use the same resources as the lock, or the walk over locked usages
    // would not describe what is installed.
    if (sorted(std::move(used)) != sorted(project.usages)) {
      return "Sysand installed project usages differ from its lock: " + file_ops::display_path(manifest_path);
    }
    // The name and version of the entry equal those of the lock, as the entry was found by them,
    // so this compares the manifest with both.
    if (manifest->name != installed.name || manifest->version != installed.version) {
      return "Sysand installed project identity differs from metadata: " + file_ops::display_path(manifest_path);
    }
    return directory;
  }

  // The walk relies on references into this vector staying valid, so it is never changed after the
  // constructor.
  Lock lock_;
  Environment environment_;
  // Kept as given: check_installation normalizes it to find the base and resolves its links only
  // for the containment test.
  fs::path environment_dir_;
  std::unordered_set<std::string> standard_;
  std::unordered_map<std::string, std::vector<std::size_t>> locked_by_identifier_;
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> installed_by_identity_;
};

// Record is named by the caller and Parse is deduced. The parser's error type must offer
// display().
template <typename Record, typename Parse>
Result<Record, std::string> read_sysand_file(const fs::path& path, Parse parse) {
  auto bytes = file_ops::read_file(path);
  if (!bytes) return "Could not read " + file_ops::display_path(path) + ": " + bytes.error().message();
  auto record = parse(*bytes);
  if (!record) return "Invalid Sysand metadata " + file_ops::display_path(path) + ": " + record.error().display();
  return std::move(*record);
}

}  // namespace

// Checks shape only; whether the lock version is supported is decided in resolve_sysand_resources.
Result<Lock, TomlReadError> parse_sysand_lock(std::string_view text) {
  auto record = read_toml_record(text, lock_schema);
  if (!record) return std::move(record).error();
  Lock lock;
  lock.lock_version = *record->text(0);
  for (const TomlRecord& entry : *record->records(1)) {
    // The accessors are dereferenced without a test, which relies on defaulted fields having a
    // value even when the file leaves them out.
    lock.project.push_back(LockedProject{*entry.text(0), *entry.text(1), *entry.texts(2), *entry.texts(3)});
  }
  return lock;
}

Result<Environment, TomlReadError> parse_sysand_environment(std::string_view text) {
  auto record = read_toml_record(text, environment_schema);
  if (!record) return std::move(record).error();
  Environment environment;
  environment.version = *record->text(0);
  for (const TomlRecord& entry : *record->records(1)) {
    environment.project.push_back(InstalledProject{*entry.text(0), *entry.text(1), *entry.text(2), *entry.texts(3),
                                                   *entry.texts(4), *entry.boolean(5)});
  }
  return environment;
}

Result<std::vector<LibraryBinding>, std::string> resolve_sysand_resources(
    const fs::path& project_root, std::span<const std::string> resources,
    std::span<const std::string> standard_library_resources) {
  // Returns before the configuration is loaded, so a project without usages cannot fail on a bad
  // one.
  if (resources.empty()) return std::vector<LibraryBinding>();
  auto config = workspace::load_source_config(project_root);
  if (!config) return config.error().to_string();
  const fs::path environment_path = config->sysand_dir / "env.toml";
  const fs::path lock_path = project_root / "sysand-lock.toml";
  // With neither file the project does not use Sysand, and the result is empty. With only one of
  // them the reads below fail on the other, so a half-finished setup is reported.
  if (!file_ops::is_existing_regular_file(environment_path) && !file_ops::is_existing_regular_file(lock_path))
    return std::vector<LibraryBinding>();

  auto lock = read_sysand_file<Lock>(lock_path, parse_sysand_lock);
  if (!lock) return std::move(lock).error();
  // The version is tested right after reading, before any of the lock's entries are used.
  if (lock->lock_version != "0.5" && lock->lock_version != "0.6") {
    return "Unsupported Sysand lock version " + lock->lock_version + " in " + file_ops::display_path(lock_path);
  }
  auto environment = read_sysand_file<Environment>(environment_path, parse_sysand_environment);
  if (!environment) return std::move(environment).error();
  if (environment->version != "0.1" && environment->version != "0.2") {
    return "Unsupported Sysand environment version " + environment->version + " in " +
           file_ops::display_path(environment_path);
  }

  SysandResolver resolver(std::move(*lock), std::move(*environment), config->sysand_dir, standard_library_resources);
  std::vector<LibraryBinding> bindings;
  for (const std::string& resource : resources) {
    const std::vector<std::size_t>& entries = resolver.locked_entries(resource);
    // A resource that the lock does not know is left out without an error, so the result can be
    // shorter than the input. The bindings keep the order of resources, and a resource given twice
    // is bound twice.
    if (entries.empty()) continue;
    if (entries.size() > 1) return "Ambiguous Sysand lock identity " + resource;
    auto binding = resolver.bind(resource, entries.front());
    if (!binding) return std::move(binding).error();
    bindings.push_back(std::move(*binding));
  }
  return bindings;
}

Result<std::vector<LibraryBinding>, std::string> resolve_sysand_lock(const fs::path& project_root) {
  const fs::path manifest_path = project_root / ".project.json";
  // A folder without a manifest has no usages to resolve, so it gives an empty list; a manifest
  // that exists but cannot be read or parsed is an error.
  if (!file_ops::is_existing_regular_file(manifest_path)) return std::vector<LibraryBinding>();
  auto bytes = file_ops::read_file(manifest_path);
  if (!bytes) return "Could not read " + file_ops::display_path(manifest_path) + ": " + bytes.error().message();
  auto manifest = read_project_document(*bytes);
  if (!manifest) return "Invalid " + file_ops::display_path(manifest_path) + ": " + manifest.error().to_string();
  std::vector<std::string> resources;
  for (const ProjectUsage& usage : manifest->usage) resources.push_back(usage.resource);
  // No standard resources are passed, so every usage met during the walk needs its own lock entry.
  return resolve_sysand_resources(project_root, resources, {});
}

}  // namespace velmar::library_catalog
