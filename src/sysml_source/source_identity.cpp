/*
 * Computes BLAKE3 identities for source texts, for manifest entries and for a whole workspace, and
 * puts manifests into the order that makes those identities repeatable. Each hash starts with a
 * domain text and takes its fields with a length before each. Entry digests feed the workspace
 * digest, so a change in one entry's fields reaches the top. Hashing follows the order it is given
 * and never sorts, so a manifest should pass through group_source_manifest or sort_source_manifest
 * before workspace_source_identity.
 */
#include "velmar/sysml_source/source_identity.hpp"

#include <algorithm>

#include "velmar/sysml_source/manifest_identity.hpp"

namespace velmar::sysml_source {
namespace {

// Shifting the lowest byte out first makes the digest independent of the machine's byte order:
// 0x0102 is fed as 02 01 and six zeros.
void feed_u64_le(Blake3Hasher& hasher, std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  hasher.update(bytes, sizeof bytes);
}

// Byte-wise lexicographic comparison of UTF-8 texts as unsigned bytes.
bool bytes_less(std::string_view a, std::string_view b) {
  // Where char is signed, a byte such as 0xC3 is negative and would sort before 'a' without these
  // casts.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// An absent path and an empty one give the same key, so they sort and hash alike. The view points
// into the entry and must not outlive it.
std::string_view relative_path_key(const SourceManifestEntry& entry) {
  return entry.library_relative_path ? std::string_view(*entry.library_relative_path) : std::string_view();
}

}  // namespace

// Feeding the domain text first keeps equal fields hashed for different purposes from sharing a
// digest, as long as the domain texts differ.
Blake3Hasher hasher_with_length_prefixed(std::string_view bytes) {
  Blake3Hasher hasher;
  hash_length_prefixed(hasher, bytes);
  return hasher;
}

// The length makes field borders part of the hash, so "ab" then "c" differs from "a" then "bc". An
// empty field still feeds its zero length, and data is not read then.
Blake3Hasher& hash_length_prefixed(Blake3Hasher& hasher, const void* data, std::size_t size) {
  feed_u64_le(hasher, size);
  if (size != 0) hasher.update(data, size);
  return hasher;
}

Blake3Hasher& hash_length_prefixed(Blake3Hasher& hasher, std::string_view bytes) {
  return hash_length_prefixed(hasher, bytes.data(), bytes.size());
}

// Takes 16 bytes, the length 8 and then the value. put_u64_field in workspace_identity_of_entries
// writes the same layout and must change together with this.
Blake3Hasher& hash_u64_field(Blake3Hasher& hasher, std::uint64_t value) {
  feed_u64_le(hasher, 8);
  feed_u64_le(hasher, value);
  return hasher;
}

Blake3Hasher& hash_u8_field(Blake3Hasher& hasher, std::uint8_t code) {
  feed_u64_le(hasher, 1);
  hasher.update(&code, 1);
  return hasher;
}

Blake3Hasher& hash_digest_field(Blake3Hasher& hasher, const Digest32& digest) {
  return hash_length_prefixed(hasher, digest.data(), digest.size());
}

Digest32 finalize_digest(const Blake3Hasher& hasher) { return hasher.finalize(); }

// Only the text counts, so two sources with equal text share an identity whatever their URIs.
ContentDigest source_content_identity(std::string_view text) {
  Blake3Hasher hasher = hasher_with_length_prefixed(kContentIdentityDomain);
  hash_length_prefixed(hasher, text);
  return ContentDigest{finalize_digest(hasher)};
}

// The order and width of the fields are part of the identity; moving or adding one changes the
// digest of every entry.
Digest32 source_manifest_entry_identity(const SourceManifestEntry& entry) {
  Blake3Hasher hasher = hasher_with_length_prefixed(kManifestEntryDomain);
  hash_length_prefixed(hasher, entry.uri);
  hash_u8_field(hasher, entry.kind);
  hash_u8_field(hasher, entry.language);
  hash_digest_field(hasher, entry.digest);
  hash_u64_field(hasher, entry.content_length);
  // Zero stands for no slot, so slot 0 is hashed as 1 and slot 4 as 5. Widening before the
  // addition keeps a narrower slot type from wrapping round to 0.
  hash_u64_field(hasher, entry.library_root_slot ? std::uint64_t{*entry.library_root_slot} + 1 : 0);
  hash_length_prefixed(hasher, relative_path_key(entry));
  return finalize_digest(hasher);
}

// Stable sorting keeps entries with equal keys in their input order, and duplicates stay. The
// roots themselves are not reordered, because their index is the slot number.
SourceManifest sort_source_manifest(std::vector<SourceManifestEntry> workspace,
                                    std::vector<std::vector<SourceManifestEntry>> library_roots) {
  std::stable_sort(workspace.begin(), workspace.end(),
                   [](const SourceManifestEntry& a, const SourceManifestEntry& b) { return bytes_less(a.uri, b.uri); });
  for (auto& root : library_roots) {
    std::stable_sort(root.begin(), root.end(), [](const SourceManifestEntry& a, const SourceManifestEntry& b) {
      return bytes_less(relative_path_key(a), relative_path_key(b));
    });
  }
  return SourceManifest{std::move(workspace), std::move(library_roots)};
}

SourceManifest group_source_manifest(std::vector<SourceManifestEntry> entries) {
  std::vector<SourceManifestEntry> workspace;
  std::vector<std::vector<SourceManifestEntry>> roots;
  for (auto& entry : entries) {
    if (!entry.library_root_slot) {
      workspace.push_back(std::move(entry));
      continue;
    }
    const std::size_t slot = *entry.library_root_slot;
    // Grows to cover the highest slot seen; slots 0 and 2 alone leave an empty root at 1, which
    // still counts in the workspace identity.
    if (roots.size() <= slot) roots.resize(slot + 1);
    roots[slot].push_back(std::move(entry));
  }
  return sort_source_manifest(std::move(workspace), std::move(roots));
}

Digest32 workspace_identity_of_entries(std::span<const Digest32> workspace,
                                       std::span<const std::vector<Digest32>> library_roots) {
  Blake3Hasher hasher = hasher_with_length_prefixed(kManifestRootDomain);
  hash_length_prefixed(hasher, kManifestOrderDescriptor);
  // The fields laid out as the field hashers feed them, then fed at once:
  // a workspace of many documents is hashed in large runs, not two small
  // updates a document.
  std::size_t entries = workspace.size();
  for (const auto& root : library_roots) entries += root.size();
  // Sized once and written field by field in place (a byte pushed at a
  // time cost more than the hashing of it).
  std::vector<std::uint8_t> bytes(entries * (8 + 32) + (2 * library_roots.size() + 2) * 16);
  std::uint8_t* out = bytes.data();
  const auto put_u64 = [&](std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    out += 8;
  };
  const auto put_u64_field = [&](std::uint64_t value) {
    put_u64(8);
    put_u64(value);
  };
  const auto put_digest_field = [&](const Digest32& digest) {
    put_u64(digest.size());
    std::copy(digest.begin(), digest.end(), out);
    out += digest.size();
  };
  // Counts go before their digests, so moving a digest from the workspace to a root, or adding an
  // empty root, changes the result.
  put_u64_field(workspace.size());
  for (const Digest32& entry : workspace) put_digest_field(entry);
  put_u64_field(library_roots.size());
  for (std::size_t slot = 0; slot < library_roots.size(); ++slot) {
    put_u64_field(slot);
    put_u64_field(library_roots[slot].size());
    for (const Digest32& entry : library_roots[slot]) put_digest_field(entry);
  }
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  if (!bytes.empty()) hasher.update(bytes.data(), bytes.size());
  return finalize_digest(hasher);
}

Digest32 workspace_source_identity(const SourceManifest& manifest) {
  std::vector<Digest32> workspace;
  workspace.reserve(manifest.workspace.size());
  for (const auto& entry : manifest.workspace) workspace.push_back(source_manifest_entry_identity(entry));
  std::vector<std::vector<Digest32>> library_roots(manifest.library_roots.size());
  for (std::size_t slot = 0; slot < manifest.library_roots.size(); ++slot) {
    library_roots[slot].reserve(manifest.library_roots[slot].size());
    for (const auto& entry : manifest.library_roots[slot]) {
      library_roots[slot].push_back(source_manifest_entry_identity(entry));
    }
  }
  return workspace_identity_of_entries(workspace, library_roots);
}

// The high half of each byte comes first, so 0x0f gives "0f" and a 32-byte digest gives 64
// characters.
std::string digest_hex(const Digest32& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t byte : digest) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
  return out;
}

void fmt_digest(const Digest32& digest, std::string& sink) {
  sink += "blake3:";
  sink += digest_hex(digest);
}

std::string display_digest(const Digest32& digest) {
  std::string out;
  fmt_digest(digest, out);
  return out;
}

std::string debug_string(const ContentDigest& digest) {
  return "ContentDigest(" + display_digest(digest.bytes) + ")";
}

std::ostream& operator<<(std::ostream& out, const ContentDigest& digest) {
  return out << display_digest(digest.bytes);
}

}  // namespace velmar::sysml_source
