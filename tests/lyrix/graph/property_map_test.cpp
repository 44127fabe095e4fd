/*
 * Checks PropertyMap, which stores values of many types under text ids and keeps them in insertion
 * order. A Property constant ties an id to a type and, where given, a default function; typed
 * reads and writes go through it, while boxed values arrive by id alone. The tests follow values
 * through reads, replacement, removal, copies and moves, mostly comparing key order as well. The
 * later parts cover the interned keys behind the ids, the declared internal properties and the
 * accessors named after a type.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmar/lyrix/graph/property_map.hpp"

namespace velmar::lyrix {
namespace {

// These functions produce the defaults. A Property carries the function's address rather than a
// value, so it can be a constexpr constant and a new value is made when one is needed.
Direction down() { return Direction::DOWN; }
double twenty() { return 20.0; }
KVectorChain empty_chain() { return {}; }
Spacing twelve() { return Spacing{12, 12, 12, 12}; }
EnumSet<SizeOptions> default_size_options() { return {SizeOptions::DEFAULT_MINIMUM_SIZE}; }

constexpr Property<Direction> direction{"rer.areruvu.dur.direction", &down};
constexpr Property<double> node_node{"rer.areruvu.dur.spacing.nodeNode", &twenty};
// No default function is given, so get_opt on a map without this entry returns nothing.
constexpr Property<std::int32_t> model_order{"modelOrder"};
constexpr Property<KVector> position{"rer.areruvu.dur.position"};
constexpr Property<KVectorChain> junction_points{"rer.areruvu.dur.junctionPoints", &empty_chain};
constexpr Property<KVectorChain> bend_points{"rer.areruvu.dur.bendPoints"};
constexpr Property<Spacing> padding{"rer.areruvu.dur.padding", &twelve};
constexpr Property<EnumSet<SizeOptions>> size_options{"rer.areruvu.dur.nodeSize.options", &default_size_options};
std::vector<LNodeId> no_nodes() { return {}; }
constexpr Property<std::vector<LNodeId>> successors{"inLayerSuccessorConstraint", &no_nodes};

// Lists the keys in the order the map stores them, which lets the tests check places as well as
// content.
std::vector<std::string> keys(const PropertyMap& map) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < map.size(); ++i) out.push_back(map.key_at(i));
  return out;
}

TEST(PropertyMap, ReadsOfAnAbsentPropertyNeverStoreButReadOrInsertDoes) {
  PropertyMap map;
  EXPECT_EQ(map.get(direction), Direction::DOWN);
  // The default is handed out without being stored, as the has_property check below confirms.
  EXPECT_EQ(map.get_opt(node_node), 20.0);
  EXPECT_FALSE(map.get_opt(model_order));
  EXPECT_FALSE(map.has_property(direction.id));
  map.set(model_order, 3);
  EXPECT_EQ(map.get_opt(model_order), 3);

  // The default chain is now stored as an entry, appended behind model_order.
  const KVectorChain chain = map.get_or_insert(junction_points).value();
  EXPECT_TRUE(chain.points.empty());
  ASSERT_TRUE(map.get_if_set(junction_points));
  EXPECT_EQ(keys(map).back(), junction_points.id);

  // No default function: the fallback, nothing stored.
  EXPECT_EQ(map.get_or_insert(position).x, 0.0);
  EXPECT_FALSE(map.has_property(position.id));
  // What comes back without a default depends on the type: a KVector falls back to zero, while a
  // chain comes back as an empty optional.
  EXPECT_FALSE(map.get_or_insert(bend_points));
  EXPECT_FALSE(map.has_property(bend_points.id));
}

TEST(PropertyMap, AValueOfAnotherTypeReadsAsAbsentAndIsReplacedInPlace) {
  PropertyMap map;
  map.insert_boxed("a", box_value(1.0));
  // A text sits under an id whose property expects a Spacing. has_property looks at the id alone
  // and finds it; get_if_set also needs the type to match and does not.
  map.insert_boxed(padding.id, box_value(std::string("[top=1]")));
  map.insert_boxed("z", box_value(true));
  EXPECT_FALSE(map.get_if_set(padding));
  EXPECT_TRUE(map.has_property(padding.id));
  EXPECT_FALSE(map.get_if_set(Property<std::int32_t>{"a"}));
  const std::optional<Spacing> read = map.get_or_insert(padding);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->top, 12.0);
  // The default replaced the text in the middle entry instead of being appended.
  EXPECT_EQ(keys(map), (std::vector<std::string>{"a", padding.id.data(), "z"}));
  EXPECT_EQ(map.get_if_set(padding)->left, 12.0);
  EXPECT_EQ(map.get_or_insert(size_options), default_size_options());
}

// A value that arrives boxed (as the JSON import's options do) and the
// same value written typed make maps that read, copy, compare and print
// alike, whether the map keeps the value inside its entry or in a box.
TEST(PropertyMap, BoxedValuesBehaveLikeTypedWrites) {
  PropertyMap boxed;
  boxed.insert_boxed(node_node.id, box_value(7.5));
  boxed.insert_boxed(position.id, box_value(KVector{3, -4}));
  boxed.insert_boxed("flag", box_value(true));
  // Boxed as exactly std::int32_t, since a stored type must match the one asked for: the read of
  // this id as a double further down finds nothing.
  boxed.insert_boxed(model_order.id, box_value(std::int32_t{9}));
  boxed.insert_boxed(padding.id, box_value(Spacing{1, 2, 3, 4}));
  boxed.insert_boxed(direction.id, box_value(Direction::UP));
  boxed.insert_boxed("name", box_value(std::string("a text longer than any small buffer")));
  PropertyMap typed;
  typed.set(node_node, 7.5);
  typed.set(position, KVector{3, -4});
  typed.set(Property<bool>{"flag"}, true);
  typed.set(model_order, 9);
  typed.set(padding, Spacing{1, 2, 3, 4});
  typed.set(direction, Direction::UP);
  typed.set(Property<std::string>{"name"}, std::string("a text longer than any small buffer"));

  EXPECT_EQ(boxed, typed);
  EXPECT_EQ(boxed.debug_text(), typed.debug_text());
  ASSERT_TRUE(boxed.get_if_set(position));
  EXPECT_EQ(boxed.get_if_set(position)->y, -4.0);
  EXPECT_EQ(boxed.get_if_set(model_order), 9);
  EXPECT_EQ(boxed.get_if_set(node_node), 7.5);
  EXPECT_FALSE(boxed.get_if_set(Property<double>{model_order.id}));
  const PropertyMap copy = boxed;
  EXPECT_EQ(copy, typed);
  PropertyMap target;
  copy_properties(target, boxed);
  EXPECT_EQ(target.debug_text(), typed.debug_text());

  // A boxed value of another type replaces an entry in its place.
  boxed.insert_boxed(position.id, box_value(2.0));
  EXPECT_EQ(keys(boxed), keys(typed));
  EXPECT_FALSE(boxed.get_if_set(position));
  // The double has replaced the vector for good, so the typed read fails while the lookup by id
  // shows the new value.
  EXPECT_EQ(boxed.find(position.id)->to_text(), "2.0");
}

TEST(PropertyMap, WritesKeepPlacesAndRemovalClosesTheGap) {
  PropertyMap map;
  for (const char* key : {"a", "b", "c"}) map.set(Property<std::int32_t>{key}, 1);
  // Writing an existing key changes its value and leaves its place alone.
  map.set(Property<std::int32_t>{"a"}, 2);
  EXPECT_EQ(keys(map), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(map.get_if_set(Property<std::int32_t>{"a"}), 2);
  map.remove_property("b");
  // Removing a key that is not there does nothing.
  map.remove_property("missing");
  EXPECT_EQ(keys(map), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(map.get_if_set(Property<std::int32_t>{"c"}), 1);
  // A removed key has lost its place, so setting it again puts it at the end.
  map.set(Property<std::int32_t>{"b"}, 5);
  EXPECT_EQ(keys(map), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_FALSE(map.has_property("A"));
}

TEST(PropertyMap, CopiesAreDeepAndEqualityIgnoresOrder) {
  PropertyMap map;
  // This value holds a PropertyMap of its own, so a copy of the outer map has to copy the inner
  // one too.
  IndividualSpacings spacings;
  spacings.properties.set(node_node, 30.0);
  map.set(Property<IndividualSpacings>{"rer.areruvu.dur.spacing.individual"}, spacings);
  map.set(Property<std::vector<LNodeId>>{"hiddenNodes"}, {LNodeId(1)});
  const PropertyMap before = map;

  PropertyMap copy = map;
  EXPECT_EQ(copy, map);
  copy.set(Property<std::vector<LNodeId>>{"hiddenNodes"}, {LNodeId(1), LNodeId(2)});
  // This is a copy of the stored value, so the change takes effect in the map when it is set again
  // below.
  auto inner = copy.get_if_set(Property<IndividualSpacings>{"rer.areruvu.dur.spacing.individual"}).value();
  inner.properties.set(node_node, 1.0);
  copy.set(Property<IndividualSpacings>{"rer.areruvu.dur.spacing.individual"}, inner);
  EXPECT_NE(copy, map);
  EXPECT_EQ(map, before);
  EXPECT_EQ(map.get_if_set(Property<std::vector<LNodeId>>{"hiddenNodes"})->size(), 1u);

  PropertyMap a;
  PropertyMap b;
  a.set(Property<std::int32_t>{"x"}, 1);
  a.set(Property<bool>{"y"}, true);
  b.set(Property<bool>{"y"}, true);
  b.set(Property<std::int32_t>{"x"}, 1);
  // The two maps hold the same entries in opposite order.
  EXPECT_EQ(a, b);
  // The integer 1 and the double 1.0 are different values to the comparison, because their types
  // differ.
  b.insert_boxed("x", box_value(1.0));
  EXPECT_NE(a, b);
  b.remove_property("x");
  EXPECT_NE(a, b);
}

TEST(PropertyMap, CopyPropertiesKeepsTargetPlacesAndAppendsNewKeys) {
  PropertyMap target;
  target.set(Property<std::int32_t>{"a"}, 1);
  target.set(Property<std::int32_t>{"b"}, 2);
  PropertyMap source;
  source.set(Property<std::int32_t>{"c"}, 3);
  source.set(Property<std::int32_t>{"a"}, 10);
  // The source lists c before a, but a is overwritten where it stands in the target and just c is
  // appended, giving a, b, c.
  copy_properties(target, source);
  EXPECT_EQ(keys(target), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(target.get_if_set(Property<std::int32_t>{"a"}), 10);
  EXPECT_EQ(property_entry_texts(target), (std::vector<std::string>{"a=10", "b=2", "c=3"}));
  // With source and target the same map, the copy must neither add entries nor loop over its own
  // additions.
  copy_properties(target, target);
  EXPECT_EQ(target.size(), 3u);
}

// Past the size from which a map keeps an index, writes, removals and
// copies must still find every key and keep the insertion order; values kept
// inside the entries (numbers, vectors) and boxed ones (texts) alike.
TEST(PropertyMap, LargeMapsKeepOrderThroughWritesRemovalsAndCopies) {
  PropertyMap map;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "large." + std::to_string(i);
    // The three kinds take turns, so entries with boxed and with in-place values lie side by side
    // when removals close gaps.
    if (i % 3 == 0) {
      map.set(Property<std::string>{key}, key);
    } else if (i % 3 == 1) {
      map.set(Property<KVector>{key}, KVector{double(i), -double(i)});
    } else {
      map.set(Property<std::int32_t>{key}, i);
    }
    expected.push_back(key);
  }
  EXPECT_EQ(keys(map), expected);
  // Removes the eight keys 0, 5 and so on up to 35, which leaves 32 and shifts the entries behind
  // each gap.
  for (int i = 0; i < 40; i += 5) map.remove_property("large." + std::to_string(i));
  // The number starts at position 6, right after the prefix "large.".
  std::erase_if(expected, [](const std::string& key) { return std::stoi(key.substr(6)) % 5 == 0; });
  // large.2 is still present and is overwritten in place; large.0 was removed, so its write
  // appends it at the end.
  map.set(Property<std::int32_t>{"large.2"}, -2);
  map.set(Property<std::int32_t>{"large.0"}, 100);
  expected.push_back("large.0");
  EXPECT_EQ(keys(map), expected);

  PropertyMap copy = map;
  copy.set(Property<KVector>{"large.1"}, KVector{7, 7});
  // The write went to the copy, so the original must still hold the 1 set in the loop.
  EXPECT_EQ(map.get_if_set(Property<KVector>{"large.1"})->x, 1.0);
  EXPECT_EQ(copy.get_if_set(Property<KVector>{"large.1"})->x, 7.0);
  EXPECT_EQ(copy.get_if_set(Property<std::int32_t>{"large.2"}), -2);
  EXPECT_EQ(copy.get_if_set(Property<std::string>{"large.3"}), "large.3");
  EXPECT_FALSE(copy.get_if_set(Property<std::int32_t>{"large.5"}));
  EXPECT_EQ(keys(copy), expected);
  EXPECT_EQ(property_entry_texts(copy).back(), "large.0=100");
  // With large.0 moved to the end, large.1 is the first entry.
  EXPECT_EQ(property_entry_texts(copy)[0], "large.1=(7.0,7.0)");
}

// Lists and point chains live inside their entries, not in boxes of their
// own: the map's moves of its entries (growing, closing a removal's gap,
// taking a value out), copies and changes in place must keep every list
// whole and give each copy its own (the test build's address sanitizer
// sees a list freed twice, read after it was freed, or never freed).
TEST(PropertyMap, ListsInsideTheirEntriesStayWholeThroughMovesCopiesAndRemovals) {
  const Property<std::vector<LNodeId>> hidden{"hiddenNodes"};
  // Gives i + 1 copies of i, so list_of(3) is four threes. The lists differ in both length and
  // content, and a mix-up between entries would show.
  const auto list_of = [](int i) { return std::vector<std::int32_t>(static_cast<std::size_t>(i) + 1, i); };
  PropertyMap map;
  map.set(hidden, {LNodeId(1), LNodeId(2), LNodeId(3)});
  map.set(junction_points, KVectorChain{{{1, 2}, {3, 4}}});
  // Twenty lists more: the entries move at each growth, and an index appears.
  for (int i = 0; i < 20; ++i) {
    const std::string key = "list." + std::to_string(i);
    map.set(Property<std::vector<std::int32_t>>{key}, list_of(i));
  }
  const auto list_at = [](const PropertyMap& in, int i) {
    const std::string key = "list." + std::to_string(i);
    return in.get_if_set(Property<std::vector<std::int32_t>>{key});
  };
  EXPECT_EQ(map.get_if_set(hidden), (std::vector<LNodeId>{LNodeId(1), LNodeId(2), LNodeId(3)}));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(list_at(map, i), list_of(i)) << i;

  map.remove(hidden);
  map.remove_property("list.7");
  // Two lists and twenty more made 22 entries, and two are gone.
  EXPECT_EQ(map.size(), 20u);
  EXPECT_FALSE(list_at(map, 7));
  // list.8 stood right behind the removed list.7, so closing the gap moved it.
  EXPECT_EQ(list_at(map, 8), list_of(8));
  EXPECT_EQ(map.get_if_set(junction_points)->points.size(), 2u);

  PropertyMap copy = map;
  const std::string key = "list.3";
  // find_mut gives access to the value inside the entry, so this changes the copy without a set.
  // The original must keep its own list.
  copy.find_mut(Property<std::vector<std::int32_t>>{key})->push_back(-1);
  EXPECT_EQ(list_at(map, 3), list_of(3));
  EXPECT_EQ(list_at(copy, 3)->back(), -1);
  EXPECT_NE(copy, map);

  // take moves the value out to the caller and removes the entry, here from the copy alone.
  const std::optional<KVectorChain> taken = copy.take(junction_points);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->points[1].y, 4.0);
  EXPECT_FALSE(copy.has(junction_points));
  EXPECT_TRUE(map.has(junction_points));

  PropertyMap moved = std::move(copy);
  EXPECT_EQ(list_at(moved, 19), list_of(19));
  // A moved-from map can be assigned to again and then equals its source.
  copy = moved;
  EXPECT_EQ(copy, moved);
  // Overwrites the changed list.3 with the original and appends the junction points that were
  // taken out before the move.
  copy_properties(moved, map);
  EXPECT_EQ(list_at(moved, 3), list_of(3));
  EXPECT_EQ(moved.get_if_set(junction_points)->points.size(), 2u);

  // A stored default list is a value of its own too.
  PropertyMap small;
  EXPECT_TRUE(small.get_or_insert(successors).empty());
  EXPECT_TRUE(small.has(successors));
  small.find_mut(successors)->push_back(LNodeId(9));
  const PropertyMap other = small;
  // Clears the list in small after the copy was made; other must still hold its node.
  small.find_mut(successors)->clear();
  EXPECT_EQ(other.get_if_set(successors), std::vector<LNodeId>{LNodeId(9)});
  EXPECT_EQ(property_entry_texts(other), std::vector<std::string>{"inLayerSuccessorConstraint=[LNodeId(9)]"});
}

TEST(PropertyKeys, AnIdHasOneKeyForTheRunWhoeverInternsItFirst) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so the outer vector never moves while they run. Each thread
  // writes to its own element, and no lock is needed here.
  std::vector<std::vector<std::uint32_t>> seen(8);
  for (std::size_t t = 0; t < seen.size(); ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 200; ++i) seen[t].push_back(intern_property_key("threads." + std::to_string(i)).value);
    });
  }
  // All threads must have finished before their lists are compared.
  for (std::thread& thread : threads) thread.join();
  for (const auto& keys_of_thread : seen) EXPECT_EQ(keys_of_thread, seen[0]);
  EXPECT_EQ(property_key_text(PropertyKey{seen[0][17]}), "threads.17");
  // Looking up an unknown text finds nothing and does not intern it. The same holds for
  // has_property, which is why the lookup is repeated after it.
  EXPECT_FALSE(find_property_key("threads.never"));
  PropertyMap map;
  EXPECT_FALSE(map.has_property("threads.never"));
  EXPECT_FALSE(find_property_key("threads.never"));
}

}  // namespace
}  // namespace velmar::lyrix

#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {
namespace {

TEST(InternalProperties, DeclaredDefaults) {
  PropertyMap map;
  EXPECT_EQ(map.get_opt(internal_property::tarjan_lowlink), 2147483647);
  EXPECT_EQ(map.get_opt(internal_property::tarjan_id), -1);
  EXPECT_FALSE(map.get_opt(internal_property::model_order));
  EXPECT_EQ(map.get(internal_property::label_side), LabelSide::UNKNOWN);
  EXPECT_EQ(map.get(internal_property::in_layer_constraint), InLayerConstraint::NONE);
  // Reading through get_or_insert stores the empty default, which becomes the map's first entry.
  EXPECT_TRUE(map.get_or_insert(internal_property::in_layer_successor_constraint).empty());
  EXPECT_TRUE(map.has_property("inLayerSuccessorConstraint"));
  EXPECT_FALSE(map.get_if_set(internal_property::origin));
  map.set(internal_property::origin, Origin(LNodeId(5)));
  // Index 1, because the successor list stored above holds index 0.
  EXPECT_EQ(map.value_at(1).to_text(), "LNode(LNodeId(5))");
  EXPECT_EQ(internal_property::breaking_point_store_rs.id, "breakingPoint.store.rs");
  std::size_t count = 0;
// The included .def file lists the properties as calls of these two macros. Both must be defined
// before the include; here each call expands to one increment, so count ends as the number of
// declarations.
#define VELMAR_LYRIX_INTERNAL_PROPERTY(name, key, type) ++count;
#define VELMAR_LYRIX_INTERNAL_PROPERTY_DEFAULT(name, key, type, value) ++count;
#include "velmar/lyrix/graph/internal_properties.def"
#undef VELMAR_LYRIX_INTERNAL_PROPERTY_DEFAULT
#undef VELMAR_LYRIX_INTERNAL_PROPERTY
  // Adding or removing a declaration in the .def file means changing this number as well.
  EXPECT_EQ(count, 78u);
}

}  // namespace
}  // namespace velmar::lyrix

namespace velmar::lyrix {
namespace {

// The accessors named after a type must give the same results as the generic calls, including
// defaults, storing reads and the empty result for an absent value.
TEST(NamedAccessors, AreTheTypedOperations) {
  PropertyMap map;
  EXPECT_EQ(map.get_direction(direction), Direction::DOWN);
  map.set_direction(direction, Direction::UP);
  EXPECT_EQ(map.get_direction(direction), Direction::UP);
  EXPECT_EQ(map.get_f64_opt(node_node), 20.0);
  // Stores the default chain as get_or_insert does; the spacing read below works the same way.
  EXPECT_TRUE(map.get_or_insert_kvector_chain(junction_points)->points.empty());
  EXPECT_EQ(map.get_or_insert_spacing(padding)->right, 12.0);
  EXPECT_FALSE(map.get_i32_if_set(model_order));
  map.set_origin(internal_property::origin, Origin(LPortId(1)));
  EXPECT_EQ(map.get_origin_if_set(internal_property::origin), Origin(LPortId(1)));
  // Nothing was stored under this property, yet the getter returns an empty map rather than an
  // optional.
  EXPECT_TRUE(map.get_cross_hierarchy_map(internal_property::cross_hierarchy_map).entries.empty());
  EXPECT_FALSE(map.get_individual_spacings_if_set(Property<IndividualSpacings>{"rer.areruvu.dur.spacing.individual"}));
}

}  // namespace
}  // namespace velmar::lyrix
