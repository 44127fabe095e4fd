// The rule-table pass: the default library supertypes every element gets
// before name resolution iterates, over a small library and over the real
// standard library with the Vehicle Example.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "index_test_support.hpp"
#include "release_corpus.hpp"
#include "resolve/type_index.hpp"
#include "lower/type_queries.hpp"
#include "resolve/implied_anchors.hpp"
#include "resolve/rule_supertypes.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

using lower::ElementKind;
using lower::ReferenceKind;
using testing::FixtureSource;

// The owner chain's names joined with "::"; unnamed steps as "_".
std::string path_of(const lower::FrozenLoweredModel& model, lower::ElementIdx e) {
  // Starts at the element and follows owner links until one has no owner, putting each name in
  // front of what is already built. For the part sub inside It, the path is first "sub" and then
  // "It::sub".
  std::string path;
  for (std::optional<lower::ElementIdx> at = e; at; at = model.tables.elements[*at].owner) {
    const auto& row = model.tables.elements[*at];
    std::string name = "_";
    if (row.name_state == lower::NameState::Interned) name = std::string(*model.texts.text(row.name));
    // An implied name is used only when the element has no interned name of its own, so a declared
    // name wins and "_" remains for elements with neither.
    const auto& implied = model.tables.details[*at].rare().implied_name;
    if (row.name_state != lower::NameState::Interned && implied) name = std::string(*model.texts.text(*implied));
    path = path.empty() ? name : name + "::" + path;
  }
  return path;
}

// The triples whose source lies in the document, as "source kind target".
std::vector<std::string> triples_from(const lower::FrozenLoweredModel& model,
                                      const std::vector<ImpliedRelationship>& triples, lower::DocumentIdx document) {
  std::vector<std::string> text;
  for (const ImpliedRelationship& r : triples) {
    // Only the source is filtered. The target may lie in another document, which is the usual case
    // here, since workspace elements point at library ones.
    if (model.tables.elements[r.source].document != document) continue;
    text.push_back(path_of(model, r.source) + " " + std::string(lower::reference_kind_name(r.kind)) + " " +
                   path_of(model, r.target));
  }
  // Sorting by text frees the expected lists from element numbering, but they must then be written
  // in byte order. A space sorts before letters and colons, so "I ..." precedes "It ...", which
  // precedes "It::shared ...", and uppercase "U::u" precedes lowercase "p". Repeated triples are
  // kept.
  std::sort(text.begin(), text.end());
  return text;
}

// The expected strings in the next test name these declarations, so renaming one here means
// changing them there too.
constexpr std::string_view kLibrary = R"(
package Parts { part def Part; abstract part parts : Part[0..*]; }
package Items { item def Item { part subparts; } }
package Occurrences {
  occurrence def Occurrence { occurrence timeEnclosedOccurrences; }
  occurrence occurrences;
  occurrence def Life;
}
package Ports { port def Port; port ports; }
package Requirements { requirement def RequirementCheck { part actors; } }
package Cases { case def Case { part actors; } }
)";

TEST(RuleSupertypes, DefaultSupertypesOfAWorkspace) {
  // The 0 and 1 passed to triples_from below are positions in this list, not the third field of
  // FixtureSource. The library comes first and is document 0 although its third field is 1; the
  // workspace text is document 1.
  auto build = testing::build_fixture({FixtureSource{std::string(kLibrary), sysml_parser::Dialect::SysML, 1},
                                       FixtureSource{"part def A;\n"
                                                     "part p : A;\n"
                                                     "individual part def I;\n"
                                                     "port def PD;\n"
                                                     "item def It { part sub; ref part shared; }\n"
                                                     "occurrence def O { event occurrence e; }\n"
                                                     "requirement def R { actor a : A; }\n"
                                                     "use case def U { actor u : A; }\n",
                                                     sysml_parser::Dialect::SysML, 0}});
  const auto& model = build.model();
  const ImpliedAnchors anchors = resolve_implied_rule_anchors(model);
  auto triples = imply_rule_table_supertypes(model, anchors);
  ASSERT_TRUE(triples.ok());
  EXPECT_TRUE(std::is_sorted(triples.value().begin(), triples.value().end()));
  // adjacent_find only compares neighbours, so it proves there are no duplicates at all only
  // together with the sortedness checked just before.
  EXPECT_EQ(std::adjacent_find(triples.value().begin(), triples.value().end()), triples.value().end());
  EXPECT_EQ(triples_from(model, triples.value(), 1),
            (std::vector<std::string>{
                "A specialization Parts::Part",
                "I specialization Occurrences::Life",
                "I specialization Parts::Part",
                "It specialization Items::Item",
                "It::shared subsetting Parts::parts",
                "It::sub subsetting Items::Item::subparts",
                "It::sub subsetting Parts::parts",
                "O specialization Occurrences::Occurrence",
                "O::e subsetting Occurrences::Occurrence::timeEnclosedOccurrences",
                "O::e subsetting Occurrences::occurrences",
                "PD specialization Ports::Port",
                "R specialization Requirements::RequirementCheck",
                "R::a subsetting Parts::parts",
                "R::a subsetting Requirements::RequirementCheck::actors",
                "U::u subsetting Cases::Case::actors",
                "U::u subsetting Parts::parts",
                "p subsetting Parts::parts",
            }));
  // Library elements anchored to themselves get nothing from that row.
  const auto library = triples_from(model, triples.value(), 0);
  // The trailing space ends the source path, so "Items::Item " matches triples of Item itself but
  // not those of Items::Item::subparts, which does have one.
  for (const std::string_view self : {"Parts::Part ", "Parts::parts ", "Items::Item ", "Ports::Port "}) {
    EXPECT_TRUE(std::none_of(library.begin(), library.end(), [&](const std::string& t) { return t.starts_with(self); }))
        << self;
  }
  // Library elements are not skipped as a whole: subparts is an anchor for other elements and
  // still receives the supertype for parts.
  EXPECT_NE(std::find(library.begin(), library.end(), "Items::Item::subparts subsetting Parts::parts"), library.end());
}

TEST(RuleSupertypes, NothingWithoutAStandardLibrary) {
  // The text declares its own Parts::Part, yet A and p get no triple, so a matching qualified name
  // alone is not enough. Having no anchors is a success with an empty result, not an error.
  auto build = testing::build_fixture("package Parts { part def Part; } part def A; part p : A;");
  const ImpliedAnchors anchors = resolve_implied_rule_anchors(build.model());
  auto triples = imply_rule_table_supertypes(build.model(), anchors);
  ASSERT_TRUE(triples.ok());
  EXPECT_TRUE(triples.value().empty());
}

TEST(RuleSupertypes, ConjugatingElementsGetNothing) {
  // C and D are both classes and differ only in the conjugation, so D's single triple shows that
  // the rule applies to classes and that conjugating is what leaves C out.
  auto build = testing::build_fixture(
      {FixtureSource{"package Occurrences { class Occurrence; }", sysml_parser::Dialect::KerML, 1},
       FixtureSource{"class D; class C conjugates D;", sysml_parser::Dialect::KerML, 0}});
  const auto& model = build.model();
  auto triples = imply_rule_table_supertypes(model, resolve_implied_rule_anchors(model));
  ASSERT_TRUE(triples.ok());
  EXPECT_EQ(triples_from(model, triples.value(), 1),
            (std::vector<std::string>{"D specialization Occurrences::Occurrence"}));
}

TEST(RuleSupertypes, ATypeWhoseRuleNamesAFeatureIsABrokenModel) {
  // Base::Anything exists here but as a feature, where the type T needs a type to specialize.
  // Unlike an absent library, which yields an empty result, this wrong kind of target fails the
  // whole pass.
  auto build =
      testing::build_fixture({FixtureSource{"package Base { feature Anything; }", sysml_parser::Dialect::KerML, 1},
                              FixtureSource{"type T;", sysml_parser::Dialect::KerML, 0}});
  auto triples = imply_rule_table_supertypes(build.model(), resolve_implied_rule_anchors(build.model()));
  ASSERT_FALSE(triples.ok());
  EXPECT_EQ(triples.error(), index::StorageError::invalid());
  // The function takes the source kind and then the target kind. A type paired with a feature has
  // no relationship kind, which is the pairing set up above; a part paired with a part definition
  // gives feature typing.
  EXPECT_EQ(implied_library_kind(ElementKind::KermlType, ElementKind::KermlFeature), std::nullopt);
  EXPECT_EQ(implied_library_kind(ElementKind::Part, ElementKind::PartDef), ReferenceKind::FeatureTyping);
}

// ---------------------------------------------------------------------------
// The real standard library with the Vehicle Example

TEST(RuleSupertypes, StandardLibraryWithTheVehicleExample) {
  const auto& release = testing::shared_release();
  auto inputs = release.library_inputs();
  const auto example = release.files_under("sysml/src/examples/Vehicle Example/");
  ASSERT_FALSE(example.empty());
  for (const std::size_t i : example) inputs.push_back(release.input(i));
  // hardware_concurrency may return 0 when the count is unknown. The maximum turns 0 or 1 into 2,
  // so the lowering is always asked for more than one thread.
  const auto built = testing::lower_inputs(inputs, std::max(2u, std::thread::hardware_concurrency()));
  const auto& model = built.model;
  const ImpliedAnchors anchors = resolve_implied_rule_anchors(model);
  auto result = imply_rule_table_supertypes(model, anchors);
  ASSERT_TRUE(result.ok());
  const auto& triples = result.value();
  std::printf("%zu rule-table triples over %zu elements\n", triples.size(), model.tables.elements.size());

  // The result of unique() is dereferenced directly, so every name passed here must resolve in
  // this model.
  const auto anchor = [&](std::string_view text) { return *anchors.names.find(model, text).unique(); };
  const lower::ElementIdx part = anchor("Parts::Part");
  const lower::ElementIdx parts = anchor("Parts::parts");
  const lower::ElementIdx subparts = anchor("Items::Item::subparts");
  const lower::ElementIdx life = anchor("Occurrences::Life");
  std::map<lower::ElementIdx, std::set<std::pair<ReferenceKind, lower::ElementIdx>>> by_source;
  // Grouping into sets lets the loop compare an element's complete supertypes regardless of order.
  for (const ImpliedRelationship& r : triples) by_source[r.source].insert({r.kind, r.target});

  // The marks are computed once for the whole model and passed to each is_composite_usage call in
  // the loop.
  const auto variants = index::mark_elements_by_relation_kind(model);
  ASSERT_TRUE(variants.ok());
  std::size_t part_definitions = 0;
  std::size_t part_usages = 0;
  std::size_t conjugated_ports = 0;
  for (lower::ElementIdx e = 0; e < model.tables.elements.size(); ++e) {
    const auto& row = model.tables.elements[e];
    // Only the example documents are examined; elements from other source domains do not enter the
    // counts.
    if (model.positions[row.document].source_domain != 0) continue;
    using Set = std::set<std::pair<ReferenceKind, lower::ElementIdx>>;
    if (row.kind == ElementKind::PartDef) {
      ++part_definitions;
      Set expected{{ReferenceKind::Specialization, part}};
      if (model.tables.details[e].is_individual) expected.insert({ReferenceKind::Specialization, life});
      // The comparison is exact, so an extra triple fails just as a missing one does.
      EXPECT_EQ(by_source[e], expected) << path_of(model, e);
    } else if (row.kind == ElementKind::Part) {
      ++part_usages;
      Set expected{{ReferenceKind::Subsetting, parts}};
      const auto owner = row.owner;
      const bool item_owner = owner && (model.tables.elements[*owner].kind == ElementKind::ItemDef ||
                                        model.tables.elements[*owner].kind == ElementKind::Item);
      // The subparts rule needs both an item or item definition as direct owner and a composite
      // usage. A part owned by a part definition is therefore expected to have parts alone.
      if (item_owner && index::is_composite_usage(model, variants.value(), e) != 0) {
        expected.insert({ReferenceKind::Subsetting, subparts});
      }
      EXPECT_EQ(by_source[e], expected) << path_of(model, e);
    } else if (row.kind == ElementKind::ConjugatedPortDef) {
      ++conjugated_ports;
      // Uses count rather than indexing, so the check does not itself create an entry for the
      // element.
      EXPECT_EQ(by_source.count(e), 0u) << path_of(model, e);
    }
  }
  std::printf("Vehicle Example: %zu part definitions, %zu part usages, %zu conjugated port definitions\n",
              part_definitions, part_usages, conjugated_ports);
  // These lower bounds keep the loop from passing merely because it met no elements of a kind.
  EXPECT_GT(part_definitions, 10u);
  EXPECT_GT(part_usages, 10u);
  EXPECT_GT(conjugated_ports, 0u);
  // Library elements that are their own rule's anchor get no triple from it.
  EXPECT_EQ(by_source.count(part), 0u);
  // Indexing in the loop adds empty entries for sources without triples, but only for example
  // elements, so a count of zero still means no triple for this library element.
  EXPECT_EQ(by_source.count(parts), 0u);
}

// Every release file together (examples as workspace documents): the pass
// succeeds, and one thread's lowering gives the same triples.
TEST(RuleSupertypes, TheWholeReleaseOnOneAndAllCores) {
  const auto& release = testing::shared_release();
  const auto& all_cores = testing::shared_lowered_release();
  auto first = imply_rule_table_supertypes(all_cores.model, resolve_implied_rule_anchors(all_cores.model));
  ASSERT_TRUE(first.ok());
  const auto one_thread = release.lower(1);
  auto second = imply_rule_table_supertypes(one_thread.model, resolve_implied_rule_anchors(one_thread.model));
  ASSERT_TRUE(second.ok());
  // Triples refer to elements by index, so equality also requires both lowerings to number the
  // elements identically and the pass to emit the triples in the same order.
  EXPECT_EQ(first.value(), second.value());
  std::printf("release: %zu rule-table triples\n", first.value().size());
}

}  // namespace
}  // namespace velmar::sysml_resolution::resolve
