// The explicit supertype graph with its specialisation test, and the base
// types that semantic metadata gives the elements it annotates.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "index_test_support.hpp"
#include "../support/stack_thread.hpp"
#include "publication_test_support.hpp"
#include "resolution_stand_in.hpp"
#include "resolve/anchor_lookup.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/semantic_metadata.hpp"
#include "resolve/supertype_graph.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

using lower::ElementKind;
using lower::ReferenceKind;
using testing::FixtureSource;
using testing::TinyModel;

// ---------------------------------------------------------------------------
// Supertype graph

SpecializationAnswer ask(const ExplicitSupertypeGraph& graph, lower::ElementIdx a, lower::ElementIdx b) {
  // The function returns a value, so gtest's fatal ASSERT macros cannot be used here. A failed
  // search is recorded as a test failure, and the default answer then keeps value() from being
  // called on an error.
  auto answer = specializes_through_graph(graph, a, b);
  EXPECT_TRUE(answer.ok());
  return answer.ok() ? answer.value() : SpecializationAnswer{};
}

TEST(SupertypeGraph, EdgesIncompleteMarksAndSearches) {
  TinyModel m;
  // The order of creation counts: the loops at the end walk the indexes from a to q, and the
  // expected marks list one slot per element in this order, B second.
  const auto a = m.element(std::nullopt, "A", ElementKind::PartDef);
  const auto b = m.element(std::nullopt, "B", ElementKind::PartDef);
  const auto c = m.element(std::nullopt, "C", ElementKind::PartDef);
  const auto d = m.element(std::nullopt, "D", ElementKind::PartDef);
  const auto x = m.element(std::nullopt, "X", ElementKind::PartDef);
  const auto y = m.element(std::nullopt, "Y", ElementKind::PartDef);
  const auto p = m.element(std::nullopt, "p", ElementKind::Part);
  const auto q = m.element(std::nullopt, "q", ElementKind::Part);
  // A :> B :> D, B :> C (unresolved), x and y on a cycle, p : A, q conjugates A.
  m.reference(a, ReferenceKind::Specialization, b);
  // Without a target the graph cannot learn that C was meant. The clause adds no edge and leaves
  // its trace as B's incomplete mark, while the resolved clause on the next line still adds D.
  m.reference(b, ReferenceKind::Specialization, std::nullopt);
  m.reference(b, ReferenceKind::Specialization, d);
  m.reference(x, ReferenceKind::Specialization, y);
  m.reference(y, ReferenceKind::Specialization, x);
  m.reference(p, ReferenceKind::FeatureTyping, a);
  // Both of q's references lead to A, so if either kind were taken as an edge, q would specialise
  // A and the expectation for q below would fail.
  m.reference(q, ReferenceKind::Conjugation, a);
  m.reference(q, ReferenceKind::TypeFeaturing, a);
  // C has no reference of its own. This implied relationship is its one way to D, and it reaches
  // the builder through resolution_with_implied(), not through the frozen model's references.
  m.implied().push_back({ReferenceKind::Subsetting, c, d});
  const auto model = m.freeze();
  auto built = build_explicit_supertype_graph(model, m.resolution_with_implied());
  ASSERT_TRUE(built.ok());
  const ExplicitSupertypeGraph& graph = built.value();
  // The mark stays on the element whose own clause failed. A reaches B but is not marked itself; a
  // search starting at A meets B's mark on its way.
  EXPECT_EQ(graph.incomplete, (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 0, 0}));
  const auto row = graph.supertypes.row(b);
  EXPECT_EQ(std::vector<lower::ElementIdx>(row.begin(), row.end()), std::vector<lower::ElementIdx>{d});
  EXPECT_EQ(ask(graph, a, a), (SpecializationAnswer{true, false}));
  // The path is p, A, B, D and passes the incomplete B. The second value is still false, because a
  // path that was found cannot be undone by an unresolved clause.
  EXPECT_EQ(ask(graph, p, d), (SpecializationAnswer{true, false}));  // through the typing and a chain
  EXPECT_EQ(ask(graph, c, d), (SpecializationAnswer{true, false}));  // an implied edge
  // The search goes A, B, D and ends without meeting C. B's mark turns the plain no into one that
  // may change once the clause resolves, which the second value reports.
  EXPECT_EQ(ask(graph, a, c), (SpecializationAnswer{false, true}));  // B's clause did not resolve
  EXPECT_EQ(ask(graph, d, a), (SpecializationAnswer{false, false}));
  EXPECT_EQ(ask(graph, x, a), (SpecializationAnswer{false, false}));  // the cycle ends
  EXPECT_EQ(ask(graph, q, a), (SpecializationAnswer{false, false}));  // neither conjugation nor featuring
  // Index 100 lies outside the eight elements. Equal ends are answered yes even there, while the
  // next line shows that two different ends with one outside the graph give an error.
  EXPECT_EQ(ask(graph, 100, 100), (SpecializationAnswer{true, false}));
  EXPECT_FALSE(specializes_through_graph(graph, 100, a).ok());
  // What an element reaches is what it specialises, itself first.
  for (lower::ElementIdx sub = a; sub <= q; ++sub) {
    auto reached = reached_through_graph(graph, sub);
    ASSERT_TRUE(reached.ok());
    ASSERT_FALSE(reached.value().empty());
    EXPECT_EQ(reached.value().front(), sub);
    for (lower::ElementIdx super = a; super <= q; ++super) {
      // Membership is compared with yes alone. For A and C the answer is no with the second value
      // set, so C must be absent from A's list, which holds A, B and D.
      const bool among = std::find(reached.value().begin(), reached.value().end(), super) != reached.value().end();
      EXPECT_EQ(among, ask(graph, sub, super).yes) << sub << " reaching " << super;
    }
  }
  EXPECT_FALSE(reached_through_graph(graph, 100).ok());
}

// A 100,000-long specialisation chain is searched on a 2 MiB stack.
TEST(SupertypeGraph, ALongChainOnASmallStack) {
  // A search that recursed once per link would have about 20 bytes of stack for each frame
  // (2,097,152 / 100,000), so the walk has to keep its pending elements elsewhere than on the call
  // stack.
  constexpr std::uint32_t kLength = 100'000;
  TinyModel m;
  std::vector<lower::ElementIdx> chain;
  for (std::uint32_t i = 0; i < kLength; ++i) chain.push_back(m.element(std::nullopt, "T", ElementKind::PartDef));
  // The last element gets no reference, which makes 99,999 links and an open end.
  for (std::uint32_t i = 0; i + 1 < kLength; ++i) m.reference(chain[i], ReferenceKind::Specialization, chain[i + 1]);
  const auto model = m.freeze();
  // The model is built and frozen on the normal stack, so the small one carries just the graph
  // build and the two searches. A failing ASSERT inside the lambda leaves the lambda, not the test
  // function.
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] {
    auto built = build_explicit_supertype_graph(model, m.resolution_with_implied());
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(ask(built.value(), chain.front(), chain.back()), (SpecializationAnswer{true, false}));
    // The last element has no supertypes, so this search ends at its start, whereas the one before
    // it walks the whole chain.
    EXPECT_EQ(ask(built.value(), chain.back(), chain.front()), (SpecializationAnswer{false, false}));
  });
}

TEST(SupertypeGraph, SourcesOutsideTheTableAreBrokenModels) {
  TinyModel m;
  const auto a = m.element(std::nullopt, "A", ElementKind::PartDef);
  // The model has one element, so source 7 has no row in the graph while the target is valid. The
  // builder must report this as an error instead of writing past its rows.
  m.implied().push_back({ReferenceKind::Specialization, 7, a});
  const auto model = m.freeze();
  auto built = build_explicit_supertype_graph(model, m.resolution_with_implied());
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), index::StorageError::invalid());
}

// ---------------------------------------------------------------------------
// Semantic metadata

constexpr std::string_view kMetaobjects = R"(
package Metaobjects {
  metaclass Metaobject { feature annotatedElement; }
  metaclass SemanticMetadata specializes Metaobject { feature baseType; }
}
)";

// The links hold element indexes, which have a meaning only together with the model in build; text
// is the readable form that the tests compare.
struct MetadataRun {
  testing::FixtureBuild build;
  SemanticMetadataLinks links;
  // The links as "source kind target" by names, sorted.
  std::vector<std::string> text;
};

// The workspace with the library beside it, resolved by last name, its
// computed types the resolved typings.
MetadataRun run_metadata(std::string workspace, bool with_library = true) {
  std::vector<FixtureSource> sources;
  // The library source goes in first, so that its rows precede those of the workspace. Without it,
  // no element named SemanticMetadata exists for a definition to specialise.
  if (with_library) sources.push_back({std::string(kMetaobjects), sysml_parser::Dialect::KerML, 1});
  sources.push_back({std::move(workspace), sysml_parser::Dialect::SysML, 0});
  MetadataRun run{testing::build_fixture(sources), {}, {}};
  const auto& model = run.build.model();
  // Two elements with the same last name leave a reference to that name unresolved. Fixture names
  // therefore have to be distinct, except where a test wants the failure, as with the two
  // definitions named M below.
  const ResolutionResults results = testing::resolve_model_by_last_name(model);
  std::vector<std::pair<std::uint32_t, index::EffectiveTyping>> typings;
  for (std::uint32_t i = 0; i < model.tables.references.size(); ++i) {
    if (model.tables.references[i].kind != ReferenceKind::FeatureTyping) continue;
    if (const auto target = results.target_of(i)) {
      // Pairs are keyed by the typed element, so `part g : T, U` puts two entries into g's row. A
      // typing that did not resolve adds none.
      typings.push_back({model.tables.references[i].element, index::EffectiveTyping{*target, std::nullopt}});
    }
  }
  // The table gets a row for each element of the model, empty for those without a resolved typing,
  // so any element index can be looked up in it.
  const auto computed =
      index::build_range_table(static_cast<std::uint32_t>(model.tables.elements.size()), std::move(typings));
  EXPECT_TRUE(computed.ok());
  auto links = imply_semantic_metadata_base_types(model, results, computed.value());
  EXPECT_TRUE(links.ok());
  // The failure is already recorded by the expectation above, so a test that expects no links does
  // not pass by way of this early return.
  if (!links.ok()) return run;
  run.links = std::move(links).value();
  const auto name = [&](lower::ElementIdx e) {
    const auto& row = model.tables.elements[e];
    // The text is read only for an interned name; other elements show as an underscore.
    return row.name_state == lower::NameState::Interned ? std::string(*model.texts.text(row.name)) : "_";
  };
  for (const ImpliedRelationship& r : run.links.links) {
    run.text.push_back(name(r.source) + " " + std::string(lower::reference_kind_name(r.kind)) + " " + name(r.target));
  }
  // Sorting makes the expected lists independent of the order in which the links were produced.
  std::sort(run.text.begin(), run.text.end());
  return run;
}

TEST(SemanticMetadata, TheMostSpecificBindingWinsWhateverTheRowOrder) {
  for (const bool specific_first : {false, true}) {
    const std::string m1 = "metadata def M1 :> SemanticMetadata { :>> baseType = A; }\n";
    // M2 reaches two bindings of baseType, its own to B and M1's to A. Its own is nearer and has
    // to win for X in both runs; a rule that took the first or the last row would give A in one of
    // them.
    const std::string m2 = "metadata def M2 :> M1 { :>> baseType = B; }\n";
    const auto run = run_metadata("part def A; part def B;\n" + (specific_first ? m2 + m1 : m1 + m2) +
                                  "#M2 part def X;\n#M1 part def Y;\n");
    EXPECT_EQ(run.text, (std::vector<std::string>{"X specialization B", "Y specialization A"})) << specific_first;
    EXPECT_FALSE(run.links.incomplete);
    // One record is expected for each of the two usages, #M2 and #M1.
    ASSERT_EQ(run.links.base_types.size(), 2u);
  }
}

TEST(SemanticMetadata, ValuesDefinitionsAndFeatures) {
  const auto run = run_metadata(
      "part def T; part def U; part def D;\n"
      "part f : T;\n"
      "part g : T, U;\n"
      "metadata def OnFeature :> SemanticMetadata { :>> baseType = f; }\n"
      "metadata def OnDefinition :> SemanticMetadata { :>> baseType = D; }\n"
      "metadata def OnTwoTypes :> SemanticMetadata { :>> baseType = g; }\n"
      "metadata def Inherits :> OnDefinition;\n"
      "metadata def Plain;\n"
      "#OnFeature part def Pd;\n"
      "#OnFeature part pu;\n"
      "#OnDefinition part def Dd;\n"
      "#OnTwoTypes part def Two;\n"
      "#Inherits part def Inh;\n"
      "#Plain part def Pl;\n");
  // A definition cannot subset a feature, so Pd takes the type of f, which is T, while the feature
  // pu subsets f itself. Two gets a link for each type of g. Inh finds D through OnDefinition. Pl
  // has no link, because Plain does not specialise SemanticMetadata, and this leaves the flag
  // clear.
  EXPECT_EQ(run.text, (std::vector<std::string>{
                          "Dd specialization D",
                          "Inh specialization D",
                          "Pd specialization T",
                          "Two specialization T",
                          "Two specialization U",
                          "pu subsetting f",
                      }));
  EXPECT_FALSE(run.links.incomplete);
  // The comparison is strict, so neighbouring records with the same usage would still count as
  // sorted.
  EXPECT_TRUE(std::is_sorted(run.links.base_types.begin(), run.links.base_types.end(),
                             [](const BaseTypeRecord& a, const BaseTypeRecord& b) {
                               return a.metadata_usage < b.metadata_usage;
                             }));
}

// A base-type value that chooses by the annotated element's metaclass is
// evaluated for each annotated element: a part definition is a structure,
// an attribute definition is not.
TEST(SemanticMetadata, AValueChoosingByMetaclassIsEvaluatedPerAnnotatedElement) {
  // One definition M serves both usages, so a value computed once and reused would give T and U
  // the same base type. The else branch stands in parentheses, so the evaluation must also see
  // through those.
  const auto run = run_metadata(
      "part def SS; attribute def KK;\n"
      "package KerML { part def Structure; part def Type; }\n"
      "metadata def M :> SemanticMetadata {\n"
      "  :>> baseType = if annotatedElement istype KerML::Structure ? SS meta KerML::Type\n"
      "                 else (KK meta KerML::Type);\n"
      "}\n"
      "#M part def T;\n"
      "#M attribute def U;\n");
  EXPECT_EQ(run.text, (std::vector<std::string>{"T specialization SS", "U specialization KK"}));
  EXPECT_FALSE(run.links.incomplete);
  // A condition on something else than the annotated element is not
  // decided here: nothing, flagged.
  const auto other = run_metadata(
      "part def SS; attribute def KK; part p;\n"
      "package KerML { part def Structure; part def Type; }\n"
      "metadata def M :> SemanticMetadata { :>> baseType = if p istype KerML::Structure ? SS else KK; }\n"
      "#M part def T;\n");
  // Neither SS nor KK may be guessed; both links and flag are checked, since an empty result alone
  // could also mean that there was nothing to imply.
  EXPECT_TRUE(other.links.links.empty());
  EXPECT_TRUE(other.links.incomplete);
}

TEST(SemanticMetadata, WhatIsNotYetKnownSetsTheFlag) {
  // No library: nothing, flagged as soon as a metadata usage exists.
  auto run = run_metadata("metadata def M; #M part def X;", false);
  EXPECT_TRUE(run.links.links.empty());
  EXPECT_TRUE(run.links.incomplete);
  // No metadata usage at all: nothing, flag clear.
  run = run_metadata("part def X;", false);
  // The library is absent here too, so its absence alone does not set the flag; it takes a usage
  // that could have needed it.
  EXPECT_FALSE(run.links.incomplete);
  // An unresolved definition (two elements named M).
  run = run_metadata("package P { metadata def M; } package Q { metadata def M; } #M part def X;");
  EXPECT_TRUE(run.links.links.empty());
  EXPECT_TRUE(run.links.incomplete);
  // A semantic definition without a value.
  run = run_metadata("metadata def Empty :> SemanticMetadata; #Empty part def X;");
  // Empty differs from Plain in the earlier test: it does specialise SemanticMetadata, so a base
  // type is due and its lack is flagged.
  EXPECT_TRUE(run.links.links.empty());
  EXPECT_TRUE(run.links.incomplete);
  // A value feature without types annotating a definition.
  run = run_metadata("part untyped; metadata def M :> SemanticMetadata { :>> baseType = untyped; } #M part def X;");
  // X is a definition and would take the types of the value feature, as Pd does with f, but
  // untyped has none to give.
  EXPECT_TRUE(run.links.links.empty());
  EXPECT_TRUE(run.links.incomplete);
}

// A pass over the rows after a library's reads what the pass over the
// library's rows left (its bindings, the features that redefine the base
// type, its graph) and finds what a pass over every row finds, and the two
// passes leave together what the pass over every row leaves: also where a
// later feature binds a library feature that redefines the base type
// without binding it, directly or through another library feature.
TEST(SemanticMetadata, APassAfterTheLibrarysRowsFindsWhatAPassOverEveryRowFinds) {
  struct Case {
    const char* what;
    std::string library;
    std::string later;
    std::vector<std::string> links;
  };
  // In the third case bt2 redefines bt, which redefines baseType. The later pass must follow that
  // chain through library rows to see that `:>> bt2 = B` binds the base type for X, while Y still
  // gets A from M1.
  const Case cases[] = {
      {"a library binding", "part def A;\nmetadata def M1 :> SemanticMetadata { :>> baseType = A; }\n",
       "metadata def M2 :> M1;\n#M2 part def X;\n#M1 part def Y;\n", {"X specialization A", "Y specialization A"}},
      {"a later binding of a library feature that redefines the base type",
       "part def B;\nmetadata def M1 :> SemanticMetadata { feature bt :>> baseType; }\n",
       "metadata def M2 :> M1 { :>> bt = B; }\n#M2 part def X;\n", {"X specialization B"}},
      {"a later binding of a library feature that redefines one binding the base type",
       "part def A; part def B;\nmetadata def M1 :> SemanticMetadata { feature bt :>> baseType = A; }\n"
       "metadata def M1b :> M1 { feature bt2 :>> bt; }\n",
       "metadata def M2 :> M1b { :>> bt2 = B; }\n#M2 part def X;\n#M1 part def Y;\n",
       {"X specialization B", "Y specialization A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The order fixes the document numbers: Metaobjects is 0, the case's library 1 and its later
    // part 2. The split below relies on this.
    const auto build = testing::build_fixture({{std::string(kMetaobjects), sysml_parser::Dialect::KerML, 1},
                                               {c.library, sysml_parser::Dialect::SysML, 1},
                                               {c.later, sysml_parser::Dialect::SysML, 0}});
    const auto& model = build.model();
    const auto& t = model.tables;
    const ResolutionResults results = testing::resolve_model_by_last_name(model);
    std::vector<std::pair<std::uint32_t, index::EffectiveTyping>> typings;
    for (std::uint32_t i = 0; i < t.references.size(); ++i) {
      if (t.references[i].kind != ReferenceKind::FeatureTyping) continue;
      if (const auto target = results.target_of(i)) {
        typings.push_back({t.references[i].element, index::EffectiveTyping{*target, std::nullopt}});
      }
    }
    const auto computed = index::build_range_table(static_cast<std::uint32_t>(t.elements.size()), std::move(typings));
    ASSERT_TRUE(computed.ok());
    const ComputedTypeView types(computed.value());
    // The name index may be built into scratch and referred to from there, so scratch has to
    // outlive the passes that use names.
    std::optional<QualifiedNameIndex> scratch;
    const QualifiedNameIndex& names = name_map_or_build(results.implied_anchors.names, model, scratch);
    // The library's rows: those of the first two documents.
    lower::ElementIdx first = 0;
    while (first < t.elements.size() && t.elements[first].document < 2) ++first;
    // The scan stops at the first reference of a later element. This gives a true split only
    // because references are ordered by their elements.
    std::uint32_t first_reference = 0;
    while (first_reference < t.references.size() && t.references[first_reference].element < first) ++first_reference;
    // With no rows after the library, the later pass would have nothing to do and the comparison
    // would prove little.
    ASSERT_LT(first, t.elements.size());
    const auto [library, later] = split_library_range(t, first, first_reference);
    const std::span<const ImpliedRelationship> implied = results.implied_relationships;
    // This is the yardstick: one pass over all rows, with no library state read and none captured.
    auto every = imply_semantic_metadata_base_types(model, results.outcomes, implied, names, types,
                                                    whole_model_range(t), {});
    LibraryMetadata kept;
    auto leading = imply_semantic_metadata_base_types(model, results.outcomes, implied, names, types, library,
                                                      {.capture = &kept});
    // The graph covers the library's rows alone, and like kept it has to exist before the later
    // pass, which reads both.
    auto graph = build_explicit_supertype_graph(model, results.outcomes, implied, library);
    ASSERT_TRUE(every.ok() && leading.ok() && graph.ok());
    LibraryMetadata left;
    auto after = imply_semantic_metadata_base_types(model, results.outcomes, implied, names, types, later,
                                                    {.library = &kept, .library_graph = &graph.value(), .capture = &left});
    ASSERT_TRUE(after.ok());
    std::vector<ImpliedRelationship> split = leading.value().links;
    split.insert(split.end(), after.value().links.begin(), after.value().links.end());
    // The split links are sorted before the comparison but those of the full pass are not, so the
    // full pass must itself deliver them in order.
    std::sort(split.begin(), split.end());
    EXPECT_EQ(split, every.value().links);
    std::vector<std::string> text;
    // Unlike in run_metadata, the name is read without a check, because the links of these cases
    // join named elements.
    const auto name = [&](lower::ElementIdx e) { return std::string(*model.texts.text(t.elements[e].name)); };
    for (const ImpliedRelationship& r : every.value().links) {
      text.push_back(name(r.source) + " " + std::string(lower::reference_kind_name(r.kind)) + " " + name(r.target));
    }
    std::sort(text.begin(), text.end());
    EXPECT_EQ(text, c.links);
    EXPECT_FALSE(after.value().incomplete);
    // What both passes leave is what the pass over every row leaves.
    LibraryMetadata whole;
    ASSERT_TRUE(imply_semantic_metadata_base_types(model, results.outcomes, implied, names, types,
                                                   whole_model_range(t), {.capture = &whole})
                    .ok());
    // Bindings and redefiners are appended and compared in sequence, so the library's entries have
    // to come first. The later pass must capture just its own additions; repeating what it read
    // from kept would leave duplicates here.
    LibraryMetadata joined = kept;
    joined.bindings.insert(joined.bindings.end(), left.bindings.begin(), left.bindings.end());
    joined.redefiners.insert(joined.redefiners.end(), left.redefiners.begin(), left.redefiners.end());
    joined.operands.insert(left.operands.begin(), left.operands.end());
    joined.trees.insert(left.trees.begin(), left.trees.end());
    joined.references.insert(left.references.begin(), left.references.end());
    EXPECT_TRUE(joined == whole);
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::resolve
