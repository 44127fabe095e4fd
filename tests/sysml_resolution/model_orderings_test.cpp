// The order of a diagram's incompleteness reasons: by tag, then payload
// field by field, lists element by element and then by length.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publication/orderings.hpp"

namespace velmar::sysml_resolution::model {
namespace {

using R = IncompleteReason;

// The key defaults to empty, so a call such as path({1, 0}) builds a path that differs from others
// by its steps alone.
DiagramOccurrencePath path(std::vector<std::uint32_t> steps, std::vector<std::uint8_t> key = {}) {
  return DiagramOccurrencePath{std::move(steps), std::move(key)};
}

// The parameters stand in the order in which the cases below expect a step to be compared:
// preceding, following, events, direct.
SequenceCycleStep step(DiagramOccurrencePath preceding, DiagramOccurrencePath following,
                       std::vector<DiagramOccurrencePath> events, std::uint8_t direct) {
  return SequenceCycleStep{std::move(preceding), std::move(following), std::move(events), direct};
}

R cycle(std::vector<SequenceCycleStep> witness) { return R{R::SequenceOrderingCycle{std::move(witness)}}; }

// Where a case tests precedence, the fields after the deciding one point the other way, so the
// pair passes only if the earlier field wins. With steps {1, 2} and key {9} against steps {1, 3}
// and key {0}, comparing keys first would reverse the result. A new case should keep this
// opposition.
TEST(IncompleteReasonOrder, TagThenPayloadFieldByField) {
  struct Case {
    std::string name;
    R less;
    R greater;
  };
  // Some values catch narrower mistakes. {1, 9} precedes {5} although it is longer, so length
  // counts only after a common prefix. 0x1'0000'0000 has zero low 32 bits, so a comparison cut to
  // 32 bits would put it before 0xFFFF'FFFF. Likewise 200 would turn negative if read as a signed
  // byte and fall below 2.
  const Case cases[] = {
      {"tags ascend", R{R::ParseRecovery{}}, R{R::UnsupportedSyntax{}}},
      {"the tag before any payload", R{R::ExposureUnresolved{99}}, R{R::ExposureAmbiguous{0}}},
      {"payload-free tags", R{R::ViewFilterUnsupported{}}, R{R::GeometryFactsUnavailable{}}},
      {"last tag", R{R::SequenceOrderingCycle{}}, R{R::SequenceContentOmitted{}}},
      {"diagnostics element by element", R{R::UnsupportedSyntax{{1, 9}}}, R{R::UnsupportedSyntax{{5}}}},
      {"a shorter prefix first", R{R::UnsupportedSyntax{{1, 2}}}, R{R::UnsupportedSyntax{{1, 2, 0}}}},
      {"64-bit values", R{R::UnsupportedSyntax{{0xFFFF'FFFFull}}}, R{R::UnsupportedSyntax{{0x1'0000'0000ull}}}},
      {"exposure element", R{R::ExposureUnsupported{3}}, R{R::ExposureUnsupported{4}}},
      {"relationship kind", R{R::RelationshipAmbiguous{2}}, R{R::RelationshipAmbiguous{200}}},
      {"paths by steps before key", R{R::SequenceContentOmitted{{path({1, 2}, {9})}}},
       R{R::SequenceContentOmitted{{path({1, 3}, {0})}}}},
      {"equal steps by key", R{R::SequenceContentOmitted{{path({1, 2}, {1})}}},
       R{R::SequenceContentOmitted{{path({1, 2}, {1, 0})}}}},
      {"a step prefix first", R{R::SequenceContentOmitted{{path({1}, {7})}}},
       R{R::SequenceContentOmitted{{path({1, 0})}}}},
      {"paths one after another", R{R::SequenceContentOmitted{{path({4}), path({1})}}},
       R{R::SequenceContentOmitted{{path({4}), path({2})}}}},
      {"fewer paths first", R{R::SequenceContentOmitted{{path({4})}}},
       R{R::SequenceContentOmitted{{path({4}), path({1})}}}},
      {"witness by preceding message", cycle({step(path({1}), path({9}), {}, 1)}),
       cycle({step(path({2}), path({0}), {}, 0)})},
      {"then by following message", cycle({step(path({1}), path({2}), {path({9})}, 1)}),
       cycle({step(path({1}), path({3}), {}, 0)})},
      {"then by events", cycle({step(path({1}), path({2}), {path({5})}, 1)}),
       cycle({step(path({1}), path({2}), {path({5}), path({0})}, 0)})},
      {"then by the direct flag", cycle({step(path({1}), path({2}), {}, 0)}),
       cycle({step(path({1}), path({2}), {}, 1)})},
      {"steps one after another", cycle({step(path({1}), path({2}), {}, 1)}),
       cycle({step(path({1}), path({2}), {}, 1), step(path({0}), path({0}), {}, 0)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directions and both self-comparisons are checked because an ordered set needs a strict
    // order: an order that held both ways, or for a value against itself, would break its lookup
    // of duplicates.
    EXPECT_TRUE(incomplete_reason_order(c.less, c.greater));
    EXPECT_FALSE(incomplete_reason_order(c.greater, c.less));
    EXPECT_FALSE(incomplete_reason_order(c.less, c.less));
    EXPECT_FALSE(incomplete_reason_order(c.greater, c.greater));
  }
}

TEST(IncompleteReasonOrder, TheSetKeepsEachReasonOnceInOrder) {
  IncompleteReasonSet reasons;
  reasons.insert(R{R::SequenceContentOmitted{{path({3})}}});
  reasons.insert(R{R::RelationshipUnresolved{6}});
  reasons.insert(R{R::NonConverged{}});
  reasons.insert(R{R::RelationshipUnresolved{2}});
  // A duplicate is recognised by the order alone: neither value precedes the other, so the insert
  // reports false. The next line shows the same for a payload holding a list, built anew with
  // equal contents.
  EXPECT_FALSE(reasons.insert(R{R::NonConverged{}}).second);
  EXPECT_FALSE(reasons.insert(R{R::SequenceContentOmitted{{path({3})}}}).second);
  std::vector<std::uint8_t> tags;
  for (const auto& reason : reasons) tags.push_back(reason.tag());
  // Six inserts leave four reasons. Tag 6 appears twice because its two payloads, 6 and 2, differ.
  EXPECT_EQ(tags, (std::vector<std::uint8_t>{2, 6, 6, 15}));
  // The second entry is the first with tag 6; it holds 2 although 6 was inserted earlier, so
  // payload order decides, not insertion order.
  EXPECT_EQ(std::get<R::RelationshipUnresolved>(std::next(reasons.begin())->value).relationship_kind, 2);
}

}  // namespace
}  // namespace velmar::sysml_resolution::model
