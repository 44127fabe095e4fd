/*
 * Pins down how plain values print, compare and convert, starting with the double helpers and
 * going on to number texts, boxed values and enumerations. Many tests run a table of inputs and
 * expected results through one function, so a new edge case is one more row. The exact spelling
 * matters: to_text and debug_text differ for numbers, strings and records, and enumeration names
 * must read back through from_name. The enumeration tests expand the .def tables with their own
 * macros, so they follow the tables without a list kept here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "velmar/lyrix/graph/doubles.hpp"
#include "velmar/lyrix/graph/property_map.hpp"
#include "velmar/lyrix/graph/property_value.hpp"

namespace velmar::lyrix {
namespace {

// The layers that take their minima and maxima here relied on a NaN losing
// and on a tie keeping the first operand (which tells -0.0 from +0.0).
TEST(Doubles, MinimumAndMaximumIgnoreNaNAndKeepTheFirstOfATie) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double a, b, min, max;
  };
  // The expected columns are the minimum, then the maximum. In the last two rows the operands are
  // equal zeros, so both results must be the first operand: -0.0 with 0.0 gives -0.0 twice, and
  // 0.0 with -0.0 gives 0.0 twice.
  const Case cases[] = {
      {1.0, 2.0, 1.0, 2.0}, {2.0, 1.0, 1.0, 2.0}, {nan, 3.0, 3.0, 3.0}, {3.0, nan, 3.0, 3.0},
      {-inf, nan, -inf, -inf}, {inf, -inf, -inf, inf}, {-0.0, 0.0, -0.0, -0.0}, {0.0, -0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const double low = min_ignoring_nan(c.a, c.b);
    const double high = max_ignoring_nan(c.a, c.b);
    EXPECT_EQ(low, c.min) << c.a << " " << c.b;
    // Since -0.0 == 0.0 holds, the comparison above can't tell which zero came back; the sign bit
    // can.
    EXPECT_EQ(std::signbit(low), std::signbit(c.min)) << c.a << " " << c.b;
    EXPECT_EQ(high, c.max) << c.a << " " << c.b;
    EXPECT_EQ(std::signbit(high), std::signbit(c.max)) << c.a << " " << c.b;
  }
  // With two NaN operands there is no number to prefer. This stands outside the table because NaN
  // would fail the equality check there.
  EXPECT_TRUE(std::isnan(min_ignoring_nan(nan, nan)));
  EXPECT_TRUE(std::isnan(max_ignoring_nan(nan, nan)));
}

TEST(Doubles, SaturatingConversionTruncatesAndClampsToTheInt32Range) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  constexpr std::int32_t high = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t low = std::numeric_limits<std::int32_t>::min();
  // The fraction is cut toward zero, so -2.9 gives -2 rather than -3. NaN becomes 0, and values
  // beyond either end stick to that end. The rows near the limits, such as 2147483646.5, show that
  // clamping doesn't start too early.
  const std::pair<double, std::int32_t> cases[] = {
      {2.9, 2},           {-2.9, -2},         {0.0, 0},           {nan, 0},          {inf, high},
      {-inf, low},        {2147483646.5, 2147483646}, {2147483647.0, high}, {1e12, high}, {-2147483648.0, low},
      {-2147483647.5, -2147483647}, {-1e12, low},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(saturating_i32(value), expected) << value;
}

TEST(NumberText, FollowsTheOneDigitRuleBelowTenMillion) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A whole number gets ".0" only while its magnitude is below ten million: 9999999 prints
  // "9999999.0" but 10000000 prints "10000000". A fraction is printed on both sides of that limit,
  // and exponents never appear, even for 1e21 or 1.5e-7.
  const std::pair<double, const char*> cases[] = {
      {20, "20.0"},          {9999999, "9999999.0"},   {10000000, "10000000"}, {10000000.5, "10000000.5"},
      {0.1, "0.1"},          {-2.5, "-2.5"},           {-0.0, "-0.0"},         {-3, "-3.0"},
      {1.6, "1.6"},          {12345678.25, "12345678.25"}, {0.0000001, "0.0000001"}, {1.5e-7, "0.00000015"},
      {1e21, "1000000000000000000000"}, {nan, "NaN"}, {inf, "inf"},   {-inf, "-inf"},
      {0, "0.0"},            {1, "1.0"},               {-9999999, "-9999999.0"}, {-10000000, "-10000000"},
      {4096, "4096.0"},      {9999999.5, "9999999.5"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text) << text;
}

TEST(NumberText, DebugFormSwitchesToExponents) {
  // Here very large and very small values do use an exponent: 0.0001 is still written out while
  // 1e-5 is not.
  const std::pair<double, const char*> cases[] = {
      {20, "20.0"}, {0.5, "0.5"}, {0, "0.0"}, {1e16, "1e16"}, {1e-5, "1e-5"}, {1.5e-7, "1.5e-7"}, {0.0001, "0.0001"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(debug_number_text(value), text) << text;
}

TEST(ValueText, GeometryTexts) {
  EXPECT_EQ(box_value(KVector{20, 0.5})->to_text(), "(20.0,0.5)");
  // Coordinates follow the number_text form, so 1e-7 is written out in full.
  EXPECT_EQ(box_value(KVector{-1, 1e-7})->to_text(), "(-1.0,0.0000001)");
  EXPECT_EQ(box_value(KVectorChain{})->to_text(), "()");
  const KVectorChain chain{{{0, 0}, {10, 5.5}}};
  EXPECT_EQ(box_value(chain)->to_text(), "(0.0,0.0; 10.0,5.5)");
  EXPECT_EQ(box_value(chain)->debug_text(), "KVectorChain([(0.0,0.0), (10.0,5.5)])");
  EXPECT_EQ(box_value(Spacing{12, 12, 12, 12})->to_text(), "[top=12.0,left=12.0,bottom=12.0,right=12.0]");
  const auto spacing = box_value(Spacing{1, 2, 3, 4});
  // Four different sides expose the order: the initializer and debug_text go top, bottom, left,
  // right, while to_text goes top, left, bottom, right. The equal sides above could not show a
  // mix-up.
  EXPECT_EQ(spacing->to_text(), "[top=1.0,left=3.0,bottom=2.0,right=4.0]");
  EXPECT_EQ(spacing->debug_text(), "Spacing { top: 1.0, bottom: 2.0, left: 3.0, right: 4.0 }");
}

TEST(ValueText, ScalarsIdsListsAndRecords) {
  EXPECT_EQ(box_value(true)->to_text(), "true");
  // The smallest 32-bit value is written as a subtraction because 2147483648 by itself doesn't fit
  // a 32-bit int.
  EXPECT_EQ(box_value(std::int32_t{-2147483647 - 1})->to_text(), "-2147483648");
  EXPECT_EQ(box_value(std::string("a \"b\""))->to_text(), "a \"b\"");
  // Only the debug form adds quotes and escapes the inner ones; to_text returns the string as it
  // is.
  EXPECT_EQ(box_value(std::string("a \"b\""))->debug_text(), "\"a \\\"b\\\"\"");
  EXPECT_EQ(box_value(Direction::DOWN)->to_text(), "DOWN");
  EXPECT_EQ(box_value(DiscoCompactionStrategy::POLYOMINO)->to_text(), "POLYOMINO");
  EXPECT_EQ(box_value(LEdgeId(12))->to_text(), "LEdgeId(12)");
  EXPECT_EQ(box_value(BPInfoId(3))->to_text(), "BPInfoId(3)");
  EXPECT_EQ(box_value(std::vector<LNodeId>{LNodeId(3), LNodeId(7)})->to_text(), "[LNodeId(3), LNodeId(7)]");
  EXPECT_EQ(box_value(std::vector<std::int32_t>{4, -2})->to_text(), "[4, -2]");
  EXPECT_EQ(box_value(std::vector<std::int32_t>{})->to_text(), "[]");
  EXPECT_EQ(box_value(ResolvedAlgorithm{"rer.areruvu.dur.layered"})->to_text(), "Layout Algorithm: rer.areruvu.dur.layered");
}

TEST(ValueText, FlagSetsListMembersInDeclarationOrder) {
  EnumSet<SizeConstraint> constraints;
  constraints.insert(SizeConstraint::MINIMUM_SIZE);
  constraints.insert(SizeConstraint::PORTS);
  // MINIMUM_SIZE went in first but PORTS comes out first, so insertion order has no effect on the
  // text.
  EXPECT_EQ(box_value(constraints)->to_text(), "[PORTS, MINIMUM_SIZE]");
  EXPECT_EQ(option_set_text(EnumSet<ContentAlignment>{ContentAlignment::H_LEFT, ContentAlignment::V_TOP}),
            "[V_TOP, H_LEFT]");
  EXPECT_EQ(option_set_text(EnumSet<PortSide>{}), "[]");
  EXPECT_TRUE(enum_set_member_names(EnumSet<NodeLabelPlacement>{}).empty());
}

TEST(ValueText, IndividualSpacingsListsEntriesInOrder) {
  IndividualSpacings spacings;
  EXPECT_EQ(box_value(spacings)->to_text(), "IndividualSpacings()");
  spacings.properties.set(Property<double>{"rer.areruvu.dur.spacing.nodeNode"}, 30.0);
  spacings.properties.set(Property<double>{"rer.areruvu.dur.spacing.edgeNode"}, 12.5);
  EXPECT_EQ(box_value(spacings)->to_text(),
            "IndividualSpacings(rer.areruvu.dur.spacing.nodeNode=30.0, rer.areruvu.dur.spacing.edgeNode=12.5)");
  IndividualSpacings reversed;
  reversed.properties.set(Property<double>{"rer.areruvu.dur.spacing.edgeNode"}, 12.5);
  reversed.properties.set(Property<double>{"rer.areruvu.dur.spacing.nodeNode"}, 30.0);
  // The text follows insertion order, but equality ignores it: the same two entries set the other
  // way round still match.
  EXPECT_TRUE(box_value(spacings)->eq_dyn(*box_value(reversed)));
}

TEST(ValueEquality, TypesNeverMixAndFloatsCompareNumerically) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(box_value(Direction::RIGHT)->eq_dyn(*box_value(PortSide::NORTH)));
  // Numerically equal values of different types stay unequal; there is no conversion between int,
  // double and bool.
  EXPECT_FALSE(box_value(std::int32_t{1})->eq_dyn(*box_value(1.0)));
  EXPECT_FALSE(box_value(std::int32_t{0})->eq_dyn(*box_value(false)));
  // Both lists are empty, so only the element type can tell them apart.
  EXPECT_FALSE(box_value(std::vector<LNodeId>{})->eq_dyn(*box_value(std::vector<LLabelId>{})));
  EXPECT_FALSE(box_value(DiscoCompactionStrategy::POLYOMINO)->eq_dyn(*box_value(SporeCompactionStrategy::DEPTH_FIRST)));
  EXPECT_TRUE(box_value(DiscoCompactionStrategy::POLYOMINO)->eq_dyn(*box_value(DiscoCompactionStrategy::POLYOMINO)));
  const auto not_a_number = box_value(nan);
  // A boxed NaN differs even from its own clone, so eq_dyn can't be used to confirm that a copy of
  // such a value succeeded.
  EXPECT_FALSE(not_a_number->eq_dyn(*not_a_number->clone_box()));
  // The opposite case: the two zeros differ in sign yet compare equal.
  EXPECT_TRUE(box_value(KVector{0, -0.0})->eq_dyn(*box_value(KVector{0, 0})));
  const auto list = box_value(std::vector<LEdgeId>{LEdgeId(1), LEdgeId(2)});
  const auto copy = list->clone_box();
  EXPECT_EQ(copy->type_id(), list->type_id());
  EXPECT_TRUE(copy->eq_dyn(*list));
}

// Every name of every enumeration reads back to its value, and every
// flag-set text to its set.
template <typename E>
void expect_names_round_trip() {
  for (std::size_t i = 0; i < enum_count<E>(); ++i) {
    const E value = static_cast<E>(i);
    EXPECT_EQ(from_name<E>(box_value(value)->to_text()), value) << EnumTraits<E>::type_name;
  }
}

TEST(Enumerations, NamesReadBackAndOthersDoNot) {
// The tables expand to statements in this function body, so the macros must exist before the
// includes. They are undefined afterwards because the next test defines the same names with other
// bodies.
#define VELMAR_LYRIX_ENUM(Type, ...) expect_names_round_trip<Type>();
#define VELMAR_LYRIX_FLAG_SET(Type, ...) expect_names_round_trip<Type>();
#define VELMAR_LYRIX_FLAG_SET_OF_ENUM(Type)
#include "velmar/lyrix/graph/enums.def"
#include "velmar/lyrix/graph/flag_sets.def"
#undef VELMAR_LYRIX_FLAG_SET_OF_ENUM
#undef VELMAR_LYRIX_FLAG_SET
#undef VELMAR_LYRIX_ENUM
  EXPECT_EQ(from_name<Direction>("DOWN"), Direction::DOWN);
  // Matching is exact: another letter case or a leading space gives an empty result.
  EXPECT_FALSE(from_name<Direction>("down"));
  EXPECT_FALSE(from_name<Direction>(" DOWN"));
  EXPECT_EQ(enum_count<NodeArrangementStrategy>(), 1u);
  EXPECT_EQ(enum_count<LayeringStrategy>(), 9u);
  EXPECT_EQ(enum_name(HiddenNodeConnections::BOTH), "BOTH");
}

TEST(Enumerations, TableCounts) {
  std::size_t enums = 0;
  std::size_t sets = 0;
// Each table row adds one to a counter, and both flag-set macros feed the same one. Adding or
// removing a row means updating the totals below.
#define VELMAR_LYRIX_ENUM(Type, ...) ++enums;
#define VELMAR_LYRIX_FLAG_SET(Type, ...) ++sets;
#define VELMAR_LYRIX_FLAG_SET_OF_ENUM(Type) ++sets;
#include "velmar/lyrix/graph/enums.def"
#include "velmar/lyrix/graph/flag_sets.def"
#undef VELMAR_LYRIX_FLAG_SET_OF_ENUM
#undef VELMAR_LYRIX_FLAG_SET
#undef VELMAR_LYRIX_ENUM
  EXPECT_EQ(enums, 66u);
  EXPECT_EQ(sets, 7u);
}

}  // namespace
}  // namespace velmar::lyrix
