/*
 * Checks the two name tables, for metaclasses and for relationship kinds, in both directions: from
 * number to name and from name to value. One test walks each table whole, one fixes chosen
 * numbers, and one covers texts outside the tables, which become Other values that keep their
 * text. The last test checks the message for an unknown number.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "velmar/generator_api/vocabulary.hpp"

namespace {

using namespace velmar::generator_api;

TEST(Vocabulary, EveryNameRoundTripsAndNamesAreDistinct) {
  std::set<std::string> metaclasses;
  for (std::size_t i = 0; i < kNamedMetaclassCount; ++i) {
    const auto code = static_cast<MetaclassCode>(i);
    const std::string_view name = metaclass_code_name(code);
    // A repeated name makes insert report false, so two codes with one name fail here.
    EXPECT_TRUE(metaclasses.insert(std::string(name)).second) << name;
    const Metaclass value = metaclass_from_name(name);
    EXPECT_EQ(value.code(), code) << name;
    EXPECT_EQ(metaclass_name(value), name);
  }
  // The literal count makes a change in the table's length show up; the loop bound alone would
  // follow it.
  EXPECT_EQ(metaclasses.size(), 146u);
  std::set<std::string> kinds;
  for (std::size_t i = 0; i < kNamedRelationshipKindCount; ++i) {
    const auto code = static_cast<RelationshipKindCode>(i);
    const std::string_view name = relationship_kind_code_name(code);
    EXPECT_TRUE(kinds.insert(std::string(name)).second) << name;
    EXPECT_EQ(relationship_kind_from_name(name).code(), code) << name;
    EXPECT_EQ(relationship_kind_name(relationship_kind_from_name(name)), name);
  }
  EXPECT_EQ(kinds.size(), 74u);
}

TEST(Vocabulary, TableOrderFixesVariantNumbers) {
  EXPECT_EQ(static_cast<int>(metaclass_from_name("ActionDefinition").code()), 0);
  EXPECT_EQ(static_cast<int>(metaclass_from_name("PartUsage").code()), 36);
  EXPECT_EQ(static_cast<int>(metaclass_from_name("MetadataFeature").code()), 145);
  // Other sits one past the last named code, 145, so adding a name moves it.
  EXPECT_EQ(static_cast<int>(MetaclassCode::Other), 146);
  EXPECT_EQ(static_cast<int>(relationship_kind_from_name("containment").code()), 0);
  EXPECT_EQ(static_cast<int>(relationship_kind_from_name("viewExpose").code()), 20);
  EXPECT_EQ(static_cast<int>(relationship_kind_from_name("verifyRequirementTarget").code()), 73);
  EXPECT_EQ(static_cast<int>(RelationshipKindCode::Other), 74);
  // The variant's own name is a text apart from the table name: the next test shows that
  // ViewExposure is not accepted as a relationship kind name.
  EXPECT_EQ(relationship_kind_variant_name(RelationshipKindCode::ViewExposure), "ViewExposure");
  EXPECT_EQ(relationship_kind_variant_name(RelationshipKindCode::Other), "Other");
}

// Texts outside the tables are held as they are, case and all; the name of
// the value is the text again.
TEST(Vocabulary, OtherTextsSurviveUnchanged) {
  // Lookup is exact: a trailing space or a lower-case p is enough to miss PartUsage.
  for (const char* text : {"partusage", "FlowConnectionUsage", "FlowConnectionDefinition", "", "PartUsage ", "part\0x"}) {
    const Metaclass value = metaclass_from_name(text);
    EXPECT_TRUE(value.is_other()) << text;
    EXPECT_EQ(metaclass_name(value), text);
  }
  EXPECT_EQ(metaclass_from_name("Metaclass").code(), MetaclassCode::Metaclass);
  EXPECT_EQ(metaclass_from_name("FlowUsage").code(), MetaclassCode::FlowUsage);
  for (const char* text : {"featureTyping", "Containment", "Typing", "ViewExposure", "viewExposure", ""}) {
    const RelationshipKind value = relationship_kind_from_name(text);
    EXPECT_TRUE(value.is_other()) << text;
    EXPECT_EQ(relationship_kind_name(value), text);
  }
  EXPECT_EQ(relationship_kind_from_name("specializes").code(), RelationshipKindCode::Specializes);
  const Metaclass copy = metaclass_from_name("partusage");
  Metaclass other = copy;
  // An Other value equals its copy, and partusage stays unequal to the named PartUsage.
  EXPECT_EQ(other, copy);
  EXPECT_NE(other, metaclass_from_name("PartUsage"));
}

TEST(Vocabulary, UnknownGuestValueText) {
  EXPECT_EQ((UnknownGuestValue{"diagnostic level", 7}).to_string(), "unknown Velmar diagnostic level 7");
  EXPECT_EQ((UnknownGuestValue{"diagnostic level", 4}).to_string(), "unknown Velmar diagnostic level 4");
  EXPECT_EQ((UnknownGuestValue{"query operation", -3}).to_string(), "unknown Velmar query operation -3");
}

}  // namespace
