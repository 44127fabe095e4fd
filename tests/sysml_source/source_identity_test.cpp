/*
 * Pins the bytes hashed for content digests, manifest entries and whole manifests by feeding the
 * same fields by hand to a plain BLAKE3 hasher. Each hash opens with a domain string, and fields
 * are preceded by their length, so texts cannot run into each other and the kinds of identity stay
 * apart. Grouping sorts entries into the workspace and the library root slots, which makes the
 * root identity independent of input order. A changed layout alters the identities and fails these
 * checks.
 */
#include "velmar/sysml_source/source_identity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace velmar::sysml_source {
namespace {

// Feeds raw bytes to a plain BLAKE3 hasher, independently of the helpers.
struct RawFeed {
  blake3_hasher h;
  RawFeed() { blake3_hasher_init(&h); }
  // Writes eight bytes, lowest first, whatever the byte order of the machine: 33 goes in as 0x21
  // followed by seven zero bytes.
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      const auto b = static_cast<std::uint8_t>(v >> (8 * i));
      blake3_hasher_update(&h, &b, 1);
    }
  }
  // No length is added here, so a caller lays out a field by feeding its size through u64 first.
  void bytes(std::string_view s) { blake3_hasher_update(&h, s.data(), s.size()); }
  Digest32 done() {
    Digest32 out{};
    blake3_hasher_finalize(&h, out.data(), out.size());
    return out;
  }
};

SourceManifestEntry entry(std::string uri, std::optional<std::uint32_t> slot = std::nullopt,
                          std::optional<std::string> rel = std::nullopt) {
  SourceManifestEntry e;
  e.uri = std::move(uri);
  // The digest and length are taken from e.uri because uri has been moved from. Entries with
  // different URIs thus get different digests without needing separate texts.
  e.digest = source_content_identity(e.uri).bytes;
  e.content_length = e.uri.size();
  e.library_root_slot = slot;
  e.library_relative_path = std::move(rel);
  return e;
}

TEST(SourceIdentity, ContentIdentityOfAbcMatchesTheDocumentedExample) {
  const ContentDigest d = source_content_identity("abc");
  // This is not the plain BLAKE3 hash of "abc", since the domain string and the lengths are hashed
  // ahead of it.
  EXPECT_EQ(display_digest(d), "blake3:2cbaa389aa4ac93d9798bb306d80e5d1b40cba6d941454aa27c6db46b6d5e869");
  EXPECT_EQ(debug_string(d), "ContentDigest(blake3:2cbaa389aa4ac93d9798bb306d80e5d1b40cba6d941454aa27c6db46b6d5e869)");
}

TEST(SourceIdentity, EmptyTextIsDomainPlusEmptyField) {
  RawFeed raw;
  // 33 is the length of the domain string on the next line; the 0 below is the length of the empty
  // text, which adds no further bytes.
  raw.u64(33);
  raw.bytes("velmar.source_identity.content.v1");
  raw.u64(0);
  EXPECT_EQ(source_content_identity("").bytes, raw.done());
  // The length is given explicitly because a view made from the bare literal would stop at the NUL
  // and be empty.
  EXPECT_NE(source_content_identity(""), source_content_identity(std::string_view("\0", 1)));
  EXPECT_NE(source_content_identity("ab"), source_content_identity("abc"));
  EXPECT_EQ(source_content_identity("abc"), source_content_identity("abc"));
}

TEST(SourceIdentity, HexAndDisplayForms) {
  Digest32 zero{};
  EXPECT_EQ(digest_hex(zero), std::string(64, '0'));
  Digest32 d{};
  d[0] = 0x0a;
  // Byte 31 fills hex positions 62 and 63, while byte 0 shows that a leading zero digit is kept.
  d[31] = 0xff;
  EXPECT_EQ(digest_hex(d).substr(0, 2), "0a");
  EXPECT_EQ(digest_hex(d).substr(62), "ff");
  // 71 is the seven characters of "blake3:" plus 64 hex digits.
  EXPECT_EQ(display_digest(d).size(), 71u);
}

TEST(SourceIdentity, EntryIdentityEncodesEveryFieldInOrder) {
  SourceManifestEntry e = entry("file:///a.sysml", 3, "x/a.sysml");
  e.kind = 2;
  e.language = 1;
  RawFeed raw;
  raw.u64(37);
  raw.bytes("velmar.cache.source_manifest.entry.v2");
  raw.u64(e.uri.size());
  raw.bytes(e.uri);
  raw.u64(1);
  // The kind is a one-byte field. A kind of 0 could not be fed this way, since the view made from
  // the literal ends at its first NUL.
  raw.bytes("\x02");
  raw.u64(1);
  raw.bytes("\x01");
  raw.u64(32);
  raw.bytes(std::string_view(reinterpret_cast<const char*>(e.digest.data()), 32));
  // Numbers are fields too: the 8 is the width in bytes of the value that follows.
  raw.u64(8);
  raw.u64(e.content_length);
  raw.u64(8);
  raw.u64(4);  // slot 3 hashed as 4
  raw.u64(9);
  raw.bytes("x/a.sysml");
  EXPECT_EQ(source_manifest_entry_identity(e), raw.done());
}

TEST(SourceIdentity, SlotAndRelativePathEdgeCases) {
  // No slot and slot 0 differ (0 against 1 in the slot field).
  EXPECT_NE(source_manifest_entry_identity(entry("file:///a")), source_manifest_entry_identity(entry("file:///a", 0)));
  // An absent and an empty relative path hash alike.
  EXPECT_EQ(source_manifest_entry_identity(entry("file:///a", 1)),
            source_manifest_entry_identity(entry("file:///a", 1, std::string())));
  // Kind and language change the identity.
  SourceManifestEntry k = entry("file:///a");
  k.kind = 1;
  EXPECT_NE(source_manifest_entry_identity(k), source_manifest_entry_identity(entry("file:///a")));
}

TEST(SourceIdentity, EmptyManifestRootIdentityIsStable) {
  RawFeed raw;
  raw.u64(30);
  raw.bytes("velmar.source_identity.root.v1");
  raw.u64(54);
  raw.bytes("workspace:sorted-by-uri;library-roots:configured-order");
  raw.u64(8);
  // The two zero values are the number of workspace entries and the number of library roots, each
  // preceded by its width of 8.
  raw.u64(0);
  raw.u64(8);
  raw.u64(0);
  const Digest32 expected = raw.done();
  EXPECT_EQ(workspace_source_identity(group_source_manifest({})), expected);
  EXPECT_EQ(workspace_source_identity(SourceManifest{}), expected);
}

// The root identity of a manifest large enough that its fields run over
// several BLAKE3 chunks is the hash of the fields laid out one after the
// other, whatever runs they are hashed in.
TEST(SourceIdentity, ManifestRootIdentityIsItsFieldsInOrder) {
  std::vector<SourceManifestEntry> entries;
  // With 67 entries, each adding an 8-byte length and a 32-byte digest, the digests alone take
  // 2680 bytes, more than two BLAKE3 chunks of 1024.
  for (int i = 0; i < 60; ++i) entries.push_back(entry("file:///ws/f" + std::to_string(100 + i) + ".sysml"));
  for (int i = 0; i < 7; ++i) {
    // Entries 0, 3 and 6 go to slot 0 and the other four to slot 2, so slot 1 stays empty but
    // still counts as a root.
    entries.push_back(entry("file:///lib/" + std::to_string(i), static_cast<std::uint32_t>(i % 3 == 0 ? 0 : 2),
                            "p/" + std::to_string(i) + ".kerml"));
  }
  const SourceManifest manifest = group_source_manifest(entries);
  ASSERT_EQ(manifest.library_roots.size(), 3u);
  RawFeed raw;
  raw.u64(30);
  raw.bytes("velmar.source_identity.root.v1");
  raw.u64(54);
  raw.bytes("workspace:sorted-by-uri;library-roots:configured-order");
  const auto field = [&](std::uint64_t value) {
    raw.u64(8);
    raw.u64(value);
  };
  const auto digest = [&](const SourceManifestEntry& e) {
    const Digest32 d = source_manifest_entry_identity(e);
    raw.u64(d.size());
    raw.bytes(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  };
  field(manifest.workspace.size());
  for (const auto& e : manifest.workspace) digest(e);
  field(manifest.library_roots.size());
  for (std::size_t slot = 0; slot < manifest.library_roots.size(); ++slot) {
    // The slot number and entry count are hashed for an empty root as well, so the position of
    // later roots affects the result.
    field(slot);
    field(manifest.library_roots[slot].size());
    for (const auto& e : manifest.library_roots[slot]) digest(e);
  }
  EXPECT_EQ(workspace_source_identity(manifest), raw.done());
}

TEST(SourceIdentity, GroupingFillsEmptyRootsAndKeepsSlots) {
  auto m = group_source_manifest({entry("file:///l", 2, "l.sysml")});
  // The number of roots is the highest slot plus one, so a lone entry in slot 2 gives three.
  ASSERT_EQ(m.library_roots.size(), 3u);
  EXPECT_TRUE(m.library_roots[0].empty());
  EXPECT_TRUE(m.library_roots[1].empty());
  EXPECT_EQ(m.library_roots[2].size(), 1u);
  // Empty roots still contribute: a manifest with the same entry in slot 0
  // has a different root identity.
  EXPECT_NE(workspace_source_identity(m),
            workspace_source_identity(group_source_manifest({entry("file:///l", 0, "l.sysml")})));

  auto g = group_source_manifest(
      {entry("file:///b", 1, "b"), entry("file:///a", 0, "a"), entry("file:///c", 1, "a")});
  ASSERT_EQ(g.library_roots.size(), 2u);
  EXPECT_EQ(g.library_roots[0].size(), 1u);
  ASSERT_EQ(g.library_roots[1].size(), 2u);
  EXPECT_EQ(g.library_roots[1][0].uri, "file:///c");  // sorted by relative path
}

TEST(SourceIdentity, CanonicalOrderIsByUnsignedBytesAndStable) {
  auto m = group_source_manifest({entry("file:///a/x.sysml"), entry("file:///a/a.sysml"), entry("file:///a/B.sysml"),
                                  entry("file:///a/x"), entry("file:///\xC3\xA9")});
  std::vector<std::string> uris;
  for (const auto& e : m.workspace) uris.push_back(e.uri);
  // Capital B (0x42) sorts before a (0x61), and a name before its own extension. The byte 0xC3
  // sorts last only when read as unsigned; as a signed char it would be negative and come first.
  EXPECT_EQ(uris, (std::vector<std::string>{"file:///a/B.sysml", "file:///a/a.sysml", "file:///a/x",
                                            "file:///a/x.sysml", "file:///\xC3\xA9"}));
  // Equal keys keep their input order.
  SourceManifestEntry first = entry("file:///same");
  SourceManifestEntry second = entry("file:///same");
  // The kind is not part of the sort key; it only tells the two entries apart afterwards.
  second.kind = 3;
  auto s = group_source_manifest({first, second});
  EXPECT_EQ(s.workspace[0].kind, 0);
  EXPECT_EQ(s.workspace[1].kind, 3);
}

TEST(SourceIdentity, ReorderingTheInputLeavesTheRootIdentityUnchanged) {
  std::vector<SourceManifestEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back(entry("file:///ws/f" + std::to_string(i) + ".sysml"));
  for (int i = 0; i < 30; ++i) {
    // Relative paths differ within each root, as do the workspace URIs, so no tie can let the
    // input order show through in the result.
    entries.push_back(entry("file:///lib/" + std::to_string(i), static_cast<std::uint32_t>(i % 3),
                            "p/" + std::to_string(i) + ".kerml"));
  }
  const Digest32 reference = workspace_source_identity(group_source_manifest(entries));
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    // The fixed seed repeats the shuffles from run to run, and each round shuffles the order left
    // by the one before.
    std::shuffle(entries.begin(), entries.end(), rng);
    EXPECT_EQ(workspace_source_identity(group_source_manifest(entries)), reference);
  }
  // A changed text changes the root identity.
  entries[0].digest = source_content_identity("changed").bytes;
  EXPECT_NE(workspace_source_identity(group_source_manifest(entries)), reference);
}

}  // namespace
}  // namespace velmar::sysml_source
