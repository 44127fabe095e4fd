/*
 * Pins the numeric codes of the lowering enums to their names, metaclasses, classifications and
 * diagnostic texts. The tests share no state; they cast raw integers to the enums, so they can
 * also probe values that have no enumerator. Loops over a code range show that each code in it
 * gets an answer, while spot checks fix the exact result for chosen codes.
 */
#include <gtest/gtest.h>

#include "lower/codes.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

// Takes the raw code rather than the enumerator, so the table of shared metaclasses can list kinds
// by number and notice when an enumerator is renumbered.
std::string_view metaclass_name(std::uint8_t kind) {
  return sysml_source::kind_name(metaclass_kind_of(static_cast<ElementKind>(kind)));
}

TEST(ElementKinds, EveryKindHasANameAndAMetaclass) {
  for (std::uint32_t k = 0; k < kElementKindCount; ++k) {
    const auto kind = static_cast<ElementKind>(k);
    EXPECT_FALSE(element_kind_name(kind).empty()) << k;
    EXPECT_NE(metaclass_kind_of(kind), sysml_source::kUnknownMetaclass) << element_kind_name(kind);
  }
  // Codes from the count up to 255 must still get an answer: the unknown metaclass and an empty
  // name. The counter is wider than a byte because a std::uint8_t would wrap from 255 to 0 and the
  // loop would never end.
  for (std::uint32_t k = kElementKindCount; k < 256; ++k) {
    const auto kind = static_cast<ElementKind>(k);
    EXPECT_EQ(metaclass_kind_of(kind), sysml_source::kUnknownMetaclass) << k;
    EXPECT_TRUE(element_kind_name(kind).empty()) << k;
  }
  // The loops accept whatever name is not empty; these checks tie exact spellings to enumerators,
  // so names shifted against their codes fail here.
  EXPECT_EQ(element_kind_name(ElementKind::PartDef), "part-def");
  EXPECT_EQ(element_kind_name(ElementKind::PerformParameterBinding), "perform-parameter-binding");
  EXPECT_EQ(element_kind_name(ElementKind::KermlMetadataAccessExpression), "kerml-metadata-access-expression");
}

TEST(ElementKinds, KindsThatShareAMetaclass) {
  // Several kinds may map to one metaclass: 53 and 54 both read as ConstraintUsage. The
  // single-code rows keep two similar names apart, 116 as MetadataFeature and 27 as MetadataUsage.
  const struct {
    std::vector<std::uint8_t> kinds;
    std::string_view metaclass;
  } cases[] = {
      {{53, 54}, "ConstraintUsage"},
      {{66, 67, 73, 111, 132}, "ReferenceUsage"},
      {{81, 82, 83}, "PartUsage"},
      {{62, 63, 64}, "ActionUsage"},
      {{22, 65, 78}, "SuccessionAsUsage"},
      {{120, 121}, "WhileLoopActionUsage"},
      {{100, 117}, "Feature"},
      {{8, 9}, "EnumerationUsage"},
      {{29, 130}, "ConnectionUsage"},
      {{116}, "MetadataFeature"},
      {{27}, "MetadataUsage"},
  };
  for (const auto& c : cases) {
    // The cast to int makes a failure print the code as a number; a std::uint8_t would be streamed
    // as a character.
    for (std::uint8_t kind : c.kinds) EXPECT_EQ(metaclass_name(kind), c.metaclass) << int(kind);
  }
}

TEST(ElementKinds, Classification) {
  EXPECT_EQ(classify_element_kind(ElementKind::ConjugatedPortDef),
            (KindClassification{DefinitionUsageFamily::Port, DefinitionUsageRole::Definition}));
  EXPECT_EQ(classify_element_kind(ElementKind::ObjectiveRequirement),
            (KindClassification{DefinitionUsageFamily::Requirement, DefinitionUsageRole::Usage}));
  EXPECT_EQ(classify_element_kind(ElementKind::VerifyRequirement).role, DefinitionUsageRole::Unclassified);
  EXPECT_EQ(classify_element_kind(static_cast<ElementKind>(200)).role, DefinitionUsageRole::Unclassified);

  EXPECT_TRUE(is_feature_kind(ElementKind::Part));
  EXPECT_TRUE(is_feature_kind(ElementKind::KermlStep));
  EXPECT_TRUE(is_feature_kind(ElementKind::Decide));
  EXPECT_FALSE(is_feature_kind(ElementKind::PartDef));
  EXPECT_FALSE(is_feature_kind(ElementKind::FlowEnd));
  EXPECT_FALSE(is_feature_kind(static_cast<ElementKind>(133)));

  EXPECT_TRUE(element_kind_matches(MemberKindFilter::Types, ElementKind::Alias));
  EXPECT_FALSE(element_kind_matches(MemberKindFilter::Definitions, ElementKind::Part));
  EXPECT_TRUE(element_kind_matches(MemberKindFilter::Namespaces, ElementKind::Package));
  // The total notices a kind that joins or leaves the definitions filter without a check of its
  // own; adding a definition kind means raising the expected number.
  int definitions = 0;
  for (std::uint32_t k = 0; k < kElementKindCount; ++k) {
    definitions += element_kind_matches(MemberKindFilter::Definitions, static_cast<ElementKind>(k)) ? 1 : 0;
  }
  EXPECT_EQ(definitions, 38);
}

TEST(ReferenceKinds, NamesAndBodyCodes) {
  EXPECT_EQ(reference_kind_name(ReferenceKind::ExplicitRelationshipEndpoint), "explicitRelationshipEndpoint");
  EXPECT_EQ(reference_kind_name(ReferenceKind::FeatureTyping), "featureTyping");
  EXPECT_EQ(reference_kind_name(ReferenceKind::FlowPayloadType), "flowPayloadType");
  EXPECT_TRUE(reference_kind_name(static_cast<ReferenceKind>(64)).empty());
  for (std::uint32_t k = 0; k < kReferenceKindCount; ++k) {
    EXPECT_FALSE(reference_kind_name(static_cast<ReferenceKind>(k)).empty()) << k;
  }
  EXPECT_EQ(unsupported_member_diagnostic(UnsupportedMemberContext::AnalysisCaseDefinition),
            "unsupported_analysis_case_definition_member");
  EXPECT_EQ(unsupported_member_diagnostic(UnsupportedMemberContext::ViewDefinition),
            "unsupported_view_definition_member");
  EXPECT_EQ(unsupported_member_diagnostic(UnsupportedMemberContext::Package), "unsupported_package_member");
  // This text has no "_member" ending, unlike the three above, so the diagnostics do not all
  // follow one pattern.
  EXPECT_EQ(unsupported_member_diagnostic(UnsupportedMemberContext::ParserConstruct), "unsupported_parser_construct");
  EXPECT_TRUE(unsupported_member_diagnostic(static_cast<UnsupportedMemberContext>(24)).empty());
  EXPECT_EQ(lowering_error_name(LoweringError::InvalidMembership), "InvalidMembership");
}

TEST(ExpressionKinds, ElementKindOfEachCode) {
  // Codes are not one to one with element kinds: 5, 23 and 25 all give the general
  // KermlExpression.
  const std::pair<std::uint8_t, ElementKind> cases[] = {
      {0, ElementKind::KermlLiteralInteger},  {1, ElementKind::KermlLiteralRational},
      {2, ElementKind::KermlLiteralString},   {3, ElementKind::KermlLiteralBoolean},
      {4, ElementKind::KermlLiteralInfinity}, {5, ElementKind::KermlExpression},
      {17, ElementKind::KermlNullExpression}, {22, ElementKind::KermlMetadataAccessExpression},
      {23, ElementKind::KermlExpression},     {25, ElementKind::KermlExpression},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(expression_element_kind(code), kind) << int(code);
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower
