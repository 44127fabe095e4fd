// Qualified names, sort orders, kind vocabularies and the analysis
// utilities.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "index_test_support.hpp"
#include "publication_test_support.hpp"
#include "resolution_stand_in.hpp"
#include "publication_index/analysis_utils.hpp"
#include "lower/kinds.hpp"
#include "publication_index/orders.hpp"
#include "publication_index/qualified.hpp"
#include "lower/vocabulary.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using lower::ElementKind;
using testing::TinyModel;

// Each case pairs a name with the segment expected for it. A segment equal to its name means that
// no quotes were needed.
TEST(QualifiedNames, QuotingOfSegments) {
  struct Case {
    std::string name;
    std::string segment;
  };
  // Names are given as raw UTF-8 bytes. The literal ending in "b" is split in two because b is a
  // hex digit and would otherwise be read as part of the escape before it.
  const Case cases[] = {
      {"engine", "engine"},
      {"a-b", "a-b"},
      {"x_1", "x_1"},
      {"_x", "_x"},
      {"1st", "'1st'"},  // a digit may not come first
      {"-a", "'-a'"},
      {"\xC3\xA9", "\xC3\xA9"},                    // one accented letter
      {"\xC2\xAA" "b", "\xC2\xAA" "b"},            // U+00AA first
      {"x\xC2\xB2", "x\xC2\xB2"},                  // superscript two: numeric
      {"a\xCD\x85", "a\xCD\x85"},                  // a combining mark that is alphabetic
      {"x\xE2\x82\xAC", "'x\xE2\x82\xAC'"},        // a currency sign
      {"\xD9\xA9", "'\xD9\xA9'"},                  // a digit first, even a non-ASCII one
      {"", "''"},
      {"Fuel Tank", "'Fuel Tank'"},
      {"it's", "'it\\'s'"},
      {"back\\slash", "'back\\\\slash'"},
      {"tab\there", "'tab\there'"},  // control characters stay as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_path_segment(c.name), c.segment) << c.name;
    // The two functions must agree: a name passes as unquoted exactly when quoting leaves it
    // unchanged. The empty name becomes a pair of quotes, so it does not pass.
    EXPECT_EQ(is_unquoted_name(c.name), c.name == c.segment) << c.name;
  }
}

// Two forms of a name are compared on one model. The raw text joins the owners' names as they are,
// even when one is empty; the display name quotes its segments and is withheld when the element
// could not be found by it.
TEST(QualifiedNames, RawTextsAndDisplayNames) {
  TinyModel m({{"file:///m.sysml", 0}});
  const auto p = m.element(std::nullopt, "P");
  const auto vehicle = m.element(p, "Vehicle", ElementKind::PartDef);
  const auto engine = m.element(vehicle, "engine", ElementKind::Part);
  const auto tank = m.element(vehicle, "Fuel Tank", ElementKind::Part);
  const auto twin = m.element(vehicle, "engine", ElementKind::Part);  // shadowed by the first engine
  const auto unnamed = m.element(vehicle, "", ElementKind::Part);
  const auto under_twin = m.element(twin, "piston", ElementKind::Part);
  const auto short_only = m.element(p, "", ElementKind::Part);
  const auto imported = m.element(p, "Imported", ElementKind::Import);
  auto model = m.freeze();
  // The name stays empty, so the display name expected further down, P::engine, must come from the
  // short name. The lookup succeeds because "engine" was already interned for the parts above.
  model.tables.details.edit(short_only).short_name = model.texts.find("engine");  // a short name only
  auto built = build_qualified_name_texts(model);
  ASSERT_TRUE(built.ok());
  QualifiedNameTexts& texts = built.value();
  EXPECT_EQ(qualified_name_text(model, engine), "P::Vehicle::engine");
  EXPECT_EQ(qualified_name_text(model, tank), "P::Vehicle::Fuel Tank");
  // An empty name keeps its separator, so the raw text ends in "::".
  EXPECT_EQ(qualified_name_text(model, unnamed), "P::Vehicle::");
  EXPECT_EQ(qualified_name_text(model, under_twin), "P::Vehicle::engine::piston");
  EXPECT_EQ(qualified_name_text(model, p), "P");
  // An index beyond the model's elements gives no text instead of an error.
  EXPECT_EQ(qualified_name_text(model, 99), std::nullopt);

  // The flags are indexed by element, so there must be one for each element in the model.
  std::vector<ElementFlags> flags(model.tables.elements.size());
  flags[imported].membership_code = 2;
  // This fills the first_of_name marks that the display names depend on, so it has to run after
  // the texts are built and before any display name is asked for.
  mark_first_of_name(texts, model, flags, testing::owned_elements_as_members(model));
  // The context refers to the texts and does not copy them: marking them again below changes what
  // this same context answers.
  const QualifiedNameContext context{model, flags, texts};
  EXPECT_EQ(build_element_qualified_name(context, engine), "P::Vehicle::engine");
  EXPECT_EQ(build_element_qualified_name(context, tank), "P::Vehicle::'Fuel Tank'");
  // Both engines have the raw text P::Vehicle::engine, and that path leads to the first one, so
  // the second gets no display name.
  EXPECT_EQ(build_element_qualified_name(context, twin), std::nullopt);
  EXPECT_EQ(build_element_qualified_name(context, under_twin), std::nullopt);  // through the shadowed twin
  EXPECT_EQ(build_element_qualified_name(context, unnamed), std::nullopt);
  EXPECT_EQ(build_element_qualified_name(context, short_only), "P::engine");
  EXPECT_EQ(build_element_qualified_name(context, imported), std::nullopt);
  EXPECT_EQ(build_element_qualified_name(context, 500), std::nullopt);
  // Without member rows an owned element has no scope to be first in.
  mark_first_of_name(texts, model, flags, resolve::empty_visible_member_index(7));
  EXPECT_EQ(build_element_qualified_name(context, engine), std::nullopt);
  // P has no owner, so it needs no member row and keeps its name.
  EXPECT_EQ(build_element_qualified_name(context, p), "P");

  // Engine is still owned by vehicle, so this also closes a loop of owners. The builder must
  // refuse the model with an error, not return texts for part of it.
  model.tables.elements.edit(vehicle).owner = engine;  // an owner after its member
  EXPECT_EQ(build_qualified_name_texts(model).error(), StorageError::invalid());
}

// The first element of each name in a scope's member rows, along a chain
// of types whose rows list what every type above them owns: a long chain's
// rows hold many times more entries than the model has elements, and each
// owned element is looked up instead of its scope's row being read. Both
// lengths mark the same elements.
TEST(QualifiedNames, FirstOfNameAlongShortAndLongChains) {
  // With 8 links the rows hold 56 entries for 23 elements, with 64 links 2156 for 135. The short
  // chain and the long one thus differ widely in the ratio of entries to elements.
  for (const std::size_t links : {8, 64}) {
    SCOPED_TRACE(std::to_string(links) + " links");
    TinyModel m;
    const auto p = m.element(std::nullopt, "P");
    const auto outside = m.element(p, "x");  // a sibling of the chain, in no type's row
    std::vector<lower::ElementIdx> types;
    // owned[k] collects the elements owned by types[k]; the rows are later built from it, so an
    // element missing here is missing from each row.
    std::vector<std::vector<lower::ElementIdx>> owned(links);
    for (std::size_t k = 0; k < links; ++k) types.push_back(m.element(p, "T" + std::to_string(k), ElementKind::PartDef));
    for (std::size_t k = 0; k < links; ++k) {
      const auto own = [&](std::string_view name) {
        owned[k].push_back(m.element(types[k], name, ElementKind::Part));
        return owned[k].back();
      };
      own("m" + std::to_string(k));
    }
    // For 8 links last is 7, so m3 is repeated at link 4 and m5 at link 6, each below the link
    // that first owns the name. A shorter chain would break both cases.
    const std::size_t last = links - 1;
    struct Case {
      std::string_view name;
      lower::ElementIdx element;
      std::uint8_t first;
    };
    // Like own above, but for any link. It must record the element in owned, or the rows would
    // leave it out.
    const auto add = [&](std::size_t k, std::string_view name) {
      owned[k].push_back(m.element(types[k], name, ElementKind::Part));
      return owned[k].back();
    };
    // The entries of a braced list are evaluated from first to last, so these elements are created
    // in the order written. The "x" case expects 1 although an earlier sibling has that name,
    // because the sibling is in no type's row.
    const Case cases[] = {
        {"the first link's own member", owned[0][0], 1},
        {"the last link's own member", owned[last][0], 1},
        {"the name of a member it inherits", add(last - 3, "m3"), 0},
        {"the name of an element outside its rows", add(last - 2, "x"), 1},
        {"one of two owned: a name it inherits", add(last - 1, "m5"), 0},
        {"one of two owned: a new name", add(last - 1, "y"), 1},
    };
    // An owned member that its scope's row leaves out is first nowhere.
    const auto left_out = m.element(types[last], "z", ElementKind::Part);
    auto model = m.freeze();
    // Each type's row: what the types above it own, its own members, ascending.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
    // A row's key is the scope's element index plus 1. No element uses key 0, and the table below
    // is built for n + 1 keys.
    for (const auto e : types) rows.emplace_back(p + 1, e);
    rows.emplace_back(p + 1, outside);
    for (std::size_t k = 0; k < links; ++k) {
      // Link k lists what links 0 to k own, so m0 appears in as many rows as there are links. This
      // is what makes the entries grow with the square of the chain's length.
      for (std::size_t j = 0; j <= k; ++j) {
        for (const auto member : owned[j]) rows.emplace_back(types[k] + 1, member);
      }
    }
    // Pairs sort by scope key and then by member, so within a row the element created first comes
    // first, which is the one that holds the name.
    std::sort(rows.begin(), rows.end());
    const auto n = static_cast<std::uint32_t>(model.tables.elements.size());
    const resolve::VisibleMemberIndex members{build_range_table(n + 1, std::move(rows)).value()};
    auto texts = build_qualified_name_texts(model);
    ASSERT_TRUE(texts.ok());
    const std::vector<ElementFlags> flags(n);
    mark_first_of_name(texts.value(), model, flags, members);
    for (const auto& c : cases) EXPECT_EQ(texts.value().first_of_name[c.element], c.first) << c.name;
    // The name "z" is unique, so what denies the mark is the missing row entry and not an earlier
    // element.
    EXPECT_EQ(texts.value().first_of_name[left_out], 0);
    EXPECT_EQ(texts.value().first_of_name[outside], 1);
  }
}

TEST(QualifiedNames, WrittenPaths) {
  TinyModel m;
  m.element(std::nullopt, "A");
  m.element(std::nullopt, "B");
  auto model = m.freeze();
  lower::PathInterner paths;
  // Ids 0 and 1 are the texts "A" and "B", interned in the order in which the elements were made;
  // 42 is no text of this model.
  const std::vector<lower::TextId> ab{0, 1};
  const std::vector<lower::TextId> broken{0, 42, 1};
  const auto global = paths.intern(ab, 1).value();
  const auto plain = paths.intern(ab, 0).value();
  const auto gap = paths.intern(broken, 0).value();
  // Freezing uses up the interner, so all paths are interned first. The ids handed out before
  // still select the same paths in the frozen table.
  model.paths = std::move(paths).freeze();
  // A path interned with 1 is written with "$::" in front. An id without a text leaves an empty
  // segment, hence the four colons in the third case, and an unknown path gives an empty string.
  EXPECT_EQ(qualified_name_path_text(model, global), "$::A::B");
  EXPECT_EQ(qualified_name_path_text(model, plain), "A::B");
  EXPECT_EQ(qualified_name_path_text(model, gap), "A::::B");
  EXPECT_EQ(qualified_name_path_text(model, 17), "");
}

// ---------------------------------------------------------------------------
// Orders

TEST(Orders, DocumentsNamesAndLocations) {
  const auto build = testing::build_fixture({{"part a;\npart b;\n", sysml_parser::Dialect::SysML, 0},
                                             {"part c;", sysml_parser::Dialect::SysML, 0}});
  auto model = build.model();
  // At the first differing byte "." (0x2E) is below "b" (0x62), so document 1 sorts ahead of
  // document 0. The index order is thus the reverse of the URI order, and a sort by index would
  // fail.
  model.positions[0].identity = "file:///ab.sysml";
  model.positions[1].identity = "file:///a.sysml";  // a prefix of the other: first
  std::vector<DocumentIdx> documents{0, 1, 0};
  sort_documents_by_uri(model, documents);
  // The repeated document stays in the list: sorting does not remove duplicates.
  EXPECT_EQ(documents, (std::vector<DocumentIdx>{1, 0, 0}));

  // The order is by text and not by id, so the ids are looked up and given out of order.
  std::vector<lower::TextId> ids{*model.texts.find("b"), *model.texts.find("a"), *model.texts.find("c")};
  sort_name_ids_by_text(model.texts, ids);
  EXPECT_EQ(model.texts.text(ids[0]), "a");
  EXPECT_EQ(model.texts.text(ids[2]), "c");

  const ElementIdx a = build.element("a");
  const ElementIdx b = build.element("b");
  const ElementIdx c = build.element("c");
  EXPECT_TRUE(source_location_less(model, c, a));  // by URI
  EXPECT_TRUE(source_location_less(model, a, b));  // by start
  EXPECT_TRUE(source_location_less(model, 999, c));  // no location first
  // A span past the text has no range and sorts before the ranged elements
  // of its document; a missing document is "<invalid-document>".
  model.tables.elements.edit(b).span.offset = 1000;
  EXPECT_TRUE(source_location_less(model, b, a));
  model.tables.elements.edit(c).document = 7;
  EXPECT_EQ(source_location(model, c)->uri, kInvalidDocumentUri);
  EXPECT_TRUE(source_location_less(model, c, a));  // "<" sorts before "f"
  // The same start: the one that ends first comes first.
  model.tables.elements.edit(b) = model.tables.elements[a];
  model.tables.elements.edit(b).span.len = 1;
  std::vector<ElementIdx> sorted{a, b, 999};
  sort_elements_by_location(model, sorted);
  EXPECT_EQ(sorted, (std::vector<ElementIdx>{999, b, a}));
  const std::set<ElementIdx> set{b};
  // Membership in the set is compared before location. By location b comes before a, but b is in
  // the set and a is not, so a comes first here.
  EXPECT_TRUE(source_location_less_in_set(set, model, a, b));
  EXPECT_FALSE(source_location_less_in_set(set, model, b, a));

  std::vector<std::uint32_t> positions{0, 1, 2, 3};
  const std::vector<std::uint32_t> keys{5, 2, 5, 2};
  sort_positions_by_key(positions, keys);
  // Keys 2 at positions 1 and 3 come before keys 5 at positions 0 and 2, and positions with equal
  // keys keep their incoming order.
  EXPECT_EQ(positions, (std::vector<std::uint32_t>{1, 3, 0, 2}));
}

// ---------------------------------------------------------------------------
// Vocabularies and utilities

TEST(Vocabulary, NamesRolesAndExpectations) {
  EXPECT_EQ(lower::element_kind_name(static_cast<ElementKind>(132)), "perform-parameter-binding");
  // One past the last named kind gives an empty name, so a value outside the enum must not read
  // beyond the table.
  EXPECT_EQ(lower::element_kind_name(static_cast<ElementKind>(133)), "");
  EXPECT_EQ(relationship_display_name(4), "typing");
  // A code without a display name gives an empty text, whether it is 35 or as far off as 200.
  EXPECT_EQ(relationship_display_name(35), "");
  EXPECT_EQ(relationship_display_name(7), "specialization");
  EXPECT_EQ(relationship_display_name(200), "");
  EXPECT_EQ(lower::reference_kind_name(lower::ReferenceKind::QuantityUnit), "quantityUnit");
  using Role = std::pair<std::uint8_t, std::uint8_t>;
  // The flag changes the answer for an accept action from (255, 0) to (9, 1). A kind outside the
  // enum, such as 200 below, gets the same pair as the accept action without the flag.
  EXPECT_EQ(default_membership_role(ElementKind::AcceptAction, false), (Role{255, 0}));
  EXPECT_EQ(default_membership_role(ElementKind::AcceptAction, true), (Role{9, 1}));
  EXPECT_EQ(default_membership_role(ElementKind::RequireConstraint, false), (Role{1, 1}));
  EXPECT_EQ(default_membership_role(ElementKind::AssumeConstraint, false), (Role{1, 0}));
  EXPECT_EQ(default_membership_role(static_cast<ElementKind>(200), false), (Role{255, 0}));
  using E = MultiplicityExpectation;
  // The flag selects the outgoing side when true and the incoming side when false. The expectation
  // shared by control nodes comes first; a decide adds its own on the outgoing side and a merge on
  // the incoming side. The vectors compare in order, so that sequence is checked too.
  EXPECT_EQ(control_node_multiplicity_expectations(ElementKind::Fork, true),
            (std::vector<E>{{"control_node_outgoing_multiplicity", 0, 1, 1}}));
  EXPECT_EQ(control_node_multiplicity_expectations(ElementKind::Decide, true),
            (std::vector<E>{{"control_node_outgoing_multiplicity", 0, 1, 1},
                            {"decision_node_outgoing_multiplicity", 1, 0, 1}}));
  EXPECT_EQ(control_node_multiplicity_expectations(ElementKind::Merge, false),
            (std::vector<E>{{"control_node_incoming_multiplicity", 1, 1, 1},
                            {"merge_node_incoming_multiplicity", 0, 0, 1}}));
}

TEST(AnalysisUtilities, RepeatDetector) {
  // Builds a snapshot with a single entry whose optional part is absent, so two states are the
  // same exactly when their numbers are.
  const auto state = [](std::uint32_t v) {
    ResolutionSnapshot s;
    s.entries = {{std::nullopt, v}};
    return s;
  };
  {
    RepeatDetector detector;
    EXPECT_FALSE(detector.observe(state(1)));
    EXPECT_TRUE(detector.observe(state(1)));  // iteration 2
  }
  {
    RepeatDetector detector;
    EXPECT_FALSE(detector.observe(state(1)));  // A, saved
    EXPECT_FALSE(detector.observe(state(2)));  // B
    EXPECT_TRUE(detector.observe(state(1)));   // A again: iteration 3
  }
  {
    // A period of 5 starting late is found too.
    RepeatDetector detector;
    int found = 0;
    // Rounds 1 to 9 give the distinct states 101 to 109; from round 10 on the values run 0, 1, 2,
    // 3, 4 and start over, so nothing repeats before round 15. The first state never returns, so a
    // detector that kept only that one would miss the cycle.
    for (int i = 1; i <= 100 && found == 0; ++i) {
      if (detector.observe(state(i < 10 ? 100 + i : i % 5))) found = i;
    }
    // The exact round depends on when the detector saves a state, so only a lower bound is
    // checked. If nothing is found, found stays 0 and fails as well.
    EXPECT_GT(found, 10);
  }
  ResolutionSnapshot a = state(1);
  ResolutionSnapshot b = state(1);
  a.entries[0].first = 3;  // the optional part counts only when both have it
  EXPECT_TRUE(same_resolution_state(a, b));
  // Now both have the optional part, 3 against 4, so it decides.
  b.entries[0].first = 4;
  EXPECT_FALSE(same_resolution_state(a, b));
}

TEST(AnalysisUtilities, AggregateFunctionsAndNames) {
  // The names and kinds are the same in both rounds; the number given with the document decides
  // whether sum and max count as aggregates.
  for (const std::uint8_t kind : {1, 0}) {
    TinyModel m({{"file:///x.kerml", kind}});
    const auto package = m.element(std::nullopt, "NumericalFunctions");
    const auto sum = m.element(package, "sum", ElementKind::KermlFunction);
    const auto max = m.element(package, "max", ElementKind::KermlFunction);
    const auto other = m.element(package, "product", ElementKind::KermlFunction);
    const auto model = m.freeze();
    EXPECT_EQ(aggregate_function_kind(model, true, sum), kind == 1 ? AggregateKind::Sum : AggregateKind::NotAnAggregate);
    EXPECT_EQ(aggregate_function_kind(model, true, max), kind == 1 ? AggregateKind::Max : AggregateKind::NotAnAggregate);
    EXPECT_EQ(aggregate_function_kind(model, true, other), AggregateKind::NotAnAggregate);
    // With the flag false the answer is NotAnElement even for the index of a real sum. With it
    // true, an index that has no element is merely not an aggregate.
    EXPECT_EQ(aggregate_function_kind(model, false, sum), AggregateKind::NotAnElement);
    EXPECT_EQ(aggregate_function_kind(model, true, 77), AggregateKind::NotAnAggregate);
  }
  const auto parsed = syntax::ParsedSource::parse("part <s1> 'the part'; part <s2>;", sysml_parser::Dialect::SysML);
  sysml_parser::Identification both;
  sysml_parser::Identification short_only;
  sysml_parser::Identification none;
  // Tokens written by hand over the text above.
  both.short_name = sysml_parser::NameToken{};
  // The span holds the byte offset, line, column and length: s1 starts at byte 6, which is column
  // 7, and is 2 long.
  both.short_name->span = sysml_parser::Span{6, 1, 7, 2};
  both.name = sysml_parser::NameToken{};
  // The 10 bytes take in both quotes, while the string expected below is without them.
  both.name->span = sysml_parser::Span{10, 1, 11, 10};
  short_only.short_name = sysml_parser::NameToken{};
  short_only.short_name->span = sysml_parser::Span{28, 1, 29, 2};
  // When both are present the name wins over the short name; the short name is used when there is
  // no name.
  EXPECT_EQ(identifier_string(parsed->output(), both), "the part");
  EXPECT_EQ(identifier_string(parsed->output(), short_only), "s2");
  EXPECT_EQ(identifier_string(parsed->output(), none), "");
  EXPECT_EQ(name_or_reference_string(parsed->output(), none), "");

  // Evaluation records grouped by key: a contribution seen twice keeps its
  // value only while the values agree.
  evaluate::EvaluatedValue one;
  one.kind = evaluate::EvaluatedValue::Kind::Integer;
  one.integer = 1;
  evaluate::EvaluatedValue two = one;
  two.integer = 2;
  // Values pair with records by position, so key 7 gets the value 1 from its first record and 2
  // from its third for one and the same contribution. The record 44 with 10 and 4 contributes the
  // end 14; for key 9 the sum UINT64_MAX + 2 would wrap to 1.
  const std::vector<EvaluationRecord> records{
      {26, 7, 5, 0, 0}, {44, 7, 0, 10, 4}, {26, 7, 5, 0, 0}, {3, 7, 0, 0, 0},
      {26, 8, 5, 0, 0}, {26, 8, 5, 0, 0}, {44, 9, 0, UINT64_MAX, 2}};
  const std::vector<std::optional<evaluate::EvaluatedValue>> values{one, one, two, one, one, one};
  const auto groups = group_evaluation_records(records, values);
  ASSERT_EQ(groups.size(), 2u);  // the overflowing end of key 9 contributes nothing
  // The contribution stays in the map with no value. Had it been dropped, at() would throw here.
  EXPECT_EQ(groups.at(7).at(EvaluationContribution{false, 5, 0}), std::nullopt);  // 1 then 2
  EXPECT_EQ(groups.at(7).at(EvaluationContribution{true, 0, 14}), one);
  EXPECT_EQ(groups.at(8).at(EvaluationContribution{false, 5, 0}), one);

  std::set<std::pair<std::uint32_t, bool>> set{{1, false}};
  const std::vector<std::uint32_t> keys{1, 2, 2};
  mark_all_present(keys, set);
  // Each key is entered with true beside any entry with false, which stays as it was, and the
  // repeated 2 adds one entry.
  EXPECT_EQ(set, (std::set<std::pair<std::uint32_t, bool>>{{1, false}, {1, true}, {2, true}}));
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
