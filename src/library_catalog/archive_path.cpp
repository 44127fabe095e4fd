/*
 * Checks names that come with a library before they are used as paths. Archive paths are rewritten
 * to one relative form with forward slashes or refused with a reason, model sources are recognised
 * by suffix, and a library name must be a single directory name.
 */
#include "velmar/library_catalog/archive_path.hpp"

#include <vector>

namespace velmar::library_catalog {
namespace {

// Only `text` is folded to lower case, so `suffix` must already be lower case: "A.SysML" matches
// ".sysml".
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

KparResult<std::string> normalize_archive_path(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  const auto quoted = [&] { return "'" + text + "'"; };
  // Runs after the backslashes are replaced, so "\x" is caught as "/x"; "C:x" is refused as well
  // as "C:/x".
  if ((!text.empty() && text.front() == '/') || (text.size() >= 2 && text[1] == ':' && is_ascii_letter(text[0]))) {
    return KparError::invalid("archive path must be relative: " + quoted());
  }
  std::vector<std::string_view> kept;
  std::string_view rest = text;
  // Walks the components: "a\.\b" becomes "a/./b" and ends as "a/b". "a//b", "a/" and an empty
  // path each yield an empty component and are refused.
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    if (component == ".") {
      // dropped
    } else if (component.empty()) {
      return KparError::invalid("archive path contains an empty component: " + quoted());
    } else if (component == "..") {
      return KparError::invalid("archive path contains a parent component: " + quoted());
    } else if (component.find('\0') != std::string_view::npos || component.find(':') != std::string_view::npos) {
      return KparError::invalid("archive path is not portable: " + quoted());
    } else {
      kept.push_back(component);
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  // Reached when every component was ".", as in "./.".
  if (kept.empty()) return KparError::invalid("archive path is empty");
  std::string out;
  out.reserve(text.size());
  // The kept views point into `text`, which must stay unchanged until they are joined.
  for (const std::string_view component : kept) {
    if (!out.empty()) out.push_back('/');
    out.append(component);
  }
  return out;
}

bool is_model_source_name(std::string_view name) {
  return ends_with_ascii_nocase(name, ".sysml") || ends_with_ascii_nocase(name, ".kerml");
}

Result<void, KparError> check_plain_directory_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return KparError::invalid("library name '" + std::string(name) + "' is not a plain directory name");
  }
  return {};
}

}  // namespace velmar::library_catalog
