#pragma once

// The generation manifest ".velmar-generator-manifest.json" at the top of a
// generator-owned output directory: which relative paths the generator
// wrote and the digest of what it wrote ("sha256:" and 64 lower-case
// hexadecimal digits). Read strictly (six required members, a member twice
// refused, unknown members skipped, only white space after the object) and
// written byte for byte in one layout.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "velmar/common/json_reader.hpp"
#include "velmar/common/result.hpp"
#include "velmar/generator_api/artifacts.hpp"

namespace velmar::server::generation {

inline constexpr std::string_view kManifestFileName = ".velmar-generator-manifest.json";
inline constexpr std::string_view kGeneratorApiVersion = "7";
inline constexpr std::string_view kGeneratorVelmarVersion = "0.64.0";

struct GenerationManifest {
  std::uint32_t schema_version = 1;
  std::string generator_digest;
  std::string model_digest;
  std::string generator_api_version;
  std::string velmar_version;
  std::map<std::string, std::string> artifacts;
  friend bool operator==(const GenerationManifest&, const GenerationManifest&) = default;
};

// "sha256:" and the 64 lower-case hexadecimal digits of the bytes' SHA-256.
[[nodiscard]] std::string sha256_digest_text(std::string_view bytes);
// The same digest of a whole file, read in blocks (never whole into
// memory), or the operating system's reason it could not be read. The
// path is opened as it is: callers decide about links first.
[[nodiscard]] common::Result<std::string, std::string> sha256_file_digest_text(const std::filesystem::path& path);

// The whole text as one manifest, or the JSON reader's error.
[[nodiscard]] common::JsonResult<GenerationManifest> read_generation_manifest(std::string_view text);

// The file bytes: two-space layout, no line end after the closing brace.
// A text that is not UTF-8 cannot be written ("invalid UTF-8 in ...").
[[nodiscard]] common::Result<std::string, std::string> serialize_generation_manifest(
    const GenerationManifest& manifest);

// The manifest in `root`: none when it (or a folder above it) is missing;
// "failed to read generation manifest <path>: <error>" or "invalid
// generation manifest <path>: <error>" otherwise.
[[nodiscard]] common::Result<std::optional<GenerationManifest>, std::string> read_previous_manifest(
    const std::filesystem::path& root);

// The manifest a run writes: schema 1, API "7", the previous artifacts with
// every generated file's digest put over them (files no longer produced
// keep their entries, and stay owned).
[[nodiscard]] GenerationManifest build_generation_manifest(const generator_api::ArtifactSet& artifacts,
                                                           std::string generator_digest, std::string model_digest,
                                                           std::string velmar_version,
                                                           const std::optional<GenerationManifest>& previous);

}  // namespace velmar::server::generation
