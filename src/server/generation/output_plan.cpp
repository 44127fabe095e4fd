/*
 * Decides what a generation run would do to an output root without writing to disk.
 * plan_generated_output first refuses unsuitable roots and artifact paths, then reads the previous
 * manifest, looks at the disk entry for each artifact and hands these states to classify_outputs.
 * Ownership rests on digests: a file counts as the generator's own while its bytes still match the
 * digest in the previous manifest. The states seen are returned with the plan as observed targets,
 * which the install takes to compare with the disk again. Checks run from the root inwards, and
 * the first failure ends planning with a text.
 */
#include "generation/output_plan.hpp"

#include <algorithm>
#include <system_error>

#include "velmar/common/utf8.hpp"

#include "generation/manifest.hpp"

namespace velmar::server::generation {

namespace fs = std::filesystem;

namespace {

// For messages only: the lossy conversion may not give back the same path, so the result must not
// be used to reach the disk.
std::string shown_path(const fs::path& path) { return common::lossy_utf8(path.native()); }

// Borrows the bytes, so the view must not outlive the span's storage.
std::string_view byte_view(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The path's components as the platform library splits them, with the
// inner `.` components dropped.
std::vector<fs::path> path_components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const fs::path& part : path) {
    if (part.empty()) continue;  // a trailing separator
    // A leading `.` is kept so that validate_output_root can refuse it: "./out" gives ".", "out",
    // while "out/./gen" gives "out", "gen".
    if (part == "." && !parts.empty()) continue;
    parts.push_back(part);
  }
  return parts;
}

// Links are resolved here as in resolve_output_root, so that the two paths can be compared
// component by component.
common::Result<fs::path, std::string> canonical_current_directory() {
  std::error_code error;
  const fs::path current = fs::current_path(error);
  if (error) return common::failure("failed to resolve current directory: " + error.message());
  fs::path canonical = fs::canonical(current, error);
  if (error) return common::failure("failed to resolve current directory: " + error.message());
  return canonical;
}

// The absolute root with every link of its existing part resolved; the part
// that does not exist yet is appended as it was written.
common::Result<fs::path, std::string> resolve_output_root(const fs::path& root) {
  std::error_code error;
  fs::path absolute = root;
  if (!root.is_absolute()) {
    const fs::path current = fs::current_path(error);
    if (error) return common::failure("failed to resolve current directory: " + error.message());
    absolute = current / root;
  }
  // Climbs from the full path to the nearest ancestor whose status can be read, remembering the
  // names passed. If "/work/link" points to "/data" and "new/out" does not exist below it,
  // "/work/link/new/out" becomes "/data/new/out".
  fs::path probe = absolute;
  std::vector<fs::path> remembered;
  while (true) {
    const fs::file_status status = fs::status(probe, error);
    if (!error && status.type() != fs::file_type::not_found) break;
    if (!probe.has_filename() || !probe.has_parent_path() || probe.parent_path() == probe) return absolute;
    remembered.push_back(probe.filename());
    probe = probe.parent_path();
  }
  fs::path resolved = fs::canonical(probe, error);
  if (error) return common::failure("failed to resolve output root " + shown_path(root) + ": " + error.message());
  // The names were collected deepest first, so they are appended in reverse.
  for (auto part = remembered.rbegin(); part != remembered.rend(); ++part) resolved /= *part;
  return resolved;
}

// Whole components are compared, so "/work/app" is no prefix of "/work/application". Equal paths
// count as a prefix, and the size test keeps std::equal from reading past the end of `whole`.
bool components_start_with(const std::vector<fs::path>& whole, const std::vector<fs::path>& prefix) {
  return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

}  // namespace

PlanResult validate_output_root(const fs::path& root) {
  const std::string shown = shown_path(root);
  // A root by itself ("/", "//") has nothing below its root part.
  if (root.empty() || !root.has_relative_path()) {
    return "refusing broad output root " + shown + "; choose a dedicated generation directory";
  }
  const std::vector<fs::path> parts = path_components(root);
  const bool dotted = (!parts.empty() && parts.front() == ".") ||
                      std::any_of(parts.begin(), parts.end(), [](const fs::path& part) { return part == ".."; });
  if (dotted) return "refusing output root " + shown + " containing `.` or `..`; give an explicit path";
  auto current = canonical_current_directory();
  if (!current) return std::move(current).error();
  auto resolved = resolve_output_root(root);
  if (!resolved) return std::move(resolved).error();
  const std::vector<fs::path> current_parts = path_components(*current);
  const std::vector<fs::path> root_parts = path_components(*resolved);
  if (current_parts == root_parts) return std::string("refusing to use the workspace/current directory as generated output");
  // From "/work/proj" the root "/work" is refused, since replacing that tree would replace the
  // current directory too; "/work/proj/gen" passes.
  if (components_start_with(current_parts, root_parts)) {
    return "refusing output root " + shown + "; it contains the current directory";
  }
  return {};
}

// Purely lexical, the disk is not read: "out/./gen/" becomes "out/gen". The has_relative_path test
// ends the loop at "/", whose parent is itself.
fs::path normal_output_root(const fs::path& root) {
  fs::path normal = root.lexically_normal();
  while (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

PlanResult check_output_root_not_symlink(const fs::path& path) {
  std::error_code error;
  // "link/" would be looked at through the link.
  const fs::file_status status = fs::symlink_status(normal_output_root(path), error);
  // Tested before the error code, because the library can set the code for a missing path as well.
  // A missing path is accepted: the root or a folder in it may not exist yet.
  if (status.type() == fs::file_type::not_found) return {};
  if (error) return "failed to inspect " + shown_path(path) + ": " + error.message();
  if (status.type() == fs::file_type::symlink) return "output root " + shown_path(path) + " must not be a symlink";
  return {};
}

// Must pass before plan_generated_output joins any artifact path to the root. The first invalid
// path decides the error.
PlanResult check_artifact_paths(const generator_api::ArtifactSet& artifacts) {
  for (const auto& entry : artifacts.artifacts) {
    auto valid = generator_api::validate_artifact_path(entry.first);
    if (!valid) return valid.error().to_string();
  }
  return {};
}

// Compares three digests per file: on disk, in the previous manifest and of the new content. With
// D1 in the manifest and D2 as new content, D1 on disk gives Changed, D2 gives Adopted and D3
// gives Conflicting. With `force`, D2 gives Unchanged and D3 gives Changed.
std::vector<ClassifiedOutput> classify_outputs(std::span<const PlannedFile> files,
                                               const std::map<std::string, TargetState>& targets,
                                               const std::map<std::string, std::string>& previous, bool force,
                                               DigestFunction digest) {
  std::vector<ClassifiedOutput> classes;
  classes.reserve(files.size());
  for (const PlannedFile& file : files) {
    const auto found = targets.find(file.path);
    // Stays Created when the target is absent or has no entry in `targets`.
    OutputClass output_class = OutputClass::Created;
    if (found != targets.end() && found->second.kind == TargetKind::NotARegularFile) {
      output_class = force ? OutputClass::Changed : OutputClass::Conflicting;
    } else if (found != targets.end() && found->second.kind == TargetKind::Content) {
      const std::string& on_disk = found->second.digest;
      bool owned = false;
      // A file the previous manifest does not list is never owned, even if its bytes equal the new
      // content.
      if (const auto entry = previous.find(file.path); entry != previous.end()) owned = on_disk == entry->second;
      const bool same = digest(byte_view(file.content)) == on_disk;
      if (same) {
        output_class = owned || force ? OutputClass::Unchanged : OutputClass::Adopted;
      } else {
        output_class = owned || force ? OutputClass::Changed : OutputClass::Conflicting;
      }
    }
    classes.push_back(ClassifiedOutput{file.path, output_class});
  }
  std::stable_sort(classes.begin(), classes.end(),
                   [](const ClassifiedOutput& a, const ClassifiedOutput& b) { return a.path < b.path; });
  return classes;
}

// An absent target and one that is not a regular file both carry no digest, matching
// OutputFileSystem::regular_file_digest, which gives none in either case.
std::vector<ObservedTarget> observed_target_list(const std::map<std::string, TargetState>& targets) {
  std::vector<ObservedTarget> observed;
  observed.reserve(targets.size());
  for (const auto& [path, state] : targets) {
    ObservedTarget target{path, std::nullopt};
    if (state.kind == TargetKind::Content) target.digest = state.digest;
    observed.push_back(std::move(target));
  }
  return observed;
}

common::Result<OutputPlan, std::string> plan_generated_output(const fs::path& written_root,
                                                              const generator_api::ArtifactSet& artifacts,
                                                              bool force) {
  // Takes the root as written: normalizing first would turn "a/../b" into "b" and hide the `..`
  // that this check refuses.
  if (auto valid = validate_output_root(written_root); !valid) return common::failure(std::move(valid).error());
  const fs::path root = normal_output_root(written_root);
  if (auto paths = check_artifact_paths(artifacts); !paths) return common::failure(std::move(paths).error());
  // Comes before the manifest is read, so that a manifest is not taken through a linked root.
  if (auto plain = check_output_root_not_symlink(root); !plain) return common::failure(std::move(plain).error());
  auto manifest = read_previous_manifest(root);
  if (!manifest) return common::failure(std::move(manifest).error());
  // Stands in when there is no previous manifest, so no file is owned. `previous` refers either to
  // this map or into `manifest`, so both must live until classify_outputs has run.
  const std::map<std::string, std::string> no_artifacts;
  const std::map<std::string, std::string>& previous = *manifest ? (*manifest)->artifacts : no_artifacts;

  std::map<std::string, TargetState> targets;
  std::vector<PlannedFile> planned;
  planned.reserve(artifacts.artifacts.size());
  for (const auto& [relative, content] : artifacts.artifacts) {
    if (auto plain = check_output_root_not_symlink(root); !plain) return common::failure(std::move(plain).error());
    fs::path target = root;
    std::string_view rest = relative;
    // Checks each level on the way down: for "a/b/c.hpp" that is "a", "a/b" and "a/b/c.hpp" below
    // the root. A link at any of them ends the whole plan, even with `force`, so that no target is
    // reached through a link.
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      target /= fs::path(std::string(rest.substr(0, slash)));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      if (auto plain = check_output_root_not_symlink(target); !plain) {
        return common::failure(std::move(plain).error());
      }
    }
    std::error_code error;
    const fs::file_status status = fs::symlink_status(target, error);
    TargetState state;
    if (status.type() == fs::file_type::not_found) {
      state.kind = TargetKind::Absent;
    } else if (error) {
      return common::failure("failed to inspect " + shown_path(target) + ": " + error.message());
    } else if (status.type() == fs::file_type::directory || status.type() == fs::file_type::symlink) {
      state.kind = TargetKind::NotARegularFile;
    } else {
      auto digest = sha256_file_digest_text(target);
      if (!digest) return common::failure("failed to read " + shown_path(target) + ": " + digest.error());
      state.digest = std::move(digest).value();
      state.kind = TargetKind::Content;
    }
    targets.emplace(relative, std::move(state));
    planned.push_back(PlannedFile{relative, content});
  }

  OutputPlan plan;
  plan.observed = observed_target_list(targets);
  // The classes arrive sorted by path, so each list of the plan is in path order too. Conflicts
  // are not an error here: the plan succeeds and the caller must look at `conflicting`.
  for (ClassifiedOutput& output : classify_outputs(planned, targets, previous, force, sha256_digest_text)) {
    switch (output.output_class) {
      case OutputClass::Created: plan.created.push_back(std::move(output.path)); break;
      case OutputClass::Changed: plan.changed.push_back(std::move(output.path)); break;
      case OutputClass::Unchanged: plan.unchanged.push_back(std::move(output.path)); break;
      case OutputClass::Adopted: plan.adopted.push_back(std::move(output.path)); break;
      case OutputClass::Conflicting: plan.conflicting.push_back(std::move(output.path)); break;
    }
  }
  return plan;
}

}  // namespace velmar::server::generation
