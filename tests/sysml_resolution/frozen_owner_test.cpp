// Later rows owned by a frozen row: a build over a base whose element owns
// some of the build's own elements (a layer's frozen package and its live
// members) reads them under that owner, in the text's order, as a build of
// the whole model does.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "index_test_support.hpp"
#include "core/layered_range_table.hpp"
#include "publication_index/elements.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/qualified.hpp"
#include "resolve/imports.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using lower::ElementIdx;

constexpr const char* kPackageText =
    "package P {\n"
    "  part def A { part a1; part a2; }\n"
    "  part def B { part b1; }\n"
    "  package Inner { part def C; }\n"
    "  part def D { part d1; part d2; }\n"
    "  part def E;\n"
    "}\n"
    "package Q { part q; }\n";

// A split of the fixture's rows: the elements before `first` are the base's,
// and `first` is a member of a root element's body after other rows of it.
struct Split {
  ElementIdx first = 0;
  std::uint32_t first_reference = 0;
};

Split split_at(const lower::FrozenLoweredModel& model, std::string_view name) {
  const auto& t = model.tables;
  const auto id = model.texts.find(name);
  Split split;
  for (ElementIdx e = 0; e < t.elements.size(); ++e) {
    if (id && t.elements[e].name_state == lower::NameState::Interned && t.elements[e].name == *id) {
      split.first = e;
      break;
    }
  }
  while (split.first_reference < t.references.size() && t.references[split.first_reference].element < split.first) {
    ++split.first_reference;
  }
  return split;
}

// The base: the model's rows before the split, indexed alone.
std::shared_ptr<PublicationIndex> base_of(const lower::FrozenLoweredModel& model, const Split& split) {
  auto base = std::make_shared<PublicationIndex>();
  base->model = model;
  base->model.tables.elements.resize(split.first);
  base->model.tables.details.resize(std::min<std::size_t>(split.first, model.tables.details.size()));
  base->model.tables.references.resize(split.first_reference);
  auto elements = index_elements(base->model, resolve::ResolutionResults{}, {});
  if (!elements.ok()) ADD_FAILURE() << "the base's element index";
  base->elements = std::move(elements).value();
  return base;
}

// The element index over a base whose package owns later members, some of
// them placed (by their spans) before the base's: every owner's row is the
// whole model's, the package's among them, in text order.
TEST(FrozenOwner, ALaterMemberOfABaseElementIsInItsOwnersRowInTextOrder) {
  const testing::FixtureBuild fixture = testing::build_fixture(kPackageText);
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "later members placed among the base's" : "later members after the base's");
    lower::FrozenLoweredModel model = fixture.model();
    const Split split = split_at(model, "D");
    ASSERT_GT(split.first, 0u);
    const auto& elements = model.tables.elements;
    const auto n = static_cast<ElementIdx>(elements.size());
    const std::optional<ElementIdx> package = elements[split.first].owner;
    ASSERT_TRUE(package.has_value());
    ASSERT_LT(*package, split.first);
    if (moved) {
      // D moves before B, E before A (as a live member's rows come after
      // every frozen row whatever its place in the text).
      const auto offset_of = [&](std::string_view name) {
        return elements[fixture.element(name)].span.offset;
      };
      model.tables.elements.edit(fixture.element("D")).span.offset = offset_of("B") - 1;
      model.tables.elements.edit(fixture.element("E")).span.offset = offset_of("A") - 1;
    }
    const auto base = base_of(model, split);
    const LibraryBase library{base, split.first, split.first_reference, 1};
    const lower::LayeredRows<EvaluatedValueRecord> values;
    auto layered = index_elements(model, resolve::ResolutionResults{}, values, 0, library);
    auto whole = index_elements(model, resolve::ResolutionResults{}, {});
    ASSERT_TRUE(layered.ok());
    ASSERT_TRUE(whole.ok());
    const auto& have = layered.value().children_by_owner;
    const auto& want = whole.value().children_by_owner;
    ASSERT_EQ(have.row_count(), want.row_count());
    for (ElementIdx e = 0; e < n; ++e) {
      const auto x = index_range_row(have, e);
      const auto y = index_range_row(want, e);
      EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << e;
    }
    const auto row = index_range_row(have, *package);
    EXPECT_NE(std::find(row.begin(), row.end(), fixture.element("D")), row.end());
    EXPECT_EQ(row.front() == fixture.element("E"), moved);
    // The base's own table is as it was.
    EXPECT_EQ(base->elements->children_by_owner.row(*package).size() + 2, row.size());
  }
}

// The owned namespaces of the later elements: one owned by a base element is
// in no run, and the later owners' runs are the whole model's lists.
TEST(FrozenOwner, ChildNamespaceRunsLeaveOutLaterMembersOfABaseElement) {
  const testing::FixtureBuild fixture = testing::build_fixture(kPackageText);
  const lower::FrozenLoweredModel& model = fixture.model();
  const Split split = split_at(model, "Inner");
  const auto n = static_cast<ElementIdx>(model.tables.elements.size());
  const std::vector<resolve::MembershipInfo> membership(n);
  const auto lists = resolve::child_namespace_lists(model.tables.elements, membership, true);
  const resolve::ChildNamespaceRuns runs =
      resolve::child_namespace_runs(model.tables.elements, membership, true, split.first);
  ASSERT_EQ(runs.size(), n - split.first);
  for (ElementIdx e = split.first; e < n; ++e) {
    const auto run = runs.of(e - split.first);
    EXPECT_TRUE(std::equal(run.begin(), run.end(), lists[e].begin(), lists[e].end())) << e;
  }
}

// Qualified names over such a base: the owners are in order.
TEST(FrozenOwner, QualifiedNamesTakeALaterMemberOfABaseElement) {
  const testing::FixtureBuild fixture = testing::build_fixture(kPackageText);
  const lower::FrozenLoweredModel& model = fixture.model();
  const Split split = split_at(model, "D");
  const auto base = base_of(model, split);
  const LibraryBase library{base, split.first, split.first_reference, 1};
  EXPECT_TRUE(build_qualified_name_texts(model, library).ok());
  EXPECT_EQ(qualified_name_text(model, fixture.element("d2")), "P::D::d2");
}

// Values added to base rows merge with each row's by the order given; the
// base is not written, and rows out of order or past the base throw.
TEST(FrozenOwner, ValuesAddedToBaseRowsMergeInOrder) {
  RangeTable<std::uint32_t> rows;
  rows.values = {10, 30, 50, 20, 40};
  rows.rows = {RangeRow{0, 3}, RangeRow{3, 3}, RangeRow{3, 5}};
  LayeredRangeTable<std::uint32_t> frozen(rows);
  frozen.freeze();
  LayeredRangeTable<std::uint32_t> table = LayeredRangeTable<std::uint32_t>::over(frozen);
  table.set_own_rows(RangeTable<std::uint32_t>{{RangeRow{0, 1}}, {7}});
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> added{{0, 5}, {0, 40}, {0, 60}, {1, 1}, {2, 45}};
  table.overlay_added(added, std::less<>());
  const std::vector<std::vector<std::uint32_t>> want{{5, 10, 30, 40, 50, 60}, {1}, {20, 40, 45}, {7}};
  ASSERT_EQ(table.row_count(), want.size());
  for (std::size_t r = 0; r < want.size(); ++r) {
    const auto row = index_range_row(table, r);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.end()), want[r]) << r;
  }
  EXPECT_EQ(frozen.row(0).size(), 3u);
  EXPECT_EQ(table.value_count(), 6u + 1u + 3u + 1u);
  for (const auto& wrong : std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>>{
           {{1, 1}, {0, 1}}, {{3, 1}}}) {
    LayeredRangeTable<std::uint32_t> other = LayeredRangeTable<std::uint32_t>::over(frozen);
    EXPECT_THROW(other.overlay_added(wrong, std::less<>()), InternalError);
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
