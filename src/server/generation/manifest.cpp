/*
 * Computes SHA-256 digest texts and reads, merges and serializes the JSON manifest that stores
 * them. The previous manifest goes from the file through the strict parser into a record, new
 * digests are laid over its entries, and the merged record is turned back into text. Writing that
 * text to disk is left to the caller. Failures come back as values, and a missing previous
 * manifest is an ordinary result, not a failure.
 */
#include "generation/manifest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <iterator>
#include <system_error>

#include "velmar/common/sha256.hpp"
#include "velmar/common/utf8.hpp"

#include "reports/report_json.hpp"

namespace velmar::server::generation {

namespace fs = std::filesystem;

namespace {

// The position of a key here is the field number that the switch in read_generation_manifest
// receives, so the two must be changed together; swapping entries 1 and 2 would store each digest
// in the other's member.
constexpr std::array<std::string_view, 6> kManifestKeys = {
    "schema_version", "generator_digest", "model_digest", "generator_api_version", "velmar_version", "artifacts",
};

// If the callback gets the same path twice, the later digest replaces the earlier one.
common::JsonStatus read_artifact_map(common::JsonReader& reader, std::map<std::string, std::string>& out) {
  return common::read_json_map(reader, [&](std::string key) -> common::JsonStatus {
    std::string value;
    if (auto read = common::read_json_string(reader, value); !read) return read;
    out.insert_or_assign(std::move(key), std::move(value));
    return {};
  });
}

void append_manifest_text(std::string& out, std::string_view text) { report_json::append_json_string(out, text); }

}  // namespace

std::string sha256_digest_text(std::string_view bytes) { return "sha256:" + common::sha256_hex(bytes); }

common::Result<std::string, std::string> sha256_file_digest_text(const fs::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return common::failure(std::error_code(errno, std::generic_category()).message());
  // The smart pointer frees the context on every return. A failed allocation makes ok false, which
  // skips the loop and ends in the general digest failure.
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  // Blocks of 65536 bytes keep the memory use constant whatever the file's size.
  std::array<char, 1 << 16> block{};
  int read_error = 0;
  while (ok) {
    const ssize_t got = ::read(descriptor, block.data(), block.size());
    // A read cut short by a signal has consumed nothing and is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved at once, because the close below may change errno before the message is built.
      read_error = errno;
      break;
    }
    if (got == 0) break;
    ok = EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got)) == 1;
  }
  ::close(descriptor);
  // A read error is reported before the digest is finished; otherwise the digest of the part read
  // so far would pass for that of the whole file.
  if (read_error != 0) return common::failure(std::error_code(read_error, std::generic_category()).message());
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (!ok || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return common::failure(std::string("SHA-256 digest failed"));
  }
  return "sha256:" + common::lower_hex(digest);
}

common::JsonResult<GenerationManifest> read_generation_manifest(std::string_view text) {
  common::JsonReader reader(text);
  GenerationManifest manifest;
  // The last value is the number of required keys, here all six, so a manifest that lacks one is
  // refused.
  const common::JsonRecordShape shape{"GenerationManifest", kManifestKeys, kManifestKeys.size()};
  auto read = common::read_json_record(reader, shape, [&](std::size_t field) -> common::JsonStatus {
    switch (field) {
      case 0: {
        // The upper bound makes the narrowing cast below lossless: 4294967295 is accepted and
        // 4294967296 is an error.
        auto value = reader.read_unsigned(UINT32_MAX, "u32");
        if (!value) return std::move(value).error();
        manifest.schema_version = static_cast<std::uint32_t>(*value);
        return {};
      }
      case 1: return common::read_json_string(reader, manifest.generator_digest);
      case 2: return common::read_json_string(reader, manifest.model_digest);
      case 3: return common::read_json_string(reader, manifest.generator_api_version);
      case 4: return common::read_json_string(reader, manifest.velmar_version);
      // Field 5, the artifacts, is the one index left for this branch.
      default: return read_artifact_map(reader, manifest.artifacts);
    }
  });
  if (!read) return std::move(read).error();
  // Parsing the record stops at its closing brace, so the rest of the text has to be checked
  // separately.
  if (auto finished = reader.finish(); !finished) return std::move(finished).error();
  return manifest;
}

// Checks every text before the first byte of output is built, so a refusal names the offending
// member and no partial manifest is returned. The names of the keys are literals and need no
// check.
common::Result<std::string, std::string> serialize_generation_manifest(const GenerationManifest& manifest) {
  const auto check = [](std::string_view text, std::string_view what) -> std::optional<std::string> {
    if (const auto error = common::find_utf8_error(text)) {
      return "invalid UTF-8 in " + std::string(what) + ": " + common::describe_utf8_error(*error);
    }
    return std::nullopt;
  };
  for (const auto& [text, what] : {std::pair<std::string_view, std::string_view>{manifest.generator_digest,
                                                                                  "generator_digest"},
                                   {manifest.model_digest, "model_digest"},
                                   {manifest.generator_api_version, "generator_api_version"},
                                   {manifest.velmar_version, "velmar_version"}}) {
    if (auto refused = check(text, what)) return common::failure(std::move(*refused));
  }
  // Paths are checked as well as digests, since both become JSON strings below.
  for (const auto& [path, digest] : manifest.artifacts) {
    if (auto refused = check(path, "an artifact path")) return common::failure(std::move(*refused));
    if (auto refused = check(digest, "an artifact digest")) return common::failure(std::move(*refused));
  }
  std::string out = "{\n  \"schema_version\": ";
  report_json::append_number(out, manifest.schema_version);
  out += ",\n  \"generator_digest\": ";
  append_manifest_text(out, manifest.generator_digest);
  out += ",\n  \"model_digest\": ";
  append_manifest_text(out, manifest.model_digest);
  out += ",\n  \"generator_api_version\": ";
  append_manifest_text(out, manifest.generator_api_version);
  out += ",\n  \"velmar_version\": ";
  append_manifest_text(out, manifest.velmar_version);
  out += ",\n  \"artifacts\": ";
  // An empty map stays on one line as {}, while a filled one puts each entry on its own line,
  // indented by four spaces.
  if (manifest.artifacts.empty()) {
    out += "{}";
  } else {
    out += '{';
    bool first = true;
    // std::map iterates in byte order of the paths, so equal manifests give equal bytes; the
    // install relies on this when it compares digests to see whether the manifest changed.
    for (const auto& [path, digest] : manifest.artifacts) {
      // The comma goes in front of each entry but the first, so no trailing comma can appear,
      // which JSON forbids.
      out += first ? "\n    " : ",\n    ";
      first = false;
      append_manifest_text(out, path);
      out += ": ";
      append_manifest_text(out, digest);
    }
    out += "\n  }";
  }
  out += "\n}";
  return out;
}

common::Result<std::optional<GenerationManifest>, std::string> read_previous_manifest(const fs::path& root) {
  const fs::path path = root / kManifestFileName;
  const std::string shown = common::lossy_utf8(path.native());
  std::error_code error;
  // This status call follows links, so a link that points nowhere counts as a missing manifest,
  // and a link to a file is read through.
  const fs::file_status status = fs::status(path, error);
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
      status.type() == fs::file_type::not_found) {
    return std::optional<GenerationManifest>();
  }
  if (error) return common::failure("failed to read generation manifest " + shown + ": " + error.message());
  // Opening a folder for reading can succeed on Linux and fail only at the first read, so folders
  // are refused here with a clear reason.
  if (status.type() == fs::file_type::directory) {
    return common::failure("failed to read generation manifest " + shown + ": " +
                           std::make_error_code(std::errc::is_a_directory).message());
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A stream does not promise to set errno, so a general input/output error stands in when it is
    // 0.
    const std::error_code cause(errno != 0 ? errno : EIO, std::generic_category());
    return common::failure("failed to read generation manifest " + shown + ": " + cause.message());
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return common::failure("failed to read generation manifest " + shown + ": " +
                           std::make_error_code(std::errc::io_error).message());
  }
  // From here on the file was readable, so the wording changes from failed to read to invalid, and
  // the parser's own error follows the path.
  auto manifest = read_generation_manifest(text);
  if (!manifest) return common::failure("invalid generation manifest " + shown + ": " + manifest.error().to_string());
  return std::optional<GenerationManifest>(std::move(manifest).value());
}

GenerationManifest build_generation_manifest(const generator_api::ArtifactSet& artifacts,
                                             std::string generator_digest, std::string model_digest,
                                             std::string velmar_version,
                                             const std::optional<GenerationManifest>& previous) {
  GenerationManifest manifest;
  manifest.schema_version = 1;
  manifest.generator_digest = std::move(generator_digest);
  manifest.model_digest = std::move(model_digest);
  manifest.generator_api_version = std::string(kGeneratorApiVersion);
  manifest.velmar_version = std::move(velmar_version);
  // The old entries must go in first, so that new digests replace them. With a and b recorded and
  // b and c generated now, the result holds the old digest of a and the new ones of b and c.
  if (previous) manifest.artifacts = previous->artifacts;
  for (const auto& [path, bytes] : artifacts.artifacts) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    manifest.artifacts.insert_or_assign(path, sha256_digest_text(view));
  }
  return manifest;
}

}  // namespace velmar::server::generation
