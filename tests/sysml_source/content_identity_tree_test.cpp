#include "velmar/sysml_source/content_identity_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "velmar/sysml_source/source_document.hpp"

namespace velmar::sysml_source {
namespace {

namespace fs = std::filesystem;

std::uint64_t common_prefix_length(std::string_view a, std::string_view b) {
  const std::size_t size = std::min(a.size(), b.size());
  return static_cast<std::uint64_t>(std::mismatch(a.begin(), a.begin() + size, b.begin()).first - a.begin());
}

// A large text of the release: the quantities library's file on
// electromagnetism (113 chunks, so that the tree has seven levels).
std::string release_text() {
  const fs::path path = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library" / "Domain Libraries" /
                        "Quantities and Units" / "ISQElectromagnetism.sysml";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every size around the chunk edges of the stream (the 49 bytes of domain
// and length come first: a text of 975 bytes fills one chunk), alone and
// from the tree of a text one byte shorter or longer.
TEST(ContentIdentityTree, DigestIsTheContentIdentityAtEverySizeAroundTheChunkEdges) {
  const std::string text = release_text();
  ASSERT_GT(text.size(), 100'000U);
  std::vector<std::size_t> sizes = {0, 1, 974, 975, 976, 977, 1999, 2000, 2023, 2047, 3072 - 49, 3072 - 48};
  for (std::size_t chunks : {4, 5, 8, 16, 17, 63, 64, 65, 100}) {
    for (const std::size_t edge : {chunks * 1024 - 49, chunks * 1024 - 48, chunks * 1024 - 50}) sizes.push_back(edge);
  }
  sizes.push_back(text.size());
  for (const std::size_t size : sizes) {
    const std::string_view piece = std::string_view(text).substr(0, size);
    const ContentDigest expected = source_content_identity(piece);
    EXPECT_EQ(content_identity_tree(piece)->digest(), expected) << "size " << size;
    for (const std::size_t other : {size + 1, size > 0 ? size - 1 : 0}) {
      const std::string_view before = std::string_view(text).substr(0, other);
      const auto tree = content_identity_tree(before);
      EXPECT_EQ(content_identity_tree(piece, tree.get(), common_prefix_length(before, piece))->digest(), expected)
          << "size " << size << " after " << other;
    }
  }
}

// Each text made from the tree of the one before, as an editor's changes
// make them: a letter typed or taken away, a line pasted, a stretch
// replaced by one as long, at the first byte, in the first chunk, on chunk
// edges, in the middle and at the end; then 300 random edits in a chain.
TEST(ContentIdentityTree, ChangesMadeFromTheTreeBeforeGiveTheDigestOfTheirText) {
  std::string text = release_text();
  struct Edit {
    std::size_t at;
    std::size_t erase;
    std::string insert;
  };
  const std::size_t middle = text.size() / 2;
  const std::vector<Edit> edits = {
      {0, 0, "x"},         {0, 1, ""},          {10, 0, "abc"},        {975, 0, "y"},        {974, 2, "zz"},
      {2048 - 49, 0, "q"}, {middle, 0, "w"},    {middle, 1, ""},       {middle, 5, "ABCDE"}, {middle, 0, "\n"},
      {middle, 3000, ""},  {middle, 0, std::string(5000, 'p')},        {text.size() - 10, 0, "e"},
      {0, text.size() - 500, ""},  // down to one chunk
      {250, 0, std::string(70'000, 'r')},  // and back to many
  };
  auto tree = content_identity_tree(text);
  ASSERT_EQ(tree->digest(), source_content_identity(text));
  for (const Edit& edit : edits) {
    std::string next = text;
    next.replace(std::min(edit.at, next.size()), edit.erase, edit.insert);
    tree = content_identity_tree(next, tree.get(), common_prefix_length(text, next));
    ASSERT_EQ(tree->digest(), source_content_identity(next)) << "edit at " << edit.at;
    text = std::move(next);
  }
  std::mt19937 random(54);
  for (int k = 0; k < 300; ++k) {
    std::string next = text;
    const std::size_t at = random() % (next.size() + 1);
    const std::size_t erase = random() % 4 == 0 ? random() % 40 : 0;
    next.replace(at, std::min(erase, next.size() - at), std::string(random() % 3, static_cast<char>('a' + k % 26)));
    tree = content_identity_tree(next, tree.get(), common_prefix_length(text, next));
    ASSERT_EQ(tree->digest(), source_content_identity(next)) << "random edit " << k << " at " << at;
    text = std::move(next);
  }
}

// A tree is taken only where it was made for the document's text: a
// document given other content beside a stale tree still gets the digest
// of its new text, and the digest of every change equals that of the same
// text read alone.
TEST(ContentIdentityTree, DocumentsMadeByChangesHoldTheDigestOfTheirText) {
  const std::string text = release_text();
  const Url uri = *Url::try_parse("file:///work/model.sysml");
  SourceDocument document = new_source_document(uri, text, SourceKind::Workspace);
  std::string current = text;
  for (const std::size_t at : {text.size() / 3, text.size() / 3 + 1, std::size_t{5}, text.size() - 1}) {
    current.insert(at, "k");
    document = document.with_text(std::make_shared<const std::string>(current));
    EXPECT_EQ(document.digest, source_content_identity(current));
    ASSERT_TRUE(document.digest_tree);
  }
  // CR line ends go through the copy that normalises them.
  document = document.with_text(std::string_view("package P {\r\n}\r\n"));
  EXPECT_EQ(document.digest, source_content_identity("package P {\n}\n"));
  // A stale tree beside other content is not read.
  SourceDocument stale = new_source_document(uri, text, SourceKind::Workspace).with_text(std::string_view(current));
  stale.content = std::make_shared<const std::string>(text);
  stale.digest = source_content_identity(text);
  current = text;
  current.insert(text.size() / 2, "m");
  EXPECT_EQ(stale.with_text(std::make_shared<const std::string>(current)).digest, source_content_identity(current));
}

}  // namespace
}  // namespace velmar::sysml_source
