/*
 * Runs the per-element operations over whole example models and then over small texts written for
 * one case each. Each test builds a context, lists the workspace elements, and passes their
 * handles to the inspection, typing, relationship, connector and expression queries; the
 * requirement queries take the context alone. The broad test checks rules that hold for every
 * element, such as order, numbering and which fields appear together. The small models pin exact
 * answers, including the difference between an error, an empty list and an empty optional.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "query_fixture.hpp"
#include "velmar/generator_api/operations.hpp"

namespace {

using namespace velmar::generator_api;
using namespace velmar::generator_api::testing;

// The display texts an operation may answer instead of a record.
bool documented_error(const GeneratorQueryError& error) {
  // Unknown handle and result limit are left out on purpose of the check: with handles fresh from
  // the same context, either would count as a failure. The incomplete text is compared whole
  // because it carries no detail after it.
  const std::string text = fmt_generator_query_error(error);
  return text.starts_with("immutable semantic query is unresolved: ") ||
         text.starts_with("immutable semantic query is unsupported: ") ||
         text.starts_with("immutable semantic query is ambiguous: ") ||
         text == "immutable semantic publication is incomplete";
}

TEST(GeneratorOperations, EveryElementOfTheVehicleExampleAnswers) {
  const auto context = context_over(examples_publication({"Vehicle Example"}));
  ASSERT_NE(context, nullptr);
  auto all = query_elements_by_metaclass(*context, std::nullopt);
  ASSERT_TRUE(all) << error_text(all);
  // Counts the successful answers for each query name. A query that never succeeded reads as 0
  // below, since the map creates missing entries.
  std::map<std::string, int> answered;
  std::size_t relationships = 0;
  for (const GeneratorElement& element : *all) {
    // The parameter is generic because each query has its own result type; only the success test
    // and the error are used.
    const auto check = [&](const auto& result, const char* name) {
      if (result) {
        ++answered[name];
      } else {
        EXPECT_TRUE(documented_error(result.error())) << name << " " << element.qualified_name << ": "
                                                      << fmt_generator_query_error(result.error());
      }
    };
    auto detail = query_element_inspection(*context, element.handle);
    check(detail, "inspection");
    if (detail) {
      EXPECT_EQ(detail->element, element);
      EXPECT_FALSE(detail->document_uri.empty());
      // The flag must be true where the metaclass name ends in "Definition", apart from
      // FlowDefinition. For all other elements the flag is compared with itself, so a
      // PartDefinition is held to true while a PartUsage passes either way.
      EXPECT_EQ(detail->is_definition, metaclass_name(element.metaclass).ends_with("Definition") &&
                                           metaclass_name(element.metaclass) != "FlowDefinition" ? true : detail->is_definition);
      // Uniqueness is reported only along with a multiplicity.
      if (!detail->multiplicity) {
        EXPECT_FALSE(detail->is_unique.has_value());
      }
      // The flag is either true or absent; false is never reported.
      if (detail->is_composite) {
        EXPECT_TRUE(*detail->is_composite);
      }
    }
    check(query_direct_typing(*context, element.handle), "typing");
    auto related = query_element_relationships(*context, element.handle);
    check(related, "relationships");
    if (related) {
      relationships += related->size();
      for (std::size_t i = 1; i < related->size(); ++i) {
        EXPECT_LE(compare_relationships((*related)[i - 1], (*related)[i]), 0);
      }
      for (const auto& relationship : *related) {
        EXPECT_EQ(relationship.source, element);
        // A source range is present exactly when the provenance is 0, so readers of the range can
        // test either one.
        EXPECT_EQ(relationship.range.has_value(), relationship.provenance == 0);
      }
    }
    check(query_effective_features(*context, element.handle), "features");
    check(query_requirement_typing(*context, element.handle), "requirement typing");
    check(query_element_expression(*context, element.handle), "expression");
    auto ends = query_element_connectors(*context, element.handle);
    check(ends, "connectors");
    if (ends) {
      // The index of an end is its position in the list, counted from 0.
      for (std::size_t i = 0; i < ends->size(); ++i) EXPECT_EQ((*ends)[i].index, i);
      if (metaclass_name(element.metaclass) == "PartUsage") { EXPECT_TRUE(ends->empty()); }
    }
  }
  // The loop accepts documented errors from any query, but inspection and relationships must
  // answer for each element of this model. The other queries may refuse some elements.
  EXPECT_EQ(answered["inspection"], static_cast<int>(all->size()));
  EXPECT_EQ(answered["relationships"], static_cast<int>(all->size()));
  EXPECT_GT(answered["expression"], 0);
  // The checks inside the loop also pass on empty lists, so this demands more than one
  // relationship for every two elements.
  EXPECT_GT(relationships, all->size() / 2);
  // Inspecting twice gives the same handles.
  auto first = query_element_inspection(*context, all->back().handle);
  auto second = query_element_inspection(*context, all->back().handle);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
}

TEST(GeneratorOperations, RequirementRelationshipsOfTheDerivationExample) {
  const auto context = context_over(examples_publication({"Requirements Examples"}));
  ASSERT_NE(context, nullptr);
  auto satisfy = query_satisfy_relationships(*context);
  ASSERT_TRUE(satisfy) << error_text(satisfy);
  // The pointers reach into the satisfy result, which must stay alive and unchanged while they are
  // used.
  std::vector<const GeneratorSatisfyRelationship*> example;
  for (const auto& item : *satisfy) {
    // The satisfied side is a variant; where it holds something other than an element, get_if
    // gives null and the item is skipped.
    const auto* satisfied = std::get_if<GeneratorElement>(&item.satisfied);
    if (satisfied != nullptr && satisfied->qualified_name.starts_with("RequirementDerivationExample::")) {
      example.push_back(&item);
    }
  }
  ASSERT_EQ(example.size(), 3u);
  for (const auto* item : example) {
    EXPECT_FALSE(item->identity.empty());
    EXPECT_TRUE(std::holds_alternative<GeneratorElement>(item->satisfier)) << item->identity;
  }
  auto derivations = query_derivation_relationships(*context);
  ASSERT_TRUE(derivations) << error_text(derivations);
  const GeneratorDerivationRelationship* derivation = nullptr;
  for (const auto& item : *derivations) {
    // The identity text is searched for the example's name, as the model holds other examples too.
    // If several matched, the last would be kept.
    if (item.identity.find("RequirementDerivationExample") != std::string::npos) derivation = &item;
  }
  ASSERT_NE(derivation, nullptr) << derivations->size();
  EXPECT_EQ(derivation->original_requirements.size(), 1u);
  EXPECT_EQ(derivation->derived_requirements.size(), 2u);
  EXPECT_TRUE(derivation->other_ends.empty());
  auto verifications = query_requirement_verifications(*context);
  // Only success is asked for here; an empty list would pass.
  EXPECT_TRUE(verifications) << error_text(verifications);
}

// An alias and its target are one type: a feature typed by an alias (or
// an alias of an alias, or a library alias brought by an import) has one
// direct type, the alias's target.
TEST(GeneratorOperations, AnAliasIsOneDirectType) {
  // DAA leads to DA and DA to D, so the feature w needs two steps to its type. TimeValue is not
  // declared here; it comes in through the import of ISQ.
  const auto context = context_over(text_publication(R"(package P {
    private import ISQ::*;
    attribute def D;
    alias DA for D;
    alias DAA for DA;
    part def C {
      attribute u : DA;
      attribute w : DAA;
      attribute v : D;
      attribute t : TimeValue;
    }
})"));
  ASSERT_NE(context, nullptr);
  auto all = query_elements_by_metaclass(*context, std::nullopt);
  ASSERT_TRUE(all);
  std::map<std::string, GeneratorElement> by_qualified_name;
  for (const auto& element : *all) by_qualified_name.emplace(element.qualified_name, element);
  // Each feature is paired with the type expected after its aliases are followed. The last type
  // lies in the library, so it is returned by the typing query although the workspace list does
  // not hold it.
  for (const auto& [feature, type] : std::vector<std::pair<std::string, std::string>>{
           {"P::C::u", "P::D"}, {"P::C::w", "P::D"}, {"P::C::v", "P::D"}, {"P::C::t", "ISQBase::DurationValue"}}) {
    ASSERT_TRUE(by_qualified_name.contains(feature)) << feature;
    auto typed = query_direct_typing(*context, by_qualified_name.at(feature).handle);
    ASSERT_TRUE(typed) << feature << ": " << error_text(typed);
    ASSERT_TRUE(typed->has_value()) << feature;
    EXPECT_EQ((*typed)->qualified_name, type) << feature;
  }
}

// The attribute typed by the library alias TimeValue in the Vehicle
// Example has one direct type.
TEST(GeneratorOperations, TheVehicleExamplesTimeHasOneDirectType) {
  const auto context = context_over(examples_publication({"Vehicle Example"}));
  ASSERT_NE(context, nullptr);
  auto all = query_elements_by_metaclass(*context, std::nullopt);
  ASSERT_TRUE(all);
  // Without this flag the test would pass when no element matches the name and the loop checks
  // nothing.
  bool found = false;
  for (const auto& element : *all) {
    if (!element.qualified_name.ends_with("GenericContext::Context::time")) continue;
    found = true;
    auto typed = query_direct_typing(*context, element.handle);
    ASSERT_TRUE(typed) << error_text(typed);
    ASSERT_TRUE(typed->has_value());
    EXPECT_EQ((*typed)->qualified_name, "ISQBase::DurationValue");
  }
  EXPECT_TRUE(found);
}

TEST(GeneratorOperations, InspectionAndRelationshipEdgeCases) {
  // Each declaration serves a check below: b has a type, a subsetting and an open multiplicity, n
  // a fractional bound, u a type that does not exist, and k two connected ends.
  const auto context = context_over(text_publication(R"(package P {
    part def A;
    part def B :> A;
    enum def E { enum x; }
    variation part def V;
    part b : B :> c [0..*] nonunique;
    part c;
    part n [2.5];
    attribute g = 9.81;
    part u : Missing;
    connection k connect b to c;
})"));
  ASSERT_NE(context, nullptr);
  auto all = query_elements_by_metaclass(*context, std::nullopt);
  ASSERT_TRUE(all);
  std::map<std::string, GeneratorElement> by_name;
  for (const auto& element : *all) {
    // Keyed by the bare name, and elements without a name are skipped. Letter case matters, as B
    // is the definition and b the part typed by it.
    if (element.name) by_name[*element.name] = element;
  }
  auto enumeration = query_element_inspection(*context, by_name.at("E").handle);
  ASSERT_TRUE(enumeration) << error_text(enumeration);
  // The enum def is written with neither keyword, yet it counts as both a variation and abstract.
  // In the same way the variation part def V below is abstract without saying so.
  EXPECT_TRUE(enumeration->is_abstract);
  EXPECT_TRUE(enumeration->is_variation);
  EXPECT_TRUE(enumeration->is_definition);
  auto variation = query_element_inspection(*context, by_name.at("V").handle);
  ASSERT_TRUE(variation);
  EXPECT_TRUE(variation->is_abstract);
  auto b = query_element_inspection(*context, by_name.at("b").handle);
  ASSERT_TRUE(b) << error_text(b);
  ASSERT_TRUE(b->multiplicity.has_value());
  // The bounds are texts. For [0..*] the lower one is "0" and the upper one is absent, so an empty
  // upper bound stands for no limit; nonunique gives false and not an absent flag.
  EXPECT_EQ(b->multiplicity->lower, std::optional<std::string>("0"));
  EXPECT_FALSE(b->multiplicity->upper.has_value());
  EXPECT_EQ(b->multiplicity->unique, std::optional<bool>(false));
  EXPECT_FALSE(b->is_composite.has_value() && !*b->is_composite);
  ASSERT_TRUE(b->owner.has_value());
  EXPECT_EQ(b->owner->qualified_name, "P");
  auto package = query_element_inspection(*context, by_name.at("P").handle);
  ASSERT_TRUE(package);
  EXPECT_FALSE(package->owner.has_value());
  // The bound 2.5 fails the whole inspection; the record is not returned with the multiplicity
  // left out.
  EXPECT_EQ(error_text(query_element_inspection(*context, by_name.at("n").handle)),
            "immutable semantic query is unsupported: generator element detail cannot serialize a non-literal "
            "multiplicity bound");
  auto g = query_element_inspection(*context, by_name.at("g").handle);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->value, std::optional<std::string>("9.81"));

  auto related = query_element_relationships(*context, by_name.at("b").handle);
  ASSERT_TRUE(related) << error_text(related);
  std::vector<std::string> kinds;
  for (const auto& r : *related) {
    if (r.provenance == 0) kinds.emplace_back(relationship_kind_name(r.kind));
  }
  // The typing is written first in the source, yet subsetting is listed first, so the order comes
  // from the sorting and not from the text. Only relationships of provenance 0 are collected, as
  // the list may hold others.
  EXPECT_EQ(kinds, (std::vector<std::string>{"subsetting", "typing"}));
  auto specialized = query_element_relationships(*context, by_name.at("B").handle);
  ASSERT_TRUE(specialized);
  ASSERT_FALSE(specialized->empty());
  EXPECT_EQ(relationship_kind_name(specialized->back().kind), "specializes");
  auto unresolved = query_element_relationships(*context, by_name.at("u").handle);
  ASSERT_TRUE(unresolved);
  bool found = false;
  for (const auto& r : *unresolved) {
    // A target that cannot be found does not fail the query. The relationship is still listed,
    // with the name as written in place of an element.
    if (const auto* text = std::get_if<UnresolvedText>(&r.target)) {
      found = true;
      EXPECT_EQ(text->text, std::optional<std::string>("Missing"));
    }
  }
  EXPECT_TRUE(found);
  auto untyped = query_direct_typing(*context, by_name.at("c").handle);
  // A part without a declared type still gets an answer and not an error.
  ASSERT_TRUE(untyped);
  auto typed = query_direct_typing(*context, by_name.at("b").handle);
  ASSERT_TRUE(typed && typed->has_value());
  EXPECT_EQ((*typed)->qualified_name, "P::B");
  auto ends = query_element_connectors(*context, by_name.at("k").handle);
  ASSERT_TRUE(ends) << error_text(ends);
  // One end for b and one for c. A part that is no connector gives an empty list below, whereas
  // asking it for an expression gives an error.
  ASSERT_EQ(ends->size(), 2u);
  EXPECT_EQ((*ends)[1].index, 1u);
  auto part_ends = query_element_connectors(*context, by_name.at("c").handle);
  ASSERT_TRUE(part_ends);
  EXPECT_TRUE(part_ends->empty());
  EXPECT_EQ(error_text(query_element_expression(*context, by_name.at("c").handle)),
            "immutable semantic query is unresolved: expression");
  // The value 9.81 is a literal node of some element's expression.
  bool literal = false;
  for (const auto& element : *all) {
    auto expression = query_element_expression(*context, element.handle);
    if (!expression) continue;
    for (const auto& node : expression->nodes) {
      const auto* value = std::get_if<GeneratorLiteralNode>(&node.kind);
      // Exact comparison of doubles works here because both sides come from the same decimal text,
      // 9.81.
      if (value != nullptr && std::holds_alternative<double>(value->value) && std::get<double>(value->value) == 9.81) {
        literal = true;
      }
    }
  }
  EXPECT_TRUE(literal);
  // Unsupported is a variant inside a successful answer here, so callers must look at the variant
  // and not only at whether the query succeeded.
  EXPECT_EQ(query_requirement_typing(*context, by_name.at("c").handle)->variant,
            GeneratorRequirementTyping::Variant::Unsupported);
}

}  // namespace
