// The type index and the publication index over the whole public release
// (the standard library and every example and training model), resolution
// still empty: both builders succeed, ranks are a permutation, identities
// find their elements, the position lookup agrees with a plain search, raw
// qualified names are owner-chain joins, and the index digests alike when
// built twice, in another process, and after lowering on one thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "lower_digest.hpp"
#include "publication_test_support.hpp"
#include "release_corpus.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using testing::ReleaseCorpus;

const ReleaseCorpus& release() { return testing::shared_release(); }
const lower::FinishedModel& lowered_on_all_cores() { return testing::shared_lowered_release(); }

Indexed<IndexedAnalysis> index_release(const lower::FinishedModel& finished) {
  return build_publication_index(
      testing::analysis_input(finished, resolve::unresolved_results(finished.model.tables.references.size())));
}

const PublicationIndex& release_index() {
  static const IndexedAnalysis built = [] {
    auto result = index_release(lowered_on_all_cores());
    if (!result.ok()) throw std::runtime_error("the release index failed");
    return std::move(result).value();
  }();
  return built.index;
}

// The innermost entry holding the position, by looking at every entry:
// among the entries that hold it, the first in position order that encloses
// no later one of them (an entry encloses the later entries inside its
// range; of two adjacent entries that share the position, neither encloses
// the other and the first wins).
std::optional<std::uint32_t> innermost_by_search(std::span<const PositionEntry> entries, syntax::EditorPosition at) {
  std::vector<const PositionEntry*> holding;
  for (const PositionEntry& entry : entries) {
    if (at < entry.range.start()) break;
    if (!(entry.range.end() < at)) holding.push_back(&entry);
  }
  for (std::size_t i = 0; i < holding.size(); ++i) {
    bool encloses = false;
    for (std::size_t j = i + 1; j < holding.size() && !encloses; ++j) {
      encloses = !(holding[j]->range.end() > holding[i]->range.end());
    }
    if (!encloses) return holding[i]->payload;
  }
  return std::nullopt;
}

TEST(PublicationRelease, BothBuildersSucceedOverTheWholeRelease) {
  const PublicationIndex& index = release_index();
  const auto& model = index.model;
  const std::size_t n = model.tables.elements.size();
  ASSERT_GT(n, 10000u);
  std::printf("release: %zu documents, %zu elements, %zu references\n", model.positions.size(), n,
              model.tables.references.size());
  // The kernel anchors resolve once; every anchor agrees with a lookup
  // that scans the whole model.
  const TypeIndex& types = index.type_index;
  EXPECT_TRUE(types.anything.has_value());
  const std::pair<std::string_view, const QualifiedNameLookup*> anchors[] = {
      {kBinaryLinkAnchor, &types.binary_link},   {kOccurrenceAnchor, &types.occurrence},
      {kSelfLinkAnchor, &types.self_link},       {kHappensLinkAnchor, &types.happens_link},
      {kActionAnchor, &types.action}};
  for (const auto& [name, lookup] : anchors) {
    EXPECT_EQ(*lookup, resolve::find_element_by_qualified_name(model, name)) << name;
    if (name != kActionAnchor) {  // action definitions lower with the behaviour families
      EXPECT_EQ(lookup->tag, QualifiedNameLookup::Tag::Found) << name;
    }
  }
  // The rank table is a permutation and the ordinal table its inverse.
  const IdentityIndex& identities = index.identities;
  const std::vector<ElementIdx> order = identity_order(identities);
  const std::vector<std::uint32_t> ranks = identity_ranks(identities);
  ASSERT_EQ(order.size(), n);
  std::vector<std::uint8_t> seen(n, 0);
  for (std::uint32_t p = 0; p < n; ++p) {
    ASSERT_LT(order[p], n);
    ASSERT_EQ(seen[order[p]]++, 0);
    ASSERT_EQ(ranks[order[p]], p);
  }
}

TEST(PublicationRelease, IdentitiesFindTheirElements) {
  const PublicationIndex& index = release_index();
  const auto& model = index.model;
  std::size_t missing = 0;
  std::size_t shared = 0;
  std::optional<std::string> previous;
  for (std::uint32_t p = 0; p < index.identities->ordinal_count(); ++p) {
    const ElementIdx e = *index.identities->element_at(p);
    const auto text = element_identity_text(index.identities, model, e);
    ASSERT_TRUE(text.has_value()) << e;
    if (previous) {
      ASSERT_LE(*previous, *text);  // ranks follow the text order
    }
    const auto found = find_elements_by_identity(index.identities, model, *text);
    if (std::find(found.begin(), found.end(), e) == found.end()) ++missing;
    if (found.size() > 1) ++shared;
    previous = text;
  }
  EXPECT_EQ(missing, 0u);
  std::printf("identities shared by more than one element: %zu\n", shared);
}

TEST(PublicationRelease, PositionLookupAgreesWithAPlainSearch) {
  const PublicationIndex& index = release_index();
  std::size_t entries = 0;
  std::size_t disagreements = 0;
  for (const DocumentPositions& positions : position_tables(index.documents, index.model).positions) {
    for (const PositionEntry& entry : positions.elements) {
      ++entries;
      const auto at = entry.range.start();
      if (find_element_at_position(positions.elements, positions.element_skips, at.line, at.character) !=
          innermost_by_search(positions.elements, at)) {
        ++disagreements;
      }
    }
  }
  EXPECT_GT(entries, 10000u);
  EXPECT_EQ(disagreements, 0u);
}

TEST(PublicationRelease, RawQualifiedNamesAreOwnerChainJoins) {
  const PublicationIndex& index = release_index();
  const auto& elements = index.model.tables.elements;
  std::size_t mismatches = 0;
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    std::vector<std::string_view> names;
    for (std::optional<ElementIdx> x = e; x; x = elements[*x].owner) {
      const auto& row = elements[*x];
      names.push_back(row.name_state == lower::NameState::Interned ? index.model.texts.text(row.name).value_or("")
                                                                     : std::string_view());
    }
    std::string joined;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (it != names.rbegin()) joined += "::";
      joined += *it;
    }
    if (qualified_name_text(index.model, e) != std::optional<std::string>(joined)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

// The digest of the release index in a child process: run by the test
// below with VELMAR_INDEX_DIGEST_FILE set, skipped otherwise.
TEST(PublicationRelease, DigestForAnotherProcess) {
  const char* out = std::getenv("VELMAR_INDEX_DIGEST_FILE");
  if (out == nullptr) GTEST_SKIP() << "run by PublicationRelease.IndexDigestsAlike";
  std::ofstream(out) << lower::testing::digest_of(release_index());
}

TEST(PublicationRelease, IndexDigestsAlike) {
  const std::uint64_t digest = lower::testing::digest_of(release_index());
  // Twice in one process.
  {
    auto again = index_release(lowered_on_all_cores());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(lower::testing::digest_of(again.value().index), digest);
  }
  // After lowering on one thread.
  {
    auto one_thread = index_release(release().lower(1));
    ASSERT_TRUE(one_thread.ok());
    EXPECT_EQ(lower::testing::digest_of(one_thread.value().index), digest);
  }
  // In another process (other hash keys, other addresses).
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  char file_template[] = "/tmp/velmar-index-digest-XXXXXX";
  const int fd = mkstemp(file_template);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string command = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX VELMAR_INDEX_DIGEST_FILE='" +
                              std::string(file_template) + "' '" + self +
                              "' --gtest_filter=PublicationRelease.DigestForAnotherProcess > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::uint64_t child = 0;
  std::ifstream(file_template) >> child;
  std::remove(file_template);
  EXPECT_EQ(child, digest);
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
