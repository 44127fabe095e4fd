// Element identities, ranks and ordinals; the document index and the
// position lookup.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "index_test_support.hpp"
#include "publication_test_support.hpp"
#include "release_corpus.hpp"
#include "publication_index/documents.hpp"
#include "publication_index/elements.hpp"
#include "publication_index/identity.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using lower::ElementKind;
using testing::TinyModel;

TEST(Identities, TextsFollowTheGrammar) {
  TinyModel m({{"file:///m.sysml", 0}});
  const auto p = m.element(std::nullopt, "P", ElementKind::Package);
  const auto part = m.element(p, "", ElementKind::Part);
  m.row(part).anonymous_ordinal = 3;
  const auto synthetic = m.element(p, "", ElementKind::Part);
  m.row(synthetic).name_state = lower::NameState::Synthetic;
  m.row(synthetic).anonymous_ordinal = 12;
  const auto first = m.element(p, "x", ElementKind::Attribute);
  const auto second = m.element(p, "x", ElementKind::Attribute);
  const auto other_kind = m.element(p, "x", ElementKind::Part);
  const auto model = m.freeze();
  auto built = index_identities(model);
  ASSERT_TRUE(built.ok());
  const IdentityIndex& index = built.value();
  const std::string root = "element/v115:file:///m.sysml7:packagen1:P1:0";
  EXPECT_EQ(element_identity_text(index, model, p), root);
  EXPECT_EQ(element_identity_text(index, model, part), root + "4:parta1:3");
  EXPECT_EQ(element_identity_text(index, model, synthetic), root + "4:partm2:12");
  EXPECT_EQ(element_identity_text(index, model, first), root + "9:attributen1:x1:0");
  EXPECT_EQ(element_identity_text(index, model, second), root + "9:attributen1:x1:1");
  EXPECT_EQ(element_identity_text(index, model, other_kind), root + "4:partn1:x1:0");
  EXPECT_EQ(element_identity_text(index, model, 99), std::nullopt);
  EXPECT_EQ(index.sibling_ordinals[second], 1u);
  EXPECT_EQ(index.sibling_ordinals[other_kind], 0u);
  // x names three elements; P alone has its path.
  const std::vector<std::uint8_t> unique = unique_name_paths(index, model);
  EXPECT_EQ(unique[p], 1);
  EXPECT_EQ(unique[first], 0);
  EXPECT_EQ(unique[part], 0);
  // The rank order is the byte order of the texts; a prefix first.
  const std::vector<ElementIdx> order = identity_order(index);
  EXPECT_EQ(order.front(), p);
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_LT(*element_identity_text(index, model, order[i - 1]), *element_identity_text(index, model, order[i]));
  }
  for (ElementIdx e = 0; e < index.element_count; ++e) {
    EXPECT_EQ(element_of_ordinal(index, *ordinal_of(index, e)), e);
    EXPECT_EQ(find_elements_by_identity(index, model, *element_identity_text(index, model, e)),
              std::vector<ElementIdx>{e});
  }
  EXPECT_EQ(element_of_ordinal(index, 0), std::nullopt);
  EXPECT_EQ(element_of_ordinal(index, static_cast<std::uint32_t>(order.size() + 1)), std::nullopt);
  EXPECT_TRUE(find_elements_by_identity(index, model, root + "x").empty());
  EXPECT_TRUE(find_elements_by_identity(index, model, "").empty());
}

TEST(Identities, SharedTextsChainAscending) {
  // Two roots named alike in two documents with the same URI text.
  TinyModel m({{"file:///same.sysml", 0}, {"file:///same.sysml", 0}});
  const auto a = m.element(std::nullopt, "A", ElementKind::Package, 0);
  const auto b = m.element(std::nullopt, "A", ElementKind::Package, 1);
  const auto model = m.freeze();
  const IdentityIndex index = index_identities(model).value();
  EXPECT_EQ(find_elements_by_identity(index, model, *element_identity_text(index, model, b)),
            (std::vector<ElementIdx>{a, b}));
  EXPECT_LT(index.rank_of(a), index.rank_of(b));
}

// The index never writes the texts out: over the whole release (and a
// chain of expressions nested two thousand deep) its lengths, chains,
// lookup and order are those of the texts written in full.
TEST(Identities, AgreeWithTheWrittenTextsOverTheRelease) {
  std::string nested = "package Deep { calc def f { in a; } attribute x = ";
  for (int i = 0; i < 2000; ++i) nested += "f(";
  nested += "1";
  for (int i = 0; i < 2000; ++i) nested += ")";
  nested += "; part p; part p; }";
  const testing::FixtureBuild deep = testing::build_fixture(nested);
  std::vector<const lower::FrozenLoweredModel*> models{&deep.model()};
  const auto& release = testing::shared_lowered_release();
  if (!release.model.tables.elements.empty()) models.push_back(&release.model);
  EXPECT_GT(release.model.tables.elements.size(), 40'000u) << "the release at " << VELMAR_SYSML_RELEASE_DIR;
  for (const lower::FrozenLoweredModel* model : models) {
    const IdentityIndex index = index_identities(*model).value();
    const auto n = static_cast<ElementIdx>(model->tables.elements.size());
    std::vector<std::string> texts(n);
    const std::vector<std::uint32_t> lengths = identity_lengths(index, *model);
    ASSERT_EQ(lengths.size(), n);
    for (ElementIdx e = 0; e < n; ++e) {
      texts[e] = *element_identity_text(index, *model, e);
      ASSERT_EQ(lengths[e], texts[e].size()) << e;
    }
    std::vector<ElementIdx> sorted(n);
    std::iota(sorted.begin(), sorted.end(), ElementIdx{0});
    std::stable_sort(sorted.begin(), sorted.end(), [&](ElementIdx a, ElementIdx b) { return texts[a] < texts[b]; });
    EXPECT_EQ(identity_order(index), sorted);
    for (ElementIdx e = 0; e < n; e += 97) {
      const auto found = find_elements_by_identity(index, *model, texts[e]);
      ASSERT_FALSE(found.empty()) << texts[e];
      EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
      for (const ElementIdx other : found) EXPECT_EQ(texts[other], texts[e]);
      EXPECT_NE(std::find(found.begin(), found.end(), e), found.end());
    }
  }
}

// The keyed tables behind sibling ordinals, path classes and shared texts
// hold ids, not nodes: over the release their answers are those of a plain
// count in ordered maps, element by element.
// (The release repeats no name under one owner; a fixture does.)
TEST(Identities, OrdinalsPathsAndChainsAgreeWithAPlainCountOverTheRelease) {
  const testing::FixtureBuild repeats =
      testing::build_fixture("package P { part p; part p; part def D { part q; } part d1 : D; part d1 : D; }");
  std::vector<const lower::FrozenLoweredModel*> models{&repeats.model()};
  const auto& release = testing::shared_lowered_release();
  if (!release.model.tables.elements.empty()) models.push_back(&release.model);
  EXPECT_EQ(models.size(), 2u) << "the release at " << VELMAR_SYSML_RELEASE_DIR;
  for (const lower::FrozenLoweredModel* model_of : models) {
    const lower::FrozenLoweredModel& model = *model_of;
    const IdentityIndex index = index_identities(model).value();
    const auto& elements = model.tables.elements;
    const auto n = static_cast<ElementIdx>(elements.size());
    using SiblingKey = std::tuple<std::int64_t, lower::DocumentIdx, int, lower::TextId>;
    using PathKey = std::tuple<lower::DocumentIdx, std::int64_t, lower::TextId>;
    std::map<SiblingKey, std::uint32_t> ordinals;
    std::map<PathKey, std::uint32_t> path_class;
    std::vector<std::uint32_t> class_size;
    std::vector<std::optional<std::uint32_t>> class_of(n);
    std::size_t repeated = 0;
    for (ElementIdx e = 0; e < n; ++e) {
      const lower::ElementRow& row = elements[e];
      const std::int64_t owner = row.owner ? std::int64_t{*row.owner} : -1;
      if (row.name_state == lower::NameState::Interned) {
        const std::uint32_t ordinal = ordinals[{owner, row.document, static_cast<int>(row.kind), row.name}]++;
        ASSERT_EQ(index.sibling_ordinals[e], ordinal) << e;
        repeated += ordinal > 0 ? 1 : 0;
      }
      if (row.owner && !class_of[*row.owner]) continue;
      if (row.name_state != lower::NameState::Interned) continue;
      const std::int64_t owner_class = row.owner ? std::int64_t{*class_of[*row.owner]} : -1;
      const auto [it, inserted] =
          path_class.try_emplace({row.document, owner_class, row.name}, static_cast<std::uint32_t>(class_size.size()));
      if (inserted) class_size.push_back(0);
      ++class_size[it->second];
      class_of[e] = it->second;
    }
    std::size_t unique = 0;
    const std::vector<std::uint8_t> unique_paths = unique_name_paths(index, model);
    ASSERT_EQ(unique_paths.size(), n);
    for (ElementIdx e = 0; e < n; ++e) {
      const bool expected = class_of[e] && class_size[*class_of[e]] == 1;
      ASSERT_EQ(unique_paths[e] != 0, expected) << e;
      unique += expected ? 1 : 0;
    }
    // Each element's chain goes on to the next element with its text.
    std::map<std::string, std::vector<ElementIdx>> by_text;
    for (ElementIdx e = 0; e < n; ++e) by_text[*element_identity_text(index, model, e)].push_back(e);
    std::size_t shared = 0;
    const std::vector<std::optional<ElementIdx>> chains = same_identity_chains(index, model);
    ASSERT_EQ(chains.size(), n);
    for (const auto& [text, members] : by_text) {
      shared += members.size() > 1 ? 1 : 0;
      for (std::size_t i = 0; i < members.size(); ++i) {
        const std::optional<ElementIdx> next =
            i + 1 < members.size() ? std::optional<ElementIdx>(members[i + 1]) : std::nullopt;
        ASSERT_EQ(chains[members[i]], next) << text;
      }
    }
    // Each model repeats names (under one owner in the fixture, across
    // owners in the release), so some paths are not unique; the ordinals
    // tell repeats apart, so no text is shared.
    EXPECT_EQ(repeated > 0, model_of == models.front());
    EXPECT_GT(unique, 0u);
    EXPECT_LT(unique, std::size_t{n});
    EXPECT_EQ(shared, 0u);
  }
}

// The lookup is made by its first reader: readers that race to be first on
// a fresh index (and every copy of it, which shares the lookup) all get the
// answers of a reader that came alone.
TEST(Identities, ReadersRacingForTheLookupAgree) {
  const auto& release = testing::shared_lowered_release();
  ASSERT_FALSE(release.model.tables.elements.empty()) << "the release at " << VELMAR_SYSML_RELEASE_DIR;
  const lower::FrozenLoweredModel& model = release.model;
  const auto n = static_cast<ElementIdx>(model.tables.elements.size());
  std::vector<std::string> texts;
  std::vector<ElementIdx> asked;
  {
    const IdentityIndex alone = index_identities(model).value();
    for (ElementIdx e = 0; e < n; e += 61) {
      texts.push_back(*element_identity_text(alone, model, e));
      asked.push_back(e);
    }
  }
  std::vector<std::vector<ElementIdx>> expected;
  {
    const IdentityIndex alone = index_identities(model).value();
    for (const std::string& text : texts) expected.push_back(find_elements_by_identity(alone, model, text));
  }
  const IdentityIndex shared = index_identities(model).value();
  const IdentityIndex copy = shared;
  constexpr int kReaders = 4;
  std::vector<std::vector<std::vector<ElementIdx>>> answers(kReaders,
                                                            std::vector<std::vector<ElementIdx>>(texts.size()));
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      const IdentityIndex& index = r % 2 == 0 ? shared : copy;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        // Each reader starts at another text.
        const std::size_t k = (i + static_cast<std::size_t>(r) * 7) % texts.size();
        answers[r][k] = find_elements_by_identity(index, model, texts[k]);
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (int r = 0; r < kReaders; ++r) EXPECT_EQ(answers[r], expected) << "reader " << r;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    EXPECT_NE(std::find(expected[i].begin(), expected[i].end(), asked[i]), expected[i].end()) << texts[i];
  }
  EXPECT_EQ(identity_lookup_size(copy, model), identity_lookup_size(shared, model));
}

TEST(Identities, BrokenOwnersAndNamesFailTheBuild) {
  struct Case {
    const char* name;
    void (*spoil)(TinyModel&, ElementIdx, ElementIdx);
  };
  const Case cases[] = {
      {"owner after its member", [](TinyModel& m, ElementIdx a, ElementIdx) { m.row(a).owner = 1; }},
      {"owner in another document", [](TinyModel& m, ElementIdx, ElementIdx b) { m.row(b).document = 1; }},
      {"owner out of range", [](TinyModel& m, ElementIdx, ElementIdx b) { m.row(b).owner = 40; }},
      {"unnamed without an ordinal",
       [](TinyModel& m, ElementIdx, ElementIdx b) {
         m.row(b).name_state = lower::NameState::Absent;
         m.row(b).anonymous_ordinal.reset();
       }},
      {"name out of the pool", [](TinyModel& m, ElementIdx, ElementIdx b) { m.row(b).name = 77; }},
      {"root in a missing document", [](TinyModel& m, ElementIdx a, ElementIdx) { m.row(a).document = 9; }},
  };
  for (const Case& c : cases) {
    TinyModel m({{"file:///a.sysml", 0}, {"file:///b.sysml", 0}});
    const auto a = m.element(std::nullopt, "A");
    const auto b = m.element(a, "B");
    c.spoil(m, a, b);
    const auto model = m.freeze();
    EXPECT_EQ(index_identities(model).error(), StorageError::invalid()) << c.name;
    EXPECT_EQ(index_identities(model, LibraryBase{}, IdentityTables::RanksOnly).error(), StorageError::invalid())
        << c.name << " (the ranks alone)";
  }
}

// ---------------------------------------------------------------------------
// Positions

PositionEntry entry(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1, std::uint32_t payload) {
  return {{l0, c0, l1, c1}, payload};
}

TEST(PositionIndex, InnermostEntryWins) {
  const PositionIndex index = build_position_index({
      entry(0, 0, 9, 0, 1),   // the outer element
      entry(1, 2, 3, 1, 2),   // nested
      entry(1, 2, 3, 1, 3),   // the same range, collected later: nested in 2
      entry(4, 0, 4, 5, 4),   // adjacent to 5
      entry(4, 5, 4, 9, 5),
      entry(2, 0, 2, 4, 6),   // inside 3
  });
  EXPECT_EQ(index.skips.size(), index.entries.size());
  struct Case {
    std::uint32_t line, character;
    std::optional<std::uint32_t> found;
  };
  const Case cases[] = {
      {0, 0, 1}, {2, 1, 6}, {2, 4, 6},      // an end is inside
      {2, 5, 3}, {1, 2, 3}, {4, 5, 4},      // the boundary of two adjacent: the first
      {4, 6, 5}, {9, 0, 1}, {9, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_element_at_position(index.entries, index.skips, c.line, c.character), c.found)
        << c.line << ":" << c.character;
  }
  EXPECT_EQ(find_element_at_position({}, {}, 0, 0), std::nullopt);
}

// Entries mostly come in declaration order, some out of place, now and then
// in no order at all: either way the index holds them as a stable sort
// orders them (equal ranges keep the order they came in, also when one of
// them comes out of place).
TEST(PositionIndex, EntriesTakeTheStableSortOrder) {
  std::vector<std::vector<PositionEntry>> lists;
  std::vector<PositionEntry> nearly;  // some moved far, repeats, an enclosing one last
  for (std::uint32_t i = 0; i < 200; ++i) nearly.push_back(entry(i, 0, i, 5, i));
  std::swap(nearly[10], nearly[150]);
  nearly.push_back(entry(3, 0, 3, 5, 900));
  nearly.push_back(entry(150, 0, 150, 5, 901));
  nearly.push_back(entry(0, 0, 300, 0, 902));
  lists.push_back(nearly);
  std::vector<PositionEntry> reversed;  // pairs of equal ranges, descending
  for (std::uint32_t i = 0; i < 600; ++i) reversed.push_back(entry(300 - i / 2, 0, 700, i % 2, i));
  for (std::uint32_t i = 0; i < 600; ++i) reversed.push_back(entry(300 - i / 2, 0, 700, 0, 1000 + i));
  lists.push_back(reversed);
  std::vector<PositionEntry> late_run;  // a run placed late, in order, every other range equal to a kept one
  for (std::uint32_t i = 0; i < 100; ++i) late_run.push_back(entry(2 * i, 0, 2 * i, 5, i));
  for (std::uint32_t i = 0; i < 100; ++i) late_run.push_back(entry(i, 0, i, 5, 100 + i));
  lists.push_back(late_run);
  lists.push_back({entry(1, 0, 1, 2, 0), entry(5, 0, 5, 1, 1), entry(1, 0, 1, 2, 2), entry(0, 5, 1, 0, 3)});
  lists.push_back({entry(1, 0, 4, 0, 0), entry(1, 0, 1, 2, 1), entry(1, 0, 4, 0, 2)});
  lists.push_back({});
  for (std::size_t i = 0; i < lists.size(); ++i) {
    std::vector<PositionEntry> expected = lists[i];
    std::stable_sort(expected.begin(), expected.end(), position_entry_less);
    EXPECT_EQ(build_position_index(lists[i]).entries, expected) << i;
  }
}

// The ranks alone come from a walk of the identity classes formed as the
// walk reaches them, without the texts' hashes: over a fixture whose
// elements repeat names (and nest under repeated ones), a model whose texts
// repeat (two documents of one URI, whose roots and members share texts and
// whose members interleave by element) and the whole release, the ranks of
// the full build.
TEST(Identities, RanksAloneAreTheRanksOfTheFullBuild) {
  const testing::FixtureBuild repeats = testing::build_fixture(
      "package P { part p { part q; part q; } part p { part q; } part def D { attribute a; } "
      "part d1 : D; part d1 : D; package P { part p; } }");
  TinyModel shared({{"file:///same.sysml", 0}, {"file:///same.sysml", 0}, {"file:///other.sysml", 0}});
  const auto a0 = shared.element(std::nullopt, "A", ElementKind::Package, 0);
  const auto a1 = shared.element(std::nullopt, "A", ElementKind::Package, 1);
  (void)shared.element(std::nullopt, "B", ElementKind::Package, 2);
  const auto z1 = shared.element(a1, "z", ElementKind::Part, 1);
  (void)shared.element(a0, "z", ElementKind::Part, 0);
  (void)shared.element(a0, "b", ElementKind::Part, 0);
  (void)shared.element(a1, "a", ElementKind::Part, 1);
  (void)shared.element(a1, "", ElementKind::Part, 1);
  (void)shared.element(z1, "y", ElementKind::Attribute, 1);
  (void)shared.element(a0, "", ElementKind::Part, 0);
  (void)shared.element(std::nullopt, "A", ElementKind::Part, 0);
  // Counts of one digit and of two ("9:" after "12:"): names of 1, 9 and 12
  // letters, and ordinals past 9 (of named and unnamed siblings).
  for (const char* name : {"abcdefghijkl", "b", "abcdefghi", "abcdefghijk"}) {
    (void)shared.element(a1, name, ElementKind::Part, 1);
  }
  for (int i = 0; i < 12; ++i) {
    (void)shared.element(a0, "q", ElementKind::Part, 0);
    (void)shared.element(a1, "", ElementKind::Part, 1);
  }
  const lower::FrozenLoweredModel shared_model = shared.freeze();
  // The roots A share their text, so their members meet in one class.
  {
    const IdentityIndex index = index_identities(shared_model).value();
    EXPECT_EQ(same_identity_chains(index, shared_model)[a0], std::optional<ElementIdx>(a1));
  }
  std::vector<const lower::FrozenLoweredModel*> models{&repeats.model(), &shared_model};
  const auto& release = testing::shared_lowered_release();
  if (!release.model.tables.elements.empty()) models.push_back(&release.model);
  EXPECT_EQ(models.size(), 3u) << "the release at " << VELMAR_SYSML_RELEASE_DIR;
  for (const lower::FrozenLoweredModel* model : models) {
    const IdentityIndex full = index_identities(*model).value();
    const IdentityIndex ranks = index_identities(*model, LibraryBase{}, IdentityTables::RanksOnly).value();
    EXPECT_EQ(identity_ranks(ranks), identity_ranks(full));
    EXPECT_TRUE(identity_order(ranks).empty());
    EXPECT_EQ(ranks.ordinal_count(), 0u);
    // Both are the stable byte order of the written texts (equal texts in
    // element order, their members interleaved by text).
    const auto n = static_cast<ElementIdx>(model->tables.elements.size());
    std::vector<std::string> texts(n);
    for (ElementIdx e = 0; e < n; ++e) texts[e] = *element_identity_text(full, *model, e);
    std::vector<ElementIdx> sorted(n);
    std::iota(sorted.begin(), sorted.end(), ElementIdx{0});
    std::stable_sort(sorted.begin(), sorted.end(), [&](ElementIdx a, ElementIdx b) { return texts[a] < texts[b]; });
    EXPECT_EQ(identity_order(full), sorted);
  }
}

TEST(DocumentIndex, NamesReferencesAndElementsOfRealText) {
  const auto build = testing::build_fixture(
      "package P {\n"
      "  part def <V> Vehicle {\n"
      "    part engine : Engine;\n"
      "  }\n"
      "  part def Engine;\n"
      "  part car : P::Engine::Engine;\n"
      "}\n");
  const auto& model = build.model();
  auto built = index_documents(model, build.sources);
  ASSERT_TRUE(built.ok());
  const DocumentIndex& index = built.value();
  EXPECT_EQ(find_document_by_uri(index, model, "file:///0.sysml"), std::optional<DocumentIdx>(0));
  EXPECT_EQ(find_document_by_uri(index, model, "file:///0.SYSML"), std::nullopt);
  EXPECT_EQ(find_document_by_uri(index, model, ""), std::nullopt);
  EXPECT_EQ(document_elements(index, 0).size(), model.tables.elements.size());
  EXPECT_TRUE(document_elements(index, 1).empty());

  const ElementIdx vehicle = build.element("Vehicle");
  const ElementIdx engine = build.element("engine");
  // The name after the short name, not the V inside it.
  EXPECT_EQ(index.name_ranges[vehicle], (TextRange{1, 15, 1, 22}));
  EXPECT_EQ(index.name_ranges[engine], (TextRange{2, 9, 2, 15}));
  const DocumentPositions& positions = index.positions[0];
  EXPECT_EQ(find_element_at_position(positions.elements, positions.element_skips, 2, 10), engine);
  EXPECT_EQ(find_element_at_position(positions.elements, positions.element_skips, 1, 16), vehicle);
  EXPECT_EQ(find_element_at_position(positions.elements, positions.element_skips, 0, 0), build.element("P"));
  // A path naming Engine twice has one segment range for it, the last one.
  bool seen = false;
  for (std::uint32_t r = 0; r < model.tables.references.size(); ++r) {
    const RangeRow run = index.reference_segments[r];
    std::vector<SegmentRange> segments(index.segment_ranges.begin() + run.start, index.segment_ranges.begin() + run.end);
    if (segments.size() == 2 && segments[1].range.start_line == 5) {
      EXPECT_EQ(segments[0].range, (TextRange{5, 13, 5, 14}));   // P
      EXPECT_EQ(segments[1].range, (TextRange{5, 24, 5, 30}));  // the last Engine
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(positions.references.empty());
  EXPECT_TRUE(std::is_sorted(positions.references.begin(), positions.references.end(), position_entry_less));
}

// A model and its parses: a fixture's, then the release's where it is found.
struct ModelCase {
  const lower::FrozenLoweredModel* model;
  model::ParsedSources sources;
};

std::vector<ModelCase> fixture_and_release(const testing::FixtureBuild& fixture) {
  std::vector<ModelCase> cases{{&fixture.model(), fixture.sources}};
  const auto& release = testing::shared_lowered_release();
  if (!release.model.tables.elements.empty()) cases.push_back({&release.model, testing::shared_release().sources});
  EXPECT_EQ(cases.size(), 2u) << "the release at " << VELMAR_SYSML_RELEASE_DIR;
  return cases;
}

// A reference's segment ranges are, per distinct segment of its path in
// order, the last whole-word occurrence of the segment in its text: over a
// fixture (names after multi-byte text on their line, references that are
// one name, a path naming one element twice, a name that is the start of a
// longer one) and the whole release, what the plain search of each segment
// gives.
TEST(DocumentIndex, SegmentRangesAreTheLastOccurrenceOfEachSegment) {
  const testing::FixtureBuild fixture = testing::build_fixture(
      "package Q {\n"
      "  part def E { part def E; }\n"
      "  part def EE;\n"
      "  /* \xc3\xa9\xe2\x82\xac */ part a : E; part b : EE; part c : E::E; part d :> a;\n"
      "}\n");
  for (const ModelCase& c : fixture_and_release(fixture)) {
    const lower::FrozenLoweredModel& model = *c.model;
    auto built = index_documents(model, c.sources);
    ASSERT_TRUE(built.ok());
    const DocumentIndex& index = built.value();
    std::size_t placed = 0;
    for (std::uint32_t r = 0; r < model.tables.references.size(); ++r) {
      const lower::ReferenceRow& reference = model.tables.references[r];
      std::vector<SegmentRange> expected;
      const auto path = model.paths.path(reference.path);
      if (path && reference.element < model.tables.elements.size()) {
        const lower::DocumentIdx d = model.tables.elements[reference.element].document;
        std::vector<lower::TextId> tried;
        for (const lower::TextId id : path->segments) {
          if (std::find(tried.begin(), tried.end(), id) != tried.end()) continue;
          tried.push_back(id);
          const auto text = model.texts.text(id);
          if (!text) continue;
          if (const auto range = model::name_occurrence_range(model, c.sources, d, reference.span, *text)) {
            expected.push_back({id, *range});
          }
        }
      }
      const RangeRow run = index.reference_segments[r];
      const std::vector<SegmentRange> segments(index.segment_ranges.begin() + run.start,
                                               index.segment_ranges.begin() + run.end);
      ASSERT_EQ(segments, expected) << r;
      placed += segments.size();
    }
    EXPECT_GT(placed, 0u);
  }
}

// An index of a whole model that makes its position tables on first use
// holds none of them until then, and its first readers (racing, through
// the index and a copy) all read one set of tables: those the index with
// its tables made at once holds, over a fixture (a name after multi-byte
// text, a companion result feature, nested elements) and the release.
TEST(DocumentIndex, PositionTablesMadeOnFirstUseAreThoseMadeAtOnce) {
  const testing::FixtureBuild fixture = testing::build_fixture(
      "package R {\n"
      "  calc def C { in x : R::T; return r : T; }\n"
      "  /* \xc3\xa9 */ part def T { part inner : T; }\n"
      "}\n");
  for (const ModelCase& c : fixture_and_release(fixture)) {
    const lower::FrozenLoweredModel& model = *c.model;
    auto at_once = index_documents(model, c.sources);
    auto later = index_documents(model, c.sources, LibraryBase{}, DocumentTables::PositionsOnFirstUse);
    ASSERT_TRUE(at_once.ok() && later.ok());
    const DocumentIndex& eager = at_once.value();
    const DocumentIndex& deferred = later.value();
    ASSERT_TRUE(deferred.deferred);
    EXPECT_TRUE(deferred.positions.empty());
    EXPECT_TRUE(deferred.reference_segments.empty());
    EXPECT_TRUE(deferred.segment_ranges.empty());
    EXPECT_FALSE(eager.deferred);
    EXPECT_EQ(deferred.document_elements, eager.document_elements);
    EXPECT_EQ(deferred.elements_by_document, eager.elements_by_document);
    EXPECT_EQ(deferred.name_ranges, eager.name_ranges);

    const DocumentIndex copy = deferred;
    constexpr int kReaders = 4;
    std::vector<const void*> read(kReaders, nullptr);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
      readers.emplace_back([&, r] {
        read[r] = &position_tables(r % 2 == 0 ? deferred : copy, model).positions;
      });
    }
    for (std::thread& reader : readers) reader.join();
    const PositionTables made = position_tables(deferred, model);
    for (int r = 0; r < kReaders; ++r) EXPECT_EQ(read[r], &made.positions) << "reader " << r;
    const PositionTables expected = position_tables(eager, model);
    EXPECT_EQ(&expected.positions, &eager.positions);
    ASSERT_EQ(made.positions.size(), model.positions.size());
    std::size_t entries = 0;
    for (std::size_t d = 0; d < made.positions.size(); ++d) {
      EXPECT_EQ(made.positions[d].elements, expected.positions[d].elements) << d;
      EXPECT_EQ(made.positions[d].element_skips, expected.positions[d].element_skips) << d;
      EXPECT_EQ(made.positions[d].names, expected.positions[d].names) << d;
      EXPECT_EQ(made.positions[d].references, expected.positions[d].references) << d;
      entries += made.positions[d].elements.size() + made.positions[d].names.size();
    }
    EXPECT_GT(entries, 0u);
    EXPECT_EQ(made.reference_segments, expected.reference_segments);
    EXPECT_EQ(made.segment_ranges, expected.segment_ranges);
    EXPECT_FALSE(made.segment_ranges.empty());
  }
}

// The base of a continued document split at element `k`: the model's
// rows before it (with `continued`, the documents up to that one alone),
// indexed alone (its element index too, unless `elements` says not: the
// continued identities read a base without one only after a root element),
// and its first reference past them.
enum class BaseElements : bool { Indexed, Left };
struct SplitBase {
  std::shared_ptr<PublicationIndex> index;
  std::uint32_t first_reference = 0;
};

std::optional<SplitBase> split_base(const lower::FrozenLoweredModel& model,
                                    model::ParsedSources sources, ElementIdx k,
                                    std::optional<lower::DocumentIdx> continued = std::nullopt,
                                    BaseElements elements_of_base = BaseElements::Indexed) {
  const auto& t = model.tables;
  SplitBase split;
  while (split.first_reference < t.references.size() && t.references[split.first_reference].element < k) {
    ++split.first_reference;
  }
  auto base = std::make_shared<PublicationIndex>();
  base->model = model;
  base->model.tables.elements.resize(k);
  base->model.tables.details.resize(std::min<std::size_t>(k, t.details.size()));
  base->model.tables.references.resize(split.first_reference);
  if (continued) base->model.positions.resize(*continued + 1);
  auto documents = index_documents(base->model, sources);
  auto identities = index_identities(base->model);
  if (!documents.ok() || !identities.ok()) return std::nullopt;
  if (elements_of_base == BaseElements::Indexed) {
    auto elements = index_elements(base->model, resolve::ResolutionResults{}, {});
    if (!elements.ok()) return std::nullopt;
    base->elements = std::move(elements.value());
  }
  base->documents = std::move(documents.value());
  base->identities = std::move(identities.value());
  split.index = std::move(base);
  return split;
}

// The index of a model whose base holds the first root elements of one
// document (and the documents before it) and whose later rows hold the
// rest of that document and the documents after it: the continued
// document's run, name ranges and position rows, and every later
// document's, are those of the index of the whole model, while the base's
// tables stay shared and unchanged. Over a fixture of several packages and
// the release (a document in the middle continued), with the position
// tables made at once and on first use.
TEST(DocumentIndex, AContinuedDocumentOverABaseIsIndexedAsTheWholeModel) {
  const testing::FixtureBuild fixture = testing::build_fixture(
      "package A { part def E; part e : E; }\n"
      "package B {\n"
      "  calc def C { in x : A::E; return r : A::E; }\n"
      "  /* \xc3\xa9 */ part def T { part inner : T; part e : A::E; }\n"
      "}\n"
      "package D { part t : B::T; part u : A::E; }\n");
  for (const ModelCase& c : fixture_and_release(fixture)) {
    const lower::FrozenLoweredModel& model = *c.model;
    const auto& t = model.tables;
    const auto n = static_cast<std::uint32_t>(t.elements.size());
    // The split: the last top-level element (a root, or a member of a
    // root) of the first document from the middle on that has one after its
    // first element; the base holds the elements before it.
    const lower::DocumentIdx middle = static_cast<lower::DocumentIdx>(model.positions.size() / 2);
    std::optional<ElementIdx> split;
    for (ElementIdx e = 1; e < n; ++e) {
      const auto& row = t.elements[e];
      if (split && row.document != t.elements[*split].document) break;
      const bool top = !row.owner || (*row.owner < n && !t.elements[*row.owner].owner);
      if (row.document >= middle && top && t.elements[e - 1].document == row.document) split = e;
    }
    ASSERT_TRUE(split);
    const ElementIdx k = *split;
    const lower::DocumentIdx continued = t.elements[k].document;
    const std::optional<SplitBase> split_at = split_base(model, c.sources, k, continued, BaseElements::Left);
    ASSERT_TRUE(split_at.has_value());
    const std::uint32_t first_reference = split_at->first_reference;
    for (std::uint32_t r = first_reference; r < t.references.size(); ++r) ASSERT_GE(t.references[r].element, k);
    for (ElementIdx e = k; e < n; ++e) ASSERT_GE(t.elements[e].document, continued);
    for (ElementIdx e = 0; e < k && e < t.details.size(); ++e) {
      if (t.details[e].result_feature) {
        ASSERT_LT(*t.details[e].result_feature, k);
      }
    }
    const std::shared_ptr<PublicationIndex>& base = split_at->index;
    const DocumentIndex& held = base->documents;
    const std::vector<ElementIdx> held_run(document_elements(held, continued).begin(),
                                           document_elements(held, continued).end());
    const DocumentPositions held_row = held.positions[continued];
    ASSERT_FALSE(held_run.empty());
    const LibraryBase library{base, k, first_reference, continued + 1};

    auto whole_built = index_documents(model, c.sources);
    ASSERT_TRUE(whole_built.ok());
    const DocumentIndex& whole = whole_built.value();
    ASSERT_GT(document_elements(whole, continued).size(), held_run.size()) << "the document continues";
    for (const DocumentTables tables : {DocumentTables::All, DocumentTables::PositionsOnFirstUse}) {
      auto built = index_documents(model, c.sources, library, tables, continued);
      ASSERT_TRUE(built.ok());
      const DocumentIndex& index = built.value();
      EXPECT_EQ(index.elements_by_document.base(), held.elements_by_document.base());
      EXPECT_EQ(index.name_ranges, whole.name_ranges);
      EXPECT_EQ(find_document_by_uri(index, model, model.positions[continued].identity), continued);
      ASSERT_EQ(index.document_elements.size(), model.positions.size());
      for (lower::DocumentIdx d = 0; d < model.positions.size(); ++d) {
        const auto run = document_elements(index, d);
        const auto expected = document_elements(whole, d);
        EXPECT_EQ(std::vector<ElementIdx>(run.begin(), run.end()), std::vector<ElementIdx>(expected.begin(), expected.end()))
            << d;
      }
      const PositionTables made = position_tables(index, model);
      const PositionTables expected = position_tables(whole, model);
      EXPECT_EQ(made.positions.base(), held.positions.base()) << "the base's rows stay shared";
      ASSERT_EQ(made.positions.size(), model.positions.size());
      for (lower::DocumentIdx d = 0; d < made.positions.size(); ++d) {
        EXPECT_EQ(made.positions[d].elements, expected.positions[d].elements) << d;
        EXPECT_EQ(made.positions[d].element_skips, expected.positions[d].element_skips) << d;
        EXPECT_EQ(made.positions[d].names, expected.positions[d].names) << d;
        EXPECT_EQ(made.positions[d].references, expected.positions[d].references) << d;
      }
      ASSERT_EQ(made.reference_segments.size(), t.references.size());
      for (std::uint32_t r = 0; r < t.references.size(); ++r) {
        const RangeRow a = made.reference_segments[r];
        const RangeRow b = expected.reference_segments[r];
        EXPECT_EQ(std::vector<SegmentRange>(made.segment_ranges.begin() + a.start, made.segment_ranges.begin() + a.end),
                  std::vector<SegmentRange>(expected.segment_ranges.begin() + b.start,
                                            expected.segment_ranges.begin() + b.end))
            << r;
      }
      // The base as it was.
      EXPECT_EQ(std::vector<ElementIdx>(document_elements(held, continued).begin(),
                                        document_elements(held, continued).end()),
                held_run);
      EXPECT_EQ(held.positions[continued].elements, held_row.elements);
      EXPECT_EQ(held.positions[continued].names, held_row.names);
    }
  }
}

// The identities of a model whose base holds the documents up to one and
// that document's first elements, the later rows the rest of it (from a
// root element on: the live root elements' subtrees are merged into the
// base's run; or from a member of a root element on: the whole model is
// indexed) and the documents after it: every table is the whole model's,
// the look-ups of every element's text find what the whole model's find,
// and the ranks alone are the whole model's ranks. Over a fixture of
// several packages in one text and the release.
TEST(Identities, AContinuedDocumentOverABaseHasTheWholeModelsIdentities) {
  const testing::FixtureBuild fixture = testing::build_fixture(
      "package A { part def E; part e : E; }\n"
      "package B { part def T { part inner : T; part e : A::E; } part t1 : T; part t1 : T; }\n"
      "package A { part def F; }\n"
      "package D { part t : B::T; part u : A::E; }\n"
      "package C;\n");
  std::size_t merged = 0;
  for (const ModelCase& c : fixture_and_release(fixture)) {
    const lower::FrozenLoweredModel& model = *c.model;
    const auto& t = model.tables;
    const auto n = static_cast<std::uint32_t>(t.elements.size());
    auto whole_built = index_identities(model);
    ASSERT_TRUE(whole_built.ok());
    const IdentityIndex& whole = whole_built.value();
    for (const bool at_root : {true, false}) {
      SCOPED_TRACE(at_root ? "split at a root element" : "split inside a root element");
      // The split: the first element from the middle document on that is a
      // root element (or a root element's member) after another element
      // of its document.
      const lower::DocumentIdx middle = static_cast<lower::DocumentIdx>(model.positions.size() / 2);
      std::optional<ElementIdx> split;
      for (ElementIdx e = 1; e < n && !split; ++e) {
        const auto& row = t.elements[e];
        const bool wanted = at_root ? !row.owner : row.owner && !t.elements[*row.owner].owner;
        if (row.document >= middle && wanted && t.elements[e - 1].document == row.document) split = e;
      }
      if (!split) continue;
      const ElementIdx k = *split;
      const lower::DocumentIdx continued = t.elements[k].document;
      const std::optional<SplitBase> split_at = split_base(model, c.sources, k, continued, BaseElements::Left);
      ASSERT_TRUE(split_at.has_value());
      const std::shared_ptr<PublicationIndex>& base = split_at->index;
      const std::vector<ElementIdx> base_order = identity_order(base->identities);
      const LibraryBase library{base, k, split_at->first_reference, continued + 1};

      auto built = index_continued_identities(model, library, continued, IdentityTables::All);
      ASSERT_TRUE(built.ok());
      const IdentityIndex& index = built.value();
      if (index.library) ++merged;
      EXPECT_EQ(index.library != nullptr, at_root) << "the base's identities are read only after a root element";
      EXPECT_EQ(index.sibling_ordinals, whole.sibling_ordinals);
      EXPECT_EQ(identity_order(index), identity_order(whole));
      EXPECT_EQ(identity_ranks(index), identity_ranks(whole));
      // Read through the base's runs one by one as a reader does.
      for (ElementIdx e = 0; e < n; ++e) ASSERT_EQ(ordinal_of(index, e), ordinal_of(whole, e)) << e;
      for (std::uint32_t o = 0; o <= n + 1; ++o) ASSERT_EQ(element_of_ordinal(index, o), element_of_ordinal(whole, o));
      EXPECT_EQ(identity_lengths(index, model), identity_lengths(whole, model));
      EXPECT_EQ(same_identity_chains(index, model), same_identity_chains(whole, model));
      EXPECT_EQ(identity_lookup_size(index, model), identity_lookup_size(whole, model));
      EXPECT_EQ(unique_name_paths(index, model), unique_name_paths(whole, model));
      for (ElementIdx e = 0; e < n; ++e) {
        if (t.elements[e].document != continued && e % 16 != 0) continue;
        const auto text = element_identity_text(index, model, e);
        ASSERT_TRUE(text.has_value()) << e;
        EXPECT_EQ(text, element_identity_text(whole, model, e)) << e;
        EXPECT_EQ(find_elements_by_identity(index, model, *text), find_elements_by_identity(whole, model, *text)) << e;
      }
      auto ranks = index_continued_identities(model, library, continued, IdentityTables::RanksOnly);
      ASSERT_TRUE(ranks.ok());
      EXPECT_EQ(identity_ranks(ranks.value()), identity_ranks(whole));
      EXPECT_EQ(identity_order(base->identities), base_order) << "the base as it was";
    }
  }
  EXPECT_GE(merged, 1u) << "no split at a root element";
}

// Every table of a continued document's identities is the whole model's.
void expect_identities_of_whole(const IdentityIndex& index, const IdentityIndex& whole,
                                const lower::FrozenLoweredModel& model) {
  const auto n = static_cast<std::uint32_t>(model.tables.elements.size());
  EXPECT_EQ(index.sibling_ordinals, whole.sibling_ordinals);
  EXPECT_EQ(identity_order(index), identity_order(whole));
  EXPECT_EQ(identity_ranks(index), identity_ranks(whole));
  for (std::uint32_t o = 0; o <= n + 1; ++o) ASSERT_EQ(element_of_ordinal(index, o), element_of_ordinal(whole, o));
  EXPECT_EQ(identity_lengths(index, model), identity_lengths(whole, model));
  EXPECT_EQ(same_identity_chains(index, model), same_identity_chains(whole, model));
  EXPECT_EQ(unique_name_paths(index, model), unique_name_paths(whole, model));
  for (ElementIdx e = 0; e < n; ++e) {
    const auto text = element_identity_text(index, model, e);
    ASSERT_TRUE(text.has_value()) << e;
    EXPECT_EQ(text, element_identity_text(whole, model, e)) << e;
    EXPECT_EQ(find_elements_by_identity(index, model, *text), find_elements_by_identity(whole, model, *text)) << e;
  }
}

// Each split of the fixture's model at an element after its package P
// that `wanted` takes, the base indexed alone: `check(k, library, whole)`
// is given the split element, the base as a library and the whole model's
// identities. Stops at a fatal failure.
template <class Wanted, class Check>
void each_split_in_p(const testing::FixtureBuild& fixture, Wanted wanted, Check check) {
  const lower::FrozenLoweredModel& model = fixture.model();
  const auto n = static_cast<std::uint32_t>(model.tables.elements.size());
  auto whole = index_identities(model);
  ASSERT_TRUE(whole.ok());
  const ElementIdx package = fixture.element("P");
  for (ElementIdx k = package + 1; k < n; ++k) {
    if (!wanted(k)) continue;
    SCOPED_TRACE("split at element " + std::to_string(k));
    const std::optional<SplitBase> split = split_base(model, fixture.sources, k);
    ASSERT_TRUE(split.has_value());
    check(k, LibraryBase{split->index, k, split->first_reference, 1}, whole.value());
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The identities of `model` continued over `library`, all tables and the
// ranks alone, each read over the base and the whole model's (`whole`);
// `own_runs` is how many runs of the order are the model's own. Fails the
// test (check `HasFatalFailure`) when a build fails or does not read over
// the base.
void expect_continued_as_whole(const lower::FrozenLoweredModel& model, const LibraryBase& library,
                               const IdentityIndex& whole, std::size_t& own_runs) {
  auto built = index_continued_identities(model, library, 0, IdentityTables::All);
  ASSERT_TRUE(built.ok());
  const IdentityIndex& index = built.value();
  ASSERT_NE(index.library, nullptr) << "read over the base";
  own_runs = 0;
  for (const IdentityIndex::OrderRun& run : index.runs) own_runs += run.own ? 1 : 0;
  expect_identities_of_whole(index, whole, model);
  auto ranks = index_continued_identities(model, library, 0, IdentityTables::RanksOnly);
  ASSERT_TRUE(ranks.ok());
  EXPECT_EQ(identity_ranks(ranks.value()), identity_ranks(whole));
}

// A continued document whose later root elements sort among the base's
// (before the first, between two, after the last) is several runs, the
// base's stretches read in place: every table is the whole model's, for
// each split at a root element, and again for a second build over the same
// base (which reads the base's roots as the first one found them).
TEST(Identities, LaterRootElementsAmongTheBasesAreRankedAsTheWholeModels) {
  const testing::FixtureBuild fixture = testing::build_fixture(
      "package M { part def E; part e : E; }\n"
      "package Z { part z : M::E; }\n"
      "package A { part a : M::E; part def F { part f : M::E; } }\n"
      "package N;\n"
      "package M { part def G; }\n"
      "package B { part b : A::F; }\n"
      "package Y;\n");
  const lower::FrozenLoweredModel& model = fixture.model();
  const auto& t = model.tables;
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  auto whole_built = index_identities(model);
  ASSERT_TRUE(whole_built.ok());
  const IdentityIndex& whole = whole_built.value();
  std::vector<ElementIdx> roots;
  for (ElementIdx e = 0; e < n; ++e) {
    if (!t.elements[e].owner) roots.push_back(e);
  }
  ASSERT_EQ(roots.size(), 7u);
  std::size_t pieced = 0;
  for (std::size_t r = 1; r < roots.size(); ++r) {
    SCOPED_TRACE("split at root element " + std::to_string(r));
    const ElementIdx k = roots[r];
    const std::optional<SplitBase> split = split_base(model, fixture.sources, k, std::nullopt, BaseElements::Left);
    ASSERT_TRUE(split.has_value());
    const std::shared_ptr<PublicationIndex>& base = split->index;
    const std::vector<ElementIdx> base_order = identity_order(base->identities);
    const LibraryBase library{base, k, split->first_reference, 1};
    for (int build = 0; build < 2; ++build) {
      SCOPED_TRACE(build == 0 ? "first build" : "second build");
      auto built = index_continued_identities(model, library, 0, IdentityTables::All);
      ASSERT_TRUE(built.ok());
      const IdentityIndex& index = built.value();
      ASSERT_NE(index.library, nullptr) << "read over the base";
      std::size_t base_runs = 0;
      for (const IdentityIndex::OrderRun& run : index.runs) base_runs += run.own ? 0 : 1;
      if (base_runs > 1) ++pieced;
      EXPECT_EQ(index.sibling_ordinals, whole.sibling_ordinals);
      EXPECT_EQ(identity_order(index), identity_order(whole));
      EXPECT_EQ(identity_ranks(index), identity_ranks(whole));
      for (std::uint32_t o = 0; o <= n + 1; ++o) ASSERT_EQ(element_of_ordinal(index, o), element_of_ordinal(whole, o));
      for (ElementIdx e = 0; e < n; ++e) {
        const auto text = element_identity_text(index, model, e);
        ASSERT_TRUE(text.has_value()) << e;
        EXPECT_EQ(find_elements_by_identity(index, model, *text), find_elements_by_identity(whole, model, *text)) << e;
      }
      auto ranks = index_continued_identities(model, library, 0, IdentityTables::RanksOnly);
      ASSERT_TRUE(ranks.ok());
      EXPECT_EQ(identity_ranks(ranks.value()), identity_ranks(whole));
    }
    EXPECT_EQ(identity_order(base->identities), base_order) << "the base as it was";
  }
  EXPECT_GE(pieced, 1u) << "no split put later root elements between the base's";
}

// A continued document whose later elements are members of one of the
// base's elements (a layer's frozen package and its live members), with
// what they own: their texts fall before, between and after the base's
// members' and past a sibling package's, and every table is the whole
// model's, for each split among the package's members. A later member
// whose sibling key one of the base's members holds indexes the whole
// model.
TEST(Identities, LaterMembersOfABaseElementAreRankedAsTheWholeModels) {
  const testing::FixtureBuild fixture = testing::build_fixture(
      "package B { part def X; part def Y { part y; } }\n"
      "package Q { part def A; }\n"
      "package P {\n"
      "  part def M { part m1; part m2 : M; }\n"
      "  part def N;\n"
      "  part def A { part a1 : N; }\n"
      "  part def O { part o1; }\n"
      "  package Z { part def M; }\n"
      "  part def B;\n"
      "}\n");
  const lower::FrozenLoweredModel& model = fixture.model();
  const ElementIdx package = fixture.element("P");
  std::size_t among = 0;
  each_split_in_p(
      fixture, [&](ElementIdx k) { return model.tables.elements[k].owner == package; },
      [&](ElementIdx, const LibraryBase& library, const IdentityIndex& whole) {
        const std::vector<ElementIdx> base_order = identity_order(library.index->identities);
        for (int build = 0; build < 2; ++build) {
          SCOPED_TRACE(build == 0 ? "first build" : "second build");
          std::size_t own_runs = 0;
          expect_continued_as_whole(model, library, whole, own_runs);
          if (HasFatalFailure()) return;
          if (own_runs > 1) ++among;
        }
        EXPECT_EQ(identity_order(library.index->identities), base_order) << "the base as it was";
      });
  if (HasFatalFailure()) return;
  EXPECT_GE(among, 1u) << "no split put later members between the base's";

  // Later members of two base elements (R's T and P's U after a base
  // P::R::S), also of one segment (R's T and P's T), are ranked per base
  // element. Refused: a later member with a base member's sibling key
  // (P::Z::M after a base P::Z is no such case; two definitions named M in
  // P are).
  struct Split {
    std::string text;
    std::string at;  // the split: the first element of this name (the last for M)
    bool served = false;
  };
  for (const Split& split : {Split{"package P { part def M; part def N; part def M; }\n", "M", false},
                             Split{"package P { package R { part def S; part def T; } part def U; }\n", "T", true},
                             Split{"package P { package R { part def S; part def T; } part def T; }\n", "T", true}}) {
    SCOPED_TRACE(split.text);
    const testing::FixtureBuild refused = testing::build_fixture(split.text);
    const lower::FrozenLoweredModel& m = refused.model();
    const auto count = static_cast<std::uint32_t>(m.tables.elements.size());
    const auto name = m.texts.find(split.at);
    ASSERT_TRUE(name.has_value());
    ElementIdx k = 0;
    for (ElementIdx e = 0; e < count; ++e) {
      if (m.tables.elements[e].name_state != lower::NameState::Interned || m.tables.elements[e].name != *name) continue;
      if (k == 0 || split.at == "M") k = e;
    }
    ASSERT_GT(k, 0u);
    const std::optional<SplitBase> base = split_base(m, refused.sources, k);
    ASSERT_TRUE(base.has_value());
    auto built =
        index_continued_identities(m, LibraryBase{base->index, k, base->first_reference, 1}, 0, IdentityTables::All);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built.value().library != nullptr, split.served) << "the whole model indexed, or not";
    auto alone = index_identities(m);
    EXPECT_EQ(identity_order(built.value()), identity_order(alone.value()));
    EXPECT_EQ(identity_ranks(built.value()), identity_ranks(alone.value()));
    EXPECT_EQ(built.value().sibling_ordinals, alone.value().sibling_ordinals);
    EXPECT_EQ(count, built.value().element_count);
  }
}


// A continued document whose later elements lie under several of the
// base's elements (a layer's live members in frozen packages at several
// depths, as a split anywhere in a package's text leaves them: members of
// the element split in, of the packages around it, and of the root
// package): every table is the whole model's, read over the base, for a
// split at every element of the package.
TEST(Identities, LaterMembersOfSeveralBaseElementsAreRankedAsTheWholeModels) {
  const testing::FixtureBuild fixture = testing::build_fixture(
      "package B { part def X; }\n"
      "package P {\n"
      "  package R { part def S; part def T { part t1; part t0 : S; } part def A; }\n"
      "  part def M { part m1; }\n"
      "  package Q { part def Z; package Q2 { part def C; part def D { part d; } } part def E; }\n"
      "  part def N;\n"
      "  package R2 { part def S; }\n"
      "}\n");
  const lower::FrozenLoweredModel& model = fixture.model();
  const auto& t = model.tables;
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  std::size_t several = 0;
  each_split_in_p(
      fixture, [](ElementIdx) { return true; },
      [&](ElementIdx k, const LibraryBase& library, const IdentityIndex& whole) {
        std::vector<ElementIdx> owners;
        for (ElementIdx e = k; e < n; ++e) {
          if (t.elements[e].owner && *t.elements[e].owner < k) owners.push_back(*t.elements[e].owner);
        }
        std::sort(owners.begin(), owners.end());
        owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
        SCOPED_TRACE(std::to_string(owners.size()) + " owners");
        std::size_t own_runs = 0;
        expect_continued_as_whole(model, library, whole, own_runs);
        if (HasFatalFailure()) return;
        if (owners.size() > 1) ++several;
      });
  if (HasFatalFailure()) return;
  EXPECT_GE(several, 5u) << "too few splits left later members under several base elements";
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
