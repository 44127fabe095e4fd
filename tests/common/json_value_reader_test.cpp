/*
 * Checks how JSON values in memory are shown in messages and read into C++ types. Most tests parse
 * a short text into a value tree, pass it to a reader and compare the result or the exact error
 * message. The errors compared here carry no line or column, because the readers work on the tree
 * and not on the text. A small sample record, its field table and its reading function serve the
 * record test, and the last test covers maps and sets sorted by key bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velmar/common/json_display.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/common/json_value_reader.hpp"

namespace velmar::common {
namespace {

// Text that does not parse fails the test but does not stop it, since a fatal assertion cannot be
// used in a function that returns a value; the caller then goes on with a null value.
JsonValue parse(std::string_view text) {
  auto value = parse_json_value(text);
  EXPECT_TRUE(value) << text << ": " << value.error().to_string();
  return value ? std::move(*value) : JsonValue();
}

TEST(JsonDisplay, NumbersByTheirDecimalExponent) {
  // Plain digits are used for decimal exponents from -5 to 15: 0.00001 and 1e15 are written out,
  // 0.000001 and 1e16 are not. A whole number keeps ".0" to show that it is a double, and a
  // positive exponent gets a plus sign.
  const std::pair<double, const char*> doubles[] = {
      {3.0, "3.0"},
      {2.0, "2.0"},
      {100.0, "100.0"},
      {0.5, "0.5"},
      {12.75, "12.75"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {2.5e-10, "2.5e-10"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {2.5e20, "2.5e+20"},
      {1e21, "1e+21"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-12.5, "-12.5"},
      {-1e-7, "-1e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
  };
  for (const auto& [number, text] : doubles) EXPECT_EQ(json_display_double(number), text) << text;
  const std::pair<JsonValue, const char*> values[] = {
      {JsonValue::unsigned_number(0), "0"},
      {JsonValue::unsigned_number(42), "42"},
      {JsonValue::unsigned_number(18446744073709551615u), "18446744073709551615"},
      {JsonValue::signed_number(-7), "-7"},
      {JsonValue::signed_number(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {parse("3.0"), "3.0"},
      {parse("-0"), "-0.0"},
      {JsonValue::string("5"), ""},
  };
  for (const auto& [value, text] : values) {
    std::string shown;
    // The function appends, so each case starts from an empty string. A value that is not a number
    // adds nothing: the string "5" leaves it empty.
    append_json_display_number(shown, value);
    EXPECT_EQ(shown, text);
  }
}

TEST(JsonValueNumbers, MinusZeroIsADoubleAndComputedNumbersAreFinite) {
  const JsonValue zero = parse("[-0, 0, -0.0, -1]");
  EXPECT_EQ(zero.at(0).kind(), JsonValue::Kind::Double);
  EXPECT_TRUE(std::signbit(zero.at(0).as_double()));
  EXPECT_EQ(zero.at(1).kind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(zero.at(2).kind(), JsonValue::Kind::Double);
  EXPECT_EQ(zero.at(3).kind(), JsonValue::Kind::Signed);
  // Both spellings of minus zero are written as -0.0, so the sign and the kind last through
  // another parse.
  EXPECT_EQ(write_json_compact(zero), "[-0.0,0,-0.0,-1]");

  // A computed number that is not finite becomes null, as JSON cannot express it; a finite one
  // such as 2.5 stays a double.
  EXPECT_TRUE(JsonValue::number(std::nan("")).is_null());
  EXPECT_TRUE(JsonValue::number(INFINITY).is_null());
  EXPECT_TRUE(JsonValue::number(-INFINITY).is_null());
  EXPECT_EQ(JsonValue::number(2.5), JsonValue::double_number(2.5));
}

TEST(JsonValueNumbers, RetainKeepsOrderInPlaceAndTakeStringMovesTheText) {
  JsonValue list = parse(R"([1, "a", 2, "b", 3])");
  list.retain([](const JsonValue& element) { return element.is_number(); });
  EXPECT_EQ(write_json_compact(list), "[1,2,3]");
  // Dropping every element leaves an empty array, not null.
  list.retain([](const JsonValue&) { return false; });
  EXPECT_EQ(write_json_compact(list), "[]");
  JsonValue text = JsonValue::string("moved");
  EXPECT_EQ(text.take_string(), "moved");
  // Taking the text leaves a string behind, now empty; the value does not change kind. On a value
  // that is no string, the call gives an empty text and does not fail.
  EXPECT_EQ(text.kind(), JsonValue::Kind::String);
  EXPECT_EQ(text.as_string(), "");
  EXPECT_EQ(JsonValue::unsigned_number(1).take_string(), "");
}

TEST(JsonValueReader, FoundTextsNameTheValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "invalid type: null, expected double"},
      {"true", "invalid type: boolean `true`, expected double"},
      {"5", "invalid type: integer `5`, expected double"},
      {"-5", "invalid type: integer `-5`, expected double"},
      {"2.50", "invalid type: floating point `2.5`, expected double"},
      {"1e16", "invalid type: floating point `1e+16`, expected double"},
      {R"("3")", "invalid type: string \"3\", expected double"},
      {"[]", "invalid type: sequence, expected double"},
      {"{}", "invalid type: map, expected double"},
  };
  for (const auto& [text, message] : cases) {
    // This builds the message without judging the value: it reports 5 as no double, although the
    // double reader accepts integers. Numbers appear in display form, so 2.50 is named as `2.5`.
    EXPECT_EQ(json_value_invalid_type(parse(text), "double").message, message);
  }
}

// A record of three fields: a required text, a defaulted number and an
// optional text that needs its position in the array form.
struct Sample {
  std::string name;
  // Keeps 0.0 when the member is absent, as the reader is then not called for it.
  double weight = 0.0;
  std::optional<std::string> note;
};

// The order counts twice: it gives the field numbers for the switch in `read_sample` and the
// positions of the array form.
constexpr JsonFieldSpec kSampleFields[] = {
    {"name", JsonFieldPresence::Required},
    {"weight", JsonFieldPresence::Defaulted},
    {"note", JsonFieldPresence::Optional},
};
constexpr JsonValueRecordShape kSample{"Sample", kSampleFields};

JsonValueResult<Sample> read_sample(JsonValue value) {
  Sample sample;
  auto status = read_json_value_record(value, kSample, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    // The numbers must follow the order of `kSampleFields`; moving a field there without changing
    // the cases would read members into the wrong places.
    switch (field) {
      case 0: return read_json_value_text(member, sample.name);
      case 1: return read_json_value_double(member, sample.weight);
      default: return read_json_value_optional(member, sample.note, read_json_value_text);
    }
  });
  // On failure the partly filled sample is dropped and the caller gets just the error.
  if (!status) return std::move(status).error();
  return sample;
}

TEST(JsonValueReader, ObjectAndArrayFormsWithTheirMessages) {
  // A length error gives the position that could not be filled: ["x"] reports 2, not 1, because
  // `weight` at position 1 falls back to its default and `note` at position 2 has to be present. A
  // wrong element is reported before a surplus one, and a defaulted field may be absent but not
  // null.
  const std::pair<const char*, const char*> refused[] = {
      {"{}", "missing field `name`"},
      {R"({"Name": "x"})", "missing field `name`"},
      {R"({"weight": null})", "invalid type: null, expected double"},
      {R"({"name": 3})", "invalid type: integer `3`, expected a string"},
      {R"({"name": "x", "note": 5})", "invalid type: integer `5`, expected a string"},
      {"[]", "invalid length 0, expected struct Sample with 3 elements"},
      {R"(["x"])", "invalid length 2, expected struct Sample with 3 elements"},
      {R"(["x", 1])", "invalid length 2, expected struct Sample with 3 elements"},
      {R"(["x", 1, null, 4])", "invalid length 4, expected fewer elements in array"},
      {R"([3, 1, null, 4])", "invalid type: integer `3`, expected a string"},
      {"null", "invalid type: null, expected struct Sample"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample"},
  };
  for (const auto& [text, message] : refused) {
    auto read = read_sample(parse(text));
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }
  // The unknown member is skipped with all it contains. The weight is 2^64 - 1, which a double
  // cannot hold exactly, so it rounds to 2^64.
  auto object = read_sample(parse(R"({"other": [1, {"deep": null}], "name": "n", "weight": 18446744073709551615})"));
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(object->name, "n");
  EXPECT_EQ(object->weight, 18446744073709551616.0);
  EXPECT_FALSE(object->note);
  auto array = read_sample(parse(R"(["n", 3, "why"])"));
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->weight, 3.0);
  EXPECT_EQ(array->note, "why");
}

TEST(JsonValueReader, MapsAndSetsOrderKeysByBytes) {
  JsonValue object = parse(R"({"p9": 1, "b": 2, "p10": 3, "B": 4, "a": 5, "ab": 6, "\u00e9": 7})");
  KeySortedMap<double> map;
  ASSERT_TRUE(read_json_value_map(object, map, read_json_value_double));
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  // Comparing bytes puts capital B before a, and p10 before p9 because '1' is less than '9'. The
  // accented letter starts with byte C3 and so follows all ASCII keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b", "p10", "p9", "\xc3\xa9"}));
  ASSERT_NE(map.find("p10"), nullptr);
  EXPECT_EQ(*map.find("p10"), 3.0);
  // A key has to match in full; being the start of `p10` is not enough.
  EXPECT_EQ(map.find("p1"), nullptr);

  JsonValue null_map = JsonValue();
  // Null is refused and not taken as an empty map, and neither is an empty array.
  EXPECT_EQ(read_json_value_map(null_map, map, read_json_value_double).error().message,
            "invalid type: null, expected a map");
  JsonValue array_map = parse("[]");
  EXPECT_EQ(read_json_value_map(array_map, map, read_json_value_double).error().message,
            "invalid type: sequence, expected a map");

  // The last of equal keys wins; a set holds each text once.
  const auto built = KeySortedMap<int>::from_entries({{"b", 1}, {"a", 2}, {"b", 3}, {"B", 4}});
  // Of the two `b` entries the later value 3 is kept, and the result is sorted although the input
  // was not.
  EXPECT_EQ(built.entries(), (std::vector<std::pair<std::string, int>>{{"B", 4}, {"a", 2}, {"b", 3}}));
  JsonValue texts = parse(R"(["e2", "e1", "e2"])");
  KeySortedSet set;
  ASSERT_TRUE(read_json_value_text_set(texts, set));
  EXPECT_EQ(set.texts(), (std::vector<std::string>{"e1", "e2"}));
  JsonValue mixed = parse(R"(["e2", 3])");
  // One element of the wrong type fails the whole reading, even after a valid text.
  EXPECT_EQ(read_json_value_text_set(mixed, set).error().message, "invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace velmar::common
