// The reading rules the strict readers share: buffered values, the
// internally tagged reading, enumerations in both settings, records that
// refuse or skip unknown members, and where errors are placed.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_buffered.hpp"
#include "velmar/common/json_value.hpp"

namespace {

using namespace velmar::common;

// A name's place in this array is the variant number the readings return, and the messages list
// the names in this order. Swapping two entries breaks outcomes such as "1/1", where the leading 1
// is `cyclic`.
constexpr std::array<std::string_view, 3> order_names = {"resolved", "cyclic", "blocked-by-cycle"};
constexpr std::array<std::string_view, 4> domain_names = {"workspace", "standard-library", "library", "external"};

// An error that has a place ends in "at line L column C"; one from a buffered value has no such
// ending. The tables below compare both forms as whole strings.
std::string message_of(const JsonError& error) { return error.to_string(); }

// The five numbers sit on the borders between kinds: 18446744073709551616 is 2^64, one more than
// an unsigned 64-bit integer holds, so it becomes a double, and -0 becomes a double because an
// integer cannot keep its sign.
TEST(JsonBuffered, KeepsMembersInTextOrderWithRepeatsAndNumberKinds) {
  JsonReader reader(R"({"b": [1, -2, 2.5, -0, 18446744073709551616], "a": "x\u00e9", "b": null, "c": {}})", 127);
  auto value = reader.read_buffered();
  ASSERT_TRUE(value) << message_of(value.error());
  const BufferedRef root = value->root();
  ASSERT_EQ(root.size(), 4u);
  std::vector<std::string> keys;
  // A repeated key is kept, not merged: `b` shows up at both its places, which is why the root
  // counts 4 members and not 3.
  for (BufferedCursor cursor{BufferedRest(root)}; !cursor.done(); cursor.next()) keys.emplace_back(cursor.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", "c"}));
  BufferedCursor first{BufferedRest(root)};
  std::vector<BufferedRef::Kind> kinds;
  for (BufferedCursor element{BufferedRest(first.value())}; !element.done(); element.next()) {
    kinds.push_back(element.value().kind());
  }
  using K = BufferedRef::Kind;
  EXPECT_EQ(kinds, (std::vector<K>{K::Unsigned, K::Signed, K::Double, K::Double, K::Double}));
  first.next();
  EXPECT_EQ(first.value().as_string(), "x\xC3\xA9");
  EXPECT_TRUE(reader.finish());
}

// A buffered value written out with each number's kind, for comparing two.
std::string described(BufferedRef value) {
  using K = BufferedRef::Kind;
  switch (value.kind()) {
    case K::Null: return "null";
    case K::Bool: return value.as_bool() ? "true" : "false";
    // The prefixes u, i and d keep apart numbers that print alike: an unsigned 3 gives "u3" and a
    // signed 3 would give "i3", so comparing two descriptions compares kinds as well.
    case K::Unsigned: return "u" + std::to_string(value.as_unsigned());
    case K::Signed: return "i" + std::to_string(value.as_signed());
    case K::Double: return "d" + shortest_double_text(value.as_double());
    case K::String: return "'" + std::string(value.as_string()) + "'";
    // Both containers leave the switch and share the loop below, which differs for them in the
    // brackets and in writing keys.
    case K::Array:
    case K::Object: break;
  }
  const bool object = value.kind() == K::Object;
  std::string out = object ? "{" : "[";
  // A comma follows each element, the last one included, so [1,2] is described as "[u1,u2,]".
  // Expected strings have to carry that closing comma.
  for (BufferedCursor cursor{BufferedRest(value)}; !cursor.done(); cursor.next()) {
    if (object) out += std::string(cursor.key()) + ":";
    out += described(cursor.value()) + ",";
  }
  return out + (object ? "}" : "]");
}

// A value held in memory reads in place as its written text buffers:
// members in order, a signed number that is not negative as unsigned, a
// double that is not finite as null, -0.0 a double; a tagged reading skips
// the tag in place too.
TEST(JsonBuffered, ValueInMemoryReadsAsItsText) {
  JsonValue value = JsonValue::object();
  // Stored as signed but not negative, so it has to be described as "u3", the kind that the text 3
  // is buffered as.
  value.append_member("z", JsonValue::signed_number(3));
  value.append_member("a", JsonValue::signed_number(-4));
  JsonValue numbers = JsonValue::array();
  // JSON has no text for NaN, so the in-place reading must show null here, matching the `null`
  // written in the text below.
  numbers.push_back(JsonValue::double_number(std::nan("")));
  numbers.push_back(JsonValue::double_number(-0.0));
  numbers.push_back(JsonValue::double_number(2.5));
  numbers.push_back(JsonValue::unsigned_number(18446744073709551615u));
  value.append_member("n", std::move(numbers));
  JsonValue inner = JsonValue::object();
  inner.append_member("t", JsonValue::string("x\"\u00e9"));
  inner.append_member("b", JsonValue::boolean(true));
  inner.append_member("e", JsonValue::array());
  value.append_member("o", std::move(inner));
  value.append_member("last", JsonValue::null());
  JsonReader reader(R"({"z":3,"a":-4,"n":[null,-0.0,2.5,18446744073709551615],"o":{"t":"x\"\u00e9","b":true,"e":[]},"last":null})", 127);
  auto text = reader.read_buffered();
  ASSERT_TRUE(text) << message_of(text.error());
  const BufferedRef in_place(value);
  EXPECT_EQ(described(in_place), described(text->root()));
  // The line before shows that both readings agree; this one pins what they agree on, since two
  // readings wrong in the same way would still be equal.
  EXPECT_EQ(described(in_place), "{z:u3,a:i-4,n:[null,d-0.0,d2.5,u18446744073709551615,],o:{t:'x\"\xC3\xA9',b:true,e:[],},last:null,}");
  EXPECT_EQ(in_place.size(), 5u);
  // Member 2 is `n` and its element 0 is the NaN. The text used in error messages follows the same
  // rule as the kind and names it null, and likewise the signed 3 is named as a plain integer.
  EXPECT_EQ(BufferedRef(value.at(2).at(0)).found_text(), "null");
  EXPECT_EQ(BufferedRef(value.at(0)).found_text(), "integer `3`");

  JsonValue tagged = JsonValue::object();
  tagged.append_member("a", JsonValue::unsigned_number(1));
  tagged.append_member("kind", JsonValue::string("cyclic"));
  tagged.append_member("b", JsonValue::string("x"));
  // The tag stands between two other members, so the rest has to step over it in the middle: the
  // walk gives a, b and leaves out `kind`.
  auto read = read_buffered_tagged(BufferedRef(tagged), "kind", "T", order_names);
  ASSERT_TRUE(read) << message_of(read.error());
  EXPECT_EQ(read->variant, 1u);
  std::string rest;
  for (BufferedCursor cursor(read->rest); !cursor.done(); cursor.next()) rest += std::string(cursor.key()) + ",";
  EXPECT_EQ(rest, "a,b,");
}

TEST(JsonBuffered, MinusZeroIsAFloatEverywhere) {
  auto tree = parse_json_value("[-0, 0, -1]");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->at(0).kind(), JsonValue::Kind::Double);
  // Comparing with 0.0 would not do, as -0.0 == 0.0 holds; the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(tree->at(0).as_double()));
  EXPECT_EQ(tree->at(1).kind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(tree->at(2).kind(), JsonValue::Kind::Signed);
  JsonReader reader("-0");
  // The limit sets the range and "u32" is the word the message uses. The refusal is about the
  // type, not the range, because -0 was already taken as a double, and it is shown as `-0.0`.
  auto refused = reader.read_unsigned(0xFFFFFFFF, "u32");
  ASSERT_FALSE(refused);
  EXPECT_EQ(message_of(refused.error()), "invalid type: floating point `-0.0`, expected u32 at line 1 column 2");
}

TEST(JsonBuffered, NestingLimitCountsTheContainersAlreadyOpen) {
  // Gives `depth` opening brackets followed by as many closing ones, so in this text the column of
  // an opening bracket is also its nesting level.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string fits_text = nested(127);
  const std::string deep_text = nested(128);
  const std::string tagged_text = "{\"kind\": \"cyclic\", \"x\": " + nested(127) + "}";
  JsonReader fits(fits_text, 127);
  EXPECT_TRUE(fits.read_buffered());
  JsonReader deep(deep_text, 127);
  auto refused = deep.read_buffered();
  ASSERT_FALSE(refused);
  // With a limit of 127 the 128th bracket is refused as it opens, hence column 128.
  EXPECT_EQ(message_of(refused.error()), "recursion limit exceeded at line 1 column 128");
  // Inside a tagged object the object itself is the first level.
  JsonReader tagged(tagged_text, 127);
  // The prefix up to the first bracket is 24 characters long. The object takes one level, so the
  // 127th bracket is level 128 and is refused at column 24 + 127 = 151, although the same brackets
  // alone fit.
  auto inner = tagged.read_tagged("kind", "T", order_names);
  ASSERT_FALSE(inner);
  EXPECT_EQ(message_of(inner.error()), "recursion limit exceeded at line 1 column 151");
}

TEST(JsonBuffered, TaggedReadingFromTheText) {
  struct Case {
    const char* text;
    const char* outcome;  // the variant and rest size, or the message
  };
  // An array is a tagged value too: its first element is the tag and the others are the rest, so
  // ["resolved", 7, 8] gives 0/2. The tag may come late in an object. A second tag is refused at
  // its key, even with an equal value, and a position number such as 0 is not taken as a tag here,
  // unlike in a buffered value.
  const Case cases[] = {
      {R"({"kind": "cyclic", "a": 1})", "1/1"},
      {R"({"a": 1, "kind": "blocked-by-cycle", "b": [2]})", "2/2"},
      {R"(["resolved", 7, 8])", "0/2"},
      {R"({"a": 1})", "missing field `kind` at line 1 column 8"},
      {"[]", "missing field `kind` at line 1 column 2"},
      {R"({"kind": "cyclic", "kind": "cyclic"})", "duplicate field `kind` at line 1 column 25"},
      {R"({"kind": 0})", "invalid type: integer `0`, expected variant identifier at line 1 column 10"},
      {R"({"kind": "Cyclic"})",
       "unknown variant `Cyclic`, expected one of `resolved`, `cyclic`, `blocked-by-cycle` at line 1 column 17"},
      {R"("cyclic")", "invalid type: string \"cyclic\", expected internally tagged enum T at line 1 column 8"},
      {R"({"kind": "cyclic", "a": [1,]})", "trailing comma at line 1 column 28"},
  };
  for (const Case& c : cases) {
    JsonReader reader(c.text, 127);
    auto read = reader.read_tagged("kind", "T", order_names);
    // Success and failure are folded into one string, so a case that is wrongly accepted or
    // refused shows its result or its message in the test output.
    const std::string got = read ? std::to_string(read->variant) + "/" + std::to_string(read->rest.root().size())
                                 : message_of(read.error());
    EXPECT_EQ(got, c.outcome) << c.text;
  }
}

TEST(JsonBuffered, EnumerationsInTheTextAndInBufferedValues) {
  struct Case {
    const char* text;
    const char* text_outcome;
    const char* buffered_outcome;
  };
  // A name may also be the single key of an object whose value is null. The settings part on
  // {"library": {}}, which is refused in the text and accepted when buffered. With a second member
  // the text reading stops at the comma in column 17, where it needs the closing brace, while the
  // buffered reading sees the whole map and reports that it has more than one key.
  const Case cases[] = {
      {R"("library")", "2", "2"},
      {R"({ "library" : null })", "2", "2"},
      {R"({"library": {}})", "invalid type: map, expected unit at line 1 column 12", "2"},
      {R"({"library": true})", "invalid type: boolean `true`, expected unit at line 1 column 16",
       "invalid type: boolean `true`, expected unit"},
      {R"({"library": null, "x": 1})", "expected value at line 1 column 17",
       "invalid value: map, expected map with a single key"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {"1", "expected value at line 1 column 1", "invalid type: integer `1`, expected string or map"},
      {R"("Workspace")",
       "unknown variant `Workspace`, expected one of `workspace`, `standard-library`, `library`, `external` at line 1 "
       "column 11",
       "unknown variant `Workspace`, expected one of `workspace`, `standard-library`, `library`, `external`"},
  };
  for (const Case& c : cases) {
    JsonReader reader(c.text, 127);
    auto read = reader.read_enum(domain_names);
    EXPECT_EQ(read ? std::to_string(*read) : message_of(read.error()), c.text_outcome) << c.text;
    // The first reader has moved through the text, or stopped at an error in it, so buffering
    // starts again with a reader of its own.
    JsonReader buffering(c.text, 127);
    auto value = buffering.read_buffered();
    // Buffering has to succeed for the refused cases as well: they are all valid JSON, and it is
    // the enumeration reading after it that turns them down.
    ASSERT_TRUE(value) << c.text;
    auto buffered = read_buffered_enum(value->root(), domain_names);
    EXPECT_EQ(buffered ? std::to_string(*buffered) : message_of(buffered.error()), c.buffered_outcome) << c.text;
  }
}

TEST(JsonBuffered, BufferedTagsTakePositions) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // With three names the positions 0 to 2 are tags, so 2 is accepted and 3 is out of range. -1 and
  // 1.0 fail by type, since a position has to be an unsigned integer.
  const Case cases[] = {
      {R"({"status": 2})", "2"},
      {R"({"status": 3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"status": -1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"status": 1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"x": 1, "status": "cyclic", "status": "cyclic"})", "duplicate field `status`"},
      {R"({"x": 1})", "missing field `status`"},
      {R"([])", "missing field `status`"},
      {R"(["cyclic", 4])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"status": "cyclic", "value": 4})", "1"},
  };
  for (const Case& c : cases) {
    JsonReader reader(c.text, 127);
    auto value = reader.read_buffered();
    ASSERT_TRUE(value) << c.text;
    // Two steps are checked together: the tag is read, then the rest is asked to be bare. An
    // object may have members left, as {"status": "cyclic", "value": 4} does, but an array may
    // not: ["cyclic", 4] leaves one element and fails with length 1.
    auto tagged = read_buffered_tagged(value->root(), "status", "SequenceOrder", order_names);
    std::string got;
    if (!tagged) {
      got = message_of(tagged.error());
    } else if (auto bare = read_buffered_bare_rest(tagged->rest); !bare) {
      got = message_of(bare.error());
    } else {
      got = std::to_string(tagged->variant);
    }
    EXPECT_EQ(got, c.outcome) << c.text;
  }
}

// The place of a key is the field number handed to the callbacks below and also its position in
// the array form; `column` is field 1.
constexpr std::array<std::string_view, 3> cell_keys = {"row", "column", "edge"};
// Runs parallel to the keys, one entry for each. `column` may be left out, which is why {"edge":
// 3, "row": 1} is accepted without it.
constexpr std::array<JsonFieldPresence, 3> cell_presence = {JsonFieldPresence::Required, JsonFieldPresence::Optional,
                                                             JsonFieldPresence::Required};

// One record read from the text and from a buffered copy: the rules agree
// except for an array with a value too many.
TEST(JsonBuffered, RecordRulesInBothSettings) {
  const JsonRecordShape shape{"GridCell", cell_keys, 0, JsonUnknownMembers::Refuse, cell_presence};
  struct Case {
    const char* text;
    const char* text_outcome;
    const char* buffered_outcome;
  };
  // For [1, 2, 3, 4] the text reading has its three fields and objects to the 4 at column 11, not
  // knowing how many follow; the buffered reading knows the full length and reports 4. When
  // several required fields are absent the first in key order is named, so {"column": 1} complains
  // about `row` and not `edge`.
  const Case cases[] = {
      {R"({"edge": 3, "row": 1})", "ok", "ok"},
      {R"([1, null, 3])", "ok", "ok"},
      {R"({"row": 1, "x": 2, "edge": 3})",
       "unknown field `x`, expected one of `row`, `column`, `edge` at line 1 column 14",
       "unknown field `x`, expected one of `row`, `column`, `edge`"},
      {R"({"row": 1, "row": 1, "edge": 3})", "duplicate field `row` at line 1 column 16", "duplicate field `row`"},
      {R"({"column": 1})", "missing field `row` at line 1 column 13", "missing field `row`"},
      {R"([1, 2])", "invalid length 2, expected struct GridCell with 3 elements at line 1 column 6",
       "invalid length 2, expected struct GridCell with 3 elements"},
      {R"([1, 2, 3, 4])", "trailing characters at line 1 column 11",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"row": -1, "edge": 3})", "invalid value: integer `-1`, expected u64 at line 1 column 10",
       "invalid value: integer `-1`, expected u64"},
      {R"("x")", "invalid type: string \"x\", expected struct GridCell at line 1 column 3",
       "invalid type: string \"x\", expected struct GridCell"},
  };
  for (const Case& c : cases) {
    JsonReader reader(c.text, 127);
    // The reader stands before the field's value and the callback has to consume exactly that
    // value, or the record reading would go on from the wrong place.
    auto read = read_json_record(reader, shape, [&](std::size_t field) -> JsonStatus {
      if (field == 1) {
        // Looking at the kind does not consume the value, so a number in `column` is still there
        // for the unsigned reading below.
        auto kind = reader.peek();
        if (kind && *kind == JsonKind::Null) return reader.read_null();
      }
      auto number = reader.read_unsigned(UINT64_MAX, "u64");
      if (!number) return std::move(number).error();
      return {};
    });
    EXPECT_EQ(read ? "ok" : message_of(read.error()), c.text_outcome) << c.text;
    JsonReader buffering(c.text, 127);
    auto value = buffering.read_buffered();
    ASSERT_TRUE(value) << c.text;
    // Here the value is passed in, so nothing has to be consumed; the rules for null and for the
    // number range are the same as in the text callback.
    auto buffered = read_buffered_record(value->root(), shape, [](std::size_t field, BufferedRef v) -> JsonStatus {
      if (field == 1 && v.is_null()) return {};
      auto number = read_buffered_unsigned(v, UINT64_MAX, "u64");
      if (!number) return std::move(number).error();
      return {};
    });
    EXPECT_EQ(buffered ? "ok" : message_of(buffered.error()), c.buffered_outcome) << c.text;
  }
}

// An error found in a buffered value stands where the list or record of
// the text that holds it stops.
TEST(JsonBuffered, UnplacedErrorsStandWhereTheirContainerStops) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // A list stops after the comma and the blanks behind it, just before the next element: column 15
  // in the second case. A record stops before the comma, after the blanks that follow the value:
  // column 18 in the fourth. With no comma both stop at the closing bracket or brace.
  const Case cases[] = {
      {"[{\"bad\": 1}  ]", "bad at line 1 column 14"},
      {"[{\"bad\": 1} ,  {}]", "bad at line 1 column 15"},
      {"{\"v\": {\"bad\": 1}  }", "bad at line 1 column 19"},
      {"{\"v\": {\"bad\": 1}  , \"w\": 2}", "bad at line 1 column 18"},
  };
  constexpr std::array<std::string_view, 2> keys = {"v", "w"};
  for (const Case& c : cases) {
    JsonReader reader(c.text, 127);
    const auto read_value = [&]() -> JsonStatus {
      auto value = reader.read_buffered();
      if (!value) return std::move(value).error();
      // Buffering itself succeeds; the error is made afterwards and without a place, so the list
      // or record around it has to supply one. An object of exactly one member is the trigger,
      // which lets the empty {} pass.
      if (value->root().is_object() && value->root().size() == 1) return JsonError::unplaced("bad");
      return {};
    };
    JsonStatus read;
    // The first character of the case chooses which container reading has to place the error.
    if (c.text[0] == '[') {
      read = read_json_list(reader, read_value);
    } else {
      read = read_json_record(reader, JsonRecordShape{"R", keys, 1, JsonUnknownMembers::Refuse},
                              [&](std::size_t) { return read_value(); });
    }
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(message_of(read.error()), c.outcome) << c.text;
  }
}

// The wording depends on how many names there are: one stands alone, two are joined by "or", three
// are introduced by "one of", and an empty list gets a sentence of its own.
TEST(JsonBuffered, NameListsOfTheMessages) {
  constexpr std::array<std::string_view, 1> one = {"roots"};
  constexpr std::array<std::string_view, 2> two = {"reference", "label"};
  EXPECT_EQ(json_unknown_field("depth", one), "unknown field `depth`, expected `roots`");
  EXPECT_EQ(json_unknown_field("x", two), "unknown field `x`, expected `reference` or `label`");
  EXPECT_EQ(json_unknown_variant("x", order_names),
            "unknown variant `x`, expected one of `resolved`, `cyclic`, `blocked-by-cycle`");
  EXPECT_EQ(json_unknown_field("x", std::span<const std::string_view>()), "unknown field `x`, there are no fields");
  EXPECT_EQ(json_found_string("a\"b\\\n\x01"), "string \"a\\\"b\\\\\\n\\u{1}\"");
}

}  // namespace
