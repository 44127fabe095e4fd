#include "velmar/lsp_server/session/persistent_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Map = velmar::lsp_server::session::PersistentMap<std::string, int>;

std::vector<std::pair<std::string, int>> entries_of(const Map& map) {
  std::vector<std::pair<std::string, int>> entries;
  for (const auto& [key, value] : map) entries.emplace_back(key, value);
  return entries;
}

std::vector<std::pair<std::string, int>> entries_of(const std::map<std::string, int>& map) {
  return {map.begin(), map.end()};
}

// Random inserts, replacements, changes in place and removals against
// std::map, each step on a copy of the map before it: every version keeps
// what it held (the copies share their nodes), lookups and the walk from a
// found entry agree with the ordered map, and the same keys give the same
// tree whatever the order they came in.
TEST(PersistentMap, EveryVersionKeepsItsEntriesAndAgreesWithAnOrderedMap) {
  std::mt19937 random(154);
  std::vector<Map> versions{Map{}};
  std::vector<std::map<std::string, int>> expected{{}};
  for (int step = 0; step < 2000; ++step) {
    Map next = versions.back();
    std::map<std::string, int> model = expected.back();
    const std::string key = "file:///w/doc_" + std::to_string(random() % 300) + ".sysml";
    switch (random() % 4) {
      case 0:
      case 1:
        EXPECT_EQ(next.insert_or_assign(key, step), !model.contains(key));
        model.insert_or_assign(key, step);
        break;
      case 2:
        EXPECT_EQ(next.erase(key), model.erase(key));
        break;
      default:
        if (int* value = next.at_for_change(key)) {
          *value = -step;
          model.at(key) = -step;
        } else {
          EXPECT_FALSE(model.contains(key));
        }
    }
    versions.push_back(std::move(next));
    expected.push_back(std::move(model));
  }
  for (std::size_t v = 0; v < versions.size(); v += 97) {
    SCOPED_TRACE("version " + std::to_string(v));
    const Map& map = versions[v];
    const auto& model = expected[v];
    ASSERT_EQ(map.size(), model.size());
    EXPECT_EQ(map.empty(), model.empty());
    EXPECT_EQ(entries_of(map), entries_of(model));
    for (const auto& [key, value] : model) {
      const auto found = map.find(std::string_view(key));
      ASSERT_NE(found, map.end());
      EXPECT_EQ(found->second, value);
      EXPECT_EQ(map.at(key), value);
      // The walk from a found entry goes on in key order.
      auto after = found;
      ++after;
      const auto model_after = std::next(model.find(key));
      if (model_after == model.end()) {
        EXPECT_EQ(after, map.end());
      } else {
        ASSERT_NE(after, map.end());
        EXPECT_EQ(after->first, model_after->first);
      }
    }
    EXPECT_EQ(map.find(std::string("file:///absent")), map.end());
    EXPECT_EQ(map.count("file:///absent"), 0U);
    EXPECT_THROW((void)map.at(std::string("file:///absent")), std::out_of_range);
  }

  // The same keys inserted backwards: the same entries.
  Map backwards;
  const auto& last = expected.back();
  for (auto it = last.rbegin(); it != last.rend(); ++it) backwards.insert_or_assign(it->first, it->second);
  EXPECT_EQ(entries_of(backwards), entries_of(last));
}

// Two versions a few changes apart: where they hold the same keys, the
// entries they do not share are exactly those whose values differ (every
// value written is new), visited in key order; where the keys differ the
// walk says so. A map made anew from the same entries shares nothing, and
// every entry is visited.
TEST(PersistentMap, VersionsOfOneKeySetVisitTheEntriesTheyDoNotShare) {
  std::mt19937 random(46);
  std::vector<Map> versions;
  std::vector<std::map<std::string, int>> expected;
  Map map;
  std::map<std::string, int> model;
  for (int k = 0; k < 120; ++k) {
    const std::string key = "file:///w/doc_" + std::to_string(k) + ".sysml";
    map.insert_or_assign(key, k);
    model.emplace(key, k);
  }
  for (int step = 1000; step < 1400; ++step) {
    const std::string key = "file:///w/doc_" + std::to_string(random() % 130) + ".sysml";
    if (random() % 8 == 0) {
      EXPECT_EQ(map.erase(key), model.erase(key));
    } else {
      map.insert_or_assign(key, step);
      model.insert_or_assign(key, step);
    }
    versions.push_back(map);
    expected.push_back(model);
  }
  std::size_t compared = 0;
  for (std::size_t v = 0; v + 6 < versions.size(); v += 3) {
    for (std::size_t later = v + 1; later < v + 6; ++later) {
      const auto& was = expected[v];
      const auto& now = expected[later];
      std::vector<std::string> visited;
      const bool same = versions[later].for_each_unshared(versions[v], [&](const auto& mine, const auto& theirs) {
        EXPECT_EQ(mine.first, theirs.first);
        visited.push_back(mine.first);
      });
      const bool same_keys = std::equal(was.begin(), was.end(), now.begin(), now.end(),
                                        [](const auto& a, const auto& b) { return a.first == b.first; });
      ASSERT_EQ(same, same_keys) << v << " " << later;
      if (!same) continue;
      ++compared;
      std::vector<std::string> differing;
      for (const auto& [key, value] : now) {
        if (was.at(key) != value) differing.push_back(key);
      }
      EXPECT_EQ(visited, differing);
    }
  }
  EXPECT_GT(compared, 50U);
  Map anew;
  for (const auto& [key, value] : expected.back()) anew.insert_or_assign(key, value);
  std::size_t visits = 0;
  EXPECT_TRUE(anew.for_each_unshared(versions.back(), [&](const auto& mine, const auto& theirs) {
    EXPECT_EQ(mine, theirs);
    ++visits;
  }));
  EXPECT_EQ(visits, expected.back().size());
  EXPECT_FALSE(Map{}.for_each_unshared(versions.back(), [](const auto&, const auto&) {}));
  EXPECT_TRUE(Map{}.for_each_unshared(Map{}, [](const auto&, const auto&) {}));
}

// A copy is one shared root; a change replaces only what it touches, and
// an iterator made before a change walks the version it was made from.
TEST(PersistentMap, CopiesShareAndIteratorsKeepTheirVersion) {
  Map map;
  for (int k = 0; k < 100; ++k) map.insert_or_assign("k" + std::to_string(1000 + k), k);
  Map copy = map;
  EXPECT_TRUE(copy.same_as(map));
  auto walk = map.begin();
  map.at("k1000") = 7;
  map.erase("k1001");
  EXPECT_FALSE(copy.same_as(map));
  EXPECT_EQ(copy.at("k1000"), 0);
  EXPECT_TRUE(copy.contains("k1001"));
  EXPECT_EQ(map.at("k1000"), 7);
  EXPECT_FALSE(map.contains("k1001"));
  EXPECT_EQ(walk->second, 0);
  ++walk;
  EXPECT_EQ(walk->first, "k1001");

  EXPECT_EQ(map.erase_if([](const auto& item) { return item.second % 2 == 0; }), 49U);
  EXPECT_EQ(map.size(), 50U);
  for (const auto& [key, value] : map) EXPECT_NE(value % 2, 0) << key;
  EXPECT_EQ(copy.size(), 100U);
  EXPECT_THROW((void)map.at(std::string("k0")), std::out_of_range);
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.begin(), map.end());
}

}  // namespace
