// The implied-specialisation rule tables, the rule reader and the conditions
// of the conditional rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "index_test_support.hpp"
#include "lower/type_queries.hpp"
#include "resolve/rule_conditions.hpp"
#include "resolve/rule_reader.hpp"
#include "resolve/rule_tables.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

using lower::ElementKind;
using testing::build_fixture;

// The result holds pointers into the rule table itself, so a caller can read codes, supertypes and
// owners without copying rows. Table order is kept, and RowsOfNotableMetaclasses depends on it:
// the rows of "Feature" must come out with codes 10, 13, 12, 11, not sorted. A metaclass without
// conditional rows gives an empty list, as "Package" does.
std::vector<const ConditionalSpecializationRule*> conditional_rows_named(std::string_view metaclass) {
  std::vector<const ConditionalSpecializationRule*> rows;
  for (const auto& rule : conditional_specialization_rules()) {
    if (rule.metaclass == metaclass) rows.push_back(&rule);
  }
  return rows;
}

// Compares the whole id, so a misspelt constant or a renamed rule ends the calling test with an
// exception instead of checking some other row. Returning the first match is enough because
// RowCountsIdsAndMetaclasses proves that ids do not repeat.
const ConditionalSpecializationRule& conditional_rule(std::string_view rule_id) {
  for (const auto& rule : conditional_specialization_rules()) {
    if (rule.rule_id == rule_id) return rule;
  }
  throw std::logic_error("no conditional rule " + std::string(rule_id));
}

// ---------------------------------------------------------------------------
// Tables

TEST(RuleTables, RowCountsIdsAndMetaclasses) {
  // Both table sizes are pinned, so adding or removing a row has to be acknowledged here. The
  // precomputed row lists store row numbers as std::uint8_t, which these sizes fit.
  EXPECT_EQ(implied_specialization_rules().size(), 85u);
  EXPECT_EQ(conditional_specialization_rules().size(), 59u);
  // One set collects the ids of both tables and of the two standalone rules, so an id must be
  // unique across all of them and not just within its own table.
  std::set<std::string_view> ids;
  std::set<std::string_view> metaclasses;
  // An id must start with one of the two specification prefixes and contain ":check" somewhere
  // after it, as in "kerml-1.0:8.3.4.5.3:checkConnectorBinarySpecialization".
  const auto well_formed = [](std::string_view id) {
    return (id.starts_with("kerml-1.0:") || id.starts_with("sysml-2.0:")) && id.find(":check") != std::string_view::npos;
  };
  for (const auto& rule : implied_specialization_rules()) {
    EXPECT_TRUE(ids.insert(rule.rule_id).second) << rule.rule_id;
    // At most one unconditional row per metaclass is what lets find_implied_rule answer with a
    // single optional index. Conditional rows are not held to this; "Feature" alone has four.
    EXPECT_TRUE(metaclasses.insert(rule.metaclass).second) << "second unconditional row for " << rule.metaclass;
    EXPECT_TRUE(well_formed(rule.rule_id)) << rule.rule_id;
    // The pointer difference is the row's position in the table, so the lookup must return the
    // index of this very row and not merely find some row.
    EXPECT_EQ(find_implied_rule(rule.metaclass), &rule - implied_specialization_rules().data());
  }
  for (const auto& rule : conditional_specialization_rules()) {
    EXPECT_TRUE(ids.insert(rule.rule_id).second) << rule.rule_id;
    EXPECT_TRUE(well_formed(rule.rule_id)) << rule.rule_id;
    // Condition codes run from 0 to 27. The cast is needed because RuleCondition is compared here
    // by number.
    EXPECT_LT(static_cast<int>(rule.condition), 28);
  }
  // These two rules stand outside both tables, so the loops above have not seen them. Inserting
  // their ids into the same set shows that they clash neither with a table row nor with each
  // other.
  EXPECT_TRUE(ids.insert(occurrence_definition_multiplicity_rule.rule_id).second);
  EXPECT_TRUE(ids.insert(payload_redefinition_rule.rule_id).second);
  EXPECT_EQ(payload_redefinition_rule.supertype, "Transfers::Transfer::payload");
  EXPECT_EQ(occurrence_definition_multiplicity_rule.supertype, "Base::zeroOrOne");
}

TEST(RuleTables, RowsOfNotableMetaclasses) {
  struct Case {
    std::string_view metaclass;
    std::string_view unconditional;  // empty: no unconditional row
    std::vector<int> codes;          // of the conditional rows, in table order
  };
  // The cases cover the possible shapes: both sorts of row (Step), conditional rows only
  // (OccurrenceDefinition) and no row at all (Package). A code belongs to a condition, not to a
  // metaclass: 16 appears for Step and for EventOccurrenceUsage, and 3 for Step and for PartUsage.
  const std::vector<Case> cases = {
      {"Feature", "Base::things", {10, 13, 12, 11}},
      {"Step", "Performances::performances", {16, 3}},
      {"OccurrenceDefinition", "", {0}},
      {"PartUsage", "Parts::parts", {25, 26, 3}},
      {"AcceptActionUsage", "", {18, 19, 20}},
      {"Package", "", {}},
      {"EventOccurrenceUsage", "", {16}},
  };
  for (const Case& c : cases) {
    const auto row = find_implied_rule(c.metaclass);
    EXPECT_EQ(row.has_value(), !c.unconditional.empty()) << c.metaclass;
    // The index is dereferenced only when there is one; a wrongly missing row has already been
    // reported by the check before this.
    if (row) {
      EXPECT_EQ(implied_specialization_rules()[*row].supertype, c.unconditional);
    }
    std::vector<int> codes;
    for (const auto* rule : conditional_rows_named(c.metaclass)) codes.push_back(static_cast<int>(rule->condition));
    EXPECT_EQ(codes, c.codes) << c.metaclass;
  }
  const auto step = conditional_rows_named("Step");
  // Both rows of Step, codes 16 and 3, must list the same owner metaclasses in the same order.
  for (const auto* rule : step) {
    const auto owners = rule->owner_metaclasses();
    EXPECT_EQ(std::vector<std::string_view>(owners.begin(), owners.end()),
              (std::vector<std::string_view>{"Behavior", "Step"}));
  }
  EXPECT_EQ(conditional_rule("sysml-2.0:8.3.9.3:checkOccurrenceDefinitionIndividualSpecialization").supertype,
            "Occurrences::Life");
  const auto& subpart = conditional_rule("sysml-2.0:8.3.11.3:checkPartUsageSubpartSpecialization");
  // The begin and end iterators come from two separate calls, which works only while
  // owner_metaclasses() returns a view of one stored sequence. If it returned a fresh container
  // each time, the two iterators would not form a range.
  EXPECT_EQ(std::vector<std::string_view>(subpart.owner_metaclasses().begin(), subpart.owner_metaclasses().end()),
            (std::vector<std::string_view>{"ItemDefinition", "ItemUsage"}));
}

// A rule with an alternative supertype needs a condition that can tell the two apart, which
// select_rule_variant does. The six rows use four codes: 21, 24 and 25 once each, and 22 for
// Invariant, AssertConstraintUsage and SatisfyRequirementUsage. The comparison is in table order,
// so moving rows also changes the expected list.
TEST(RuleTables, AlternativeSupertypesOnlyWhereTheConditionChoosesOne) {
  std::vector<std::pair<std::string_view, int>> with_alternative;
  for (const auto& rule : conditional_specialization_rules()) {
    if (rule.alternative_supertype) with_alternative.emplace_back(rule.metaclass, static_cast<int>(rule.condition));
  }
  const std::vector<std::pair<std::string_view, int>> expected = {
      {"Invariant", 22}, {"PartUsage", 25}, {"IfActionUsage", 21}, {"AssertConstraintUsage", 22},
      {"ConstraintUsage", 24}, {"SatisfyRequirementUsage", 22}};
  EXPECT_EQ(with_alternative, expected);
  EXPECT_EQ(*conditional_rule("sysml-2.0:8.3.17.10:checkIfActionUsageSpecialization").alternative_supertype,
            "Actions::ifThenElseActions");
}

TEST(RuleTables, ConditionClasses) {
  std::vector<int> inherited;
  std::vector<int> typed;
  // Codes are visited in ascending order, so both expected lists below are sorted by number. Each
  // code must also have a name, which catches a condition added without one.
  for (std::uint8_t code = 0; code < kRuleConditionCount; ++code) {
    const auto condition = static_cast<RuleCondition>(code);
    EXPECT_FALSE(rule_condition_name(condition).empty());
    if (condition_applies_when_inherited(condition)) inherited.push_back(code);
    if (condition_needs_typings(condition)) typed.push_back(code);
  }
  // The same four codes are written out by hand in PrecomputedRowsOfEveryKind and in
  // literal_reader::row_named, which must not call the function they help to check. A change to
  // this set has to be made in all three places.
  EXPECT_EQ(inherited, (std::vector<int>{18, 20, 21, 22}));
  // OccurrencesAndEnds uses condition_needs_typings to pick the rows with these codes and expects
  // conditional_rule_applies to refuse them for every element of its fixture.
  EXPECT_EQ(typed, (std::vector<int>{10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(rule_condition_name(RuleCondition::BinaryConnectorTypedByAssociationStructure),
            "BinaryConnectorTypedByAssociationStructure");
  // Code 28 lies just past the range the table test allows. Its name must be empty, so a lookup
  // with an out-of-range value has a defined answer.
  EXPECT_TRUE(rule_condition_name(static_cast<RuleCondition>(28)).empty());
}

// Elements are returned by ascending index. The condition tests address unnamed elements such as
// `if` actions and trigger accepts by position in this list, so they depend on that order.
std::vector<lower::ElementIdx> elements_of_kind(const testing::FixtureBuild& build, ElementKind kind) {
  std::vector<lower::ElementIdx> found;
  for (lower::ElementIdx e = 0; e < build.model().tables.elements.size(); ++e) {
    if (build.model().tables.elements[e].kind == kind) found.push_back(e);
  }
  return found;
}

// ---------------------------------------------------------------------------
// Rule reader

std::string candidates_text(std::span<const RuleCandidateRows> list) {
  // Candidates are joined by single spaces in list order, and a caret marks an inherited one. A
  // perform action therefore reads "ActionUsage^ PerformActionUsage". The order is part of what is
  // compared.
  std::string text;
  for (const RuleCandidateRows& rows : list) {
    if (!text.empty()) text += " ";
    text += rows.candidate.name;
    if (rows.candidate.inherited) text += "^";
  }
  return text;
}

TEST(RuleReader, CandidatesOfNotableKinds) {
  const std::vector<std::pair<ElementKind, std::string>> cases = {
      {ElementKind::PartDef, "OccurrenceDefinition PartDefinition"},
      {ElementKind::EnumLiteral, "AttributeUsage EnumerationUsage"},
      {ElementKind::Ref, "ReferenceUsage"},
      {ElementKind::Satisfy, "Feature SatisfyRequirementUsage"},
      {ElementKind::Flow, "Flow FlowUsage"},
      {ElementKind::SuccessionFlow, "SuccessionFlow SuccessionFlowUsage"},
      {ElementKind::PerformAction, "ActionUsage^ PerformActionUsage"},
      {ElementKind::FlowEnd, "FlowEnd"},
      // Without a rule of their own, attribute definitions climb to data
      // types (definitions climb no further: classifiers are skipped).
      {ElementKind::AttributeDef, "AttributeDefinition DataType"},
      // A rule name with conditional rows only inherits the nearest names
      // with unconditional rules.
      {ElementKind::OccurrenceDef, "Class^ OccurrenceDefinition"},
      {ElementKind::Package, "Package"},
  };
  for (const auto& [kind, expected] : cases) {
    EXPECT_EQ(candidates_text(kind_rule_candidates(kind)), expected) << lower::element_kind_name(kind);
  }
  // 200 is far beyond the known kinds and 133 is the first number past the last one. Both the
  // stored lists and the computation behind them must return an empty list for such a value
  // instead of reading past their tables.
  EXPECT_TRUE(kind_rule_candidates(static_cast<ElementKind>(200)).empty());
  EXPECT_TRUE(compute_kind_rule_candidates(static_cast<ElementKind>(133)).empty());
}

TEST(RuleReader, InheritedCandidatesKeepOnlyInheritableRows) {
  // A perform action subsets "Actions::actions" through its inherited name,
  // but none of the sub-action rows of action usages.
  const auto list = kind_rule_candidates(ElementKind::PerformAction);
  // The size is asserted, not just expected, because the lines after it index both entries. The
  // same holds for the optional row and the conditional rows before they are dereferenced.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].candidate.inherited);
  ASSERT_TRUE(list[0].implied_row);
  EXPECT_EQ(implied_specialization_rules()[*list[0].implied_row].supertype, "Actions::actions");
  EXPECT_TRUE(list[0].conditional_rows().empty());
  ASSERT_EQ(list[1].conditional_rows().size(), 1u);
  // conditional_rows() holds indexes into the conditional table, not rows, so the supertype is
  // reached through the table.
  EXPECT_EQ(conditional_specialization_rules()[list[1].conditional_rows()[0]].supertype,
            "Parts::Part::performedActions");
}

// The precomputed rows of every kind are those a scan of both tables selects
// for its candidates; the candidates themselves, for all 133 kinds, are
// pinned below.
TEST(RuleReader, PrecomputedRowsOfEveryKind) {
  std::ostringstream listing;
  // The loop runs in numeric order of the kinds, which fixes the order of the lines in the listing
  // compared at the end.
  for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
    const auto kind = static_cast<ElementKind>(k);
    const auto list = kind_rule_candidates(kind);
    const auto computed = compute_kind_rule_candidates(kind);
    // Both lists must have the same length before they are indexed together; a mismatch stops the
    // test here.
    ASSERT_EQ(list.size(), computed.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const RuleCandidateRows& rows = list[i];
      EXPECT_EQ(rows.candidate, computed[i]);
      // Stays empty when no unconditional row carries the candidate's name, and the stored row
      // must then be empty too. The scan does not stop at a match, which makes no difference
      // because a metaclass has at most one unconditional row.
      std::optional<std::uint8_t> implied;
      for (std::size_t r = 0; r < implied_specialization_rules().size(); ++r) {
        if (implied_specialization_rules()[r].metaclass == rows.candidate.name) implied = static_cast<std::uint8_t>(r);
      }
      EXPECT_EQ(rows.implied_row, implied);
      std::vector<std::uint8_t> conditional;
      for (std::size_t r = 0; r < conditional_specialization_rules().size(); ++r) {
        const auto& rule = conditional_specialization_rules()[r];
        if (rule.metaclass != rows.candidate.name) continue;
        const int code = static_cast<int>(rule.condition);
        // An inherited candidate brings along only rows whose condition holds through inheritance.
        // The ActionUsage name that a perform action inherits loses its sub-action rows here,
        // while for a plain action, where the name is not inherited, they stay.
        if (rows.candidate.inherited && code != 18 && code != 20 && code != 21 && code != 22) continue;
        conditional.push_back(static_cast<std::uint8_t>(r));
      }
      // Row numbers are compared in sequence, so the stored list must keep table order as well as
      // content.
      EXPECT_EQ(std::vector<std::uint8_t>(rows.conditional_rows().begin(), rows.conditional_rows().end()),
                conditional);
    }
    listing << lower::element_kind_name(kind) << ": " << candidates_text(list) << "\n";
  }
  // One line per kind, in numeric order, each ending in a newline, so a new or renumbered kind
  // changes this text. A kind without any rule still lists its own name, as "package: Package"
  // shows. Carets appear where rules come only through inheritance, as for exhibit-state,
  // occurrence-def and perform-action.
  EXPECT_EQ(listing.str(), R"(namespace: Namespace
package: Package
library-package: LibraryPackage
part-def: OccurrenceDefinition PartDefinition
part: PartUsage
attribute-def: AttributeDefinition DataType
attribute: AttributeUsage
enum-def: DataType EnumerationDefinition
enum: AttributeUsage EnumerationUsage
enum-literal: AttributeUsage EnumerationUsage
requirement-def: OccurrenceDefinition RequirementDefinition
requirement: RequirementUsage
port-def: OccurrenceDefinition PortDefinition
conjugated-port-def: ConjugatedPortDefinition OccurrenceDefinition PortDefinition
port: PortUsage
item-def: ItemDefinition OccurrenceDefinition
item: ItemUsage
action-def: ActionDefinition OccurrenceDefinition
action: ActionUsage
accept-action: AcceptActionUsage
send-action: SendActionUsage
terminate-action: TerminateActionUsage
succession: Succession SuccessionAsUsage
state-def: OccurrenceDefinition StateDefinition
state: StateUsage
exhibit-state: ExhibitStateUsage StateUsage^
metadata-def: MetadataDefinition OccurrenceDefinition
metadata: MetadataUsage
connection-def: ConnectionDefinition OccurrenceDefinition
connection: ConnectionUsage
occurrence-def: Class^ OccurrenceDefinition
occurrence: OccurrenceUsage
analysis-def: AnalysisCaseDefinition OccurrenceDefinition
analysis: AnalysisCaseUsage
interface-def: InterfaceDefinition OccurrenceDefinition
view-def: OccurrenceDefinition ViewDefinition
case-def: CaseDefinition OccurrenceDefinition
case: CaseUsage
verification-def: OccurrenceDefinition VerificationCaseDefinition
use-case-def: OccurrenceDefinition UseCaseDefinition
viewpoint-def: OccurrenceDefinition ViewpointDefinition
rendering-def: OccurrenceDefinition RenderingDefinition
allocation-def: AllocationDefinition OccurrenceDefinition
flow-def: FlowDefinition OccurrenceDefinition
view: ViewUsage
rendering: RenderingUsage
use-case: UseCaseUsage
verification: VerificationCaseUsage
viewpoint: ViewpointUsage
interface: InterfaceUsage
constraint-def: ConstraintDefinition OccurrenceDefinition
constraint: ConstraintUsage
assert-constraint: AssertConstraintUsage
assume-constraint: ConstraintUsage
require-constraint: ConstraintUsage
concern-def: ConcernDefinition OccurrenceDefinition
concern: ConcernUsage
calc-def: CalculationDefinition OccurrenceDefinition
calc: CalculationUsage
class-def: Class
import: Import
alias: Alias
entry-action-binding: ActionUsage
do-action-binding: ActionUsage
exit-action-binding: ActionUsage
initial-state: Succession SuccessionAsUsage
parameter: ReferenceUsage
subject: ReferenceUsage
perform-action: ActionUsage^ PerformActionUsage
transition: TransitionUsage
satisfy: Feature SatisfyRequirementUsage
allocate: AllocationUsage
bind: BindingConnector BindingConnectorAsUsage
ref: ReferenceUsage
decide: DecisionNode
merge: MergeNode
fork: ForkNode
join: JoinNode
then-continuation: Succession SuccessionAsUsage
flow: Flow FlowUsage
succession-flow: SuccessionFlow SuccessionFlowUsage
stakeholder: PartUsage
requirement-actor: PartUsage
case-actor: PartUsage
frame: ConcernUsage
verify-requirement: RequirementUsage
objective-requirement: RequirementUsage
kerml-type: Type
kerml-classifier: Classifier
kerml-structure: Structure
kerml-association: Association
kerml-association-structure: AssociationStructure
kerml-datatype: DataType
kerml-metaclass: Metaclass
kerml-behavior: Behavior
kerml-function: Function
kerml-predicate: Predicate
kerml-interaction: Association Behavior Interaction
kerml-multiplicity: Multiplicity
kerml-multiplicity-range: Multiplicity MultiplicityRange
kerml-feature: Feature
kerml-step: Step
kerml-expression: Expression
kerml-boolean-expression: BooleanExpression
kerml-literal-boolean: LiteralBoolean
kerml-literal-integer: LiteralInteger
kerml-literal-rational: LiteralRational
kerml-literal-string: LiteralString
kerml-literal-infinity: LiteralInfinity
kerml-null-expression: NullExpression
kerml-metadata-access-expression: MetadataAccessExpression
default-reference: ReferenceUsage
extended-usage: Usage
kerml-connector: Connector
kerml-binding: BindingConnector
kerml-invariant: Invariant
kerml-metadata-feature: MetadataFeature
kerml-end: Feature
flow-end: FlowEnd
assign: AssignmentActionUsage
while: WhileLoopActionUsage
loop: WhileLoopActionUsage
if: IfActionUsage
for-loop: ForLoopActionUsage
for-loop-variable: ForLoopVariable
dependency: Dependency
comment: Comment
documentation: Documentation
textual-representation: TextualRepresentation
extended-definition: Definition
bare-connect: ConnectionUsage
expose: Expose
perform-parameter-binding: ReferenceUsage
)");
}

// The reader exactly as its steps read: both tables scanned for every name
// asked about, climbs on an explicit stack, an insertion sort. Independent
// of the precomputed lists it checks.
namespace literal_reader {

using sysml_source::MetaclassKind;

// An unconditional row counts in either mode; the flag narrows only the conditional rows.
// OccurrenceDefinition shows the difference: its single row is conditional with code 0, so it is
// found with the flag off and not found with it on.
bool row_named(std::string_view name, bool inheritable_only) {
  for (const auto& rule : implied_specialization_rules()) {
    if (rule.metaclass == name) return true;
  }
  for (const auto& rule : conditional_specialization_rules()) {
    if (rule.metaclass != name) continue;
    const int code = static_cast<int>(rule.condition);
    if (!inheritable_only || code == 18 || code == 20 || code == 21 || code == 22) return true;
  }
  return false;
}

// Step 2's and step 4's climb from the direct supertypes of `start`.
std::vector<MetaclassKind> climb(MetaclassKind start, bool inheritable_only) {
  // The start metaclass itself is never tested, only what lies above it. The result is in stack
  // order, with the last supertype pushed handled first; names() sorts its list afterwards, so
  // this order does not show.
  std::vector<MetaclassKind> found;
  std::vector<MetaclassKind> stack;
  std::set<MetaclassKind> taken;
  for (const MetaclassKind s : sysml_source::metaclass_direct_supertypes(start)) stack.push_back(s);
  while (!stack.empty()) {
    const MetaclassKind code = stack.back();
    stack.pop_back();
    // 84, 85 and 98 are Type, Classifier and Feature. They are neither collected nor climbed
    // through, so the broadest names are not reached from below. Inserting into `taken` makes sure
    // a metaclass reachable along several paths is handled once.
    if (code == 84 || code == 85 || code == 98 || !taken.insert(code).second) continue;
    if (row_named(sysml_source::kind_name(code), inheritable_only)) {
      // A metaclass with a matching row ends this path: its own supertypes are not pushed, so only
      // the nearest names with rules are collected. One without a row is passed through to its
      // supertypes.
      found.push_back(code);
    } else {
      for (const MetaclassKind s : sysml_source::metaclass_direct_supertypes(code)) stack.push_back(s);
    }
  }
  return found;
}

std::vector<RuleCandidate> names(ElementKind kind, bool event_mark) {
  const MetaclassKind metaclass = lower::metaclass_kind_of(kind);
  std::string_view own;
  // Kinds whose metaclass number is out of range get no candidates. This must come before
  // kind_name and the climbs, which use that number.
  if (metaclass >= sysml_source::kMetaclassCount) return {};
  // These kinds ask for rules under a fixed name instead of the name of their metaclass number.
  // The climbs further down still start from the metaclass, not from this name.
  switch (kind) {
    case ElementKind::FlowDef: own = "FlowDefinition"; break;
    case ElementKind::CalcDef: own = "CalculationDefinition"; break;
    case ElementKind::Calc: own = "CalculationUsage"; break;
    case ElementKind::Flow: own = "FlowUsage"; break;
    case ElementKind::SuccessionFlow: own = "SuccessionFlowUsage"; break;
    default: own = sysml_source::kind_name(metaclass);
  }
  // The kind's own name stays in the list even when no rule mentions it, which is why an attribute
  // definition lists AttributeDefinition beside DataType.
  std::vector<RuleCandidate> list{{own, false}};
  // The first climb happens only when the own name has no row of any sort. What it finds replaces
  // the missing rules in full, so these names are not marked inherited and keep all their
  // conditional rows.
  if (!row_named(own, false)) {
    for (const MetaclassKind code : climb(metaclass, false)) list.push_back({sysml_source::kind_name(code), false});
  }
  // The list is settled once some name has an unconditional row or one that applies when
  // inherited. OccurrenceDefinition has only its code 0 row, so the first climb is skipped, the
  // list is still unsettled, and the second climb adds "Class^".
  const bool settled =
      std::any_of(list.begin(), list.end(), [](const RuleCandidate& c) { return row_named(c.name, true); });
  if (!settled) {
    const auto collected = climb(metaclass, true);
    for (const MetaclassKind code : collected) {
      // Drops a collected metaclass when another collected one specialises it, so only the most
      // specific remain. Had a climb reached both ActionUsage and OccurrenceUsage along different
      // paths, OccurrenceUsage would go. The `other != code` test keeps an entry from being
      // compared with itself.
      const bool dropped = std::any_of(collected.begin(), collected.end(), [&](MetaclassKind other) {
        return other != code && sysml_source::metaclass_conforms(other, code);
      });
      if (!dropped) list.push_back({sysml_source::kind_name(code), true});
    }
  }
  // These additions come after both climbs, so they cannot make the list count as settled. A flow
  // ends up with FlowUsage from the switch and Flow from here.
  if (kind == ElementKind::SuccessionFlow) list.push_back({"SuccessionFlow", false});
  if (kind == ElementKind::Flow) list.push_back({"Flow", false});
  if (kind == ElementKind::Satisfy && own != "Feature") list.push_back({"Feature", false});
  const auto classification = lower::classify_element_kind(kind);
  // Definitions are also treated as occurrence definitions, except attribute and enumeration
  // definitions: part-def lists OccurrenceDefinition, enum-def does not. An occurrence definition
  // already has the name and does not get it twice.
  if (classification.role == lower::DefinitionUsageRole::Definition &&
      classification.family != lower::DefinitionUsageFamily::Attribute &&
      classification.family != lower::DefinitionUsageFamily::Enumeration && own != "OccurrenceDefinition") {
    list.push_back({"OccurrenceDefinition", false});
  }
  // Insertion sort by name, with a direct candidate ahead of an inherited one of the same name.
  // Each entry moves left by swaps until its neighbour no longer belongs after it; the part to the
  // left is already sorted, so the inner loop may stop there.
  if (list.size() >= 2) {
    for (std::size_t i = 1; i < list.size(); ++i) {
      for (std::size_t j = i; j > 0; --j) {
        const RuleCandidate& a = list[j - 1];
        const RuleCandidate& b = list[j];
        const bool after = a.name != b.name ? b.name < a.name : b.inherited < a.inherited;
        if (!after) break;
        std::swap(list[j - 1], list[j]);
      }
    }
    // std::unique removes only neighbouring equals, so it has to run after the sort.
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  const bool named = std::any_of(list.begin(), list.end(),
                                 [](const RuleCandidate& c) { return c.name == "EventOccurrenceUsage"; });
  // Appended after sorting on purpose: the name stays last even though "EventOccurrenceUsage"
  // would sort before "OccurrenceUsage". Only the Occurrence kind reacts to the mark.
  if (kind == ElementKind::Occurrence && event_mark && !named) list.push_back({"EventOccurrenceUsage", false});
  return list;
}

}  // namespace literal_reader

TEST(RuleReader, PrecomputedListsEqualTheStepsRunLiterally) {
  // The kind and metaclass numbers the steps name.
  ASSERT_EQ(sysml_source::kind_from_name("Type"), 84);
  // The literal reader skips these metaclasses by number. If the numbering shifted it would skip
  // the wrong ones, so the assertions stop the test before any list is compared.
  ASSERT_EQ(sysml_source::kind_from_name("Classifier"), 85);
  ASSERT_EQ(sysml_source::kind_from_name("Feature"), 98);
  ASSERT_EQ(static_cast<int>(ElementKind::Occurrence), 31);
  ASSERT_EQ(static_cast<int>(ElementKind::FlowDef), 43);
  ASSERT_EQ(static_cast<int>(ElementKind::CalcDef), 57);
  ASSERT_EQ(static_cast<int>(ElementKind::Calc), 58);
  ASSERT_EQ(static_cast<int>(ElementKind::Satisfy), 70);
  ASSERT_EQ(static_cast<int>(ElementKind::Flow), 79);
  ASSERT_EQ(static_cast<int>(ElementKind::SuccessionFlow), 80);
  ASSERT_EQ(lower::kElementKindCount, 133);
  for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
    const auto kind = static_cast<ElementKind>(k);
    // Both values of the event mark are tried for every kind, although only Occurrence may give a
    // different list. This also catches a mark that leaks into other kinds.
    for (const bool event : {false, true}) {
      std::vector<RuleCandidate> precomputed;
      // The row numbers are stripped off because the literal reader yields names alone; the rows
      // are checked in PrecomputedRowsOfEveryKind.
      for (const RuleCandidateRows& rows : kind_rule_candidates(kind, event)) precomputed.push_back(rows.candidate);
      EXPECT_EQ(precomputed, literal_reader::names(kind, event)) << lower::element_kind_name(kind) << " " << event;
    }
  }
}

TEST(RuleReader, EventOccurrenceNameFollowsTheSortedList) {
  auto build = build_fixture("occurrence def O { event occurrence e; occurrence o; }");
  const auto names = [&](std::string_view name) {
    const lower::ElementIdx e = build.element(name);
    return implied_rule_metaclass_names(build.model(), e, build.model().tables.elements[e].kind);
  };
  // The expected order is not alphabetical: the event name follows the already sorted names. The
  // plain occurrence `o` in the same definition shows that the extra name depends on the element
  // and not only on its kind.
  EXPECT_EQ(names("e"), (std::vector<RuleCandidate>{{"OccurrenceUsage", false}, {"EventOccurrenceUsage", false}}));
  EXPECT_EQ(names("o"), (std::vector<RuleCandidate>{{"OccurrenceUsage", false}}));
  // An element past the detail table gets no event-occurrence name.
  EXPECT_EQ(candidates_text(element_rule_candidates(build.model(), 1000, ElementKind::Occurrence)), "OccurrenceUsage");
}

TEST(RuleReader, GeneralisedMetaclasses) {
  const auto code = [](std::string_view name) { return sysml_source::kind_from_name(name); };
  const std::vector<sysml_source::MetaclassKind> list = {code("ActionUsage"), code("PartUsage"),
                                                         code("OccurrenceUsage"), code("ActionUsage")};
  // Occurrence usages are specialised by both others; a repeated code is no
  // specialisation of itself.
  EXPECT_EQ(generalised_metaclasses(list), (std::vector<sysml_source::MetaclassKind>{code("OccurrenceUsage")}));
  // Two copies of one metaclass do not generalise each other, so nothing is reported.
  EXPECT_TRUE(generalised_metaclasses(std::vector<sysml_source::MetaclassKind>{code("PartUsage"), code("PartUsage")})
                  .empty());
}

TEST(RuleReader, OwnerIsAction) {
  // The fixture varies the owner: an action definition for `a`, a state definition for `d`, a part
  // definition for `p`, and none for `top`. The bare entry and exit give binding elements without
  // a name, so they are looked up by kind.
  auto build = build_fixture(
      "action def A { action a; }\n"
      "state def S { entry; do action d; exit; }\n"
      "part def P { action p; }\n"
      "action top;");
  const auto owner_is = [&](std::string_view name) { return owner_is_action(build.model(), build.element(name)); };
  EXPECT_TRUE(owner_is("a"));
  EXPECT_TRUE(owner_is("d"));  // a state definition is an action definition
  // The bindings stand in the same state definition as `d`, for which the answer is true, yet they
  // are refused. The kind of the element matters here as well as its owner.
  for (const ElementKind kind : {ElementKind::EntryActionBinding, ElementKind::ExitActionBinding}) {
    const auto bindings = elements_of_kind(build, kind);
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_FALSE(owner_is_action(build.model(), bindings[0]));
  }
  EXPECT_FALSE(owner_is("p"));
  EXPECT_FALSE(owner_is("top"));
  // An index beyond the element table gives false instead of an out-of-range read.
  EXPECT_FALSE(owner_is_action(build.model(), 100000));
}

// ---------------------------------------------------------------------------
// Conditions

struct ConditionCase {
  // A name declared in the fixture, looked up with build.element. Unnamed elements cannot be
  // written as such a case and are checked by index instead.
  std::string_view element;
  std::string_view rule_id;
  // What conditional_rule_applies must return for this element and row.
  bool applies;
  // What select_rule_variant must return: true picks the alternative supertype. It is checked
  // separately from `applies`, so a case may expect the alternative even though the rule does not
  // apply.
  bool alternative;
};

// Variant marks go only to conditional_rule_applies; select_rule_variant takes none. By default no
// element is marked. The variant is checked for each case, including those where the rule does not
// apply.
void expect_conditions(const testing::FixtureBuild& build, const std::vector<ConditionCase>& cases,
                       std::span<const std::uint8_t> variant_members = {}) {
  for (const ConditionCase& c : cases) {
    const auto& row = conditional_rule(c.rule_id);
    const lower::ElementIdx e = build.element(c.element);
    EXPECT_EQ(conditional_rule_applies(build.model(), variant_members, e, row), c.applies)
        << c.element << " " << c.rule_id;
    EXPECT_EQ(select_rule_variant(build.model(), e, row), c.alternative) << c.element << " " << c.rule_id;
  }
}

// These ids are passed to conditional_rule, which compares complete strings, so each must match
// its table row character for character.
constexpr std::string_view kIndividual = "sysml-2.0:8.3.9.3:checkOccurrenceDefinitionIndividualSpecialization";
constexpr std::string_view kSnapshot = "sysml-2.0:8.3.9.4:checkOccurrenceUsageSnapshotSpecialization";
constexpr std::string_view kTimeSlice = "sysml-2.0:8.3.9.4:checkOccurrenceUsageTimeSliceSpecialization";
constexpr std::string_view kBinaryConnection = "sysml-2.0:8.3.13.3:checkConnectionDefinitionBinarySpecialization";
constexpr std::string_view kBinaryConnector = "kerml-1.0:8.3.4.5.3:checkConnectorBinarySpecialization";
constexpr std::string_view kBinaryFlowDefinition = "sysml-2.0:8.3.16.2:checkFlowDefinitionBinarySpecialization";
constexpr std::string_view kStandaloneAccept = "sysml-2.0:8.3.17.2:checkAcceptActionUsageSpecialization";
constexpr std::string_view kAcceptSubaction = "sysml-2.0:8.3.17.2:checkAcceptActionUsageSubactionSpecialization";
constexpr std::string_view kTriggerAccept = "sysml-2.0:8.3.17.2:checkAcceptActionUsageTriggerActionSpecialization";
constexpr std::string_view kIfAction = "sysml-2.0:8.3.17.10:checkIfActionUsageSpecialization";
constexpr std::string_view kActor = "sysml-2.0:8.3.11.3:checkPartUsageActorSpecialization";
constexpr std::string_view kSubpart = "sysml-2.0:8.3.11.3:checkPartUsageSubpartSpecialization";
constexpr std::string_view kOwnedPort = "sysml-2.0:8.3.12.6:checkPortUsageOwnedPortSpecialization";
constexpr std::string_view kSubport = "sysml-2.0:8.3.12.6:checkPortUsageSubportSpecialization";
constexpr std::string_view kSubaction = "sysml-2.0:8.3.17.4:checkActionUsageSubactionSpecialization";
constexpr std::string_view kRequirementConstraint =
    "sysml-2.0:8.3.20.4:checkConstraintUsageRequirementConstraintSpecialization";
constexpr std::string_view kAssert = "sysml-2.0:8.3.20.2:checkAssertConstraintUsageSpecialization";
constexpr std::string_view kDataValue = "kerml-1.0:8.3.3.3.4:checkFeatureDataValueSpecialization";

TEST(RuleConditions, OccurrencesAndEnds) {
  auto build = build_fixture(
      "individual occurrence def Ind;\n"
      "occurrence def Plain { snapshot occurrence s; timeslice occurrence t; occurrence o; }\n"
      "connection def Two { end a; end b; }\n"
      "connection def Three { end a; end b; end c; }\n"
      "connection def None;\n"
      "flow def F { end a; end b; }\n"
      "part def Q { end a; end b; }\n"
      "attribute def Attr;\n");
  // The binary conditions need exactly two ends: `Two` passes, `Three` and `None` fail. The rows
  // are evaluated directly, without asking whether they belong to the element's candidates, so the
  // part definition `Q` satisfies the connector condition through its two ends. The flow condition
  // is stricter and refuses both `Q` and `Two`.
  expect_conditions(build, {
                               {"Ind", kIndividual, true, false},
                               {"Plain", kIndividual, false, false},
                               {"s", kSnapshot, true, false},
                               {"s", kTimeSlice, false, false},
                               {"t", kTimeSlice, true, false},
                               {"o", kSnapshot, false, false},
                               {"o", kTimeSlice, false, false},
                               {"Two", kBinaryConnection, true, false},
                               {"Three", kBinaryConnection, false, false},
                               {"None", kBinaryConnection, false, false},
                               {"Two", kBinaryConnector, true, false},
                               {"Three", kBinaryConnector, false, false},
                               {"F", kBinaryFlowDefinition, true, false},
                               {"Two", kBinaryFlowDefinition, false, false},
                               {"Q", kBinaryConnector, true, false},
                               {"Q", kBinaryFlowDefinition, false, false},
                           });
  // The individual mark counts only on definitions other than attribute and
  // enumeration definitions.
  build.finished.model.tables.details.edit(build.element("Attr")).is_individual = true;
  // With the mark set by hand, `Attr` differs from `Ind` in its kind of definition, and that alone
  // must keep the rule from applying.
  expect_conditions(build, {{"Attr", kIndividual, false, false}});
  // Codes decided from typings are never true here.
  for (const auto& row : conditional_specialization_rules()) {
    // Restricts the check to codes 10 to 15. Their rows are tried on every element of the fixture,
    // whatever its kind.
    if (!condition_needs_typings(row.condition)) continue;
    for (lower::ElementIdx e = 0; e < build.model().tables.elements.size(); ++e) {
      EXPECT_FALSE(conditional_rule_applies(build.model(), {}, e, row));
    }
  }
}

TEST(RuleConditions, ActionsAcceptsAndIfs) {
  auto build = build_fixture(
      "action def A {\n"
      "  action free accept s : Sig;\n"
      "  if c { action yes; } else { action no; }\n"
      "  if d { action only; }\n"
      "  if e { action e1; } else if f { action e2; } else if g { action e3; }\n"
      "  ref action r;\n"
      "  action sub;\n"
      "}\n"
      "state def S { state a; state b; transition t first a accept trig : Sig then b; }\n"
      "attribute def Sig;");
  // Positions follow the order of the source: 0 is `if c`, 1 is `if d`, and 2 to 4 are the chain
  // over e, f and g.
  const auto ifs = elements_of_kind(build, ElementKind::If);
  // The third `if` is a chain of three: each has an else part but the last.
  ASSERT_EQ(ifs.size(), 5u);
  const auto& if_row = conditional_rule(kIfAction);
  // Each pair is {applies, alternative}. The rule applies to every `if`, and an else part selects
  // "Actions::ifThenElseActions". `if c` has one and gives true, `if d` has none and gives false.
  // In the chain, e and f are each followed by a further `if` as their else part, and g ends it
  // with false.
  const std::vector<std::pair<bool, bool>> if_expected = {
      {true, true}, {true, false}, {true, true}, {true, true}, {true, false}};
  for (std::size_t i = 0; i < ifs.size(); ++i) {
    EXPECT_EQ(conditional_rule_applies(build.model(), {}, ifs[i], if_row), if_expected[i].first) << i;
    EXPECT_EQ(select_rule_variant(build.model(), ifs[i], if_row), if_expected[i].second) << i;
  }
  // `free` is written directly in an action, so the standalone and the sub-action rule both apply
  // to it, and the trigger rule does not. `sub` and `r` differ only by `ref`, which is enough to
  // stop the sub-action rule.
  expect_conditions(build, {
                               {"free", kStandaloneAccept, true, false},
                               {"free", kAcceptSubaction, true, false},
                               {"free", kTriggerAccept, false, false},
                               {"sub", kSubaction, true, false},
                               {"r", kSubaction, false, false},
                           });
  // The accept action of the transition's trigger.
  const auto accepts = elements_of_kind(build, ElementKind::AcceptAction);
  // Action A comes before state definition S, so index 0 is `free` and index 1 is the accept in
  // the transition. The size is asserted because that second entry is read next.
  ASSERT_EQ(accepts.size(), 2u);
  // The exact reverse of the results for `free`: an accept that triggers a transition takes the
  // trigger rule only.
  for (const auto& [rule_id, applies] : {std::pair{kStandaloneAccept, false}, std::pair{kAcceptSubaction, false},
                                         std::pair{kTriggerAccept, true}}) {
    EXPECT_EQ(conditional_rule_applies(build.model(), {}, accepts[1], conditional_rule(rule_id)), applies) << rule_id;
  }
}

TEST(RuleConditions, OwnersCompositesAndAlternatives) {
  auto build = build_fixture(
      "requirement def R { actor ra : P; assume constraint asm { } require constraint req { } }\n"
      "use case def U { actor ua : P; }\n"
      "item def I { part sp; ref part rp; }\n"
      "part def P { part pp; port owned; }\n"
      "port def PD { port nested; }\n"
      "constraint def C;\n"
      "part holder { assert not constraint neg : C; assert constraint pos : C; }\n");
  // The alternative follows the context or the wording: an actor of a requirement takes it and one
  // of a use case does not, `assume` takes it and `require` does not, `assert not` takes it and
  // plain `assert` does not. For ports the owner decides between the rules: `owned` in a part
  // definition is an owned port, `nested` in a port definition is a subport.
  expect_conditions(build, {
                               {"ra", kActor, true, true},
                               {"ua", kActor, true, false},
                               {"pp", kActor, false, false},
                               {"asm", kRequirementConstraint, true, true},
                               {"req", kRequirementConstraint, true, false},
                               {"sp", kSubpart, true, false},
                               {"rp", kSubpart, false, false},
                               // Owners are compared by rule name, not by conformance.
                               {"pp", kSubpart, false, false},
                               {"owned", kOwnedPort, true, false},
                               {"owned", kSubport, false, false},
                               {"nested", kSubport, true, false},
                               {"neg", kAssert, true, true},
                               {"pos", kAssert, true, false},
                           });
  // An element past the detail table satisfies no condition.
  build.finished.model.tables.details.resize(build.element("ra"));
  // Resizing to the index of `ra` leaves details only for the elements before it, so `ra` and the
  // later `asm` have none. The condition now fails, while the choice of the alternative is
  // unchanged for these rows: it does not need the detail entry.
  expect_conditions(build, {{"ra", kActor, false, true}, {"asm", kRequirementConstraint, false, true}});
  EXPECT_FALSE(conditional_rule_applies(build.model(), {}, 100000, conditional_rule(kDataValue)));
}

// ---------------------------------------------------------------------------
// Usage queries

TEST(UsageQueries, ReferentialAndCompositeUsages) {
  // Each usage in P differs in one respect that decides the answer: `ref`, `in`, `end`, being an
  // attribute, or being a port outside a port definition. `top` and `loose` have no owning type,
  // one at the root and one in a package.
  auto build = build_fixture(
      "port def PD { port inner; }\n"
      "part def P { port outer; part owned; ref part shared; attribute a; in item input; end part e; }\n"
      "part top;\n"
      "package Pkg { part loose; }\n");
  using index::UsageReference;
  const auto reference = [&](std::string_view name) {
    return index::is_referential_usage(build.model(), {}, build.element(name));
  };
  // The two ports are declared alike and differ only in their owner: a port is composite inside a
  // port definition and referential inside a part definition.
  EXPECT_EQ(reference("inner"), UsageReference::Composite);
  EXPECT_EQ(reference("outer"), UsageReference::Referential);
  EXPECT_EQ(reference("owned"), UsageReference::Composite);
  EXPECT_EQ(reference("shared"), UsageReference::Referential);
  EXPECT_EQ(reference("a"), UsageReference::Referential);
  EXPECT_EQ(reference("input"), UsageReference::Referential);
  EXPECT_EQ(reference("e"), UsageReference::Referential);
  EXPECT_EQ(reference("top"), UsageReference::Referential);
  EXPECT_EQ(reference("loose"), UsageReference::Referential);
  // A definition is no usage, so the question does not apply to it, and an index beyond the table
  // gets the same answer.
  EXPECT_EQ(reference("P"), UsageReference::NotApplicable);
  EXPECT_EQ(index::is_referential_usage(build.model(), {}, 100000), UsageReference::NotApplicable);
  EXPECT_EQ(index::is_composite_usage(build.model(), {}, build.element("owned")), 1);
  EXPECT_EQ(index::is_composite_usage(build.model(), {}, build.element("shared")), 0);
  // is_composite_usage has no separate answer for definitions: it returns 0 for `P`, just as for
  // the referential `shared`.
  EXPECT_EQ(index::is_composite_usage(build.model(), {}, build.element("P")), 0);
}

TEST(UsageQueries, KermlFeaturesTakeTheirDeclaredComposition) {
  testing::FixtureSource kerml{"behavior B { composite step s; step t; }", sysml_parser::Dialect::KerML, 0};
  auto build = testing::build_fixture(std::vector<testing::FixtureSource>{kerml});
  // The referential query has no answer for a KerML step, yet the composite query still does: it
  // follows the `composite` keyword, giving 1 for `s` and 0 for `t`.
  EXPECT_EQ(index::is_referential_usage(build.model(), {}, build.element("s")), index::UsageReference::NotApplicable);
  EXPECT_EQ(index::is_composite_usage(build.model(), {}, build.element("s")), 1);
  EXPECT_EQ(index::is_composite_usage(build.model(), {}, build.element("t")), 0);
}

TEST(UsageQueries, VariantMembersLookThroughTheirVariation) {
  auto build = build_fixture(
      "part def P { variation part v { variant part a; } part plain { variant part b; } }\n"
      "variation part def V { variant part c; }\n");
  // One entry per element, indexed like the element table, with 1 marking a variant member. The
  // marks are set by hand here, so each query can be run with and without them.
  std::vector<std::uint8_t> variants(build.model().tables.elements.size(), 0);
  for (const std::string_view name : {"a", "b", "c"}) variants[build.element(name)] = 1;
  const auto owning = [&](std::string_view name) {
    return index::owning_type_through_variants(build.model(), variants, build.element(name));
  };
  // The walk goes from `a` to its owner `v`, a variation usage, and on to the owner of `v`, which
  // is P.
  EXPECT_EQ(owning("a"), build.element("P"));
  EXPECT_EQ(owning("b"), std::nullopt);  // its owner is no variation
  EXPECT_EQ(owning("c"), std::nullopt);  // a variation definition is no usage
  // `v` is not itself marked as a variant, so its direct owner is returned without any walk.
  EXPECT_EQ(owning("v"), build.element("P"));
  // Without marks `a` is an ordinary member, and its owning type is the variation part that
  // directly holds it.
  EXPECT_EQ(index::owning_type_through_variants(build.model(), {}, build.element("a")), build.element("v"));
  // The found owner decides the result: `a` reaches P and counts as a composite part, while `b`
  // reaches no owning type and becomes referential, like a part at the root.
  EXPECT_EQ(index::is_referential_usage(build.model(), variants, build.element("a")), index::UsageReference::Composite);
  EXPECT_EQ(index::is_referential_usage(build.model(), variants, build.element("b")),
            index::UsageReference::Referential);
}

// The model is built by hand to hold an ownership loop. Every element is a part, a variation and a
// marked variant, so no step of the walk finds a reason to end, and only a guard against cycles
// can finish it.
TEST(UsageQueries, OwnerCycleEndsTheWalk) {
  lower::FrozenLoweredModel model;
  model.tables.elements.resize(3);
  model.tables.details.resize(3);
  for (lower::ElementIdx e = 0; e < 3; ++e) {
    model.tables.elements.edit(e).kind = ElementKind::Part;
    // The owners form the ring 0 to 1, 1 to 2 and 2 back to 0.
    model.tables.elements.edit(e).owner = (e + 1) % 3;
    model.tables.details.edit(e).is_variation = true;
  }
  const std::vector<std::uint8_t> variants(3, 1);
  // A walk that never leaves the ring yields no owning type, and without one the part counts as
  // referential.
  EXPECT_EQ(index::owning_type_through_variants(model, variants, 0), std::nullopt);
  EXPECT_EQ(index::is_referential_usage(model, variants, 0), index::UsageReference::Referential);
}

}  // namespace
}  // namespace velmar::sysml_resolution::resolve
