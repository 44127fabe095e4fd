/*
 * Gives a file one spelling as a URI and as a path, and tests whether a URI lies under given
 * roots. Paths are made absolute, canonicalised where the file system allows it, and turned into a
 * URI; the source path is read back from that URI, so both forms agree. The caching class follows
 * the same steps through the same helpers, but keeps one entry per spelling of a path and builds
 * on the entry of the parent directory.
 */
#include "velmar/sysml_source/file_uri.hpp"

#include <system_error>

#include "velmar/common/log.hpp"

namespace velmar::sysml_source {
namespace {

namespace fs = std::filesystem;

// Changes only the bytes A to Z, independent of the locale; bytes of non-ASCII characters pass
// through.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A path that does not exist or cannot be read comes back as given. The error code overload keeps
// such failures from throwing, so URIs can also be made for files not yet on disk.
fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

// Passwords: absent and empty are the same (the URL Standard keeps no
// difference between them).
bool same_optional(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

}  // namespace

Url lower_drive_letter(const Url& uri) {
#ifdef _WIN32
  if (uri.scheme() == "file") {
    const std::string path = uri.path();
    if (path.size() > 2 && path[0] == '/' && path[1] >= 'A' && path[1] <= 'Z' && path[2] == ':') {
      std::string text = "file:///";
      text += static_cast<char>(path[1] - 'A' + 'a');
      text += path.substr(2);
      if (auto parsed = Url::try_parse(text)) return *parsed;
    }
  }
#endif
  return uri;
}

Url normalize_file_uri(const Url& uri) {
  Url copy = uri;
  if (auto host = copy.host()) {
    const std::string lowered = ascii_lower(*host);
    if (lowered != *host && !copy.set_host(lowered)) {
      // A host that parsed once must accept its lower-case form; if it does
      // not, keep the URI as the client sent it rather than stop the server.
      velmar::common::log_error("sysml_source::file_uri", "lowercasing a parsed URI host preserves validity; keeping {}", uri.as_str());
      return uri;
    }
  }
  if (copy.scheme() == "file") {
    // A file URI with no local path form falls through and keeps just the host change made above.
    if (auto path = copy.to_file_path()) {
      if (auto rebuilt = Url::from_file_path(canonical_or_same(*path))) return lower_drive_letter(*rebuilt);
    }
  }
  return copy;
}

namespace {

// The path a file URI is made from: relative paths joined to the current
// directory.
SourceResult<fs::path> absolute_for_uri(const fs::path& path) {
  // The join is purely lexical: "a/../b" under "/w" gives "/w/a/../b", and the dots are left to
  // the canonicalisation.
  if (path.is_absolute()) return path;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return SourceError::read_failed(path, "failed to resolve current directory: " + ec.message());
  return cwd / path;
}

SourceResult<Url> uri_of_resolved(const fs::path& resolved, bool directory) {
  auto url = Url::from_file_path(resolved);
  if (!url) return SourceError::invalid_uri(resolved.string(), "failed to convert path to file URI");
  if (directory) url->ensure_trailing_slash();
  return lower_drive_letter(*url);
}

// The URI's path form with the directory's trailing separator dropped, or
// the input where there is no URI.
fs::path source_path_of(const SourceResult<Url>& uri, const fs::path& path) {
  if (!uri) return path;
  auto local = uri->to_file_path();
  if (!local) return path;
  // "/srv/models/" becomes "/srv/models", but "/" stays, because the loop stops at one character.
  std::string text = local->native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(std::move(text));
}

}  // namespace

SourceResult<Url> path_to_file_uri(const fs::path& path) {
  auto joined = absolute_for_uri(path);
  if (!joined) return std::move(joined).error();
  const fs::path resolved = canonical_or_same(*joined);
  std::error_code ec;
  // On an error this is false, so a path that does not exist gets a URI without a trailing slash.
  const bool directory = fs::is_directory(resolved, ec);
  return uri_of_resolved(resolved, directory);
}

fs::path canonicalize_source_path(const fs::path& path) { return source_path_of(path_to_file_uri(path), path); }

// Finds or makes the entry of a path, recursing to its parent. The recursion ends at the root,
// whose filename is empty. References to map elements survive later insertions, so callers may
// hold the returned entry and fill in its lazy fields.
CanonicalPaths::Entry& CanonicalPaths::lookup(const fs::path& path) {
  if (auto found = entries_.find(path.native()); found != entries_.end()) return found->second;
  Entry entry;
  bool joined = false;
  const fs::path name = path.filename();
  if (path.is_absolute() && !name.empty() && name != "." && name != "..") {
    std::error_code ec;
    // `symlink_status` describes the entry itself, not a link's target. If "/srv/link" points to
    // "/data", then "/srv/link/a" is no link and takes its parent's canonical form, giving
    // "/data/a"; "/srv/link" itself must go through `fs::canonical` below.
    const fs::file_status own = fs::symlink_status(path, ec);
    if (!ec && fs::exists(own) && !fs::is_symlink(own)) {
      const Entry& parent = lookup(path.parent_path());
      if (parent.canonical && parent.directory) {
        entry.canonical = *parent.canonical / name;
        entry.directory = fs::is_directory(own);
        joined = true;
      }
    }
  }
  if (!joined) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    // A failure leaves `canonical` empty and is cached as well, so the file system is not asked
    // again for this spelling.
    if (!ec) entry.canonical = std::move(canonical);
    entry.directory = fs::is_directory(entry.canonical ? *entry.canonical : path, ec);
  }
  return entries_.emplace(path.native(), std::move(entry)).first->second;
}

const std::optional<fs::path>& CanonicalPaths::canonical(const fs::path& path) { return lookup(path).canonical; }

SourceResult<Url> CanonicalPaths::file_uri(const fs::path& path) {
  auto joined = absolute_for_uri(path);
  if (!joined) return std::move(joined).error();
  Entry& entry = lookup(*joined);
  // The stored value is the whole result, so a failed conversion is also remembered and returned
  // again.
  if (!entry.uri) entry.uri = uri_of_resolved(entry.canonical ? *entry.canonical : *joined, entry.directory);
  return *entry.uri;
}

fs::path CanonicalPaths::source_path(const fs::path& path) {
  auto joined = absolute_for_uri(path);
  if (!joined) return path;
  Entry& entry = lookup(*joined);
  if (!entry.uri) entry.uri = uri_of_resolved(entry.canonical ? *entry.canonical : *joined, entry.directory);
  if (entry.source) return *entry.source;
  // Without a URI, or one with no path form, the path is its own source
  // path: that is the caller's text, so it is not kept.
  if (!*entry.uri || !(*entry.uri)->to_file_path()) return path;
  // The line above has ruled out the cases in which `source_path_of` returns its second argument,
  // so the cached value does not depend on how this caller spelled the path.
  entry.source = source_path_of(*entry.uri, path);
  return *entry.source;
}

bool uri_within_roots(const Url& uri, std::span<const Url> roots) {
  const Url candidate = lower_drive_letter(uri);
  const std::string candidate_path = candidate.path();
  for (const Url& raw_root : roots) {
    const Url root = lower_drive_letter(raw_root);
    if (candidate.scheme() != root.scheme()) continue;
    if (candidate.username() != root.username()) continue;
    if (!same_optional(candidate.password(), root.password())) continue;
    if (!same_optional(candidate.host(), root.host())) continue;
    // An omitted port is replaced by the scheme's default, so it equals the same port written out.
    const auto port_of = [](const Url& u) { return u.port() ? u.port() : Url::default_port(u.scheme()); };
    if (port_of(candidate) != port_of(root)) continue;
    std::string root_path = root.path();
    while (!root_path.empty() && root_path.back() == '/') root_path.pop_back();
    if (candidate_path == root_path) return true;
    // The slash after the prefix keeps siblings out: root "/srv/lib/" is trimmed to "/srv/lib",
    // which admits "/srv/lib/a" but not "/srv/library", where index 8 holds "r". A root path of
    // "/" is trimmed to nothing and admits any path that starts with a slash.
    if (candidate_path.size() > root_path.size() && candidate_path.compare(0, root_path.size(), root_path) == 0 &&
        candidate_path[root_path.size()] == '/') {
      return true;
    }
  }
  return false;
}

}  // namespace velmar::sysml_source
