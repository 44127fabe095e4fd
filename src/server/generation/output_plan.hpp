#pragma once

// The output root's policy, the symbolic-link checks and the planning step:
// what is at every target now, and what installing each generated file
// would do (created, changed, unchanged, adopted, conflicting). Planning
// only reads the disk.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/generator_api/artifacts.hpp"

namespace velmar::server::generation {

using PlanResult = common::Result<void, std::string>;

// Refuses an empty root, a root without parent, `.` first or `..`
// anywhere, the current directory itself and any of its ancestors; both
// sides are canonicalised (links resolved) before they are compared.
[[nodiscard]] PlanResult validate_output_root(const std::filesystem::path& root);
// The root as planning and the install name it: normalised, without a
// trailing separator or "." ("gen/." and "gen/" are "gen"), so that a
// link at the root is seen as a link and the folders beside the root lie
// beside it, never inside it. (The policy refuses "..".)
[[nodiscard]] std::filesystem::path normal_output_root(const std::filesystem::path& root);
// A symbolic link at `path` (looked at without following it) is refused
// with "output root <path> must not be a symlink"; a missing path passes.
[[nodiscard]] PlanResult check_output_root_not_symlink(const std::filesystem::path& path);

enum class TargetKind : std::uint8_t { Absent, NotARegularFile, Content };

// What is at a target: nothing, something that is not a regular file, or
// a regular file with the digest of its bytes (a file is compared by its
// digest, never held in memory whole).
struct TargetState {
  TargetKind kind = TargetKind::Absent;
  std::string digest;  // Content: "sha256:..." of the bytes on disk
  friend bool operator==(const TargetState&, const TargetState&) = default;
};

enum class OutputClass : std::uint8_t { Created, Changed, Unchanged, Adopted, Conflicting };

struct PlannedFile {
  std::string path;
  std::span<const std::uint8_t> content;
};

struct ClassifiedOutput {
  std::string path;
  OutputClass output_class = OutputClass::Created;
  friend bool operator==(const ClassifiedOutput&, const ClassifiedOutput&) = default;
};

using DigestFunction = std::string (*)(std::string_view bytes);

// One class per planned file, sorted by path bytes. A path missing from
// `targets` is absent. Owned: the previous artifacts hold the path with
// exactly the digest of the bytes on disk. Same bytes: the digest of the
// planned content equals the one on disk.
[[nodiscard]] std::vector<ClassifiedOutput> classify_outputs(std::span<const PlannedFile> files,
                                                             const std::map<std::string, TargetState>& targets,
                                                             const std::map<std::string, std::string>& previous,
                                                             bool force, DigestFunction digest);

struct ObservedTarget {
  std::string path;
  std::optional<std::string> digest;  // none: absent or not a regular file
  friend bool operator==(const ObservedTarget&, const ObservedTarget&) = default;
};

[[nodiscard]] std::vector<ObservedTarget> observed_target_list(const std::map<std::string, TargetState>& targets);

struct OutputPlan {
  std::vector<std::string> created;
  std::vector<std::string> changed;
  std::vector<std::string> unchanged;
  std::vector<std::string> conflicting;
  std::vector<std::string> adopted;
  std::vector<ObservedTarget> observed;
};

// Every artifact path passes the generator API's path rules (the run has
// checked them already; the output side does not rely on that alone, so
// no path can name a place outside the root): the first refusal's text.
[[nodiscard]] PlanResult check_artifact_paths(const generator_api::ArtifactSet& artifacts);

[[nodiscard]] common::Result<OutputPlan, std::string> plan_generated_output(
    const std::filesystem::path& root, const generator_api::ArtifactSet& artifacts, bool force);

}  // namespace velmar::server::generation
