/*
 * Checks the metaclass code table, the supertype graph, the conformance relation and the
 * relationship names against one another. Codes run from 0 to kMetaclassCount - 1 and are
 * positions in the table, so the loops count in int and cast to MetaclassKind. A kind conforms to
 * itself and to whatever it reaches through direct supertypes; the last test recomputes this by
 * walking the graph. Fixed codes such as 58, 59 and 115 pin the order, so an entry inserted before
 * them makes these checks fail.
 */
#include "velmar/sysml_source/metaclass.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace velmar::sysml_source {
namespace {

// An unknown name is reported under its own text, so a misspelled name in a case is not mistaken
// for a wrong conformance answer.
MetaclassKind k(std::string_view name) {
  const MetaclassKind code = kind_from_name(name);
  EXPECT_NE(code, kUnknownMetaclass) << name;
  return code;
}

TEST(Metaclass, NamesAndCodesRoundTrip) {
  std::set<std::string_view> names;
  for (int code = 0; code < kMetaclassCount; ++code) {
    const auto name = kind_name(static_cast<MetaclassKind>(code));
    // insert() reports false for a name already present, which catches two codes sharing one name.
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(kind_from_name(name), code);
  }
  EXPECT_EQ(kind_from_name("Namespace"), 0);
  EXPECT_EQ(kind_from_name("FlowEnd"), 115);
  EXPECT_EQ(kind_name(58), "Definition");
  EXPECT_EQ(kind_name(59), "Usage");
  // The named codes are the table's positions.
  EXPECT_EQ(metaclass::Namespace, 0);
  EXPECT_EQ(metaclass::FlowEnd, 115);
  EXPECT_EQ(kind_name(metaclass::SatisfyRequirementUsage), "SatisfyRequirementUsage");
  // Lookup is exact: a different case, a trailing space or a cut-off name finds nothing.
  for (std::string_view bad : {"namespace", "", "Element", "Namespace ", "FlowEn"}) {
    EXPECT_EQ(kind_from_name(bad), kUnknownMetaclass) << bad;
  }
}

TEST(Metaclass, SupertypeGraphHasTheDocumentedRoots) {
  std::set<std::string_view> roots;
  for (int code = 0; code < kMetaclassCount; ++code) {
    const auto supers = metaclass_direct_supertypes(static_cast<MetaclassKind>(code));
    if (supers.empty()) roots.insert(kind_name(static_cast<MetaclassKind>(code)));
    for (MetaclassKind s : supers) EXPECT_LT(s, kMetaclassCount);
    EXPECT_TRUE(metaclass_conforms(static_cast<MetaclassKind>(code), static_cast<MetaclassKind>(code)));
  }
  // The whole set is compared, so a metaclass whose supertypes were left out would show up as an
  // extra root.
  EXPECT_EQ(roots, (std::set<std::string_view>{"Namespace", "Import", "Expose", "Alias", "Dependency",
                                                "AnnotatingElement"}));
  const auto sat = metaclass_direct_supertypes(k("SatisfyRequirementUsage"));
  // The size is asserted first because the next checks index both entries; they fix the order of
  // the supertypes too.
  ASSERT_EQ(sat.size(), 2u);
  EXPECT_EQ(sat[0], k("RequirementUsage"));
  EXPECT_EQ(sat[1], k("AssertConstraintUsage"));
}

TEST(Metaclass, Conformance) {
  struct Case {
    const char* kind;
    const char* target;
    bool expected;
  };
  // Conformance has a direction: Feature conforms to Type, but Type does not conform to Feature.
  const Case cases[] = {
      {"Type", "Feature", false},
      {"Feature", "Type", true},
      {"Package", "Type", false},
      {"Documentation", "AnnotatingElement", true},
      {"MetadataFeature", "AnnotatingElement", true},
      {"ConjugatedPortDefinition", "OccurrenceDefinition", true},
      {"PortDefinition", "Structure", true},
      {"PortDefinition", "Class", true},
      {"PortDefinition", "PartDefinition", false},
      {"Import", "Namespace", false},
      {"Namespace", "Package", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(metaclass_conforms(k(c.kind), k(c.target)), c.expected) << c.kind << " -> " << c.target;
  }
  // These targets lie on both branches above SatisfyRequirementUsage, so following only its first
  // supertype would not be enough to justify the list.
  for (const char* target : {"RequirementUsage", "AssertConstraintUsage", "ConstraintUsage", "Invariant",
                             "BooleanExpression", "OccurrenceUsage", "Usage", "Expression", "Step", "Feature", "Type",
                             "Namespace"}) {
    EXPECT_TRUE(metaclass_conforms(k("SatisfyRequirementUsage"), k(target))) << target;
  }
  int import_targets = 0;
  for (int code = 0; code < kMetaclassCount; ++code) {
    import_targets += metaclass_conforms(k("Import"), static_cast<MetaclassKind>(code)) ? 1 : 0;
  }
  // Import has no supertypes, so the single match is Import itself.
  EXPECT_EQ(import_targets, 1);
}

TEST(Metaclass, RelationshipKindNames) {
  EXPECT_EQ(model_relationship_kind_name(0), "namespaceImport");
  EXPECT_EQ(model_relationship_kind_name(37), "variant");
  EXPECT_EQ(model_relationship_kind_name(59), "flowPayloadType");
  std::set<std::string_view> names;
  for (int code = 0; code < kModelRelationshipKindCount; ++code) {
    // The code is narrowed to eight bits, so this loop names distinct codes only while the count
    // stays within 256.
    EXPECT_TRUE(names.insert(model_relationship_kind_name(static_cast<std::uint8_t>(code))).second);
  }
}

// The conformance table answers as a walk of the direct supertypes does,
// for every pair of codes; a code past the metaclasses conforms only to
// itself, and no metaclass conforms to one.
TEST(Metaclass, ConformanceIsReachabilityOverDirectSupertypes) {
  for (int code = 0; code < kMetaclassCount; ++code) {
    std::set<int> reached;
    std::vector<int> stack{code};
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      // A kind reached by two routes is expanded once, which also ends the walk if the graph held
      // a cycle.
      if (!reached.insert(at).second) continue;
      for (const MetaclassKind s : metaclass_direct_supertypes(static_cast<MetaclassKind>(at))) stack.push_back(s);
    }
    // Targets run past the last metaclass up to 255. Those codes never enter the reached set, so
    // the expected answer for them is false.
    for (int target = 0; target < 256; ++target) {
      EXPECT_EQ(metaclass_conforms(static_cast<MetaclassKind>(code), static_cast<MetaclassKind>(target)),
                reached.count(target) == 1)
          << kind_name(static_cast<MetaclassKind>(code)) << " -> " << target;
    }
  }
  for (const int unknown : {116, 200, 255}) {
    EXPECT_TRUE(metaclass_conforms(static_cast<MetaclassKind>(unknown), static_cast<MetaclassKind>(unknown)));
    EXPECT_FALSE(metaclass_conforms(static_cast<MetaclassKind>(unknown), 0));
  }
}

}  // namespace
}  // namespace velmar::sysml_source
