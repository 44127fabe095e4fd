/*
 * Sets up a starter project in a directory: a readme, four small SysML models and a project
 * manifest. A missing or empty directory gets all of them, one that already has entries gets just
 * the manifest, and one with a manifest is left as it is. Each file is created only where nothing
 * exists, and a rollback object records what was made, so that an early return takes it away
 * again. The manifest is written last, so its presence marks a finished setup.
 */
#include "velmar/server/starter_workspace.hpp"

#include <array>
#include <system_error>
#include <utility>

#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/plain_files.hpp"

#include "generation/file_errors.hpp"

namespace velmar::server {
namespace {

namespace fs = std::filesystem;

// The folder tree and the `velmar check model` command repeat the paths in `templates`, so a
// folder renamed there has to be renamed here too.
constexpr std::string_view readme =
    "# My SysML v2 Project\r\n"
    "\r\n"
    "This starter workspace is ready to validate with Velmar.\r\n"
    "\r\n"
    "## Project structure\r\n"
    "\r\n"
    "```\r\n"
    "model/\r\n"
    "  definitions/        System and part definitions\r\n"
    "  configurations/     System configurations\r\n"
    "  requirements/       Requirements specifications\r\n"
    "  library/            Domain-specific type libraries\r\n"
    "```\r\n"
    "\r\n"
    "## Quick start\r\n"
    "\r\n"
    "```bash\r\n"
    "velmar check model --workspace-root .\r\n"
    "```\r\n"
    "\r\n"
    "Open the directory in a SysML v2-capable editor to browse and extend the model.\r\n";

constexpr std::string_view system_definitions =
    "package SystemDefinitions {\r\n"
    "    doc /* Top-level system definitions. */\r\n"
    "\r\n"
    "    part def System {\r\n"
    "        doc /* The root system definition. */\r\n"
    "    }\r\n"
    "}\r\n";

// `System` is resolved through the import of the SystemDefinitions package, so renaming either one
// in `system_definitions` breaks this model.
constexpr std::string_view baseline_configuration =
    "package BaselineConfiguration {\r\n"
    "    doc /* Default system configuration. */\r\n"
    "\r\n"
    "    private import SystemDefinitions::*;\r\n"
    "\r\n"
    "    part baseline : System {\r\n"
    "        doc /* Baseline configuration of the system. */\r\n"
    "    }\r\n"
    "}\r\n";

constexpr std::string_view domain_types =
    "package DomainTypes {\r\n"
    "    doc /* Domain-specific type definitions. */\r\n"
    "\r\n"
    "    attribute def MassValue;\r\n"
    "    attribute def LengthValue;\r\n"
    "    attribute def VoltageValue;\r\n"
    "}\r\n";

constexpr std::string_view system_requirements =
    "package SystemRequirements {\r\n"
    "    doc /* Top-level system requirements. */\r\n"
    "\r\n"
    "    requirement def SystemReq {\r\n"
    "        doc /* Base requirement for the system. */\r\n"
    "    }\r\n"
    "}\r\n";

// Paths are relative to the workspace directory. The array's size also feeds the file count that
// scaffold_starter_workspace returns.
constexpr std::array<StarterTemplate, 5> templates = {{
    {"README.md", readme},
    {"model/definitions/system.sysml", system_definitions},
    {"model/configurations/baseline.sysml", baseline_configuration},
    {"model/library/domain_types.sysml", domain_types},
    {"model/requirements/system_requirements.sysml", system_requirements},
}};

constexpr std::string_view manifest_name = ".project.json";

// Holds the one hook shared by the whole process. It is empty until set_before_create_hook fills
// it, and create_file calls it right before the write, the moment at which another writer could
// put a file in the way.
std::function<void(const fs::path&)>& before_create_hook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

std::string shown(const fs::path& path) { return common::lossy_utf8(path.native()); }

std::string refusal(const fs::path& directory, const fs::path& file) {
  return "cannot initialize " + shown(directory) + ": " + shown(file) +
         " already exists; existing files are never overwritten";
}

// Creates one file where nothing exists: checking first and writing after
// would let another writer's file be replaced in between.
common::Result<void, std::string> create_file(const fs::path& directory, const fs::path& file,
                                              std::string_view bytes) {
  if (before_create_hook()) before_create_hook()(file);
  const std::error_code error = library_catalog::write_new_file(file, bytes);
  if (!error) return {};
  if (error == std::errc::file_exists) return refusal(directory, file);
  return generation::describe_write_error(file, error);
}

// Whether anything is at the path, a dangling link included.
bool occupied(const fs::path& path) {
  std::error_code error;
  // symlink_status looks at the link itself instead of its target. A path that cannot be
  // inspected, for lack of permission for example, has another type than not_found and so counts
  // as occupied.
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

}  // namespace

std::span<const StarterTemplate> starter_templates() { return templates; }

std::string derive_project_name(const fs::path& directory) {
  // The last component that names something, as the path reads lexically:
  // "a/" and "a/." name "a"; ".", ".." and "/" name nothing.
  std::string last;
  for (const fs::path& component : directory) {
    if (component.empty() || component == ".") continue;
    last = component.native();
  }
  // The root directory's component is "/" itself, which the search for a slash catches. Valid
  // UTF-8 is required because the loop below trusts each lead byte for the length of its
  // character.
  if (last.empty() || last == ".." || last.find('/') != std::string::npos || !common::is_valid_utf8(last)) {
    return "model";
  }
  std::string name;
  for (std::size_t at = 0; at < last.size();) {
    const auto byte = static_cast<unsigned char>(last[at]);
    if (byte < 0x80) {
      const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                        byte == '-' || byte == '.' || byte == '_';
      name += kept ? static_cast<char>(byte) : '-';
      ++at;
      continue;
    }
    // One "-" for the whole character, whatever its length in bytes.
    name += '-';
    // The lead byte gives the length: é starts with 0xC3, so two bytes are skipped. "Café 2"
    // becomes "Caf--2", one "-" for é and one for the space.
    at += byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
  }
  // Trims dots and dashes at both ends, so ".My Project!" turns into ".My-Project-" and then
  // "My-Project". A name with nothing else in it, such as "---", falls back to "model".
  const std::size_t first = name.find_first_not_of(".- ");
  if (first == std::string::npos) return "model";
  const std::size_t end = name.find_last_not_of(".- ") + 1;
  return name.substr(first, end - first);
}

namespace {

// What a scaffold made, taken away again unless it finished: a failed
// `init` leaves the folder as it found it.
class ScaffoldRollback {
 public:
  ScaffoldRollback() = default;
  // A copy would run the removal a second time at its own end.
  ScaffoldRollback(const ScaffoldRollback&) = delete;
  ScaffoldRollback& operator=(const ScaffoldRollback&) = delete;
  ~ScaffoldRollback() {
    if (done_) return;
    std::error_code ignored;
    // Goes backwards so that files go before their folders and inner folders before outer ones.
    // fs::remove does not delete a folder that still has entries, so one that someone else has
    // written into stays.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove(*it, ignored);
  }
  void made(fs::path path) { made_.push_back(std::move(path)); }
  // Records the folders `create_directories` is about to make for `path`.
  void made_folders_of(const fs::path& path) {
    // Has to run before the folders are made, since it records only those that are absent. With
    // only "w" present, "w/model/definitions" collects itself and then "w/model"; the second loop
    // turns them round, so that made_ lists outer folders first.
    std::vector<fs::path> missing;
    for (fs::path at = path; !at.empty() && !occupied(at); at = at.parent_path()) {
      missing.push_back(at);
      // The root is its own parent, so without this stop the walk would not end there.
      if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) made_.push_back(*it);
  }
  void finish() { done_ = true; }

 private:
  std::vector<fs::path> made_;
  bool done_ = false;
};

}  // namespace

// Returns the number of files written, or a message for the user. `usages` ends up in the
// manifest, so it has no effect when a manifest already exists.
common::Result<ScaffoldResult, std::string> scaffold_starter_workspace(
    const fs::path& directory, std::vector<library_catalog::ProjectUsage> usages) {
  std::error_code error;
  const fs::file_status status = fs::status(directory, error);
  bool fresh = false;
  ScaffoldRollback rollback;
  // A link to nothing is there, but is no directory.
  if (status.type() == fs::file_type::not_found && occupied(directory)) {
    return "cannot initialize " + shown(directory) + ": target exists and is not a directory";
  }
  if (status.type() == fs::file_type::not_found) {
    // The status call may report a missing path through `error` as well, which is why not_found is
    // tested before `error`.
    error.clear();
    rollback.made_folders_of(directory);
    fs::create_directories(directory, error);
    if (error) return generation::describe_create_error(directory, error);
    fresh = true;
  } else if (error) {
    return "cannot inspect " + shown(directory) + ": " + error.message();
  } else if (!fs::is_directory(status)) {
    return "cannot initialize " + shown(directory) + ": target exists and is not a directory";
  } else {
    const fs::directory_iterator listing(directory, error);
    if (error) return "cannot inspect " + shown(directory) + ": " + error.message();
    // A listing equal to the end iterator has no entries.
    fresh = listing == fs::directory_iterator();
  }

  const fs::path manifest = directory / manifest_name;
  if (fs::exists(manifest, error)) return ScaffoldResult{directory, 0};

  if (fresh) {
    // Checks every target before the first write, so that a conflict is refused with nothing made;
    // create_file still guards against a file that appears later.
    for (const StarterTemplate& file : templates) {
      const fs::path path = directory / file.path;
      if (occupied(path)) return refusal(directory, path);
    }
    for (const StarterTemplate& file : templates) {
      const fs::path path = directory / file.path;
      const fs::path parent = path.parent_path();
      // For README.md the parent is the directory itself, which exists, so nothing is recorded.
      // The first model file records "model" and "model/definitions", the next one just
      // "model/configurations".
      rollback.made_folders_of(parent);
      fs::create_directories(parent, error);
      if (error) return generation::describe_create_error(parent, error);
      if (auto written = create_file(directory, path, file.content); !written) return std::move(written).error();
      // Recorded only after the write succeeded: a file that another writer put there first must
      // not be removed by the rollback.
      rollback.made(path);
    }
  }

  library_catalog::Project project;
  project.name = derive_project_name(directory);
  project.version = std::string(kStarterProjectVersion);
  project.usage = std::move(usages);
  // The derived name can still fail the catalog's own path rules; the fixed name then replaces it.
  if (!library_catalog::validate_project_path_fields(project)) project.name = "model";
  if (auto written = create_file(directory, manifest, library_catalog::write_project_document(project) + "\n");
      !written) {
    return std::move(written).error();
  }
  // From here on the destructor keeps everything; each return above this line undoes what was
  // recorded.
  rollback.finish();
  // The added 1 is the manifest: five templates give 6.
  return ScaffoldResult{directory, fresh ? templates.size() + 1 : 1};
}

namespace starter_workspace_testing {
void set_before_create_hook(std::function<void(const fs::path&)> hook) { before_create_hook() = std::move(hook); }
}  // namespace starter_workspace_testing

}  // namespace velmar::server
