#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmar/common/json_value.hpp"

namespace {

using velmar::common::JsonArena;
using velmar::common::JsonValue;
using velmar::common::parse_json_value;
using velmar::common::shortest_double_text;
using velmar::common::write_json_compact;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonValue, KeepsMemberOrderAndNumberKinds) {
  auto value = parse_json_value(R"({"z": 1, "a": -2, "m": 2.5, "big": 18446744073709551615, "neg": -9223372036854775809})");
  ASSERT_TRUE(value) << value.error().to_string();
  ASSERT_EQ(value->size(), 5u);
  EXPECT_EQ(value->key_at(0), "z");
  EXPECT_EQ(value->key_at(1), "a");
  EXPECT_EQ(value->at(0).kind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(value->at(1).kind(), JsonValue::Kind::Signed);
  EXPECT_EQ(value->at(1).as_signed(), -2);
  EXPECT_EQ(value->at(2).kind(), JsonValue::Kind::Double);
  EXPECT_EQ(value->at(3).as_unsigned(), 18446744073709551615u);
  EXPECT_EQ(value->at(4).kind(), JsonValue::Kind::Double);
  EXPECT_EQ(write_json_compact(*value), R"({"z":1,"a":-2,"m":2.5,"big":18446744073709551615,"neg":-9223372036854775808.0})");
}

TEST(JsonValue, RepeatedKeyKeepsFirstPlaceAndLaterValue) {
  auto value = parse_json_value(R"({"a": 1, "b": 2, "a": "x"})");
  ASSERT_TRUE(value);
  EXPECT_EQ(write_json_compact(*value), R"({"a":"x","b":2})");
}

TEST(JsonValue, AcceptsDepth127AndRefusesDepth128) {
  EXPECT_TRUE(parse_json_value(nested(127)));
  auto refused = parse_json_value(nested(128));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonValue, ErrorsNameLineAndColumn) {
  auto refused = parse_json_value("{\n  \"a\": tru\n}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().line, 2u);
  EXPECT_FALSE(parse_json_value("[1] x"));
  EXPECT_FALSE(parse_json_value("1e400"));
}

TEST(JsonValue, EscapesStringsWhenWriting) {
  auto value = parse_json_value(R"(["q\"b\\n\n\u0001"])");
  ASSERT_TRUE(value);
  EXPECT_EQ(write_json_compact(*value), R"(["q\"b\\n\n\u0001"])");
}

TEST(JsonValue, ShortestDoubleText) {
  const std::pair<double, const char*> cases[] = {
      {40.0, "40.0"}, {1.4, "1.4"}, {-0.0, "-0.0"}, {0.1, "0.1"}, {1e300, "1e+300"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(shortest_double_text(number), text);
}

// A wide object with repeated keys keeps each key's first place and its
// last value, whether the key repeats before or after the object has grown
// past a handful of members.
TEST(JsonValue, WideObjectWithRepeatedKeys) {
  std::string text = "{";
  std::string expected = "{";
  for (int i = 0; i < 40; ++i) {
    text += (i > 0 ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
    expected += (i > 0 ? "," : "") + std::string("\"k") + std::to_string(i) + "\":";
    expected += i == 3 ? "\"early\"" : i == 30 ? "\"late\"" : std::to_string(i);
  }
  text += R"(,"k3":"early","k30":"late"})";
  expected += "}";
  auto value = parse_json_value(text);
  ASSERT_TRUE(value) << value.error().to_string();
  EXPECT_EQ(write_json_compact(*value), expected);
  EXPECT_EQ(value->find("k30")->as_string(), "late");
}

// Copies are deep and equal; a moved-from value is null; a value can take
// the place of its own container; accessors of another kind give nothing.
TEST(JsonValue, CopiesMovesAndOtherKinds) {
  auto parsed = parse_json_value(R"({"a":[1,{"b":"x"}],"c":-2.5,"d":true})");
  ASSERT_TRUE(parsed);
  JsonValue copy = *parsed;
  EXPECT_EQ(copy, *parsed);
  copy.set("d", JsonValue::boolean(false));
  EXPECT_NE(copy, *parsed);
  EXPECT_EQ(write_json_compact(*parsed), R"({"a":[1,{"b":"x"}],"c":-2.5,"d":true})");

  JsonValue moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());  // NOLINT(bugprone-use-after-move): moved-from values are null
  EXPECT_EQ(write_json_compact(moved), R"({"a":[1,{"b":"x"}],"c":-2.5,"d":false})");

  moved = std::move(moved.at(0));
  EXPECT_EQ(write_json_compact(moved), R"([1,{"b":"x"}])");
  moved = moved.at(1);
  EXPECT_EQ(write_json_compact(moved), R"({"b":"x"})");

  const JsonValue number = JsonValue::unsigned_number(7);
  EXPECT_EQ(number.as_string(), "");
  EXPECT_EQ(number.as_signed(), 0);
  EXPECT_FALSE(number.as_bool());
  EXPECT_EQ(number.size(), 0u);
  EXPECT_EQ(number.find("x"), nullptr);
  EXPECT_EQ(JsonValue::signed_number(-3).as_unsigned(), 0u);
  EXPECT_NE(JsonValue::double_number(std::nan("")), JsonValue::double_number(std::nan("")));
  EXPECT_NE(JsonValue::unsigned_number(1), JsonValue::signed_number(1));
  EXPECT_EQ(JsonValue::array(), JsonValue::array());
  EXPECT_NE(JsonValue::array(), JsonValue::object());
}

// Keys short enough to stay beside their value and keys held apart behave
// alike: around the length where storage changes, a key differing only in
// its last byte or in a trailing zero byte is another member; set, find,
// copies, moves and the written text see every key whole.
TEST(JsonValue, KeysOfEveryLength) {
  std::vector<std::string> keys;
  for (const std::size_t length : {0, 1, 7, 8, 14, 15, 16, 17, 40}) {
    std::string key(length, 'k');
    for (std::size_t i = 0; i < length; ++i) key[i] = static_cast<char>('a' + (i * 7) % 26);
    keys.push_back(key);
    if (length > 0) {
      keys.push_back(key.substr(0, length - 1) + "Z");
      keys.push_back(key + std::string(1, '\0'));
    }
  }
  keys.push_back("\xc3\xa9t\xc3\xa9");

  JsonValue object = JsonValue::object();
  for (std::size_t i = 0; i < keys.size(); ++i) object.set(keys[i], JsonValue::unsigned_number(i));
  // Setting every key again keeps the places and takes the new values.
  for (std::size_t i = 0; i < keys.size(); ++i) object.set(keys[i], JsonValue::unsigned_number(100 + i));
  ASSERT_EQ(object.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(object.key_at(i), keys[i]);
    ASSERT_NE(object.find(keys[i]), nullptr);
    EXPECT_EQ(object.find(keys[i])->as_unsigned(), 100 + i);
  }
  EXPECT_EQ(object.find("kk"), nullptr);
  EXPECT_EQ(object.find(std::string(40, 'q')), nullptr);

  JsonValue copy = object;
  EXPECT_EQ(copy, object);
  copy.set(keys.back(), JsonValue::null());
  EXPECT_NE(copy, object);
  JsonValue moved = std::move(copy);
  EXPECT_EQ(moved.key_at(keys.size() - 1), keys.back());
  EXPECT_TRUE(moved.find(keys.back())->is_null());

  // Through the text and back, repeated long keys included.
  const std::string text = write_json_compact(object);
  auto parsed = parse_json_value(text);
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  EXPECT_EQ(*parsed, object);
  const std::string long_key(20, 'x');
  auto repeated = parse_json_value("{\"" + long_key + "\":1,\"" + long_key + "y\":2,\"" + long_key + "\":3}");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(write_json_compact(*repeated), "{\"" + long_key + "\":3,\"" + long_key + "y\":2}");
}

// A tree of `count` points {"x", "y"} under "points", and a long key, made
// in the arena when one is given; the arena's containers start with room
// for `room` entries, so they grow when it is smaller than they need.
JsonValue point_tree(JsonArena* arena, std::size_t count, std::size_t room) {
  const auto object = [&](std::size_t n) { return arena ? JsonValue::object(*arena, n) : JsonValue::object(); };
  JsonValue points = arena ? JsonValue::array(*arena, room) : JsonValue::array();
  for (std::size_t i = 0; i < count; ++i) {
    JsonValue point = object(room);
    point.set("x", JsonValue::double_number(static_cast<double>(i) + 0.5));
    point.set("y", JsonValue::string("a text longer than any in-place string " + std::to_string(i)));
    points.push_back(std::move(point));
  }
  JsonValue root = object(room);
  root.set("points", std::move(points));
  root.set("a key longer than sixteen bytes", JsonValue::boolean(true));
  return root;
}

// A tree `depth` levels deep, arrays and objects in turn, each level also
// holding a text and a small container beside the next level.
JsonValue deep_tree(JsonArena* arena, std::size_t depth) {
  JsonValue inner = JsonValue::string("the innermost level, longer than a short text");
  for (std::size_t level = 0; level < depth; ++level) {
    JsonValue side = arena != nullptr ? JsonValue::array(*arena, 1) : JsonValue::array();
    side.push_back(JsonValue::unsigned_number(level));
    JsonValue outer;
    if (level % 2 == 0) {
      outer = arena != nullptr ? JsonValue::array(*arena, 3) : JsonValue::array();
      outer.push_back(JsonValue::string("a text that needs a heap block of its own"));
      outer.push_back(std::move(side));
      outer.push_back(std::move(inner));
    } else {
      outer = arena != nullptr ? JsonValue::object(*arena, 3) : JsonValue::object();
      outer.append_member("next", std::move(inner));
      outer.append_member("side", std::move(side));
      outer.append_member("a key longer than sixteen bytes", JsonValue::boolean(true));
    }
    inner = std::move(outer);
  }
  return inner;
}

TEST(JsonValue, TreesNestedFarDeeperThanTheStackAllowsAreDestroyed) {
  constexpr std::size_t kDepth = 200'000;
  for (const bool in_arena : {false, true}) {
    SCOPED_TRACE(in_arena ? "arena" : "heap");
    std::optional<JsonArena> arena;
    if (in_arena) arena.emplace();
    JsonValue tree = deep_tree(in_arena ? &*arena : nullptr, kDepth);
    // The tree is as built: every level reached, the innermost text last.
    std::size_t levels = 0;
    const JsonValue* at = &tree;
    while (at->kind() == JsonValue::Kind::Array || at->kind() == JsonValue::Kind::Object) {
      at = at->kind() == JsonValue::Kind::Array ? &at->at(2) : at->find("next");
      ASSERT_NE(at, nullptr);
      ++levels;
    }
    EXPECT_EQ(levels, kDepth);
    EXPECT_EQ(at->as_string(), "the innermost level, longer than a short text");

    // Destroyed by assignment, by its destructor, and from inside a
    // shallow container (the bound is counted from where destruction
    // starts).
    JsonValue replaced = deep_tree(in_arena ? &*arena : nullptr, kDepth);
    replaced = JsonValue::string("replaced");
    EXPECT_EQ(replaced.as_string(), "replaced");
    {
      JsonValue holder = JsonValue::array();
      JsonValue middle = JsonValue::object();
      middle.set("tree", deep_tree(in_arena ? &*arena : nullptr, kDepth));
      holder.push_back(std::move(middle));
      holder.push_back(std::move(tree));
    }
    arena.reset();
  }
}

TEST(JsonArena, TreesEqualTheirHeapTwinsAndOutliveTheHandle) {
  // Room for every entry, room for none (each container grows), and a
  // tree larger than one chunk of the arena.
  for (const auto& [count, room] : std::vector<std::pair<std::size_t, std::size_t>>{{3, 8}, {40, 0}, {5000, 2}}) {
    const JsonValue heap = point_tree(nullptr, count, room);
    std::optional<JsonValue> kept;
    {
      JsonArena arena;
      kept = point_tree(&arena, count, room);
      EXPECT_EQ(*kept, heap) << count;
    }
    EXPECT_EQ(*kept, heap) << count;
    EXPECT_EQ(write_json_compact(*kept), write_json_compact(heap)) << count;
  }
}

TEST(JsonArena, SubtreesAndCopiesOutliveTheRootAndGrowOnTheHeap) {
  JsonValue taken;
  JsonValue copy;
  {
    JsonValue root;
    {
      JsonArena arena;
      root = point_tree(&arena, 10, 1);
    }
    copy = root;
    // The "points" array leaves its root, which then goes, and grows after
    // the handle is gone.
    JsonValue* points = const_cast<JsonValue*>(root.find("points"));
    ASSERT_NE(points, nullptr);
    taken = std::move(*points);
    root = JsonValue();
  }
  for (int i = 0; i < 100; ++i) taken.push_back(JsonValue::unsigned_number(static_cast<std::uint64_t>(i)));
  taken.at(0).set("z", JsonValue::string("added after the arena's handle"));
  // A long key set on an object of the arena once the handle is gone, and
  // a copy of that object, outlive the arena's tree.
  taken.at(1).set("a long key added after the arena's handle", JsonValue::boolean(true));
  const JsonValue copied_point = taken.at(1);
  ASSERT_EQ(taken.size(), 110u);
  EXPECT_EQ(taken.at(109).as_unsigned(), 99u);
  EXPECT_EQ(taken.at(9).find("x")->as_double(), 9.5);
  EXPECT_EQ(taken.at(0).find("z")->as_string(), "added after the arena's handle");
  taken = JsonValue();
  EXPECT_TRUE(copied_point.find("a long key added after the arena's handle")->as_bool());
  EXPECT_EQ(copied_point.key_at(copied_point.size() - 1), "a long key added after the arena's handle");
  EXPECT_EQ(copy, point_tree(nullptr, 10, 1));
}

// Objects of one arena that name the same long keys: an arena holds each
// long key once, so the keys must stay apart from the values they name,
// find and replace members by text, survive the member blocks' growth and
// outlive the handle, the root and (in copies) the arena.
TEST(JsonArena, LongKeysNamedByManyObjects) {
  // One key, as many as are compared in turn, one more, and many.
  for (const std::size_t distinct : {1u, 8u, 9u, 40u}) {
    const auto key = [](std::size_t j) { return "an option id longer than in place " + std::to_string(j); };
    const auto tree = [&](JsonArena* arena) {
      JsonValue objects = arena ? JsonValue::array(*arena, 1) : JsonValue::array();
      for (std::size_t i = 0; i < 50; ++i) {
        // Room for one member, so each object's block moves as it grows.
        JsonValue object = arena ? JsonValue::object(*arena, 1) : JsonValue::object();
        for (std::size_t j = 0; j < distinct; ++j) object.set(key((i + j) % distinct), JsonValue::unsigned_number(i));
        object.set(key(i % distinct), JsonValue::string("replaced " + std::to_string(i)));
        objects.push_back(std::move(object));
      }
      return objects;
    };
    const JsonValue heap = tree(nullptr);
    JsonValue kept;
    JsonValue copy;
    {
      JsonValue root;
      {
        JsonArena arena;
        root = tree(&arena);
        EXPECT_EQ(root, heap) << distinct;
      }
      copy = root.at(7);
      kept = std::move(root.at(3));
      kept.set(key(0), JsonValue::boolean(true));
      kept.set("a key that the arena has not held before", JsonValue::null());
    }
    EXPECT_EQ(copy, heap.at(7)) << distinct;
    ASSERT_EQ(kept.size(), distinct + 1) << distinct;
    EXPECT_TRUE(kept.find(key(0))->as_bool()) << distinct;
    EXPECT_EQ(kept.find(key(3 % distinct))->as_string(), distinct == 1 ? "" : "replaced 3") << distinct;
    EXPECT_EQ(kept.key_at(distinct), "a key that the arena has not held before") << distinct;
    kept = JsonValue();
    EXPECT_EQ(write_json_compact(copy), write_json_compact(heap.at(7))) << distinct;
  }
}

TEST(JsonArena, SubtreesGoAndGrowOnSeveralThreadsAtOnce) {
  constexpr std::size_t kThreads = 8;
  std::vector<JsonValue> parts(kThreads);
  {
    JsonArena arena;
    JsonValue tree = point_tree(&arena, 2000, 1);
    JsonValue& points = const_cast<JsonValue&>(*tree.find("points"));
    for (std::size_t t = 0; t < kThreads; ++t) parts[t] = std::move(points.at(t));
  }
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&parts, t] {
      for (int i = 0; i < 50; ++i) {
        parts[t].set("k" + std::to_string(i), JsonValue::unsigned_number(t));
        parts[t].set("a key too long to be held in place " + std::to_string(i), JsonValue::unsigned_number(t));
      }
      EXPECT_EQ(parts[t].find("a key too long to be held in place 49")->as_unsigned(), t);
      parts[t] = JsonValue();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const JsonValue& part : parts) EXPECT_TRUE(part.is_null());
}

}  // namespace
