/*
 * Checks the option registry and the text parsers that its records carry. Keys go through
 * find_option, which takes a full id or a dotted suffix, and the record found then turns a value
 * text into a typed value or refuses it. The helpers found_id and stored_text flatten both steps
 * into strings, so tables of cases can compare results, including failures, as plain text. A
 * further test serialises whole registries to show that building them concurrently gives equal
 * content. The last tests cover the typed property declarations, which read and write a
 * PropertyMap under the same ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/graph/property_map.hpp"
#include "velmar/lyrix/options/option_registry.hpp"

namespace velmar::lyrix::options {
namespace {

const OptionRegistry& registry() { return option_registry(); }
// Declared ahead of its definition because the first test below already calls it.
std::string stored_text(std::string_view key, std::string_view text);

std::string found_id(std::string_view key) {
  const LayoutOptionData* found = registry().find_option(key);
  return found ? std::string(found->id) : "<none>";
}

// Every record with the texts of what a few value texts parse to.
std::string dump(const OptionRegistry& options) {
  // The samples suit different kinds: "TRUE" a flag, "[0,1]" a set by ordinals, "(1,2)" a vector,
  // "top=3" a spacing. A parser that behaved differently in one build would therefore change the
  // dump.
  static constexpr std::string_view samples[] = {"", "1", "-2.5", "TRUE", "[0,1]", "(1,2)", "top=3", "null"};
  std::string out;
  // Records are written in registration order, so two registries with equal records in a different
  // order give different dumps.
  for (const LayoutOptionData& record : options.options()) {
    out += std::string(record.id) + "|" + std::string(record.group) + "|" +
           std::to_string(static_cast<int>(record.kind)) + "|" + std::to_string(record.targets);
    for (const std::string_view sample : samples) {
      const auto value = record.parse_value(sample);
      // A refused sample becomes "-", which stays distinct from an accepted empty set, whose text
      // is "[]".
      out += "|" + (value ? value->to_text() : std::string("-"));
    }
    out += "\n";
  }
  return out;
}

TEST(OptionValues, HostileTextsNeverBreakAParser) {
  const std::string long_digits(5000, '9');
  const std::string nested(300, '[');
  // The length argument in std::string("\0", 1) keeps the NUL byte; built from the pointer alone,
  // the string would be empty. The 5000 nines exceed the range of both a 32-bit integer and a
  // double.
  const std::string texts[] = {long_digits, "-" + long_digits, "1e99999", "1e-99999", nested, "\xff\xfe",
                               std::string("\0", 1), ";;;;", "=,=", "((((", "+", "-", ".", "e5", "0x1p3"};
  for (const LayoutOptionData& record : registry().options()) {
    for (const std::string& text : texts) {
      const auto value = record.parse_value(text);
      if (value) {
        // Refusing a text is a valid outcome here. Once a value is accepted, its text may be empty
        // only for the Text kind.
        EXPECT_FALSE(value->to_text().empty() && record.kind != OptionValueKind::Text) << record.id;
      }
    }
  }
  // The two extremes differ: an exponent that is too small collapses to zero and is stored as
  // "0.0", while one that is too large is refused.
  EXPECT_EQ(stored_text("rer.areruvu.dur.aspectRatio", "1e-99999"), "0.0");
  EXPECT_EQ(stored_text("rer.areruvu.dur.aspectRatio", "1e99999"), "<unset>");
}

TEST(OptionRegistry, HoldsTheOptionsInRegistrationOrder) {
  const auto options = registry().options();
  // Asserted, not just expected, because the fixed indexes up to 239 below would run past the end
  // of a shorter list.
  ASSERT_EQ(options.size(), 240u);
  EXPECT_EQ(options[0].id, "rer.areruvu.dur.algorithm");
  EXPECT_EQ(options[93].id, "rer.areruvu.dur.edge.type");
  EXPECT_EQ(options[94].id, "rer.areruvu.dur.layered.directionCongruency");
  EXPECT_EQ(options[239].id, "rer.areruvu.dur.disco.debug.discoPolys");
  EXPECT_EQ(options[239].kind, OptionValueKind::Text);
  EXPECT_EQ(options[3].group, "");
  EXPECT_EQ(registry().option_by_id("rer.areruvu.dur.spacing.nodeNode")->group, "spacing");
  EXPECT_EQ(registry().option_by_id("rer.areruvu.dur.padding")->targets, kP | kN);
}

TEST(OptionRegistry, EveryRecordIsFoundByItsIdAndEveryUniqueSuffix) {
  const auto options = registry().options();
  for (const LayoutOptionData& record : options) {
    // Compares addresses, so the lookup must return the very record held in options(), not an
    // equal copy.
    EXPECT_EQ(registry().find_option(record.id), &record);
    // Steps from dot to dot: "rer.areruvu.dur.padding" gives the suffixes "areruvu.dur.padding",
    // "dur.padding" and "padding".
    for (std::size_t dot = record.id.find('.'); dot != std::string_view::npos; dot = record.id.find('.', dot + 1)) {
      const std::string_view suffix = record.id.substr(dot + 1);
      // The Part's walk: every record whose id is the suffix or ends with "." + suffix.
      std::size_t matches = 0;
      for (const LayoutOptionData& other : options) {
        // The dot test rejects matches that begin inside a name, such as "odePadding". The size
        // comparison has to come first, since otherwise the index subtraction could wrap around.
        if (other.id == suffix || (other.id.size() > suffix.size() && other.id.ends_with(suffix) &&
                                   other.id[other.id.size() - suffix.size() - 1] == '.')) {
          ++matches;
        }
      }
      const LayoutOptionData* found = registry().find_option(suffix);
      // The current record matches its own suffix, so a count of one means that no other record
      // does and the lookup must return this one.
      if (matches == 1) {
        // With two or more matches the lookup must give nothing instead of picking one. A suffix
        // that is also a complete id is left out of that check.
        EXPECT_EQ(found, &record) << suffix;
      } else if (registry().option_by_id(suffix) == nullptr) {
        EXPECT_EQ(found, nullptr) << suffix;
      }
    }
  }
}

TEST(OptionRegistry, ShortKeys) {
  // "padding" fails while "dur.padding" resolves, because several ids end in ".padding". Case
  // counts, a leading dot is not skipped, and an empty key finds nothing. Both forms of
  // northOrSouthPort lead to a record whose id is a different one.
  const std::pair<const char*, const char*> cases[] = {
      {"nodeNode", "rer.areruvu.dur.spacing.nodeNode"},
      {"spacing.nodeNode", "rer.areruvu.dur.spacing.nodeNode"},
      {"padding", "<none>"},
      {"direction", "<none>"},
      {"strategy", "<none>"},
      {"type", "<none>"},
      {"Padding", "<none>"},
      {"dur.padding", "rer.areruvu.dur.padding"},
      {"priority", "rer.areruvu.dur.priority"},
      {"dur.edgeRouting", "rer.areruvu.dur.edgeRouting"},
      {"northOrSouthPort", "rer.areruvu.dur.layered.allowNonFlowPortsToSwitchSides"},
      {"rer.areruvu.dur.layered.northOrSouthPort", "rer.areruvu.dur.layered.allowNonFlowPortsToSwitchSides"},
      {"", "<none>"},
      {"odePadding", "<none>"},
      {".nodeNode", "<none>"},
  };
  for (const auto& [key, id] : cases) EXPECT_EQ(found_id(key), id) << key;
}

// Keeps two failures apart: "<unknown>" means the key found no record, "<unset>" that the record
// refused the text. A mistyped key in a table thus cannot pass as a refused value.
std::string stored_text(std::string_view key, std::string_view text) {
  const LayoutOptionData* record = registry().find_option(key);
  if (record == nullptr) return "<unknown>";
  const auto value = record->parse_value(text);
  return value ? value->to_text() : "<unset>";
}

TEST(OptionValues, ParseByKind) {
  // Integers take one plus sign but no fraction, and 2147483648 is one above the 32-bit maximum.
  // Decimals allow outer spaces and a trailing "d", yet not a space before it. Only lower-case
  // "null" unsets a text option. An empty text is refused for an enum but gives the empty set for
  // a set option, and non-finite numbers are refused inside vectors and spacings too.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"rer.areruvu.dur.interactive", "TRUE", "true"},
      {"rer.areruvu.dur.interactive", "yes", "<unset>"},
      {"rer.areruvu.dur.interactive", " true", "<unset>"},
      {"rer.areruvu.dur.priority", "+7", "7"},
      {"rer.areruvu.dur.priority", "7.0", "<unset>"},
      {"rer.areruvu.dur.priority", "2147483648", "<unset>"},
      {"rer.areruvu.dur.priority", "+-7", "<unset>"},
      {"rer.areruvu.dur.aspectRatio", "1.5d", "1.5"},
      {"rer.areruvu.dur.aspectRatio", " 1.5 ", "1.5"},
      {"rer.areruvu.dur.aspectRatio", "1.5 d", "<unset>"},
      {"rer.areruvu.dur.aspectRatio", "+5", "5.0"},
      {"rer.areruvu.dur.aspectRatio", "0x10", "<unset>"},
      {"rer.areruvu.dur.aspectRatio", "nan", "<unset>"},
      {"rer.areruvu.dur.aspectRatio", "inf", "<unset>"},
      {"rer.areruvu.dur.aspectRatio", "nan(1)", "<unset>"},
      {"rer.areruvu.dur.algorithm", "null", "<unset>"},
      {"rer.areruvu.dur.algorithm", "NULL", "NULL"},
      {"rer.areruvu.dur.algorithm", "", "<unset>"},
      {"rer.areruvu.dur.direction", "DOWN", "DOWN"},
      {"rer.areruvu.dur.direction", "", "<unset>"},
      {"rer.areruvu.dur.nodeSize.constraints", "", "[]"},
      {"rer.areruvu.dur.nodeSize.constraints", "[0,2]", "[PORTS, NODE_LABELS]"},
      {"rer.areruvu.dur.padding", "[top=36,left=20,bottom=20,right=20]", "[top=36.0,left=20.0,bottom=20.0,right=20.0]"},
      {"rer.areruvu.dur.padding", "top=inf", "<unset>"},
      {"rer.areruvu.dur.position", "(1, 2)", "(1.0,2.0)"},
      {"rer.areruvu.dur.position", "(1, nan)", "<unset>"},
      {"rer.areruvu.dur.bendPoints", "1,2,inf,3", "<unset>"},
      {"rer.areruvu.dur.bendPoints", "1,2,3,4", "(1.0,2.0; 3.0,4.0)"},
      {"rer.areruvu.dur.spacing.individual", "anything", "IndividualSpacings()"},
      {"rer.areruvu.dur.resolvedAlgorithm", "rer.areruvu.dur.layered", "<unset>"},
  };
  for (const auto& [key, text, stored] : cases) EXPECT_EQ(stored_text(key, text), stored) << key << " " << text;
}

TEST(OptionValues, ParsedValuesEnterMapsWithTheirOwnType) {
  PropertyMap map;
  const LayoutOptionData* record = registry().find_option("nodeNode");
  // Stored under record->id, not under the short key used for the lookup, because the typed reads
  // below use the full id.
  map.insert_boxed(record->id, record->parse_value("30"));
  EXPECT_EQ(map.get_if_set(Property<double>{"rer.areruvu.dur.spacing.nodeNode"}), 30.0);
  // A read with another type yields nothing instead of converting, although "30" looks like an
  // integer.
  EXPECT_FALSE(map.get_if_set(Property<std::int32_t>{"rer.areruvu.dur.spacing.nodeNode"}));
}

TEST(OptionValueText, EveryJsonKind) {
  auto parsed = common::parse_json_value(R"([null, true, false, 40, -3, 40.0, 1.4, "LAYER_SWEEP", {"a": [1, 2]}, [ ]])");
  ASSERT_TRUE(parsed);
  // 40 and 40.0 keep their different spellings, a string loses its quotes, and nested values are
  // written without spaces.
  const std::vector<std::string> expected = {"null", "true", "false", "40", "-3", "40.0", "1.4", "LAYER_SWEEP",
                                             R"({"a":[1,2]})", "[]"};
  ASSERT_EQ(parsed->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(option_value_text(parsed->at(i)), expected[i]);
}

TEST(OptionRegistry, BuildsTheSameRegistryOnEveryThread) {
  const std::string reference = dump(OptionRegistry::build());
  std::vector<std::string> dumps(8);
  std::vector<std::thread> threads;
  // The vector has its full size before the first thread starts, so no element moves, and each
  // thread writes only its own one. The index is captured by value because the loop goes on
  // changing it.
  for (std::size_t i = 0; i < dumps.size(); ++i) {
    threads.emplace_back([&dumps, i] {
      for (int run = 0; run < 20; ++run) dumps[i] = dump(OptionRegistry::build());
    });
  }
  // Joining first makes the finished dumps visible to this thread before they are compared.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& text : dumps) EXPECT_EQ(text, reference);
}

}  // namespace
}  // namespace velmar::lyrix::options

#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::options {
namespace {

TEST(OptionProperties, EachAlgorithmReadsItsOwnDefaultUnderOneKey) {
  PropertyMap map;
  // The map is empty, so these values come from the declarations themselves, although the four
  // node spacings share one id.
  EXPECT_EQ(map.get_opt(option_property::spacing_node_node_layered), 20.0);
  EXPECT_EQ(map.get_opt(option_property::spacing_node_node_force), 80.0);
  EXPECT_EQ(map.get_opt(option_property::spacing_node_node_box), 15.0);
  EXPECT_EQ(map.get_opt(option_property::spacing_node_node_spore), 8.0);
  // These two defaults are the single-precision values of 1.3 and 1.6 widened to double, whereas
  // the layered default is the double 1.6. The comparisons are exact, so rounding the literals
  // would break them.
  EXPECT_EQ(map.get_opt(option_property::aspect_ratio_box), 1.2999999523162842);
  EXPECT_EQ(map.get_opt(option_property::aspect_ratio_mrtree), 1.600000023841858);
  EXPECT_EQ(map.get_opt(option_property::aspect_ratio_layered), 1.6);
  EXPECT_FALSE(map.get_opt(option_property::aspect_ratio_disco));
  EXPECT_EQ(map.get_opt(option_property::layered_layering_coffman_graham_layer_bound), 2147483647);
  EXPECT_EQ(map.get(option_property::content_alignment),
            (EnumSet<ContentAlignment>{ContentAlignment::V_TOP, ContentAlignment::H_LEFT}));

  // A stored default is an ordinary entry that every declaration of the id reads.
  EXPECT_EQ(map.get_or_insert(option_property::padding_mrtree)->top, 20.0);
  // The order matters: the declaration used first supplies the stored value, and the second call
  // finds it.
  EXPECT_EQ(map.get_or_insert(option_property::padding_layered)->top, 20.0);

  auto orders = map.get(option_property::layered_consider_model_order_group_model_order_cm_enforced_group_orders);
  EXPECT_EQ(orders, (std::vector<std::int32_t>{1, 2, 6, 7, 10, 11}));
  // Changes a local copy only; the declared default must still have its six entries on the next
  // read.
  orders.push_back(99);
  EXPECT_EQ(map.get(option_property::layered_consider_model_order_group_model_order_cm_enforced_group_orders).size(), 6u);
}

TEST(OptionProperties, EveryDeclaredOptionIdIsRegisteredButOne) {
  std::size_t unregistered = 0;
  std::size_t declarations = 0;
// Each entry of the included list expands to these two statements inside the test body, so the
// list is counted without being repeated here.
#define VELMAR_LYRIX_OPTION_PROPERTY(name, id, type) \
  ++declarations;                                    \
  unregistered += option_registry().option_by_id(id) == nullptr ? 1 : 0;
// Drops the default value and forwards the rest, so both forms of declaration are counted alike.
#define VELMAR_LYRIX_OPTION_PROPERTY_DEFAULT(name, id, type, ...) VELMAR_LYRIX_OPTION_PROPERTY(name, id, type)
#include "velmar/lyrix/options/option_properties.def"
#undef VELMAR_LYRIX_OPTION_PROPERTY_DEFAULT
#undef VELMAR_LYRIX_OPTION_PROPERTY
  EXPECT_EQ(unregistered, 1u);
  // There are more declarations than the 240 records because several declarations can share an id,
  // as the node spacings do.
  EXPECT_EQ(declarations, 249u);
}

}  // namespace
}  // namespace velmar::lyrix::options
