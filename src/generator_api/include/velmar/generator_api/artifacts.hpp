#pragma once

// The checks a generator's artifacts pass before anything is written: each
// path a portable relative file path that cannot escape the output folder,
// name a device or reserved file, or replace the generation manifest; no
// two artifacts the same file, exactly or on a case- or normalization-
// insensitive filesystem; the count and sizes within the generation's
// limits. The first failing artifact ends the check.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/common/result.hpp"

namespace velmar::generator_api {

inline constexpr std::size_t kArtifactPathLimit = 4096;
inline constexpr std::size_t kArtifactComponentLimit = 255;

/// Why a path is refused; the alternative's position is its number.
struct ArtifactPathError {
  enum class Kind : std::uint8_t { Empty, Absolute, ForbiddenComponent, Separator, Nul, TooLong, ComponentTooLong, Reserved };
  Kind kind = Kind::Empty;
  std::string path;       ///< Absolute, ForbiddenComponent, Separator, Reserved
  std::string component;  ///< ComponentTooLong
  std::uint64_t bytes = 0;
  std::uint64_t limit = 0;
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const ArtifactPathError&, const ArtifactPathError&) = default;
};

struct ArtifactSetError {
  enum class Kind : std::uint8_t { Path, Duplicate, Collision, FileTooLarge, TooManyFiles, TotalTooLarge };
  Kind kind = Kind::Path;
  ArtifactPathError path_error;  ///< Path
  std::string path;              ///< Duplicate, Collision, FileTooLarge
  std::string other;             ///< Collision: the earlier path
  std::uint64_t count = 0;       ///< bytes, count or total
  std::uint64_t limit = 0;
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const ArtifactSetError&, const ArtifactSetError&) = default;
};

/// The path back when it passes the rules, in their order.
[[nodiscard]] common::Result<std::string, ArtifactPathError> validate_artifact_path(std::string_view path);
/// The canonical decomposition of the text, each character then in lower
/// case, not recomposed: equal keys name one file on a filesystem that
/// ignores case or normalization.
[[nodiscard]] std::string artifact_collision_key(std::string_view text);

/// One check run: the limits, the sum accepted so far, the accepted
/// artifacts by path and the collision keys with the path that gave each.
struct ArtifactSet {
  std::uint64_t max_files = 0;
  std::uint64_t max_file_bytes = 0;
  std::uint64_t max_total_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::map<std::string, std::vector<std::uint8_t>> artifacts;
  std::map<std::string, std::string> collision_keys;
};

/// Adds one artifact, or refuses it and leaves the set unchanged.
[[nodiscard]] common::Result<void, ArtifactSetError> check_artifact_set(ArtifactSet& set, std::string_view path,
                                                                        std::vector<std::uint8_t> bytes);

}  // namespace velmar::generator_api
