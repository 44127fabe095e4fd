/*
 * Finds model files under workspace roots and reads them into documents. For each root,
 * discover_workspace_sources walks the directory, drops files that belong to a nested project or
 * that the source configuration does not admit, and reads the rest, with checks and reads spread
 * over threads. Results are put in slots by index and gathered in order afterwards, so the output
 * does not depend on thread timing. A file that cannot be read becomes an entry in failures, while
 * a configuration that cannot be loaded ends the whole call. collect_model_files only returns
 * sorted paths.
 */
#include "velmar/workspace/discovery.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include "text_util.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "velmar/workspace/project_roots.hpp"
#include "velmar/workspace/source_config.hpp"
#include "velmar/workspace/walker.hpp"

namespace velmar::workspace {
namespace {

namespace fs = std::filesystem;
using sysml_source::SourceError;

// Only a is folded, so b must already be lower case.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

WalkOptions walk_options(bool honour_ignore_files) {
  if (!honour_ignore_files) return WalkOptions::plain();
  return WalkOptions{};  // hidden skipped, every ignore file honoured, no repository needed
}

// Fewer walked files than this are checked on the calling thread: the pool
// would cost more than it saves.
constexpr std::size_t kFilesCheckedInline = 64;

// The hint is relative to the root when the file lies inside it and a relative form can be made;
// otherwise it is the full path.
std::string path_hint(const fs::path& file, const fs::path& root) {
  std::string hint;
  if (sysml_source::path_within(file, root) && relative_candidate(file, root, hint)) return hint;
  return file.string();
}

}  // namespace

// Only the text after the last dot counts: "Car.SysML" matches, "car.sysml.bak" does not, and
// neither does a bare ".sysml", whose dot is at index 0.
bool has_model_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  return iequals_ascii(ext, "sysml") || iequals_ascii(ext, "kerml");
}

// Walk errors are dropped, so a directory that cannot be read only makes the list shorter. The
// list is sorted, which collect_model_files relies on when it is given a single path.
std::vector<fs::path> walk_model_files(const fs::path& directory, bool honour_ignore_files) {
  std::vector<fs::path> files;
  walk_directory(
      directory, walk_options(honour_ignore_files), nullptr,
      [&](const WalkEntry& entry) {
        if (entry.depth > 0 && entry.type == EntryType::File && has_model_extension(entry.file_name)) {
          files.push_back(entry.path);
        }
      },
      [](const WalkError&) {});
  sysml_source::sort_paths(files);
  return files;
}

// The first failure wins and the documents are then not returned. The call needs an rvalue because
// it moves out of the result.
sysml_source::SourceResult<std::vector<SourceDocument>> SourceDiscoveryResult::into_documents() && {
  if (!failures.empty()) return std::move(failures.front().error);
  return std::move(documents);
}

sysml_source::SourceResult<SourceDiscoveryResult> discover_workspace_sources(const SourceDiscoveryRequest& request) {
  SourceDiscoveryResult result;
  for (const fs::path& given : request.roots) {
    std::error_code ec;
    // A root that has no canonical form is tried as given. One that is no directory is counted as
    // skipped and does not become a failure.
    fs::path root = fs::canonical(given, ec);
    if (ec) root = given;
    if (!fs::is_directory(root, ec)) {
      ++result.roots_skipped;
      continue;
    }
    ++result.roots_scanned;
    std::optional<ResolvedSourceConfig> config;
    if (request.apply_source_config) {
      auto loaded = load_source_config(root);
      if (!loaded) return std::move(loaded).error();
      config = std::move(*loaded);
    }
    // Which walked files the workspace takes, and their URIs, on the pool:
    // each thread keeps its own canonical forms and its own answers for the
    // directories it met. The walk lists the files of one directory
    // together; whether they belong to a nested project is a question about
    // their directory.
    struct ThreadPaths {
      sysml_source::CanonicalPaths paths;
      std::unordered_map<std::string, bool> nested_directories;
    };
    tbb::enumerable_thread_specific<ThreadPaths> thread_paths;
    const auto in_nested_project = [&](const fs::path& file, ThreadPaths& mine) {
      // A directory is looked up once per thread, and the answer false stands if no enclosing
      // project is found. The lambda reads config->root, so it may run only when a configuration
      // is loaded, as check_files ensures.
      const auto [at, fresh] = mine.nested_directories.try_emplace(file.parent_path().native(), false);
      if (fresh) {
        if (auto project = find_enclosing_project_root(file, root, mine.paths)) {
          at->second = !sysml_source::paths_equal(mine.paths.source_path(project->root), config->root);
        }
      }
      return at->second;
    };
    std::vector<fs::path> walked = walk_model_files(root, request.honour_ignore_files);
    // One slot per walked file: a thread writes only the slots in its range, so no lock is needed,
    // and an empty slot means the file was not taken.
    std::vector<std::optional<sysml_source::SourceResult<sysml_source::Url>>> walked_uris(walked.size());
    const auto check_files = [&](std::size_t begin, std::size_t end, ThreadPaths& mine) {
      for (std::size_t i = begin; i != end; ++i) {
        const fs::path& file = walked[i];
        if (config) {
          if (in_nested_project(file, mine)) continue;
          if (!source_config_admits_path(*config, file, mine.paths)) continue;
        }
        walked_uris[i] = mine.paths.file_uri(file);
      }
    };
    if (walked.size() < kFilesCheckedInline) {
      check_files(0, walked.size(), thread_paths.local());
    } else {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, walked.size()),
                        [&](const tbb::blocked_range<std::size_t>& range) {
                          check_files(range.begin(), range.end(), thread_paths.local());
                        });
    }
    std::vector<fs::path> matched;
    std::vector<sysml_source::SourceResult<sysml_source::Url>> uris;
    // matched and uris must stay parallel, since the read below uses one index for both.
    for (std::size_t i = 0; i < walked.size(); ++i) {
      if (!walked_uris[i]) continue;
      uris.push_back(std::move(*walked_uris[i]));
      matched.push_back(std::move(walked[i]));
    }
    result.files_matched += matched.size();
    // The files are read on the pool, and taken in walk order. Under a limit
    // each round reads only as many as could still be loaded, so the files
    // read, and every failure, are those of reading one file after another.
    std::uint64_t loaded_count = 0;
    std::size_t next = 0;
    std::vector<std::optional<sysml_source::SourceResult<SourceDocument>>> read;
    while (next < matched.size()) {
      std::size_t end = matched.size();
      if (request.per_root_file_limit) {
        // Tested before the subtraction below, which would wrap if the count were past the limit.
        // With a limit of 3 and five files, the first round reads three; if one fails, the next
        // reads one more, and once that loads the fifth is listed as a limit failure.
        if (loaded_count >= *request.per_root_file_limit) break;
        end = std::min<std::size_t>(end, next + (*request.per_root_file_limit - loaded_count));
      }
      read.assign(end - next, std::nullopt);
      tbb::parallel_for(next, end, [&](std::size_t i) {
        auto& document = read[i - next];
        document = sysml_source::read_source_document(matched[i], request.kind, uris[i]);
        if (*document) (*document)->path_hint = path_hint(matched[i], root);
      });
      // Only files that loaded count towards the limit; a failed read does not.
      for (std::size_t i = next; i < end; ++i) {
        auto& document = *read[i - next];
        if (!document) {
          result.failures.push_back({std::move(document).error(), matched[i], request.kind});
          continue;
        }
        result.documents.push_back(std::move(*document));
        ++loaded_count;
      }
      next = end;
    }
    for (; next < matched.size(); ++next) {
      result.failures.push_back(
          {SourceError::read_failed(matched[next], std::string(kPerRootLimitDetail)), matched[next], request.kind});
    }
  }
  return result;
}

// With the configuration off, files of nested projects are taken too.
sysml_source::SourceResult<SourceDiscoveryResult> discover_sources_in_roots(const std::vector<fs::path>& roots,
                                                                            SourceKind kind) {
  SourceDiscoveryRequest request;
  request.roots = roots;
  request.honour_ignore_files = false;
  request.apply_source_config = false;
  request.kind = kind;
  return discover_workspace_sources(request);
}

sysml_source::SourceResult<std::vector<fs::path>> collect_model_files(const std::vector<fs::path>& paths) {
  // In path order without repeats, the first of equal paths kept.
  std::vector<fs::path> taken;
  for (const fs::path& given : paths) {
    std::error_code ec;
    const fs::file_status status = fs::status(given, ec);
    if (ec || !fs::exists(status)) return SourceError::path_not_found(given);
    fs::path path = fs::canonical(given, ec);
    if (ec) path = given;
    if (fs::is_regular_file(status)) {
      // The extension is tested on the canonical path, so for a symbolic link the target's name
      // decides. Files with another extension are passed over without an error.
      if (has_model_extension(path.filename().native())) taken.push_back(std::move(path));
      continue;
    }
    std::vector<fs::path> files = walk_model_files(path, false);
    if (taken.empty()) {
      taken = std::move(files);
    } else {
      std::move(files.begin(), files.end(), std::back_inserter(taken));
    }
  }
  if (taken.empty()) return SourceError::no_model_files();
  // One walk is in path order already.
  if (paths.size() > 1) sysml_source::sort_paths(taken);
  // unique only removes neighbours, so equal paths must have been sorted next to each other.
  taken.erase(std::unique(taken.begin(), taken.end(), sysml_source::paths_equal), taken.end());
  return taken;
}

}  // namespace velmar::workspace
