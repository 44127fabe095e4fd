// Navigation over a publication built from texts: where names are found,
// the order and contents of reference lists, the rename plan's refusals and
// the direct type edges both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "check/support.hpp"
#include "library/stratum_build.hpp"
#include "pipeline/pipeline.hpp"
#include "publication_index/publication_index.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "velmar/sysml_resolution/publication/navigation.hpp"
#include "velmar/sysml_resolution/publication/visible_members.hpp"
#include "velmar/sysml_source/source_document.hpp"

namespace velmar::sysml_resolution::publication {
// A named namespace: the test sources may be compiled together.
namespace navigation_test {

using Texts = std::vector<std::pair<std::string, std::string>>;

struct Built {
  std::shared_ptr<const SemanticPublication> publication;
  explicit Built(const Texts& texts) {
    std::vector<pipeline::BuildSource> sources;
    for (const auto& [uri, text] : texts) {
      sources.push_back(pipeline::new_build_source(
          sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text, sysml_source::SourceKind::Workspace)));
    }
    auto stratum = library::build_publication_for_sources(std::move(sources), nullptr, nullptr, nullptr);
    EXPECT_TRUE(stratum.ok());
    if (stratum.ok()) publication = stratum.value().seed.publication;
  }
  const SemanticPublication& operator*() const { return *publication; }
};

constexpr const char* kA = "file:///w/a.sysml";
constexpr const char* kB = "file:///w/b.sysml";

// (line, start, end) of each location, with its document's last letter.
std::vector<std::string> spelled(const SemanticPublication& p, const std::vector<ElementLocation>& locations) {
  std::vector<std::string> out;
  for (const auto& l : locations) {
    const auto uri = publication_document_uri(p, l.document);
    out.push_back(std::string(1, uri ? uri->at(uri->size() - 7) : '?') + ":" + std::to_string(l.start_line) + ":" +
                  std::to_string(l.start_character) + "-" + std::to_string(l.end_character) + (l.kind == 0 ? "d" : "r"));
  }
  return out;
}

TEST(Navigation, TargetsAndReferences) {
  const Built p(Texts{{kA, "package A {\n  part def W;\n  part def Q :> W;\n}\n"},
                 {kB, "package B {\n  private import A::*;\n  part w : A::W;\n  part v : W;\n}\n"}});
  ASSERT_TRUE(p.publication);
  // On a qualified reference: its target, located at its name.
  const LocatedTargets at_segment = located_target_at_position(*p, kB, 2, 14);
  ASSERT_EQ(at_segment.code, NavigationCode::Found);
  const std::uint32_t w = at_segment.targets.front().ordinal;
  EXPECT_EQ(publication_element_declared_name(*p, w), "W");
  EXPECT_EQ(spelled(*p, {at_segment.targets.front().location}), (std::vector<std::string>{"a:1:11-12d"}));
  // On the declared name itself, and nothing on white space, a keyword or past the line end.
  EXPECT_EQ(located_target_at_position(*p, kA, 1, 11).targets.front().ordinal, w);
  for (const auto& [line, character] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 1}, {2, 3}, {2, 90}, {40, 0}}) {
    EXPECT_EQ(located_target_at_position(*p, kB, line, character).code, NavigationCode::Nothing) << line << ":" << character;
  }
  EXPECT_EQ(located_target_at_position(*p, "file:///w/none.sysml", 1, 11).code, NavigationCode::Nothing);

  // The declaration first, then every reference at the segment that names W.
  EXPECT_EQ(spelled(*p, *publication_element_references(*p, w, true)),
            (std::vector<std::string>{"a:1:11-12d", "a:2:16-17r", "b:2:14-15r", "b:3:11-12r"}));
  EXPECT_EQ(spelled(*p, *publication_element_references(*p, w, false)),
            (std::vector<std::string>{"a:2:16-17r", "b:2:14-15r", "b:3:11-12r"}));
  EXPECT_FALSE(publication_element_references(*p, 0, true));

  // Direct edges, both ways.
  const std::uint32_t q = located_target_at_position(*p, kA, 2, 11).targets.front().ordinal;
  EXPECT_EQ(publication_direct_supertypes(*p, q), (std::vector<std::uint32_t>{w}));
  const auto subtypes = publication_direct_subtypes(*p, w);
  ASSERT_TRUE(subtypes);
  EXPECT_NE(std::find(subtypes->begin(), subtypes->end(), q), subtypes->end());
  for (const std::uint32_t sub : *subtypes) {
    const auto up = publication_direct_supertypes(*p, sub);
    ASSERT_TRUE(up);
    EXPECT_NE(std::find(up->begin(), up->end(), w), up->end());
  }
  const auto symbols = publication_document_symbols(*p, kA);
  ASSERT_TRUE(symbols);
  ASSERT_EQ(symbols->size(), 3u);
  EXPECT_EQ((*symbols)[0].name, "A");
  EXPECT_EQ((*symbols)[2].name, "Q");
  EXPECT_FALSE(publication_document_symbols(*p, "file:///w/none.sysml"));
}

TEST(Navigation, RenamePlans) {
  const Built p(Texts{{kA, "package A {\n  part def W;\n  part def Q;\n}\n"},
                 {kB, "package B {\n  private import A::*;\n  part w : W;\n}\n"},
                 {"file:///w/c.sysml", "package C {\n  part def ;\n"}});
  ASSERT_TRUE(p.publication);
  ASSERT_NE(p.publication->completeness_flags, 0);
  // A parse error elsewhere does not refuse; the plan names the cursor's range.
  const auto plan = publication_rename_plan(*p, kB, 2, 12, "Wheel");
  ASSERT_TRUE(plan);
  EXPECT_EQ(spelled(*p, {plan->range}), (std::vector<std::string>{"b:2:11-12r"}));
  EXPECT_EQ(spelled(*p, plan->locations), (std::vector<std::string>{"a:1:11-12d", "b:2:11-12r"}));
  // The name itself (its written form is the caller's): empty is none; a
  // sibling's name; white space.
  EXPECT_EQ(prepare_element_rename(*p, kB, 2, 11, "").code, NavigationCode::InvalidName);
  EXPECT_EQ(prepare_element_rename(*p, kB, 2, 11, "a b").code, NavigationCode::Found);
  EXPECT_EQ(prepare_element_rename(*p, kB, 2, 11, "Q").code, NavigationCode::Conflict);
  EXPECT_EQ(prepare_element_rename(*p, kB, 2, 1, std::nullopt).code, NavigationCode::Nothing);
  // A parse error that leaves the name's occurrences readable refuses
  // nothing; one on a line where the name stands refuses, saying where.
  const Built unclosed(Texts{{kA, "package A {\n  part def W;\n  part x : W;\n"}});
  ASSERT_TRUE(unclosed.publication);
  ASSERT_NE(unclosed.publication->completeness_flags, 0);
  EXPECT_EQ(prepare_element_rename(*unclosed, kA, 1, 11, "V").code, NavigationCode::Found);
  const Built broken(Texts{{kA, "package A {\n  part def W;\n  part x : W\n}\n"}});
  ASSERT_TRUE(broken.publication);
  const RenamePlan refused = prepare_element_rename(*broken, kA, 1, 11, "V");
  EXPECT_EQ(refused.code, NavigationCode::Refused);
  ASSERT_TRUE(refused.unrepresented);
  EXPECT_EQ(spelled(*broken, {*refused.unrepresented}), (std::vector<std::string>{"a:2:11-12r"}));
}

// The ordinal of the element declared at a position.
std::uint32_t declared_at(const SemanticPublication& p, std::uint32_t line, std::uint32_t character) {
  const LocatedTargets found = located_target_at_position(p, kA, line, character);
  EXPECT_EQ(found.code, NavigationCode::Found) << line << ":" << character;
  return found.targets.empty() ? 0 : found.targets.front().ordinal;
}

std::vector<std::string> names_of(const std::vector<index::ElementSummary>& summaries) {
  std::vector<std::string> out;
  for (const auto& s : summaries) out.push_back(s.name.value_or("<unnamed>"));
  return out;
}

TEST(Navigation, TypesFeaturesDetailsAndSafeNames) {
  const Built p(Texts{{kA,
                       "package P {\n"
                       "  part def Engine;\n"
                       "  part def Base { part wheel; attribute mass; }\n"
                       "  part def Car :> Base { part wheel; attribute color; part; }\n"
                       "  part c2 : Car { attribute mass; attribute extra; }\n"
                       "  part twice : Car, Engine, Car;\n"
                       "  part u : Missing;\n"
                       "  private package R { part def S; }\n"
                       "  package Q { part def Inner; part def X; part def X; }\n"
                       "}\n"
                       "package Z { part def P; part def Q; }\n"}});
  ASSERT_TRUE(p.publication);
  const std::uint32_t engine = declared_at(*p, 1, 12);
  const std::uint32_t car = declared_at(*p, 3, 12);
  const std::uint32_t c2 = declared_at(*p, 4, 8);
  const std::uint32_t twice = declared_at(*p, 5, 8);

  // Direct types by ordinal (the type index keeps a type written twice once).
  const DirectTypes types = publication_direct_types(*p, twice);
  ASSERT_EQ(types.code, NavigationCode::Found);
  std::vector<std::uint32_t> ordinals;
  for (const DirectType& t : types.types) ordinals.push_back(t.ordinal);
  std::vector<std::uint32_t> expected{car, engine};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ordinals, expected);
  EXPECT_EQ(publication_direct_types(*p, 0).code, NavigationCode::Nothing);

  // Own features first, then the type's, then its supertype's; a name met
  // once hides the later ones, an unnamed feature hides nothing.
  const EffectiveFeatures features = publication_effective_features(*p, c2);
  ASSERT_EQ(features.code, NavigationCode::Found);
  EXPECT_EQ(names_of(features.features),
            (std::vector<std::string>{"mass", "extra", "wheel", "color", "<unnamed>"}));
  EXPECT_EQ(features.features.front().range[0], 4U);
  EXPECT_EQ(features.features.front().range[1], 28U);
  EXPECT_EQ(features.features.front().owner, c2);
  EXPECT_EQ(publication_effective_features(*p, 0).code, NavigationCode::Nothing);

  // On the typing reference: the element there, the role and the target.
  const ReferenceDetails on_type = publication_reference_details_at(*p, kA, 4, 12);
  ASSERT_TRUE(on_type.document_found);
  EXPECT_EQ(on_type.state, ReferenceState::Resolved);
  EXPECT_EQ(on_type.role, "featureTyping");
  ASSERT_EQ(on_type.targets.size(), 1U);
  EXPECT_EQ(on_type.targets.front().ordinal, car);
  ASSERT_TRUE(on_type.element);
  EXPECT_EQ(on_type.element->ordinal, c2);
  // Both ends of the reference's range hold it; white space in the body
  // has only the element.
  EXPECT_EQ(publication_reference_details_at(*p, kA, 4, 15).state, ReferenceState::Resolved);
  const ReferenceDetails in_body = publication_reference_details_at(*p, kA, 4, 17);
  EXPECT_EQ(in_body.state, ReferenceState::None);
  EXPECT_FALSE(in_body.role);
  ASSERT_TRUE(in_body.element);
  EXPECT_EQ(in_body.element->ordinal, c2);
  const ReferenceDetails missing = publication_reference_details_at(*p, kA, 6, 12);
  EXPECT_EQ(missing.state, ReferenceState::Unresolved);
  EXPECT_EQ(missing.role, "featureTyping");
  EXPECT_TRUE(missing.targets.empty());
  EXPECT_FALSE(publication_reference_details_at(*p, "file:///w/none.sysml", 0, 0).document_found);

  // Safe qualified names.
  const auto element = [&](std::uint32_t line, std::uint32_t character) {
    return *element_of_ordinal(*p, declared_at(*p, line, character));
  };
  using Kind = UnambiguousName::Kind;
  EXPECT_EQ(unambiguous_qualified_name(*p, std::nullopt, element(8, 23)),
            (UnambiguousName{Kind::Text, "P::Q::Inner", 0}));
  // A top-level package, a path through a private member, a parent with
  // two members of the name.
  EXPECT_EQ(unambiguous_qualified_name(*p, std::nullopt, element(0, 8)).kind, Kind::None);
  EXPECT_EQ(unambiguous_qualified_name(*p, std::nullopt, element(7, 31)).kind, Kind::None);
  EXPECT_EQ(unambiguous_qualified_name(*p, std::nullopt, element(8, 39)).kind, Kind::None);
  // Written inside Z, "P" is Z's own part definition.
  const lower::ElementIdx z = element(10, 8);
  EXPECT_EQ(unambiguous_qualified_name(*p, z, element(8, 23)).kind, Kind::None);
  EXPECT_EQ(unambiguous_qualified_name(*p, std::nullopt, 1U << 30).kind, Kind::Error);
}

// The names visible at a cursor: the scopes from the element there out to
// the root, a qualifier's members, and the accessors completion reads.
// The memo shares each type's walk between elements: every workspace
// element's effective features, asked in either order through one memo,
// are those asked alone. The Vehicle Example has deep typing chains and
// redefinitions; the small text adds a specialization cycle, whose lists
// depend on where a walk enters it, and a shadowing name; `e` has two
// types, one specializing the other.
TEST(Navigation, EffectiveFeaturesThroughOneMemoAreThoseAskedAlone) {
  Texts texts{{kA,
               "package Cycle {\n  part def A :> B { attribute m; part x; }\n  part def B :> A { attribute n; }\n"
               "  part def C :> A { attribute m; }\n  part a : A;\n  part c : C { part x; }\n"
               "  part d : C { attribute :>> n; }\n  part e : A, C;\n}\n"}};
  const std::filesystem::path vehicle = std::filesystem::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  if (std::filesystem::is_directory(vehicle)) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(vehicle)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      texts.emplace_back("file:///w/vehicle/" + std::to_string(texts.size()) + ".sysml",
                         std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  const Built p(texts);
  ASSERT_TRUE(p.publication);
  std::vector<std::uint32_t> workspace;
  const auto& model = (*p).model();
  for (std::uint32_t o = 1; o <= (*p).index().identities->ordinal_count(); ++o) {
    const auto e = element_of_ordinal(*p, o);
    if (e && *e < model.tables.elements.size() && model.positions[model.tables.elements[*e].document].source_domain == 0) {
      workspace.push_back(o);
    }
  }
  ASSERT_GT(workspace.size(), texts.size() > 1 ? 1000U : 10U);
  std::vector<std::vector<std::uint32_t>> alone;
  std::size_t listed = 0;
  for (const std::uint32_t o : workspace) {
    std::vector<std::uint32_t> ordinals;
    for (const auto& feature : publication_effective_features(*p, o).features) ordinals.push_back(feature.ordinal);
    listed += ordinals.size();
    alone.push_back(std::move(ordinals));
  }
  EXPECT_GT(listed, workspace.size());
  for (const bool reversed : {false, true}) {
    EffectiveFeatureMemo memo;
    for (std::size_t k = 0; k < workspace.size(); ++k) {
      const std::size_t i = reversed ? workspace.size() - 1 - k : k;
      EXPECT_EQ(publication_effective_feature_ordinals(*p, workspace[i], memo), alone[i]) << "ordinal " << workspace[i];
    }
  }
  EffectiveFeatureMemo memo;
  EXPECT_TRUE(publication_effective_feature_ordinals(*p, 0, memo).empty());
  // The most specific types are kept by each set of effective types and
  // which type specializes which by the pair: through one memo, in either
  // order, they are the check's answer for every element, the cycle's too.
  std::size_t several = 0;
  for (const bool reversed : {false, true}) {
    EffectiveFeatureMemo types_memo;
    for (std::size_t k = 0; k < workspace.size(); ++k) {
      const std::uint32_t o = workspace[reversed ? workspace.size() - 1 - k : k];
      const auto e = element_of_ordinal(*p, o);
      ASSERT_TRUE(e);
      const std::vector<lower::ElementIdx> expected = check::sorted_relation_targets((*p).index(), *e);
      several += !reversed && check::effective_types((*p).index(), *e).size() > 1 ? 1 : 0;
      EXPECT_EQ(publication_most_specific_types(*p, *e, types_memo), expected) << "ordinal " << o;
    }
  }
  EXPECT_GT(several, 0U);
}

TEST(VisibleNames, ScopesQualifiersAndAccessors) {
  const Built p(Texts{{kA,
                       "package Vehicles {\n  part def Car {\n    part engine : Engine;\n  }\n"
                       "  part def Engine { attribute power; }\n  part def Car2;\n}\n"
                       "package Other { part def Car; }\npackage Q {\n  private import Vehicles::*;\n"
                       "  private import Other::*;\n  part x;\n}\n"},
                      {kB, "package Fleet { part car : Vehicles::Car; }\n"}});
  ASSERT_TRUE(p.publication);
  const auto names = [&](const VisibleNames& v) {
    std::vector<std::string> out;
    for (const auto e : v.elements) {
      out.emplace_back(visible_member_name(VisibleMember{p.publication.get(), e}));
    }
    return out;
  };
  const auto has = [](const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  // Inside Car's engine: engine, Car's members, the package's, then the roots;
  // sorted by name, each element once.
  const VisibleNames inside = visible_names_at(*p, kA, 2, 10, std::nullopt);
  ASSERT_EQ(inside.code, NavigationCode::Found);
  const auto inside_names = names(inside);
  for (const char* name : {"engine", "Car", "Engine", "Car2", "Vehicles", "Other", "Q", "Fleet"}) {
    EXPECT_TRUE(has(inside_names, name)) << name;
  }
  EXPECT_TRUE(std::is_sorted(inside_names.begin(), inside_names.end()));
  // Outside every element: the root's names only.
  const auto outside = names(visible_names_at(*p, kA, 13, 0, std::nullopt));
  EXPECT_EQ(outside, (std::vector<std::string>{"Fleet", "Other", "Q", "Vehicles"}));
  // A qualifier: the members of the one element it names.
  EXPECT_EQ(names(visible_names_at(*p, kB, 0, 20, "Vehicles")),
            (std::vector<std::string>{"Car", "Car2", "Engine"}));
  EXPECT_EQ(names(visible_names_at(*p, kB, 0, 20, "Vehicles::Engine")), (std::vector<std::string>{"power"}));
  // Through a feature chain: engine's members are those of its type.
  EXPECT_TRUE(has(names(visible_names_at(*p, kA, 2, 10, "engine")), "power"));
  EXPECT_EQ(visible_names_at(*p, kB, 0, 20, "Nowhere").code, NavigationCode::Nothing);
  EXPECT_EQ(visible_names_at(*p, kB, 0, 20, "Vehicles::").code, NavigationCode::Nothing);
  EXPECT_EQ(visible_names_at(*p, "file:///w/none.sysml", 0, 0, std::nullopt).code, NavigationCode::Nothing);
  // Two imported elements of one name: ambiguous, with both.
  const VisibleNames two = visible_names_at(*p, kA, 11, 8, "Car");
  EXPECT_EQ(two.code, NavigationCode::Several);
  EXPECT_EQ(two.elements.size(), 2U);

  // The accessors of one member.
  const auto members = publication_visible_members_at(*p, kB, 0, 20, "Vehicles::Car");
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 1U);
  const VisibleMember engine = members->front();
  EXPECT_EQ(visible_member_name(engine), "engine");
  EXPECT_EQ(sysml_source::kind_name(visible_member_declaration(engine)), "PartUsage");
  EXPECT_EQ(visible_member_qualified_name(engine), "Vehicles::Car::engine");
  EXPECT_EQ(visible_member_owner_name(engine), "Car");
  EXPECT_EQ(visible_member_document(engine), kA);
  EXPECT_NE(visible_member_rank(engine), 0U);
  const auto roots = publication_visible_members_at(*p, kA, 13, 0, std::nullopt);
  ASSERT_TRUE(roots);
  EXPECT_FALSE(visible_member_owner_name(roots->front()));
  EXPECT_FALSE(publication_visible_members_at(*p, kB, 0, 20, "Nowhere"));
  // An element without a rank or a name is not a visible name.
  std::vector<lower::ElementIdx> list{inside.elements.front(), 1U << 30};
  retain_locatable_named_elements(*p, list);
  EXPECT_EQ(list.size(), 1U);
}

}  // namespace navigation_test
}  // namespace velmar::sysml_resolution::publication
