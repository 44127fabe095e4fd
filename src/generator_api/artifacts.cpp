/*
 * Vets the files a generator returns, one at a time, before they are recorded in a set.
 * check_artifact_set has validate_artifact_path judge the path alone, then compares it with the
 * paths already accepted, and last applies the size and count limits. The set carries the state
 * between calls: accepted files, their collision keys and the running byte total, which change
 * together once the checks have passed. Two paths count as the same file on disk when their
 * collision keys are equal. The first broken rule ends the check with an error holding the values
 * that to_string puts into words.
 */
#include "velmar/generator_api/artifacts.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <limits>

namespace velmar::generator_api {

namespace artifact_rules {

constexpr std::string_view manifest_name = ".velmar-generator-manifest.json";

// Four bytes hold the longest UTF-8 form of a character, so the buffer cannot be outgrown by a
// valid code.
void append_utf8(std::string& out, utf8proc_int32_t code) {
  utf8proc_uint8_t buffer[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(code, buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// Each character in its Unicode lower case; bytes that are no character
// are kept as they are.
std::string lower_case(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &code);
    // A decoding failure copies one raw byte and steps over it, so the loop still advances and
    // damaged text keeps its length at that spot.
    if (n <= 0) {
      out.push_back(text[at++]);
      continue;
    }
    append_utf8(out, utf8proc_tolower(code));
    at += static_cast<std::size_t>(n);
  }
  return out;
}

// Besides the listed marks this refuses the control ranges 0x00 to 0x1f and 0x7f to 0x9f, so a tab
// (0x09) is reserved. The slash and backslash are absent because path validation deals with both
// before asking here.
bool reserved_character(utf8proc_int32_t code) {
  switch (code) {
    case '"': case '*': case ':': case '<': case '>': case '?': case '|': return true;
    default: return code < 0x20 || (code >= 0x7f && code <= 0x9f);
  }
}

// Windows device names stay reserved whatever extension follows, so the text up to the first dot
// decides: "Con.tar.gz" is tested as "con". Without a dot, find gives npos and substr takes the
// whole component.
bool reserved_stem(std::string_view component) {
  const std::string stem = lower_case(component.substr(0, component.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" || stem == "conout$") {
    return true;
  }
  if (stem.size() < 4 || (!stem.starts_with("com") && !stem.starts_with("lpt"))) return false;
  const std::string_view rest = std::string_view(stem).substr(3);
  if (rest.size() == 1) return rest[0] >= '1' && rest[0] <= '9';
  // The superscript digits one, two and three take two bytes each in UTF-8, so they miss the
  // single-byte test above and are compared whole. "com0" and "com10" are not reserved.
  return rest == "\xc2\xb9" || rest == "\xc2\xb2" || rest == "\xc2\xb3";
}

// Every character of a component; false when a byte starts no character
// (such a byte is no reserved character).
bool component_has_reserved_character(std::string_view component) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(component.data());
  std::size_t at = 0;
  while (at < component.size()) {
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t n =
        utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(component.size() - at), &code);
    if (n <= 0) {
      ++at;
      continue;
    }
    if (reserved_character(code)) return true;
    at += static_cast<std::size_t>(n);
  }
  return false;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The test is turned round so that it cannot wrap itself. With a at the maximum less 5 and b at
  // 10, a exceeds the maximum less 10, and the maximum is returned.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace artifact_rules

std::string ArtifactPathError::to_string() const {
  switch (kind) {
    case Kind::Empty: return "artifact path must not be empty";
    case Kind::Absolute: return "artifact path `" + path + "` is absolute or has a platform prefix";
    case Kind::ForbiddenComponent: return "artifact path `" + path + "` contains a forbidden component";
    case Kind::Separator: return "artifact path `" + path + "` must use `/` as its separator";
    case Kind::Nul: return "artifact path contains NUL";
    case Kind::TooLong:
      return "artifact path is " + std::to_string(bytes) + " bytes; the path limit is " + std::to_string(limit);
    case Kind::ComponentTooLong:
      return "artifact path component `" + component + "` is " + std::to_string(bytes) +
             " bytes; the component limit is " + std::to_string(limit);
    case Kind::Reserved: return "artifact path `" + path + "` is reserved by Velmar or by the filesystem";
  }
  return {};
}

std::string ArtifactSetError::to_string() const {
  switch (kind) {
    case Kind::Path: return path_error.to_string();
    case Kind::Duplicate: return "artifact `" + path + "` was returned more than once";
    case Kind::Collision:
      return "artifact `" + path + "` collides with `" + other +
             "` on case- or normalization-insensitive filesystems; they would be the same file on disk";
    case Kind::FileTooLarge:
      return "artifact `" + path + "` is " + std::to_string(count) + " bytes; the per-file limit is " +
             std::to_string(limit);
    case Kind::TooManyFiles:
      return "generator returned " + std::to_string(count) + " files; the limit is " + std::to_string(limit);
    case Kind::TotalTooLarge:
      return "generator returned " + std::to_string(count) + " bytes; the total-output limit is " + std::to_string(limit);
  }
  return {};
}

// Decomposing before lowering makes "É" written as one character and as "E" plus an accent end in
// the same key. Text that utf8proc rejects, such as invalid UTF-8, is lowered without
// decomposition instead of failing.
std::string artifact_collision_key(std::string_view text) {
  utf8proc_uint8_t* decomposed = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                          static_cast<utf8proc_ssize_t>(text.size()), &decomposed,
                                          static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE));
  if (n < 0) return artifact_rules::lower_case(text);
  std::string out = artifact_rules::lower_case(std::string_view(reinterpret_cast<const char*>(decomposed), static_cast<std::size_t>(n)));
  // utf8proc_map allocates its result with malloc, and the caller has to free it; by now `out`
  // holds its own copy.
  std::free(decomposed);
  return out;
}

common::Result<std::string, ArtifactPathError> validate_artifact_path(std::string_view path) {
  using Kind = ArtifactPathError::Kind;
  const auto refuse = [&](Kind kind) { return common::failure(ArtifactPathError{kind, std::string(path), {}, 0, 0}); };
  // This must come first, because the prefix test below reads path[0].
  if (path.empty()) return refuse(Kind::Empty);
  if (path.size() > kArtifactPathLimit) {
    return common::failure(ArtifactPathError{Kind::TooLong, {}, {}, path.size(), kArtifactPathLimit});
  }
  if (path.find('\0') != std::string_view::npos) return common::failure(ArtifactPathError{Kind::Nul, {}, {}, 0, 0});
  if (path.find('\\') != std::string_view::npos) return refuse(Kind::Separator);
  const bool letter = (path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z');
  if (path[0] == '/' || (path.size() >= 2 && letter && path[1] == ':')) return refuse(Kind::Absolute);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    const std::string_view component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // "a//b", "/"-terminated paths and dot steps all end here. Later tests rely on it too: back()
    // needs a component that is not empty.
    if (component.empty() || component == "." || component == "..") return refuse(Kind::ForbiddenComponent);
    if (component.size() > kArtifactComponentLimit) {
      return common::failure(
          ArtifactPathError{Kind::ComponentTooLong, {}, std::string(component), component.size(), kArtifactComponentLimit});
    }
    if (artifact_rules::component_has_reserved_character(component)) return refuse(Kind::Reserved);
    // Windows drops trailing dots and spaces, so "a." and "a" would name one file there.
    if (component.back() == ' ' || component.back() == '.') return refuse(Kind::Reserved);
    if (artifact_rules::reserved_stem(component)) return refuse(Kind::Reserved);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The whole path is compared, by collision key: a differently cased manifest name at the top is
  // refused, while the same name inside a folder is accepted.
  if (artifact_collision_key(path) == artifact_collision_key(artifact_rules::manifest_name)) return refuse(Kind::Reserved);
  return std::string(path);
}

common::Result<void, ArtifactSetError> check_artifact_set(ArtifactSet& set, std::string_view path,
                                                          std::vector<std::uint8_t> bytes) {
  using Kind = ArtifactSetError::Kind;
  auto valid = validate_artifact_path(path);
  if (!valid) return ArtifactSetError(ArtifactSetError{Kind::Path, std::move(valid).error(), {}, {}, 0, 0});
  std::string accepted = std::move(valid).value();
  // Tested before the keys, since an identical path also has an identical key and would otherwise
  // be reported as colliding with itself.
  if (set.artifacts.contains(accepted)) return ArtifactSetError(ArtifactSetError{Kind::Duplicate, {}, accepted, {}, 0, 0});
  std::string key = artifact_collision_key(accepted);
  if (const auto found = set.collision_keys.find(key); found != set.collision_keys.end()) {
    return ArtifactSetError(ArtifactSetError{Kind::Collision, {}, accepted, found->second, 0, 0});
  }
  if (bytes.size() > set.max_file_bytes) {
    return ArtifactSetError(ArtifactSetError{Kind::FileTooLarge, {}, accepted, {}, bytes.size(), set.max_file_bytes});
  }
  // The candidate is counted in, so with a limit of 10 the eleventh file gives 11 and is refused.
  const std::uint64_t files = set.artifacts.size() + 1;
  if (files > set.max_files) return ArtifactSetError(ArtifactSetError{Kind::TooManyFiles, {}, {}, {}, files, set.max_files});
  const std::uint64_t total = artifact_rules::saturating_add(set.total_bytes, bytes.size());
  if (total > set.max_total_bytes) {
    return ArtifactSetError(ArtifactSetError{Kind::TotalTooLarge, {}, {}, {}, total, set.max_total_bytes});
  }
  // Nothing in the set is touched before this point, so a refused artifact leaves it as it was.
  // The path is copied into the key table first and moved only by the last insertion.
  set.total_bytes = total;
  set.collision_keys.emplace(std::move(key), accepted);
  set.artifacts.emplace(std::move(accepted), std::move(bytes));
  return {};
}

}  // namespace velmar::generator_api
