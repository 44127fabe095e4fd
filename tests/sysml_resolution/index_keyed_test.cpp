// The keys of the model's hash tables, and the two digests of a publication
// and of a library stratum.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "velmar/sysml_resolution/core/digests.hpp"
#include "core/keyed.hpp"
#include "lower/intern.hpp"

namespace velmar::sysml_resolution::index {
namespace {

// Each block feeds a second SipHasher13 under the same key, field by field, and compares it with
// the hash function's result. A change of field order, of a width or of a length prefix in any of
// these functions therefore fails here, even if the tables would still work with it.
TEST(KeyedTables, KeysHashTheirFieldsInTheirOrder) {
  const SipKey key{0x1234, 0x5678};
  std::array<std::uint8_t, 32> digest{};
  digest[0] = 7;
  // Source key: language as 8 bytes, the length 32 as 8 bytes, the digest.
  {
    // The stream is 8 + 8 + 32 = 48 bytes, with the language ahead of the digest.
    common::SipHasher13 expected(key);
    expected.write_u64(1).write_u64(32).write(digest.data(), 32);
    EXPECT_EQ(hash_source_key(key, 1, digest), expected.finish());
    EXPECT_NE(hash_source_key(key, 0, digest), hash_source_key(key, 1, digest));
  }
  // Element identity key: an owner identity of 0 is not an absent owner.
  {
    // Presence is fed as its own 8-byte flag. With no owner the stream is 3, 0, 9 in 16 bytes;
    // with owner 0 it is 3, 1, 0, 9 in 24 bytes. Without the flag's value, an absent owner and
    // owner 0 could be confused.
    const ElementIdentityKey none{3, std::nullopt, 9};
    const ElementIdentityKey zero{3, 0, 9};
    // Equality must tell the two apart as well as the hash, because a table settles equal hashes
    // by comparing keys.
    EXPECT_NE(none, zero);
    EXPECT_NE(hash_element_identity_key(key, none), hash_element_identity_key(key, zero));
    common::SipHasher13 expected(key);
    expected.write_u32(3).write_u64(1).write_u64(0).write_u32(9);
    EXPECT_EQ(hash_element_identity_key(key, zero), expected.finish());
    common::SipHasher13 expected_none(key);
    expected_none.write_u32(3).write_u64(0).write_u32(9);
    EXPECT_EQ(hash_element_identity_key(key, none), expected_none.finish());
  }
  // Intern and id-list keys: the length leads; empty lists are keys too.
  {
    const std::vector<std::uint32_t> ids{1, 2};
    common::SipHasher13 expected(key);
    // One byte for the 5, eight for the count 2, then four for each id: 17 bytes.
    expected.write_u8(5).write_u64(2).write_u32(1).write_u32(2);
    EXPECT_EQ(hash_intern_key(key, 5, ids), expected.finish());
    // With no ids both streams hold a count of 0, so the leading byte, 5 or 6, is all that
    // separates them.
    EXPECT_NE(hash_intern_key(key, 5, {}), hash_intern_key(key, 6, {}));
    EXPECT_NE(hash_id_list_key(key, {}), hash_id_list_key(key, ids));
  }
  // Text key: the bytes and 0xFF; the empty text is a key.
  {
    common::SipHasher13 expected(key);
    expected.write_u8(0xFF);
    EXPECT_EQ(hash_text_key(key, ""), expected.finish());
    EXPECT_NE(hash_text_key(key, "a"), hash_text_key(key, ""));
  }
}

// Ids come from the order of first insertion, not from hash values, so two interners fed the same
// texts must agree on each id.
TEST(KeyedTables, InternersFindTextsAndPathsUnderFreshKeys) {
  lower::TextInterner a;
  lower::TextInterner b;
  for (const char* text : {"", "Vehicle", "engine", "Vehicle"}) {
    EXPECT_EQ(a.intern(text).value(), b.intern(text).value());
  }
  // Four calls leave three texts: the second "Vehicle" gets back the id of the first.
  EXPECT_EQ(a.size(), 3u);
  // The empty text holds the real id 0, so a caller has to test the optional and not the number in
  // it.
  EXPECT_EQ(a.find(""), std::optional<lower::TextId>(0));
  EXPECT_EQ(a.find("engine"), std::optional<lower::TextId>(2));
  EXPECT_EQ(a.find("wheel"), std::nullopt);
  lower::PathInterner paths;
  const std::vector<lower::TextId> ids{1, 2};
  // The second argument belongs to the path's key: the same ids under 0 and under 1 are two paths,
  // and a lookup must return the one interned with its own value.
  const auto plain = paths.intern(ids, 0).value();
  const auto global = paths.intern(ids, 1).value();
  EXPECT_NE(plain, global);
  EXPECT_EQ(paths.find(ids, 1), std::optional<lower::PathId>(global));
}

// The raw stream of length-prefixed fields, written out by hand.
struct RawFields {
  sysml_source::Blake3Hasher hasher;
  // Feeds the size as 8 bytes, lowest byte first, then the bytes themselves. The prefix keeps
  // field boundaries in the digest, so "ab", "c" and "a", "bc" give different streams. Returning
  // the object lets a test list its fields in one chain.
  RawFields& field(std::string_view bytes) {
    unsigned char length[8];
    // The size is widened to 64 bits first, since shifts of up to 56 would be undefined on a
    // narrower type. A size of 32 becomes the byte 0x20 and seven zeros.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(std::uint64_t{bytes.size()} >> (8 * i));
    hasher.update(length, 8).update(bytes);
    return *this;
  }
  // A single byte gets a length prefix too, so it takes 9 bytes in the stream.
  RawFields& byte(std::uint8_t b) { return field(std::string_view(reinterpret_cast<const char*>(&b), 1)); }
  // The number is laid out lowest byte first whatever the machine's own order, and with its prefix
  // of 8 takes 16 bytes.
  RawFields& u64(std::uint64_t v) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
    return field(std::string_view(bytes, 8));
  }
};

// The parse result is dereferenced untested, so the URI given must parse.
sysml_source::SourceDocument library_document(std::string_view uri, std::string_view text) {
  return sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                           sysml_source::SourceKind::StandardLibrary);
}

TEST(Digests, ModelDigestFeedsAZeroByteBeforeTheBaseline) {
  ModelIdentity identity;
  identity.source_root_identity.fill(0xAB);
  identity.build_tag = "state-trigger-labels-v74";
  identity.library_baseline = LibraryBaseline::Disabled;
  // The same 32 bytes as the filled identity, held as a string because field() takes a view of
  // characters.
  const std::string root(32, static_cast<char>(0xAB));
  EXPECT_EQ(publication_model_digest(identity), RawFields{}
                                                    .field("velmar.publication.model.v3")
                                                    .field(root)
                                                    .field("state-trigger-labels-v74")
                                                    .byte(0)
                                                    .byte(1)
                                                    .hasher.finalize());
  // Identity texts follow the baseline without a count before them. The empty one still feeds its
  // eight zero length bytes, so it is not lost from the digest.
  identity.identity_texts = {"a", ""};
  EXPECT_EQ(publication_model_digest(identity), RawFields{}
                                                    .field("velmar.publication.model.v3")
                                                    .field(root)
                                                    .field("state-trigger-labels-v74")
                                                    .byte(0)
                                                    .byte(1)
                                                    .field("a")
                                                    .field("")
                                                    .hasher.finalize());
  // Each baseline digests as its code.
  for (const auto& [baseline, code] : {std::pair{LibraryBaseline::Admitted, 0}, std::pair{LibraryBaseline::Disabled, 1},
                                       std::pair{LibraryBaseline::NoCompatibleBaseline, 2}}) {
    // The two identity texts set above stay in place, so only the baseline's byte changes between
    // rounds.
    identity.library_baseline = baseline;
    EXPECT_EQ(publication_model_digest(identity), RawFields{}
                                                      .field("velmar.publication.model.v3")
                                                      .field(root)
                                                      .field("state-trigger-labels-v74")
                                                      .byte(0)
                                                      .byte(static_cast<std::uint8_t>(code))
                                                      .field("a")
                                                      .field("")
                                                      .hasher.finalize());
  }
}

TEST(Digests, LibraryStratumDigest) {
  // An empty list feeds the leading tag and nothing more, not even a count of 0.
  EXPECT_EQ(library_stratum_digest({}), RawFields{}.field("velmar.library.stratum.v5").hasher.finalize());

  auto a = library_document("file:///lib/a.sysml", "package A;");
  auto b = library_document("file:///lib/b.kerml", "package B;");
  // This is the largest 32-bit value. Adding 1 in 32 bits would wrap to 0, which is what a
  // document without a slot feeds.
  a.library_root_slot = 4294967295u;
  a.library_relative_path = "a.sysml";
  const std::vector<sysml_source::SourceDocument> list{a, b};
  const std::string digest_a(a.digest.bytes.begin(), a.digest.bytes.end());
  const std::string digest_b(b.digest.bytes.begin(), b.digest.bytes.end());
  // A document with both slot and path feeds slot + 1 and then the path; b has neither, so it
  // feeds 0 and no path field. The second single byte is the language, which differs between the
  // two documents.
  EXPECT_EQ(library_stratum_digest(list), RawFields{}
                                              .field("velmar.library.stratum.v5")
                                              .field("file:///lib/a.sysml")
                                              .byte(1)
                                              .byte(0)
                                              .field(digest_a)
                                              .u64(4294967296u)  // widened before adding 1
                                              .field("a.sysml")
                                              .field("file:///lib/b.kerml")
                                              .byte(1)
                                              .byte(1)
                                              .field(digest_b)
                                              .u64(0)
                                              .hasher.finalize());
  // Order, kind and language all count.
  EXPECT_NE(library_stratum_digest(std::vector{b, a}), library_stratum_digest(list));
  // A copy keeps the URI and content digest, so the kind alone can change the result.
  auto other_kind = b;
  other_kind.kind = sysml_source::SourceKind::Library;
  EXPECT_NE(library_stratum_digest(std::vector{a, other_kind}), library_stratum_digest(list));
  auto other_language = b;
  other_language.language = sysml_source::SourceLanguage::SysML;
  EXPECT_NE(library_stratum_digest(std::vector{a, other_language}), library_stratum_digest(list));
  // A slot without a path, or a path without a slot, is neither.
  auto slot_only = b;
  // The slot counts only together with the path. Either one alone feeds the same 0 as a plain b,
  // which is why both digests below equal the first list's.
  slot_only.library_root_slot = 3;
  auto path_only = b;
  path_only.library_relative_path = "b.kerml";
  EXPECT_EQ(library_stratum_digest(std::vector{a, slot_only}), library_stratum_digest(list));
  EXPECT_EQ(library_stratum_digest(std::vector{a, path_only}), library_stratum_digest(list));
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
