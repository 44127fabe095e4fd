/*
 * Decides whether the dependencies a project manifest declares are met by the known library
 * bindings, and which library roots the project then gets. admit_project_dependencies reads the
 * manifest, merges in Sysand installations, matches each usage by resource and version, and ends
 * either in one error listing the unmet usages as JSON or in an admission with its root lists. The
 * matchers return a DependencyState whose status tells which of its other fields count, and the
 * serializer writes just those. build_reproducible_manifest goes the other way, from
 * standard-library bindings to usages.
 */
#include "velmar/library_catalog/dependency_admission.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "file_ops.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/semver.hpp"
#include "velmar/library_catalog/sysand.hpp"
#include "velmar/sysml_source/path_compare.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using PathSet = std::set<fs::path, sysml_source::PathLess>;
using BindingIndex = std::unordered_map<std::string, std::vector<LibraryBinding>>;

// Also the message when dump() refuses some other string of a state, such as its resource.
constexpr std::string_view invalid_path_message = "path contains invalid UTF-8 characters";
// Stands in for the constraint when a mismatch arose without one: no binding had a version that
// parses, so a valid version is what was lacking.
constexpr std::string_view missing_constraint_text = "valid semantic version";

// Copies the bindings, so the index does not depend on the span afterwards. Bindings of one
// resource keep their input order.
BindingIndex index_bindings(std::span<const LibraryBinding> bindings) {
  BindingIndex index;
  for (const LibraryBinding& binding : bindings) index[binding.resource].push_back(binding);
  return index;
}

// Null means that no binding has the resource; a list that is returned is never empty. The pointer
// leads into the index, which must outlive it.
const std::vector<LibraryBinding>* bindings_of(const BindingIndex& index, const std::string& resource) {
  const auto found = index.find(resource);
  return found == index.end() ? nullptr : &found->second;
}

// Canonical forms within one call: the same roots come back several times
// (bindings, standard-library roots, the root list).
class CanonicalPaths {
 public:
  // The key is the path as spelled, so each spelling is canonicalized once. The reference stays
  // valid while later calls add entries, because unordered_map does not move its elements when it
  // grows.
  const fs::path& of(const fs::path& path) {
    auto [it, inserted] = forms_.try_emplace(path.native());
    if (inserted) it->second = canonicalize_or_keep(path);
    return it->second;
  }

  // Canonical forms, sorted component by component, without repeats.
  std::vector<fs::path> sorted(const std::vector<fs::path>& paths) {
    PathSet set;
    for (const fs::path& path : paths) set.insert(of(path));
    return std::vector<fs::path>(set.begin(), set.end());
  }

 private:
  std::unordered_map<std::string, fs::path> forms_;
};

// Fills what every status shares; the caller adds the fields that belong to its own status.
DependencyState state_for(const ProjectUsage& usage, DependencyStatus status) {
  DependencyState state;
  state.status = status;
  state.resource = usage.resource;
  state.version_constraint = usage.version_constraint;
  return state;
}

// Both errors already name the manifest, so the callers pass the text on unchanged.
Result<Project, std::string> read_manifest(const fs::path& manifest_path) {
  auto bytes = file_ops::read_file(manifest_path);
  if (!bytes)
    return "Could not read project manifest " + file_ops::display_path(manifest_path) + ": " + bytes.error().message();
  auto project = read_project_document(*bytes);
  if (!project)
    return "Invalid project manifest " + file_ops::display_path(manifest_path) + ": " + project.error().to_string();
  return std::move(*project);
}

// Highest first: numbers, then pre-release (none ranks above any), then
// build metadata.
bool version_before(const std::pair<Version, const LibraryBinding*>& a,
                    const std::pair<Version, const LibraryBinding*>& b) {
  // Equal versions compare false both ways, so the stable sort leaves them in binding order.
  return (a.first <=> b.first) > 0;
}

}  // namespace

// There is no default label, so a compiler can warn when a new status has no case. The last status
// leaves the switch to reach the final return, which gives every path a value.
std::string_view to_string(DependencyStatus status) {
  switch (status) {
    case DependencyStatus::Satisfied:
      return "satisfied";
    case DependencyStatus::Unresolved:
      return "unresolved";
    case DependencyStatus::VersionMismatch:
      return "version-mismatch";
    case DependencyStatus::InvalidVersionConstraint:
      return "invalid-version-constraint";
    case DependencyStatus::Ambiguous:
      return "ambiguous";
    case DependencyStatus::StandardLibraryUnavailable:
      return "standard-library-unavailable";
    case DependencyStatus::StandardLibraryVersionMismatch:
      break;
  }
  return "standard-library-version-mismatch";
}

// ordered_json writes keys in the order they are assigned, so the order of the statements here is
// the order in the output: the three shared keys first, then those of the status.
Result<std::string, std::string> serialize_dependency_state(const DependencyState& state) {
  using nlohmann::ordered_json;
  ordered_json object = ordered_json::object();
  object["status"] = std::string(to_string(state.status));
  object["resource"] = state.resource;
  const bool mismatch = state.status == DependencyStatus::VersionMismatch ||
                        state.status == DependencyStatus::StandardLibraryVersionMismatch;
  if (state.version_constraint) {
    object["version_constraint"] = *state.version_constraint;
  } else if (mismatch) {
    object["version_constraint"] = std::string(missing_constraint_text);
  } else {
    // The key is written even without a constraint, so every state has the same first three keys.
    object["version_constraint"] = nullptr;
  }
  switch (state.status) {
    case DependencyStatus::Satisfied: {
      object["project_name"] = state.project_name;
      object["selected_version"] = state.selected_version;
      ordered_json roots = ordered_json::array();
      for (const fs::path& root : state.package_roots) {
        if (!common::is_valid_utf8(root.native())) return failure(std::string(invalid_path_message));
        roots.push_back(root.native());
      }
      object["package_roots"] = std::move(roots);
      object["kind"] = std::string(to_string(state.kind));
      break;
    }
    case DependencyStatus::Unresolved:
      break;
    case DependencyStatus::VersionMismatch:
      object["available_versions"] = state.versions;
      break;
    case DependencyStatus::InvalidVersionConstraint:
      object["reason"] = state.reason;
      break;
    case DependencyStatus::Ambiguous:
      object["matching_versions"] = state.versions;
      break;
    case DependencyStatus::StandardLibraryUnavailable:
      object["availability"] = std::string(to_string(state.availability));
      break;
    case DependencyStatus::StandardLibraryVersionMismatch:
      object["configured_versions"] = state.versions;
      break;
  }
  // With its default error handler dump() throws on ill-formed UTF-8, which the resource, the
  // versions or the reason may still hold; here that becomes an ordinary failure.
  try {
    return object.dump();
  } catch (const nlohmann::json::type_error&) {
    return failure(std::string(invalid_path_message));
  }
}

// Joins the finished objects by hand. One state that cannot be serialized fails the whole list,
// and an empty span gives "[]".
Result<std::string, std::string> serialize_dependency_states(std::span<const DependencyState> states) {
  std::string out = "[";
  for (std::size_t i = 0; i < states.size(); ++i) {
    auto one = serialize_dependency_state(states[i]);
    if (!one) return failure(std::move(one).error());
    if (i > 0) out += ',';
    out += *one;
  }
  out += ']';
  return out;
}

// Picks the highest binding version that meets the constraint. The checks run in a fixed order: no
// bindings, unreadable constraint, no match, tie for the highest, success.
DependencyState match_dependency(const ProjectUsage& usage, const std::vector<LibraryBinding>* bindings) {
  // Comes before the constraint is parsed, so an unknown resource with a malformed constraint is
  // Unresolved.
  if (bindings == nullptr) return state_for(usage, DependencyStatus::Unresolved);
  std::optional<VersionReq> requirement;
  if (usage.version_constraint) {
    // For "1.2.0" the text parsed as a requirement is "=1.2.0", so a binding at 1.4.0 does not
    // match. Text that is not a complete version goes to VersionReq as it stands, without the
    // outer white space.
    const std::string_view trimmed = common::trim_unicode_white_space(*usage.version_constraint);
    // A complete version means exactly that version.
    auto parsed = Version::parse(trimmed) ? VersionReq::parse("=" + std::string(trimmed)) : VersionReq::parse(trimmed);
    if (!parsed) {
      DependencyState state = state_for(usage, DependencyStatus::InvalidVersionConstraint);
      state.reason = std::move(parsed).error();
      return state;
    }
    requirement = std::move(*parsed);
  }
  // The pointers lead into *bindings, so the chosen binding and its version text can still be
  // reached after sorting.
  std::vector<std::pair<Version, const LibraryBinding*>> candidates;
  for (const LibraryBinding& binding : *bindings) {
    auto version = Version::parse(binding.version);
    // A binding whose version does not parse cannot be selected, even when the usage has no
    // constraint. It still appears among the available versions of a mismatch.
    if (!version) continue;
    if (requirement && !requirement->matches(*version)) continue;
    candidates.emplace_back(std::move(*version), &binding);
  }
  if (candidates.empty()) {
    DependencyState state = state_for(usage, DependencyStatus::VersionMismatch);
    for (const LibraryBinding& binding : *bindings) state.versions.push_back(binding.version);
    // Sorted as text to bring repeats together for unique, so "10.0.0" is listed before "9.0.0".
    std::sort(state.versions.begin(), state.versions.end());
    state.versions.erase(std::unique(state.versions.begin(), state.versions.end()), state.versions.end());
    return state;
  }
  std::stable_sort(candidates.begin(), candidates.end(), version_before);
  // Counts the candidates that tie for the highest version. For 2.0.0, 2.0.0, 1.0.0 the run is 2
  // and the usage is ambiguous; for 2.0.0, 1.0.0, 1.0.0 it is 1, as a tie lower down does not
  // matter.
  std::size_t run = 1;
  while (run < candidates.size() && (candidates[run].first <=> candidates.front().first) == 0) ++run;
  if (run > 1) {
    DependencyState state = state_for(usage, DependencyStatus::Ambiguous);
    // One entry for each tied binding, repeats included, so the list shows how many compete.
    for (std::size_t i = 0; i < run; ++i) state.versions.push_back(candidates[i].second->version);
    return state;
  }
  const LibraryBinding& chosen = *candidates.front().second;
  DependencyState state = state_for(usage, DependencyStatus::Satisfied);
  state.project_name = chosen.name;
  state.selected_version = chosen.version;
  state.package_roots = chosen.roots;
  state.kind = chosen.kind;
  return state;
}

DependencyState match_standard_library_dependency(const ProjectUsage& usage,
                                                  const std::vector<LibraryBinding>* bindings,
                                                  StandardLibraryAvailability availability) {
  // Without the library neither the constraint nor the bindings are looked at, so a malformed
  // constraint goes unreported here.
  if (availability != StandardLibraryAvailability::Available) {
    DependencyState state = state_for(usage, DependencyStatus::StandardLibraryUnavailable);
    state.availability = availability;
    return state;
  }
  // An empty list in place of null makes match_dependency check the constraint and report a
  // version mismatch, where null would give Unresolved.
  static const std::vector<LibraryBinding> none;
  DependencyState state = match_dependency(usage, bindings != nullptr ? bindings : &none);
  // Set whatever kind the chosen binding has, which keeps its roots out of selected_package_roots
  // in admit_project_dependencies.
  if (state.status == DependencyStatus::Satisfied) state.kind = LibraryBindingKind::StandardLibraryConstraint;
  if (state.status == DependencyStatus::VersionMismatch)
    state.status = DependencyStatus::StandardLibraryVersionMismatch;
  return state;
}

Result<ProjectDependencyAdmission, std::string> admit_project_dependencies(const fs::path& project_root,
                                                                           const LibraryRootResolution& resolution) {
  ProjectDependencyAdmission admission;
  admission.standard_library_roots = resolution.standard_library.roots;
  admission.standard_library_availability = resolution.standard_library.availability;
  const fs::path manifest_path = project_root / ".project.json";
  // Without a manifest there is nothing to filter by: all resolved roots pass in their order, and
  // manifest_found is not set. A path that stat cannot reach counts as absent too.
  if (!file_ops::is_existing_regular_file(manifest_path)) {
    admission.library_roots = resolution.roots;
    return admission;
  }
  auto project = read_manifest(manifest_path);
  if (!project) return std::move(project).error();

  // A usage is a standard-library one when the catalog lists its resource; this set decides which
  // matcher it gets.
  std::set<std::string> standard_resources;
  for (const StandardLibraryProjectConfig& entry : resolution.catalog.projects) {
    standard_resources.insert(entry.resources.begin(), entry.resources.end());
  }
  std::vector<std::string> sysand_resources;
  for (const ProjectUsage& usage : project->usage) {
    if (standard_resources.count(usage.resource) == 0) sysand_resources.push_back(usage.resource);
  }
  const std::vector<std::string> standard_list(standard_resources.begin(), standard_resources.end());
  auto sysand = resolve_sysand_resources(project_root, sysand_resources, standard_list);
  if (!sysand) return std::move(sysand).error();

  // A Sysand installation replaces a library binding of the same resource.
  std::vector<LibraryBinding> bindings = resolution.bindings;
  for (LibraryBinding& installed : *sysand) {
    // Must run before the move below, since it reads installed.resource. It also removes a Sysand
    // binding pushed by an earlier pass, so the last one for a resource stays.
    std::erase_if(bindings, [&](const LibraryBinding& binding) { return binding.resource == installed.resource; });
    bindings.push_back(std::move(installed));
  }
  // Built after the merge, so that the usages are matched against the Sysand installations as
  // well.
  const BindingIndex index = index_bindings(bindings);

  std::vector<DependencyState> failing;
  for (const ProjectUsage& usage : project->usage) {
    const std::vector<LibraryBinding>* provided = bindings_of(index, usage.resource);
    DependencyState state =
        standard_resources.count(usage.resource) != 0
            ? match_standard_library_dependency(usage, provided, resolution.standard_library.availability)
            : match_dependency(usage, provided);
    // An unavailable standard library does not stop the admission; it is only recorded in
    // dependency_states. All usages are judged before the error is made, so it lists every unmet
    // one.
    if (state.status != DependencyStatus::Satisfied && state.status != DependencyStatus::StandardLibraryUnavailable) {
      failing.push_back(state);
    }
    admission.dependency_states.push_back(std::move(state));
  }
  if (!failing.empty()) {
    auto serialized = serialize_dependency_states(failing);
    if (!serialized) return "Could not serialize project dependency states: " + serialized.error();
    return "Project dependencies from " + file_ops::display_path(manifest_path) +
           " were not satisfied: " + *serialized + ". Velmar does not fetch dependency resources implicitly.";
  }

  CanonicalPaths canonical;
  std::vector<fs::path> candidates;
  // Takes the roots of all bindings, chosen or not, so the selected roots below are a subset of
  // these.
  for (const LibraryBinding& binding : bindings)
    candidates.insert(candidates.end(), binding.roots.begin(), binding.roots.end());
  admission.candidate_package_roots = canonical.sorted(candidates);
  std::vector<fs::path> selected;
  for (const DependencyState& state : admission.dependency_states) {
    if (state.status == DependencyStatus::Satisfied && state.kind == LibraryBindingKind::Project) {
      selected.insert(selected.end(), state.package_roots.begin(), state.package_roots.end());
    }
  }
  admission.selected_package_roots = canonical.sorted(selected);

  // The canonical roots the project may use: all standard-library roots, whether or not a usage
  // names them, and the selected packages.
  PathSet keep;
  for (const fs::path& root : resolution.standard_library.roots) keep.insert(canonical.of(root));
  keep.insert(admission.selected_package_roots.begin(), admission.selected_package_roots.end());
  PathSet kept_canonical;
  // Roots that were already resolved keep their spelling and order. With keep holding /a and /b,
  // and resolved roots /b and /x, this loop yields /b and the next one appends /a.
  for (const fs::path& root : resolution.roots) {
    const fs::path& form = canonical.of(root);
    if (keep.count(form) == 0) continue;
    admission.library_roots.push_back(root);
    kept_canonical.insert(form);
  }
  // Adds kept roots that the resolution did not list, in canonical form and sorted order.
  for (const fs::path& root : keep) {
    if (kept_canonical.count(root) == 0) admission.library_roots.push_back(root);
  }
  admission.manifest_found = true;
  return admission;
}

// Reports unmet usages as states, not as an error, and consults neither the catalog nor Sysand. A
// manifest that cannot be read is an error here.
Result<std::vector<DependencyState>, std::string> read_project_manifest_file(const fs::path& manifest,
                                                                             std::span<const LibraryBinding> bindings) {
  auto project = read_manifest(manifest);
  if (!project) return std::move(project).error();
  const BindingIndex index = index_bindings(bindings);
  std::vector<DependencyState> states;
  for (const ProjectUsage& usage : project->usage)
    states.push_back(match_dependency(usage, bindings_of(index, usage.resource)));
  return states;
}

// Refuses when an admitted root belongs to no standard-library binding, or when two such bindings
// share resource and version, as a usage could not then name one of them.
Result<std::vector<ProjectUsage>, std::string> build_reproducible_manifest(const LibraryRootResolution& resolution) {
  PathSet admitted;
  for (const fs::path& root : resolution.standard_library.roots) admitted.insert(canonicalize_or_keep(root));
  PathSet identified;
  // Counts bindings per resource and version. The map's order also makes the usages come out
  // sorted by resource, then by version text.
  std::map<std::pair<std::string, std::string>, std::size_t> pairs;
  for (const LibraryBinding& binding : resolution.bindings) {
    if (binding.kind != LibraryBindingKind::StandardLibraryConstraint) continue;
    for (const fs::path& root : binding.roots) identified.insert(canonicalize_or_keep(root));
    ++pairs[{binding.resource, binding.version}];
  }
  std::string unidentified;
  for (const fs::path& root : admitted) {
    if (identified.count(root) != 0) continue;
    if (!unidentified.empty()) unidentified += ", ";
    unidentified += file_ops::display_path(root);
  }
  if (!unidentified.empty()) {
    return "Cannot create a reproducible project manifest because these admitted library roots have no KPAR "
           "resource identity: " +
           unidentified;
  }
  std::string ambiguous;
  for (const auto& [pair, count] : pairs) {
    // Two versions of one resource are separate pairs and pass; only the same pair seen twice is
    // ambiguous.
    if (count < 2) continue;
    if (!ambiguous.empty()) ambiguous += ", ";
    ambiguous += pair.first + "@" + pair.second;
  }
  if (!ambiguous.empty()) {
    return "Cannot create a reproducible project manifest because dependency candidates are ambiguous: " + ambiguous;
  }
  std::vector<ProjectUsage> usages;
  // Each count is 1 by now. The bare version becomes the constraint, which match_dependency reads
  // as exactly that version if it is complete.
  for (const auto& [pair, count] : pairs) usages.push_back(ProjectUsage{pair.first, pair.second});
  return usages;
}

}  // namespace velmar::library_catalog
