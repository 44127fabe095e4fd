// Mutations of written products: every record has each member deleted,
// doubled, and an unknown member added, and the reader must answer with
// the missing-, duplicate- or unknown-field message, or read the product
// unchanged where the format skips or leaves the member out. The texts are
// taken apart and put together again by an independent JSON library. The
// builder's check of the parts it holds in memory answers each deletion
// and addition as the reader of the text does.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "product_samples.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/write.hpp"

namespace {

using namespace velmar::diagram;
using Json = nlohmann::ordered_json;

// A record's path with every array position written as "[]".
struct Found {
  std::string pattern;
  Json::json_pointer pointer;
};

void collect(const Json& value, const std::string& pattern, const Json::json_pointer& pointer,
             std::vector<Found>& out) {
  std::vector<std::tuple<const Json*, std::string, Json::json_pointer>> stack{{&value, pattern, pointer}};
  while (!stack.empty()) {
    auto [at, path, where] = stack.back();
    stack.pop_back();
    if (at->is_object()) {
      out.push_back({path, where});
      for (auto it = at->begin(); it != at->end(); ++it) stack.emplace_back(&it.value(), path + "/" + it.key(), where / it.key());
    } else if (at->is_array()) {
      for (std::size_t i = 0; i < at->size(); ++i) stack.emplace_back(&(*at)[i], path + "/[]", where / i);
    }
  }
}

// The tag of the tagged records, by pattern suffix.
std::string tag_of(const std::string& pattern) {
  if (pattern == "/projection" || pattern.ends_with("references/[]")) return "kind";
  if (pattern.ends_with("reasons/[]")) return "code";
  for (const char* tagged : {"/typing", "/trigger", "/guard", "/effect", "messages/[]/source", "messages/[]/target",
                             "/order"}) {
    if (pattern.ends_with(tagged)) return "status";
  }
  return "";
}

bool is_target(const std::string& pattern) { return pattern.ends_with("relationships/[]/target"); }

// Members a record may leave out.
bool optional_member(const std::string& pattern, const std::string& key) {
  static const std::set<std::string> node_optional = {"name", "requiredConstraintText", "owner", "multiplicity",
                                                      "direction", "stateSubaction", "successionGuard",
                                                      "featureDirection"};
  if (pattern.ends_with("nodes/[]")) return node_optional.count(key) != 0;
  if (pattern.ends_with("relationships/[]") || pattern.ends_with("edges/[]")) return key == "navigation";
  if (pattern == "/projection/scene") return key == "frame";
  if (pattern.ends_with("transitions/[]") || pattern.ends_with("scene/messages/[]")) return key == "label";
  if (pattern.ends_with("references/[]")) return key == "ownerQualifiedName";
  if (pattern.ends_with("/trigger")) return key == "target";
  return false;
}

std::string message_of(const std::string& text) {
  auto read = parse_diagram_product(text);
  if (read) return "";
  const std::string& message = read.error().message;
  return message;
}

// The builder's check over the same parts held in memory: the message it
// gives (no position), or "" when they read.
std::string check_message_of(const std::string& text) {
  auto value = velmar::common::parse_json_value(text);
  if (!value) return "the text does not read as JSON";
  std::vector<velmar::common::JsonValue> references;
  std::vector<velmar::common::JsonValue> reasons;
  if (const auto* list = value->find("references")) {
    for (std::size_t i = 0; i < list->size(); ++i) references.push_back(list->at(i));
  }
  if (const auto* completeness = value->find("completeness")) {
    if (const auto* list = completeness->find("reasons")) {
      for (std::size_t i = 0; i < list->size(); ++i) reasons.push_back(list->at(i));
    }
  }
  const auto* projection = value->find("projection");
  if (projection == nullptr) return "no projection";
  auto checked = check_product_parts(references, reasons, *projection);
  return checked ? "" : checked.error().message;
}

// Whether a record lies in the parts the check reads (the envelope's own
// records are typed in the builder).
bool in_checked_parts(const std::string& pattern) {
  return pattern.starts_with("/projection") || pattern.starts_with("/references/") ||
         pattern.starts_with("/completeness/reasons/");
}

struct Sweep {
  std::size_t mutations = 0;
  std::set<std::string> patterns;
};

// The mutations of the record `found` in `document`: each member deleted
// and doubled (with `every_member` false only the first deleted and the
// last doubled), and one unknown member added.
void mutate_record(const Json& document, const Found& found, Sweep& sweep, bool every_member = true) {
  const Json& record = document[found.pointer];
  const std::string tag = tag_of(found.pattern);
  const bool target = is_target(found.pattern);
  // The document around the record, written once.
  Json holder = document;
  holder[found.pointer] = "\x01";
  const std::string whole = holder.dump();
  const auto marker = whole.find("\"\\u0001\"");
  ASSERT_NE(marker, std::string::npos);
  const std::string before = whole.substr(0, marker);
  const std::string after = whole.substr(marker + 8);
  const auto text_with = [&](const std::string& object) { return before + object + after; };
  const auto read_equal = [&](const std::string& a, const std::string& b) {
    auto first = parse_diagram_product(a);
    auto second = parse_diagram_product(b);
    return first && second && *first == *second;
  };
  const std::string original = text_with(record.dump());
  sweep.patterns.insert(found.pattern);
  const auto expect_check_agrees = [&](const std::string& text) {
    if (in_checked_parts(found.pattern)) {
      EXPECT_EQ(check_message_of(text), message_of(text));
    }
  };

  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  const std::string no_match = "data did not match any variant of untagged enum RelationshipTarget";
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::string& key = keys[k];
    SCOPED_TRACE(found.pattern + " member " + key);
    const bool first = k == 0;
    const bool last = k + 1 == keys.size();
    if (!every_member && !first && !last) continue;
    // Deleted.
    if (every_member || first) {
    Json without = record;
    without.erase(key);
    const std::string deleted = text_with(without.dump());
    ++sweep.mutations;
    expect_check_agrees(deleted);
    if (target) {
      EXPECT_EQ(message_of(deleted), no_match);
    } else if (key != tag && optional_member(found.pattern, key)) {
      Json nulled = record;
      nulled[key] = nullptr;
      EXPECT_EQ(message_of(deleted), "");
      EXPECT_TRUE(read_equal(deleted, text_with(nulled.dump())));
    } else {
      EXPECT_EQ(message_of(deleted), "missing field `" + key + "`");
    }
    }
    if (!every_member && !last) continue;
    // Doubled, the copy right after the member.
    std::string doubled = "{";
    for (std::size_t j = 0; j < keys.size(); ++j) {
      const std::string member = Json(keys[j]).dump() + ":" + record[keys[j]].dump();
      doubled += (j > 0 ? "," : "") + member;
      if (j == k) doubled += "," + member;
    }
    doubled += "}";
    ++sweep.mutations;
    EXPECT_EQ(message_of(text_with(doubled)), target ? no_match : "duplicate field `" + key + "`");
  }
  // A member of no record's name.
  Json added = record;
  added["zz"] = Json::array({1, Json::object({{"a", nullptr}})});
  const std::string extended = text_with(added.dump());
  ++sweep.mutations;
  expect_check_agrees(extended);
  const bool skips = target || !tag.empty();
  if (skips) {
    EXPECT_EQ(message_of(extended), "") << found.pattern;
    EXPECT_TRUE(read_equal(extended, original)) << found.pattern;
  } else {
    EXPECT_TRUE(message_of(extended).starts_with("unknown field `zz`, expected ")) << found.pattern;
  }
}

std::string compact_text(const DiagramProduct& product) { return *write_diagram_product_compact(written_form(product)); }

// The samples: every record of every view kind, each mutated.
TEST(ProductMutations, EveryRecordOfTheSamples) {
  Sweep sweep;
  for (int kind = 0; kind < 8; ++kind) {
    const Json document = Json::parse(compact_text(velmar::diagram::testing::sample_product(static_cast<DiagramViewKind>(kind))));
    std::vector<Found> records;
    collect(document, "", Json::json_pointer(), records);
    for (const Found& found : records) mutate_record(document, found, sweep);
  }
  EXPECT_GT(sweep.mutations, 3000u);
  EXPECT_GE(sweep.patterns.size(), 35u);
}

// A generated product of 2,000 nodes: each kind of record mutated in the
// middle of the text (the samples above take every member of every record;
// here a reading costs a megabyte, so a few mutations each).
TEST(ProductMutations, GeneratedProductOfTwoThousandNodes) {
  const DiagramProduct product = velmar::diagram::testing::generated_product(DiagramViewKind::GeneralView, 2000);
  const Json document = Json::parse(compact_text(product));
  std::vector<Found> records;
  collect(document, "", Json::json_pointer(), records);
  std::map<std::string, std::vector<const Found*>> by_pattern;
  for (const Found& found : records) by_pattern[found.pattern].push_back(&found);
  Sweep sweep;
  for (const auto& [pattern, places] : by_pattern) {
    mutate_record(document, *places[places.size() / 2], sweep, false);
  }
  EXPECT_GE(sweep.patterns.size(), 15u);
}

}  // namespace
