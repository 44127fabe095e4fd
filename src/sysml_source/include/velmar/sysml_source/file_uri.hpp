#pragma once

// Canonical document URIs and paths.
//
// One file gets one URI text however it was named: by an editor, found on
// disk or written in a configuration file.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "velmar/sysml_source/source_error.hpp"
#include "velmar/sysml_source/url.hpp"

namespace velmar::sysml_source {

// The canonical URI. Lower-cases the host; a file URI naming a local path is
// rebuilt from the canonicalised path (query and fragment dropped, escapes
// re-derived, dot and empty segments resolved). Never fails.
Url normalize_file_uri(const Url& uri);

// Lower-cases a Windows drive letter at the start of a file URI's path. On
// systems without drive letters it returns the URI unchanged: a directory
// really named "D:" keeps its name.
Url lower_drive_letter(const Url& uri);

// An absolute file URI for a path: relative paths are joined to the current
// directory, existing paths canonicalised, directories end in "/".
SourceResult<Url> path_to_file_uri(const std::filesystem::path& path);

// The path in the form used for comparing roots and files: through
// path_to_file_uri and back. The input unchanged when either step fails.
std::filesystem::path canonicalize_source_path(const std::filesystem::path& path);

// path_to_file_uri and canonicalize_source_path over many paths that share
// directories. A directory's canonical form is looked up once; below it, an
// entry that is not a symbolic link is canonical as its directory's form
// joined with its name, which one status read of the entry confirms. Links,
// dot names and paths that cannot be read go the uncached way, so every
// result, failure included, is the one the plain functions give. Holds
// results for one pass over the file system (a load, a listing): it does not
// see changes made after a lookup. Not thread-safe.
class CanonicalPaths {
 public:
  // The canonical absolute form, or nothing where std::filesystem::canonical
  // fails.
  const std::optional<std::filesystem::path>& canonical(const std::filesystem::path& path);
  // As path_to_file_uri.
  SourceResult<Url> file_uri(const std::filesystem::path& path);
  // As canonicalize_source_path.
  std::filesystem::path source_path(const std::filesystem::path& path);

 private:
  struct Entry {
    std::optional<std::filesystem::path> canonical;
    bool directory = false;  // whether the path, links followed, is a directory
    std::optional<SourceResult<Url>> uri;  // made on the first request
    std::optional<std::filesystem::path> source;  // the URI's path form, made on the first request
  };
  Entry& lookup(const std::filesystem::path& absolute);

  std::unordered_map<std::string, Entry> entries_;
};

// True when `uri` equals or lies under one of `roots` (textual test).
bool uri_within_roots(const Url& uri, std::span<const Url> roots);

}  // namespace velmar::sysml_source
