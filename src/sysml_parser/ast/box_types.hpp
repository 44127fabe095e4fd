/*
 * Each macro runs the operation macro passed as X over a fixed list of boxed types, so
 * declarations and instantiations generated from one list cannot drift apart. Nothing is emitted
 * here: a list takes effect only where a source file expands it, as expression_tree.cpp does with
 * the expressions list and VELMAR_BOX_INSTANCE. The types must be known at that point, which is
 * why this header includes nothing. Entries follow one another without separators, so X has to
 * bring its own semicolons.
 */
#pragma once

// Every node type the syntax tree holds in a `Box`, one list per family of
// the tree. box_ops.hpp declares the box operations of all of them as
// instantiated elsewhere; box_instances_<family>.cpp instantiates its own
// list. A new boxed type goes into the list of the family that defines it.

#define VELMAR_BOXED_DECLARATIONS(X) \
  X(AcceptParameterPart) \
  X(AcceptSendAssignAction) \
  X(Node<AcceptSendActionDecl>) \
  X(Node<ActionKeywordUsageDecl>) \
  X(Node<AnalysisCaseUsageDecl>) \
  X(Node<CaseDefinitionDecl>) \
  X(Node<CaseUsageDecl>) \
  X(Node<DefinitionDecl>) \
  X(Node<EnumeratedValueDecl>) \
  X(Node<EnumerationDefinitionDecl>) \
  X(Node<EnumerationUsageDecl>) \
  X(Node<ExtendedDefinitionDecl>) \
  X(Node<ExtendedUsageDecl>) \
  X(Node<FilterMemberDecl>) \
  X(Node<InterfaceDefinitionDecl>) \
  X(Node<ItemDefinitionDecl>) \
  X(Node<ItemUsageDecl>) \
  X(Node<KermlClassifierDecl>) \
  X(Node<KermlRelationshipDecl>) \
  X(Node<KermlTypeDecl>) \
  X(Node<LoopActionDecl>) \
  X(Node<PackageBindingDecl>) \
  X(PerformedActionTail)

// An entry names exactly the type the box holds. BracketedArguments stands here bare because
// expression payloads hold a Box<BracketedArguments>, while the other entries of this list are
// boxed together with their Node wrapper. The two spellings are different types to the templates.
#define VELMAR_BOXED_MEMBERS(X) \
  X(BracketedArguments) \
  X(Node<AttributeBodyElement>) \
  X(Node<AttributeDefinitionDecl>) \
  X(Node<AttributeUsageDecl>) \
  X(Node<CommentDecl>) \
  X(Node<ConnectorEndDecl>) \
  X(Node<EndCrossFeature>) \
  X(Node<FeatureMemberDecl>) \
  X(Node<FeatureSpecialization>) \
  X(Node<FeatureValue>) \
  X(Node<ImportDecl>) \
  X(Node<LibraryPackageDecl>) \
  X(Node<MetadataDefinitionDecl>) \
  X(Node<MetadataMemberDecl>) \
  X(Node<MetadataUsageDecl>) \
  X(Node<NamespaceDecl>) \
  X(Node<PackageBodyElement>) \
  X(Node<PackageDecl>) \
  X(Node<PrefixMetadataMemberDecl>) \
  X(Node<RecoveryRecord>) \
  X(Node<RefRedefinitionMemberDecl>) \
  X(Node<TextualAnnotationDecl>)

// Entries are kept in plain character order, which puts ActionFormDecl before the Node entries.
// The order has no effect on the expansion, but it makes a type listed twice easy to spot.
#define VELMAR_BOXED_BEHAVIOR(X) \
  X(ActionFormDecl) \
  X(Node<AcceptActionDecl>) \
  X(Node<ActionBodyElement>) \
  X(Node<ActionBodyElementB>) \
  X(Node<ActionDefinitionDecl>) \
  X(Node<ActionParameterDecl>) \
  X(Node<ActionUsageDecl>) \
  X(Node<AssignmentActionDecl>) \
  X(Node<ControlNodeDecl>) \
  X(Node<DependencyDecl>) \
  X(Node<FirstSuccessionDecl>) \
  X(Node<ForLoopActionDecl>) \
  X(Node<IfActionDecl>) \
  X(Node<IndividualDefinitionDecl>) \
  X(Node<StateDefinitionDecl>) \
  X(Node<StateTransitionDecl>) \
  X(Node<StateUsageDecl>) \
  X(Node<SuccessionTarget>) \
  X(Node<TerminateActionDecl>) \
  X(Node<TransitionDecl>)

// The family does not follow from the name: ConnectionDefinitionDecl is listed here, while
// ConnectionUsageDecl is in the structure list.
#define VELMAR_BOXED_CALCULATIONS(X) \
  X(Node<AttributeOrRenderingUsageDecl>) \
  X(Node<CalcBodyElement>) \
  X(Node<CalcDefinitionDecl>) \
  X(Node<CalcUsageDecl>) \
  X(Node<ConnectionDefinitionDecl>) \
  X(Node<ConstraintDefinitionDecl>) \
  X(Node<ConstraintUsageDecl>) \
  X(Node<KermlBindingDecl>) \
  X(Node<KermlConnectorDecl>) \
  X(Node<KermlFeatureDecl>) \
  X(Node<KermlInvariantDecl>) \
  X(Node<KermlMemberDecl>) \
  X(Node<KermlSuccessionDecl>) \
  X(Node<RenderingUsageDecl>) \
  X(Node<ResultParameterDecl>) \
  X(Node<ViewpointUsageDecl>)

// The backslashes join the list into one logical line before comments are removed, so a line
// comment after an entry would swallow the entries below it. The last entry has no backslash,
// because one there would pull the following line into the macro.
#define VELMAR_BOXED_REQUIREMENTS(X) \
  X(Node<ActorMemberDecl>) \
  X(Node<ActorUsageDecl>) \
  X(Node<AllocationUsageDecl>) \
  X(Node<ConcernUsageDecl>) \
  X(Node<ExposeDecl>) \
  X(Node<FrameConcernDecl>) \
  X(Node<IncludeUseCaseDecl>) \
  X(Node<ObjectiveRequirementDecl>) \
  X(Node<OccurrenceUsageDecl>) \
  X(Node<ParameterMemberDecl>) \
  X(Node<PurposeMemberDecl>) \
  X(Node<RefCaseRedefinitionDecl>) \
  X(Node<RenderingDefinitionDecl>) \
  X(Node<RequirementBodyElement>) \
  X(Node<RequirementConstraintDecl>) \
  X(Node<RequirementDefinitionDecl>) \
  X(Node<RequirementUsageDecl>) \
  X(Node<ReturnMemberDecl>) \
  X(Node<ReturnParameterDecl>) \
  X(Node<SatisfyRequirementDecl>) \
  X(Node<StakeholderMemberDecl>) \
  X(Node<SubjectMemberDecl>) \
  X(Node<SuccessionUsageDecl>) \
  X(Node<ThenIncludeDecl>) \
  X(Node<ThenUseCaseDecl>) \
  X(Node<VerifyRequirementDecl>) \
  X(Node<ViewDefinitionDecl>) \
  X(Node<ViewUsageDecl>)

// An entry must not contain a comma outside parentheses: the preprocessor would read a type such
// as Node<A, B> as two arguments to X.
#define VELMAR_BOXED_STRUCTURE(X) \
  X(Node<AliasMemberDecl>) \
  X(Node<AllocateToDecl>) \
  X(Node<AssertConstraintDecl>) \
  X(Node<BindingConnectorDecl>) \
  X(Node<ConnectUsageDecl>) \
  X(Node<ConnectionUsageDecl>) \
  X(Node<DirectedBindingDecl>) \
  X(Node<EndFeatureDecl>) \
  X(Node<ExhibitStateUsageDecl>) \
  X(Node<FlowUsageDecl>) \
  X(Node<GeneralDefinitionDecl>) \
  X(Node<GeneralFeatureDecl>) \
  X(Node<GeneralTypeDecl>) \
  X(Node<GeneralUsageDecl>) \
  X(Node<InterfaceUsageDecl>) \
  X(Node<PartDefinitionDecl>) \
  X(Node<PartUsageDecl>) \
  X(Node<PerformActionUsageDecl>) \
  X(Node<PortDefinitionDecl>) \
  X(Node<PortUsageDecl>) \
  X(Node<ReferenceRedefinitionDecl>) \
  X(Node<ReferenceUsageDecl>) \
  X(Node<VariantMemberDecl>)

// Expressions hold their children in `ExprBox`; of their payloads only the
// arrow invocation, the one much larger than the others, is boxed.
#define VELMAR_BOXED_EXPRESSIONS(X) X(expr::ArrowInvocation)

// Hands the same X on to the seven family lists. A new family list has to be added here as well,
// or its types are left out of whatever is generated from the complete set.
#define VELMAR_BOXED_ALL(X) \
  VELMAR_BOXED_EXPRESSIONS(X) \
  VELMAR_BOXED_DECLARATIONS(X) \
  VELMAR_BOXED_MEMBERS(X) \
  VELMAR_BOXED_BEHAVIOR(X) \
  VELMAR_BOXED_CALCULATIONS(X) \
  VELMAR_BOXED_REQUIREMENTS(X) \
  VELMAR_BOXED_STRUCTURE(X)
