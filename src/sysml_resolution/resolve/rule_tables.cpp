/*
 * Ties metaclass names to their default library supertypes through two constant tables, one whose
 * rows hold outright and one whose rows hold under a condition, and answers lookups over them.
 * Rows stand in text order of their rule identifiers (8.3.3.1.10 comes before 8.3.3.1.9), not of
 * their metaclasses, so every search by metaclass is a scan. A row is known by its position, so a
 * row put in the middle renumbers all rows after it. The condition codes of the second table are
 * positions in a list of names, which has to keep the same order. All of it is constant data
 * without mutable state, so the functions need no set-up and may be called in any order.
 */
#include "resolve/rule_tables.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

// clang-format off
constexpr std::array<ImpliedSpecializationRule, kImpliedRuleCount> kImpliedRules{{
    {"kerml-1.0:8.3.3.1.10:checkTypeSpecialization", "Type", "Base::Anything"},
    {"kerml-1.0:8.3.3.1.9:checkMultiplicitySpecialization", "Multiplicity", "Base::naturals"},
    {"kerml-1.0:8.3.3.3.4:checkFeatureSpecialization", "Feature", "Base::things"},
    {"kerml-1.0:8.3.4.1.2:checkDataTypeSpecialization", "DataType", "Base::DataValue"},
    {"kerml-1.0:8.3.4.12.2:checkMetaclassSpecialization", "Metaclass", "Metaobjects::Metaobject"},
    {"kerml-1.0:8.3.4.12.3:checkMetadataFeatureSpecialization", "MetadataFeature", "Metaobjects::metaobjects"},
    {"kerml-1.0:8.3.4.2.2:checkClassSpecialization", "Class", "Occurrences::Occurrence"},
    {"kerml-1.0:8.3.4.3.2:checkStructureSpecialization", "Structure", "Objects::Object"},
    {"kerml-1.0:8.3.4.4.2:checkAssociationSpecialization", "Association", "Links::Link"},
    {"kerml-1.0:8.3.4.4.3:checkAssociationStructureSpecialization", "AssociationStructure", "Objects::LinkObject"},
    {"kerml-1.0:8.3.4.5.2:checkBindingConnectorSpecialization", "BindingConnector", "Links::selfLinks"},
    {"kerml-1.0:8.3.4.5.3:checkConnectorSpecialization", "Connector", "Links::links"},
    {"kerml-1.0:8.3.4.5.4:checkSuccessionSpecialization", "Succession", "Occurrences::happensBeforeLinks"},
    {"kerml-1.0:8.3.4.6.2:checkBehaviorSpecialization", "Behavior", "Performances::Performance"},
    {"kerml-1.0:8.3.4.6.3:checkStepSpecialization", "Step", "Performances::performances"},
    {"kerml-1.0:8.3.4.7.2:checkBooleanExpressionSpecialization", "BooleanExpression", "Performances::booleanEvaluations"},
    {"kerml-1.0:8.3.4.7.3:checkExpressionSpecialization", "Expression", "Performances::evaluations"},
    {"kerml-1.0:8.3.4.7.4:checkFunctionSpecialization", "Function", "Performances::Evaluation"},
    {"kerml-1.0:8.3.4.7.6:checkPredicateSpecialization", "Predicate", "Performances::BooleanEvaluation"},
    {"kerml-1.0:8.3.4.8.10:checkLiteralExpressionSpecialization", "LiteralExpression", "Performances::literalEvaluations"},
    {"kerml-1.0:8.3.4.8.11:checkLiteralInfinitySpecialization", "LiteralInfinity", "Performances::literalIntegerEvaluations"},
    {"kerml-1.0:8.3.4.8.12:checkLiteralIntegerSpecialization", "LiteralInteger", "Performances::literalIntegerEvaluations"},
    {"kerml-1.0:8.3.4.8.13:checkLiteralRationalSpecialization", "LiteralRational", "Performances::literalRationalEvaluations"},
    {"kerml-1.0:8.3.4.8.14:checkLiteralStringSpecialization", "LiteralString", "Performances::literalStringEvaluations"},
    {"kerml-1.0:8.3.4.8.15:checkMetadataAccessExpressionSpecialization", "MetadataAccessExpression", "Performances::metadataAccessEvaluations"},
    {"kerml-1.0:8.3.4.8.16:checkNullExpressionSpecialization", "NullExpression", "Performances::nullEvaluations"},
    {"kerml-1.0:8.3.4.8.9:checkLiteralBooleanSpecialization", "LiteralBoolean", "Performances::literalBooleanEvaluations"},
    {"kerml-1.0:8.3.4.9.2:checkFlowSpecialization", "Flow", "Transfers::transfers"},
    {"kerml-1.0:8.3.4.9.6:checkSuccessionFlowSpecialization", "SuccessionFlow", "Transfers::flowTransfersBefore"},
    {"sysml-2.0:8.3.10.2:checkItemDefinitionSpecialization", "ItemDefinition", "Items::Item"},
    {"sysml-2.0:8.3.10.3:checkItemUsageSpecialization", "ItemUsage", "Items::items"},
    {"sysml-2.0:8.3.11.2:checkPartDefinitionSpecialization", "PartDefinition", "Parts::Part"},
    {"sysml-2.0:8.3.11.3:checkPartUsageSpecialization", "PartUsage", "Parts::parts"},
    {"sysml-2.0:8.3.12.5:checkPortDefinitionSpecialization", "PortDefinition", "Ports::Port"},
    {"sysml-2.0:8.3.12.6:checkPortUsageSpecialization", "PortUsage", "Ports::ports"},
    {"sysml-2.0:8.3.13.3:checkConnectionDefinitionSpecializations", "ConnectionDefinition", "Connections::Connection"},
    {"sysml-2.0:8.3.13.4:checkConnectionUsageSpecialization", "ConnectionUsage", "Connections::connections"},
    {"sysml-2.0:8.3.14.2:checkInterfaceDefinitionSpecialization", "InterfaceDefinition", "Interfaces::Interface"},
    {"sysml-2.0:8.3.14.3:checkInterfaceUsageSpecialization", "InterfaceUsage", "Interfaces::interfaces"},
    {"sysml-2.0:8.3.15.2:checkAllocationDefinitionSpecialization", "AllocationDefinition", "Allocations::Allocation"},
    {"sysml-2.0:8.3.15.3:checkAllocationUsageSpecialization", "AllocationUsage", "Allocations::allocations"},
    {"sysml-2.0:8.3.16.2:checkFlowDefinitionSpecialization", "FlowDefinition", "Flows::MessageAction"},
    {"sysml-2.0:8.3.16.3:checkFlowUsageSpecialization", "FlowUsage", "Flows::messages"},
    {"sysml-2.0:8.3.16.4:checkSuccessionFlowUsageSpecialization", "SuccessionFlowUsage", "Flows::successionFlows"},
    {"sysml-2.0:8.3.17.11:checkJoinNodeShapeialization", "JoinNode", "Actions::Action::joins"},
    {"sysml-2.0:8.3.17.13:checkMergeNodeShapeialization", "MergeNode", "Actions::Action::merges"},
    {"sysml-2.0:8.3.17.15:checkSendActionUsageSpecialization", "SendActionUsage", "Actions::sendActions"},
    {"sysml-2.0:8.3.17.16:checkTerminateActionUsageSpecialization", "TerminateActionUsage", "Actions::terminateActions"},
    {"sysml-2.0:8.3.17.19:checkWhileLoopActionUsageSpecialization", "WhileLoopActionUsage", "Actions::whileLoopActions"},
    {"sysml-2.0:8.3.17.3:checkActionDefinitionSpecialization", "ActionDefinition", "Actions::Action"},
    {"sysml-2.0:8.3.17.4:checkActionUsageSpecialization", "ActionUsage", "Actions::actions"},
    {"sysml-2.0:8.3.17.5:checkAssignmentActionUsageSpecialization", "AssignmentActionUsage", "Actions::assignmentActions"},
    {"sysml-2.0:8.3.17.6:checkControlNodeShapeialization", "ControlNode", "Actions::Action::controls"},
    {"sysml-2.0:8.3.17.7:checkDecisionNodeShapeialization", "DecisionNode", "Actions::Action::decisions"},
    {"sysml-2.0:8.3.17.8:checkForkNodeShapeialization", "ForkNode", "Actions::Action::forks"},
    {"sysml-2.0:8.3.17.9:checkForLoopActionUsageSpecialization", "ForLoopActionUsage", "Actions::forLoopActions"},
    {"sysml-2.0:8.3.18.5:checkStateDefinitionSpecialization", "StateDefinition", "States::StateAction"},
    {"sysml-2.0:8.3.18.6:checkStateUsageSpecialization", "StateUsage", "States::stateActions"},
    {"sysml-2.0:8.3.18.9:checkTransitionUsageSpecialization", "TransitionUsage", "Actions::transitionActions"},
    {"sysml-2.0:8.3.19.2:checkCalculationDefinitionSpecialization", "CalculationDefinition", "Calculations::Calculation"},
    {"sysml-2.0:8.3.19.3:checkCalculationUsageSpecialization", "CalculationUsage", "Calculations::calculations"},
    {"sysml-2.0:8.3.20.3:checkConstraintDefinitionSpecialization", "ConstraintDefinition", "Constraints::ConstraintCheck"},
    {"sysml-2.0:8.3.20.4:checkConstraintUsageSpecialization", "ConstraintUsage", "Constraints::constraintChecks"},
    {"sysml-2.0:8.3.21.3:checkConcernDefinitionSpecialization", "ConcernDefinition", "Requirements::ConcernCheck"},
    {"sysml-2.0:8.3.21.4:checkConcernUsageSpecialization", "ConcernUsage", "Requirements::concernChecks"},
    {"sysml-2.0:8.3.21.8:checkRequirementDefinitionSpecialization", "RequirementDefinition", "Requirements::RequirementCheck"},
    {"sysml-2.0:8.3.21.9:checkRequirementUsageSpecialization", "RequirementUsage", "Requirements::requirementChecks"},
    {"sysml-2.0:8.3.22.2:checkCaseDefinitionSpecialization", "CaseDefinition", "Cases::Case"},
    {"sysml-2.0:8.3.22.3:checkCaseUsageSpecialization", "CaseUsage", "Cases::cases"},
    {"sysml-2.0:8.3.23.2:checkAnalysisCaseDefinitionSpecialization", "AnalysisCaseDefinition", "AnalysisCases::AnalysisCase"},
    {"sysml-2.0:8.3.23.3:checkAnalysisCaseUsageSpecialization", "AnalysisCaseUsage", "AnalysisCases::analysisCases"},
    {"sysml-2.0:8.3.24.3:checkVerificationCaseSpecialization", "VerificationCaseDefinition", "VerificationCases::VerificationCase"},
    {"sysml-2.0:8.3.24.4:checkVerificationCaseUsageSpecialization", "VerificationCaseUsage", "VerificationCases::verificationCases"},
    {"sysml-2.0:8.3.25.3:checkUseCaseDefinitionSpecialization", "UseCaseDefinition", "UseCases::UseCase"},
    {"sysml-2.0:8.3.25.4:checkUseCaseUsageSpecialization", "UseCaseUsage", "UseCases::useCases"},
    {"sysml-2.0:8.3.26.11:checkViewUsageSpecialization", "ViewUsage", "Views::views"},
    {"sysml-2.0:8.3.26.5:checkRenderingDefinitionSpecialization", "RenderingDefinition", "Views::Rendering"},
    {"sysml-2.0:8.3.26.6:checkRenderingUsageSpecialization", "RenderingUsage", "Views::renderings"},
    {"sysml-2.0:8.3.26.7:checkViewDefinitionSpecialization", "ViewDefinition", "Views::View"},
    {"sysml-2.0:8.3.26.8:checkViewpointDefinitionSpecialization", "ViewpointDefinition", "Views::ViewpointCheck"},
    {"sysml-2.0:8.3.26.9:checkViewpointUsageSpecialization", "ViewpointUsage", "Views::viewpointChecks"},
    {"sysml-2.0:8.3.27.2:checkMetadataDefinitionSpecialization", "MetadataDefinition", "Metadata::MetadataItem"},
    {"sysml-2.0:8.3.27.3:checkMetadataUsageSpecialization", "MetadataUsage", "Metadata::metadataItems"},
    {"sysml-2.0:8.3.7.3:checkAttributeUsageSpecialization", "AttributeUsage", "Base::dataValues"},
    {"sysml-2.0:8.3.9.4:checkOccurrenceUsageSpecialization", "OccurrenceUsage", "Occurrences::occurrences"},
}};

// Columns: rule identifier, metaclass, owner metaclasses, supertype, alternative supertype,
// condition code. Owner metaclasses are given for just the rows with codes 3 and 16
// (CompositeOwnedByListed and OwnedByListed), whose conditions need a list; a new row with either
// code needs one too. An alternative supertype stands in just the rows with codes 21, 22, 24 and
// 25, such as trueEvaluations and falseEvaluations for an Invariant. Unlike the first table, a
// metaclass may have several rows here, and it may have rows in both: ConnectionUsage has
// Connections::connections outright and Connections::binaryConnections under code 4.
constexpr std::array<ConditionalSpecializationRule, kConditionalRuleCount> kConditionalRules{{
    {"kerml-1.0:8.3.3.3.4:checkFeatureDataValueSpecialization", "Feature", {}, "Base::dataValues", {}, RuleCondition{10}},
    {"kerml-1.0:8.3.3.3.4:checkFeatureEndSpecialization", "Feature", {}, "Links::Link::participant", {}, RuleCondition{13}},
    {"kerml-1.0:8.3.3.3.4:checkFeatureObjectSpecialization", "Feature", {}, "Objects::objects", {}, RuleCondition{12}},
    {"kerml-1.0:8.3.3.3.4:checkFeatureOccurrenceSpecialization", "Feature", {}, "Occurrences::occurrences", {}, RuleCondition{11}},
    {"kerml-1.0:8.3.4.4.2:checkAssociationBinarySpecialization", "Association", {}, "Links::BinaryLink", {}, RuleCondition{6}},
    {"kerml-1.0:8.3.4.4.3:checkAssociationStructureBinarySpecialization", "AssociationStructure", {}, "Objects::BinaryLinkObject", {}, RuleCondition{7}},
    {"kerml-1.0:8.3.4.5.3:checkConnectorBinaryObjectSpecialization", "Connector", {}, "Objects::binaryLinkObjects", {}, RuleCondition{15}},
    {"kerml-1.0:8.3.4.5.3:checkConnectorBinarySpecialization", "Connector", {}, "Links::binaryLinks", {}, RuleCondition{5}},
    {"kerml-1.0:8.3.4.5.3:checkConnectorObjectSpecialization", "Connector", {}, "Objects::linkObjects", {}, RuleCondition{14}},
    {"kerml-1.0:8.3.4.6.3:checkStepEnclosedPerformanceSpecialization", "Step", {"Behavior", "Step"}, "Performances::Performance::enclosedPerformances", {}, RuleCondition{16}},
    {"kerml-1.0:8.3.4.6.3:checkStepSubperformanceSpecialization", "Step", {"Behavior", "Step"}, "Performances::Performance::subperformances", {}, RuleCondition{3}},
    {"kerml-1.0:8.3.4.7.5:checkInvariantSpecialization", "Invariant", {}, "Performances::trueEvaluations", "Performances::falseEvaluations", RuleCondition{22}},
    {"kerml-1.0:8.3.4.9.2:checkFlowWithEndsSpecialization", "Flow", {}, "Transfers::flowTransfers", {}, RuleCondition{9}},
    {"sysml-2.0:8.3.10.3:checkItemUsageSubitemSpecialization", "ItemUsage", {"ItemDefinition", "ItemUsage"}, "Items::Item::subitems", {}, RuleCondition{3}},
    {"sysml-2.0:8.3.11.3:checkPartUsageActorSpecialization", "PartUsage", {}, "Cases::Case::actors", "Requirements::RequirementCheck::actors", RuleCondition{25}},
    {"sysml-2.0:8.3.11.3:checkPartUsageStakeholderSpecialization", "PartUsage", {}, "Requirements::RequirementCheck::stakeholders", {}, RuleCondition{26}},
    {"sysml-2.0:8.3.11.3:checkPartUsageSubpartSpecialization", "PartUsage", {"ItemDefinition", "ItemUsage"}, "Items::Item::subparts", {}, RuleCondition{3}},
    {"sysml-2.0:8.3.12.6:checkPortUsageOwnedPortSpecialization", "PortUsage", {"PartDefinition", "PartUsage"}, "Parts::Part::ownedPorts", {}, RuleCondition{16}},
    {"sysml-2.0:8.3.12.6:checkPortUsageSubportSpecialization", "PortUsage", {"PortDefinition", "PortUsage"}, "Ports::Port::subports", {}, RuleCondition{3}},
    {"sysml-2.0:8.3.13.3:checkConnectionDefinitionBinarySpecialization", "ConnectionDefinition", {}, "Connections::BinaryConnection", {}, RuleCondition{4}},
    {"sysml-2.0:8.3.13.4:checkConnectionUsageBinarySpecialization", "ConnectionUsage", {}, "Connections::binaryConnections", {}, RuleCondition{4}},
    {"sysml-2.0:8.3.14.2:checkInterfaceDefinitionBinarySpecialization", "InterfaceDefinition", {}, "Interfaces::BinaryInterface", {}, RuleCondition{4}},
    {"sysml-2.0:8.3.14.3:checkInterfaceUsageBinarySpecialization", "InterfaceUsage", {}, "Interfaces::binaryInterfaces", {}, RuleCondition{4}},
    {"sysml-2.0:8.3.16.2:checkFlowDefinitionBinarySpecialization", "FlowDefinition", {}, "Flows::Message", {}, RuleCondition{8}},
    {"sysml-2.0:8.3.16.3:checkFlowUsageFlowSpecialization", "FlowUsage", {}, "Flows::flows", {}, RuleCondition{9}},
    {"sysml-2.0:8.3.17.10:checkIfActionUsageSpecialization", "IfActionUsage", {}, "Actions::ifThenActions", "Actions::ifThenElseActions", RuleCondition{21}},
    {"sysml-2.0:8.3.17.10:checkIfActionUsageSubactionSpecialization", "IfActionUsage", {}, "Actions::Action::ifSubactions", {}, RuleCondition{17}},
    {"sysml-2.0:8.3.17.14:checkPerformActionUsageSpecialization", "PerformActionUsage", {"PartDefinition", "PartUsage"}, "Parts::Part::performedActions", {}, RuleCondition{16}},
    {"sysml-2.0:8.3.17.15:checkSendActionUsageSubactionSpecialization", "SendActionUsage", {}, "Actions::Action::sendSubactions", {}, RuleCondition{17}},
    {"sysml-2.0:8.3.17.16:checkTerminateActionUsageSubactionSpecialization", "TerminateActionUsage", {}, "Actions::Action::terminateSubactions", {}, RuleCondition{17}},
    {"sysml-2.0:8.3.17.19:checkWhileLoopActionUsageSubactionSpecialization", "WhileLoopActionUsage", {}, "Actions::Action::whileLoops", {}, RuleCondition{17}},
    {"sysml-2.0:8.3.17.2:checkAcceptActionUsageSpecialization", "AcceptActionUsage", {}, "Actions::acceptActions", {}, RuleCondition{18}},
    {"sysml-2.0:8.3.17.2:checkAcceptActionUsageSubactionSpecialization", "AcceptActionUsage", {}, "Actions::Action::acceptSubactions", {}, RuleCondition{19}},
    {"sysml-2.0:8.3.17.2:checkAcceptActionUsageTriggerActionSpecialization", "AcceptActionUsage", {}, "Actions::TransitionAction::accepter", {}, RuleCondition{20}},
    {"sysml-2.0:8.3.17.4:checkActionUsageOwnedActionSpecialization", "ActionUsage", {"PartDefinition", "PartUsage"}, "Parts::Part::ownedActions", {}, RuleCondition{3}},
    {"sysml-2.0:8.3.17.4:checkActionUsageSubactionSpecialization", "ActionUsage", {}, "Actions::Action::subactions", {}, RuleCondition{17}},
    {"sysml-2.0:8.3.17.5:checkAssignmentActionUsageSubactionSpecialization", "AssignmentActionUsage", {}, "Actions::Action::assignments", {}, RuleCondition{17}},
    {"sysml-2.0:8.3.17.9:checkForLoopActionUsageSubactionSpecialization", "ForLoopActionUsage", {}, "Actions::Action::forLoops", {}, RuleCondition{17}},
    {"sysml-2.0:8.3.18.2:checkExhibitStateUsageSpecialization", "ExhibitStateUsage", {"PartDefinition", "PartUsage"}, "Parts::Part::exhibitedStates", {}, RuleCondition{16}},
    {"sysml-2.0:8.3.18.6:checkStateUsageOwnedStateSpecialization", "StateUsage", {"PartDefinition", "PartUsage"}, "Parts::Part::ownedStates", {}, RuleCondition{3}},
    {"sysml-2.0:8.3.19.3:checkCalculationUsageSubcalculationSpecialization", "CalculationUsage", {"CalculationDefinition", "CalculationUsage"}, "Calculations::Calculation::subcalculations", {}, RuleCondition{16}},
    {"sysml-2.0:8.3.20.2:checkAssertConstraintUsageSpecialization", "AssertConstraintUsage", {}, "Constraints::assertedConstraintChecks", "Constraints::negatedConstraintChecks", RuleCondition{22}},
    {"sysml-2.0:8.3.20.4:checkConstraintUsageCheckedConstraintSpecialization", "ConstraintUsage", {"ItemDefinition", "ItemUsage"}, "Items::Item::checkedConstraints", {}, RuleCondition{16}},
    {"sysml-2.0:8.3.20.4:checkConstraintUsageRequirementConstraintSpecialization", "ConstraintUsage", {}, "Requirements::RequirementCheck::constraints", "Requirements::RequirementCheck::assumptions", RuleCondition{24}},
    {"sysml-2.0:8.3.21.10:checkSatisfyRequirementUsageSpecialization", "SatisfyRequirementUsage", {}, "Requirements::satisfiedRequirementChecks", "Requirements::notSatisfiedRequirementChecks", RuleCondition{22}},
    {"sysml-2.0:8.3.21.4:checkConcernUsageFramedConcernSpecialization", "ConcernUsage", {}, "Requirements::RequirementCheck::concerns", {}, RuleCondition{23}},
    {"sysml-2.0:8.3.21.9:checkRequirementUsageRequirementVerificationSpecialization", "RequirementUsage", {}, "VerificationCases::VerificationCase::obj::requirementVerifications", {}, RuleCondition{27}},
    {"sysml-2.0:8.3.21.9:checkRequirementUsageSubrequirementSpecialization", "RequirementUsage", {"RequirementDefinition", "RequirementUsage"}, "Requirements::RequirementCheck::subrequirements", {}, RuleCondition{3}},
    {"sysml-2.0:8.3.22.3:checkCaseUsageSubcaseSpecialization", "CaseUsage", {"CaseDefinition", "CaseUsage"}, "Cases::Case::subcases", {}, RuleCondition{3}},
    {"sysml-2.0:8.3.23.3:checkAnalysisCaseUsageSubAnalysisCaseSpecialization", "AnalysisCaseUsage", {"AnalysisCaseDefinition", "AnalysisCaseUsage"}, "AnalysisCases::AnalysisCase::subAnalysisCases", {}, RuleCondition{3}},
    {"sysml-2.0:8.3.24.4:checkVerificationCaseUsageSubVerificationCaseSpecialization", "VerificationCaseUsage", {"VerificationCaseDefinition", "VerificationCaseUsage"}, "VerificationCases::VerificationCase::subVerificationCases", {}, RuleCondition{3}},
    {"sysml-2.0:8.3.25.4:checkUseCaseUsageSubUseCaseSpecialization", "UseCaseUsage", {"UseCaseDefinition", "UseCaseUsage"}, "UseCases::UseCase::subUseCases", {}, RuleCondition{3}},
    {"sysml-2.0:8.3.26.11:checkViewUsageSubviewSpecialization", "ViewUsage", {"ViewDefinition", "ViewUsage"}, "Views::View::subviews", {}, RuleCondition{16}},
    {"sysml-2.0:8.3.26.6:checkRenderingUsageSubrenderingSpecialization", "RenderingUsage", {"RenderingDefinition", "RenderingUsage"}, "Views::Rendering::subrenderings", {}, RuleCondition{16}},
    {"sysml-2.0:8.3.26.9:checkViewpointUsageViewpointSatisfactionSpecialization", "ViewpointUsage", {"ViewDefinition", "ViewUsage"}, "Views::View::viewpointSatisfactions", {}, RuleCondition{3}},
    {"sysml-2.0:8.3.9.2:checkEventOccurrenceUsageSpecialization", "EventOccurrenceUsage", {"OccurrenceDefinition", "OccurrenceUsage"}, "Occurrences::Occurrence::timeEnclosedOccurrences", {}, RuleCondition{16}},
    {"sysml-2.0:8.3.9.3:checkOccurrenceDefinitionIndividualSpecialization", "OccurrenceDefinition", {}, "Occurrences::Life", {}, RuleCondition{0}},
    {"sysml-2.0:8.3.9.4:checkOccurrenceUsageSnapshotSpecialization", "OccurrenceUsage", {}, "Occurrences::Occurrence::snapshots", {}, RuleCondition{1}},
    {"sysml-2.0:8.3.9.4:checkOccurrenceUsageTimeSliceSpecialization", "OccurrenceUsage", {}, "Occurrences::Occurrence::timeSlices", {}, RuleCondition{2}},
}};
// clang-format on

constexpr bool conditional_rows_fit() {
  // Takes each row in turn as the representative of its metaclass. A metaclass with several rows
  // is counted once per row with the same result, which costs a little compile time (59 rows make
  // at most 59 * 59 comparisons) but needs no list of distinct names.
  for (const ConditionalSpecializationRule& rule : kConditionalRules) {
    // Starts again at zero for every outer row: the limit holds per metaclass, not for the whole
    // table.
    std::size_t same = 0;
    // Each comparison adds 1 when the names are equal and 0 otherwise. The row also meets itself,
    // so the count is at least 1. For "Feature" it reaches 4 (the data value, end, object and
    // occurrence rows), the highest in the table; "AcceptActionUsage" reaches 3.
    for (const ConditionalSpecializationRule& other : kConditionalRules) same += other.metaclass == rule.metaclass;
    // A count equal to the limit still fits, only a larger one fails. With the present rows the
    // limit must therefore be at least 4, and a fifth "Feature" row would need a limit of 5 or
    // more.
    if (same > kMaxConditionalRowsPerMetaclass) return false;
  }
  // Reached only when no metaclass exceeds the limit. Rows found by way of a more general
  // metaclass are not counted, since the names are compared for equality alone.
  return true;
}
// Turns a table that has outgrown the limit into a build error, so code that sizes its storage by
// kMaxConditionalRowsPerMetaclass can rely on the bound without checking it at run time. When this
// fires after a row was added, the constant and whatever is sized by it have to grow together.
static_assert(conditional_rows_fit());

// Indexed by the numeric value of RuleCondition, so the order is part of the meaning:
// RuleCondition{3} in the rows above is "CompositeOwnedByListed" and RuleCondition{16} is
// "OwnedByListed". A name put in the middle shifts all later ones against the codes in the rows.
// More names than kRuleConditionCount do not compile, but fewer do: the entries left over become
// empty views, which look the same as the answer for an unknown code.
constexpr std::array<std::string_view, kRuleConditionCount> kConditionNames{{
    "IndividualDefinition",
    "SnapshotPortion",
    "TimeSlicePortion",
    "CompositeOwnedByListed",
    "TwoDeclaredEnds",
    "ConnectorTwoEnds",
    "AssociationTwoEnds",
    "AssociationStructureTwoEnds",
    "FlowDefinitionTwoEnds",
    "FlowWithEnds",
    "TypedByDataType",
    "TypedByClass",
    "TypedByStructure",
    "AssociationOrConnectorEnd",
    "ConnectorTypedByAssociationStructure",
    "BinaryConnectorTypedByAssociationStructure",
    "OwnedByListed",
    "CompositeSubaction",
    "StandaloneAccept",
    "StandaloneAcceptSubaction",
    "TriggerAccept",
    "IfElseStated",
    "NegationStated",
    "FramedConcern",
    "RequirementConstraint",
    "Actor",
    "Stakeholder",
    "RequirementVerification",
}};

}  // namespace

// The name of a condition by direct index, without a search. The view points at a string literal,
// so it stays valid for the whole run and the caller owns nothing. RuleCondition{10}, for example,
// gives "TypedByDataType".
std::string_view rule_condition_name(RuleCondition condition) noexcept {
  // An enum class does not convert to an index by itself. The result is unsigned, so the single
  // upper bound check below covers the whole range.
  const auto code = static_cast<std::uint8_t>(condition);
  // An enum object can hold a value that names no condition, and indexing the array with it would
  // be undefined behaviour. Such a code gives a default view instead, whose size is 0 and whose
  // data pointer is null, so callers should test for emptiness before handing the data to a
  // function that expects a C string.
  return code < kConditionNames.size() ? kConditionNames[code] : std::string_view();
}

// Gives the whole table of outright rules as a view, without copying. The number of rows is part
// of the return type, so code that pairs these rows with an array of another fixed size can be
// checked when it is compiled.
std::span<const ImpliedSpecializationRule, kImpliedRuleCount> implied_specialization_rules() noexcept {
  // The array has static storage, so the span never dangles. Positions in it are the ones
  // find_implied_rule returns: row 31 is "PartDefinition" with "Parts::Part".
  return kImpliedRules;
}

// The conditional counterpart of implied_specialization_rules. The rows come unfiltered: whether a
// condition holds for an element, and which of two supertypes then counts, is for the reader of
// the rows to decide.
std::span<const ConditionalSpecializationRule, kConditionalRuleCount> conditional_specialization_rules() noexcept {
  // Positions in this span are numbered apart from those of the other table: row 0 here is a
  // "Feature" rule, row 0 there the "Type" rule. A stored row number therefore means something
  // only together with the table it belongs to.
  return kConditionalRules;
}

// Finds the row of a metaclass in the table of outright rules. Each metaclass has at most one row
// there, so the first match is the only one; with a second row for the same name, the later one
// would never be found here. The comparison is exact and case sensitive and does not climb to more
// general metaclasses: "RequirementUsage" has a row, while "SatisfyRequirementUsage" gives none.
std::optional<std::uint8_t> find_implied_rule(std::string_view name) noexcept {
  // The counter is wider than the result on purpose: an eight-bit counter would wrap to 0 before
  // reaching the end of a table of 256 or more rows, and the loop would not finish for an unknown
  // name.
  for (std::size_t row = 0; row < kImpliedRules.size(); ++row) {
    // The 85 rows give positions 0 to 84, which fit eight bits. Beyond 256 rows the cast would
    // drop the high bits without a warning, and row 256 would come back as row 0.
    if (kImpliedRules[row].metaclass == name) return static_cast<std::uint8_t>(row);
  }
  // No row, which is not the same as having no rules: "Invariant" and "AcceptActionUsage" end here
  // although they have conditional rows. An empty name ends here too, since every row names a
  // metaclass.
  return std::nullopt;
}

// Whether either table has a row for exactly this metaclass. With `inheritable_only`, conditional
// rows count only if their condition also applies when the rule is inherited; outright rows count
// in both modes. A true answer says that a rule exists, not that its condition holds for some
// element.
bool metaclass_has_rule(std::string_view name, bool inheritable_only) noexcept {
  // Tests whether a row was found, not its number: "Type" sits at row 0 and still counts. The
  // outright table goes first because a hit there settles the answer whatever `inheritable_only`
  // says.
  if (find_implied_rule(name)) return true;
  // Needed for the metaclasses that have conditional rows alone, such as "IfActionUsage",
  // "PerformActionUsage" and "OccurrenceDefinition".
  for (const ConditionalSpecializationRule& rule : kConditionalRules) {
    // One row that qualifies is enough, and a row that fails the test does not end the search,
    // because a later row of the same metaclass may carry another condition: the three
    // "AcceptActionUsage" rows have codes 18, 19 and 20. The condition is looked at only when the
    // name matches and `inheritable_only` is set.
    if (rule.metaclass == name && (!inheritable_only || condition_applies_when_inherited(rule.condition))) return true;
  }
  // Also the result for a metaclass whose rows were all passed over by `inheritable_only`, so
  // false in that mode does not mean that the tables lack the name.
  return false;
}

}  // namespace velmar::sysml_resolution::resolve
