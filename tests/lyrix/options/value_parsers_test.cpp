/*
 * Pins down the grammar of the text parsers for floats, vectors, vector chains, spacings, enums
 * and enum sets. Each parser returns either a value or an error, and for the numeric ones the
 * tests compare the exact message, so the order of a parser's checks shows as well. The templates
 * near the end walk through whole enums and sets, writing each value as text and parsing it back.
 * The types for those walks come from included definition lists, so a type added there is covered
 * without a change here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "velmar/lyrix/options/value_parsers.hpp"

namespace velmar::lyrix::options {
namespace {

// Gives an empty string on success, so a parse that wrongly succeeds shows up as a mismatch with
// the expected message.
std::string error_of(const ParseResult<KVector>& result) { return result ? "" : result.error(); }

TEST(ReadFloat, DecimalSyntaxOnly) {
  EXPECT_EQ(*read_float_text("+5"), 5.0);
  EXPECT_EQ(*read_float_text("-1.5e3"), -1500.0);
  EXPECT_EQ(*read_float_text(".5"), 0.5);
  EXPECT_TRUE(std::isinf(*read_float_text("Infinity")));
  // Overflow is no error at this level: it gives infinity, just as underflow gives zero. A caller
  // that needs finite numbers has to check for itself.
  EXPECT_TRUE(std::isinf(*read_float_text("1e400")));
  EXPECT_EQ(*read_float_text("1e-400"), 0.0);
  // At most one sign is allowed, and the whole text must be the number: spaces, underscores, hex
  // and type suffixes are refused.
  for (const char* bad : {"0x10", "nan(1)", "+-1", "++1", "+", " 1", "1 ", "1_0", "1f"}) {
    ASSERT_FALSE(read_float_text(bad)) << bad;
    EXPECT_EQ(read_float_text(bad).error(), "invalid float literal") << bad;
  }
  EXPECT_EQ(read_float_text("").error(), "cannot parse float from empty string");
}

TEST(ParseKVector, Cases) {
  const auto parsed = parse_kvector("(3.5, -2)");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->x, 3.5);
  EXPECT_EQ(parsed->y, -2.0);
  EXPECT_EQ(parse_kvector("[1;2]")->y, 2.0);
  // A trailing separator opens another, empty part, so this counts as three. By the same rule the
  // empty text counts as one part.
  EXPECT_EQ(error_of(parse_kvector("1,2,")), "Exactly two numbers are expected, 3 were found.");
  EXPECT_EQ(error_of(parse_kvector("")), "Exactly two numbers are expected, 1 were found.");
  EXPECT_EQ(error_of(parse_kvector("1, x")), "invalid float literal");
  // Two parts pass the count check, and only then does the empty second one fail as a number.
  EXPECT_EQ(error_of(parse_kvector("1,")), "cannot parse float from empty string");
  EXPECT_EQ(error_of(parse_kvector(",4")), "cannot parse float from empty string");
  EXPECT_EQ(parse_kvector("{7\n-8}")->y, -8.0);
  // Carriage return and line feed each separate, which leaves an empty part between them and makes
  // three.
  EXPECT_EQ(error_of(parse_kvector("7\r\n8")), "Exactly two numbers are expected, 3 were found.");
  EXPECT_EQ(error_of(parse_kvector("(1;2;3;4)")), "Exactly two numbers are expected, 4 were found.");
}

TEST(ParseKVectorChain, Cases) {
  EXPECT_EQ(parse_kvector_chain("(1,2),(3,4)")->points.size(), 2u);
  // Numbers are paired in order and an odd last one is dropped: 1 and 2 form the point, 3 is
  // ignored.
  const auto odd = parse_kvector_chain("1 2 3");
  ASSERT_EQ(odd->points.size(), 1u);
  EXPECT_EQ(odd->points[0].y, 2.0);
  // Empty parts are skipped here, unlike in parse_kvector.
  EXPECT_EQ(parse_kvector_chain("1;;2")->points.size(), 1u);
  EXPECT_TRUE(parse_kvector_chain("")->points.empty());
  EXPECT_EQ(parse_kvector_chain("1,a").error(),
            "The given string does not match the expected format for vectors. invalid float literal");
}

TEST(ParseSpacing, Cases) {
  const auto all = parse_spacing("[top=100,left=100,bottom=100,right=100]");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->bottom, 100.0);
  const auto padded = parse_spacing("[top=36,left=20,bottom=20,right=20]");
  EXPECT_EQ(padded->top, 36.0);
  EXPECT_EQ(padded->left, 20.0);
  // Spaces around the key and the value are ignored, and sides that the text doesn't name stay at
  // zero.
  const auto spaced = parse_spacing(" top = 5 ");
  EXPECT_EQ(spaced->top, 5.0);
  EXPECT_EQ(spaced->right, 0.0);
  EXPECT_EQ(parse_spacing("top=5,").error(), "Expecting a list of key-value pairs.");
  EXPECT_EQ(parse_spacing("Top=5")->top, 0.0);
  // An unknown key is ignored, but its value must still be a number: "Top=5" passes without effect
  // while "foo=x" fails.
  EXPECT_EQ(parse_spacing("foo=x").error(),
            "The given string contains parts that cannot be parsed as numbers.invalid float literal");
  EXPECT_EQ(parse_spacing("[]")->top, 0.0);
  EXPECT_EQ(parse_spacing("()")->right, 0.0);
  // When a key is repeated, the last value wins.
  EXPECT_EQ(parse_spacing("top=1;top=2")->top, 2.0);
}

TEST(ParseEnum, NamesAndOrdinals) {
  for (const char* text : {"UP", "4", "+4", "0004"}) EXPECT_EQ(parse_enum_value<Direction>(text), Direction::UP) << text;
  // A minus sign is refused even for zero, names must match exactly in case, and surrounding
  // blanks are not trimmed.
  for (const char* text : {"5", "-1", "-0", "+", "++4", "4.0", "1e0", "up", " UP", "UP\n", ""}) {
    EXPECT_FALSE(parse_enum_value<Direction>(text)) << text;
  }
  for (const char* text : {"POLYOMINO", "0", "+0", "00", "000000000000000000000"}) {
    EXPECT_TRUE(parse_enum_value<DiscoCompactionStrategy>(text)) << text;
  }
  EXPECT_FALSE(parse_enum_value<DiscoCompactionStrategy>("1"));
  // Leading zeros do not count towards overflow, however many digits there are.
  EXPECT_EQ(parse_enum_value<Direction>("000000000000000000001"), Direction::RIGHT);
  EXPECT_FALSE(parse_enum_value<Direction>("18446744073709551615"));
  // This is 2 to the power 64, which wraps to 0 in 64 bits. Without an overflow check it would be
  // read as the first enumerator.
  EXPECT_FALSE(parse_enum_value<Direction>("18446744073709551616"));
}

TEST(ParseEnumSet, SeparatorsAndRefusals) {
  // Binary 101: bit 0 for PORTS and bit 2 for NODE_LABELS, the same ordinals as in "[0,2]".
  const std::uint64_t ports_and_labels = 5;
  for (const char* text : {"[PORTS, NODE_LABELS]", "PORTS NODE_LABELS", "PORTS,NODE_LABELS", "]PORTS[[NODE_LABELS", "[0,2]"}) {
    const auto set = parse_enum_set_value<SizeConstraint>(text);
    ASSERT_TRUE(set) << text;
    EXPECT_EQ(set->bits, ports_and_labels) << text;
  }
  EXPECT_EQ(parse_enum_set_value<SizeConstraint>("PORTS,PORTS")->bits, 1u);
  for (const char* text : {"", "[]", " ", "\t"}) EXPECT_EQ(parse_enum_set_value<SizeConstraint>(text)->bits, 0u) << text;
  // One bad member refuses the whole set. A tab alone reads as empty, yet next to a name it does
  // not separate.
  for (const char* text : {"PORTS\t", "PORTS;NODE_LABELS", "[4]", "[PORTS, -1]", "[\"PORTS\"]"}) {
    EXPECT_FALSE(parse_enum_set_value<SizeConstraint>(text)) << text;
  }
}

template <typename E>
void expect_every_subset_round_trips() {
  // One bit per enumerator, so four enumerators give 16 subsets, starting with the empty one. The
  // work doubles with each enumerator, and the shift needs fewer than 64 of them.
  const std::uint64_t limit = std::uint64_t{1} << enum_count<E>();
  for (std::uint64_t bits = 0; bits < limit; ++bits) {
    const auto set = EnumSet<E>::from_bits(bits);
    EXPECT_EQ(parse_enum_set_value<E>(option_set_text(set)), set) << option_set_text(set);
  }
}

TEST(ParseEnumSet, EveryTextReadsBack) {
// Both kinds of list entry expand to the same call; the extra arguments of the first are not
// needed.
#define VELMAR_LYRIX_FLAG_SET(Type, ...) expect_every_subset_round_trips<Type>();
#define VELMAR_LYRIX_FLAG_SET_OF_ENUM(Type) expect_every_subset_round_trips<Type>();
#include "velmar/lyrix/graph/flag_sets.def"
#undef VELMAR_LYRIX_FLAG_SET_OF_ENUM
#undef VELMAR_LYRIX_FLAG_SET
}

// Casting each index to the enum relies on enumerators numbered from zero without gaps.
template <typename E>
void expect_every_name_parses() {
  for (std::size_t i = 0; i < enum_count<E>(); ++i) {
    EXPECT_EQ(parse_enum_value<E>(enum_name(static_cast<E>(i))), static_cast<E>(i));
  }
}

TEST(ParseEnum, EveryNameReadsBack) {
#define VELMAR_LYRIX_ENUM(Type, ...) expect_every_name_parses<Type>();
#include "velmar/lyrix/graph/enums.def"
#undef VELMAR_LYRIX_ENUM
}

}  // namespace
}  // namespace velmar::lyrix::options
