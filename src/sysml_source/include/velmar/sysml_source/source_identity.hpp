#pragma once

// BLAKE3 identities of source texts, manifest entries and whole source sets.
//
// Every identity is BLAKE3 (default hash mode, 32-byte output) over a domain
// text fed as a length-prefixed field, followed by the identity's fields, each
// as a 64-bit little-endian length and its bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "blake3.h"

namespace velmar::sysml_source {

// A 32-byte BLAKE3 digest. Display form "blake3:" + 64 lower-case hex digits.
struct ContentDigest {
  std::array<std::uint8_t, 32> bytes{};

  friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
  friend auto operator<=>(const ContentDigest&, const ContentDigest&) = default;
};

using Digest32 = std::array<std::uint8_t, 32>;

// A BLAKE3 hasher in its default hash mode. A plain local value: copy it to
// fork a computation, never share one between threads.
class Blake3Hasher {
 public:
  Blake3Hasher() { blake3_hasher_init(&state_); }
  Blake3Hasher& update(const void* data, std::size_t size) {
    blake3_hasher_update(&state_, data, size);
    return *this;
  }
  Blake3Hasher& update(std::string_view bytes) { return update(bytes.data(), bytes.size()); }
  Digest32 finalize() const {
    Digest32 out{};
    blake3_hasher_finalize(&state_, out.data(), out.size());
    return out;
  }

 private:
  blake3_hasher state_;
};

// Hashing helpers shared by every digest of the system.
Blake3Hasher hasher_with_length_prefixed(std::string_view bytes);
Blake3Hasher& hash_length_prefixed(Blake3Hasher& hasher, std::string_view bytes);
Blake3Hasher& hash_length_prefixed(Blake3Hasher& hasher, const void* data, std::size_t size);
Blake3Hasher& hash_u64_field(Blake3Hasher& hasher, std::uint64_t value);
Blake3Hasher& hash_u8_field(Blake3Hasher& hasher, std::uint8_t code);
Blake3Hasher& hash_digest_field(Blake3Hasher& hasher, const Digest32& digest);
Digest32 finalize_digest(const Blake3Hasher& hasher);

inline constexpr std::string_view kContentIdentityDomain = "velmar.source_identity.content.v1";
inline constexpr std::string_view kManifestEntryDomain = "velmar.cache.source_manifest.entry.v2";
inline constexpr std::string_view kManifestRootDomain = "velmar.source_identity.root.v1";
inline constexpr std::string_view kManifestOrderDescriptor =
    "workspace:sorted-by-uri;library-roots:configured-order";

// What the identity of one build source covers, fields in hashing order.
struct SourceManifestEntry {
  std::string uri;
  std::uint8_t kind = 0;
  std::uint8_t language = 0;
  Digest32 digest{};
  std::uint64_t content_length = 0;
  std::optional<std::uint32_t> library_root_slot;
  std::optional<std::string> library_relative_path;
};

// The sources of one build, grouped and in canonical order.
struct SourceManifest {
  std::vector<SourceManifestEntry> workspace;
  std::vector<std::vector<SourceManifestEntry>> library_roots;
};

ContentDigest source_content_identity(std::string_view text);
Digest32 source_manifest_entry_identity(const SourceManifestEntry& entry);
SourceManifest group_source_manifest(std::vector<SourceManifestEntry> entries);
SourceManifest sort_source_manifest(std::vector<SourceManifestEntry> workspace,
                                    std::vector<std::vector<SourceManifestEntry>> library_roots);
Digest32 workspace_source_identity(const SourceManifest& manifest);

// 64 lower-case hexadecimal digits.
std::string digest_hex(const Digest32& digest);
inline std::string digest_hex(const ContentDigest& digest) { return digest_hex(digest.bytes); }
// "blake3:" + digest_hex.
void fmt_digest(const Digest32& digest, std::string& sink);
std::string display_digest(const Digest32& digest);
inline std::string display_digest(const ContentDigest& digest) { return display_digest(digest.bytes); }
// "ContentDigest(blake3:...)".
std::string debug_string(const ContentDigest& digest);

std::ostream& operator<<(std::ostream& out, const ContentDigest& digest);

}  // namespace velmar::sysml_source
