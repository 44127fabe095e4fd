/*
 * Lowers names, expressions, clauses and member chains from short SysML snippets into a model and
 * checks the rows this leaves behind. Where a function needs an owner, the test makes that element
 * first and passes it along with the model and document. Results are indexes, and rows refer to
 * one another by index too, so the checks follow them from table to table. Tables, pending
 * memberships, wrapped operands and owner substitutions live in the one model of a test and carry
 * over between calls, which makes the expected counts and positions depend on the order of the
 * calls.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lower_test_support.hpp"
#include "lower/expressions.hpp"
#include "lower/helpers.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

using testing::Lowering;

TEST(Names, InterningOptionalNames) {
  Lowering l("part 'quoted name';\npart '';\n");
  // Offset 5 and length 13 cover the eleven letters and spaces of the name plus its two quotes;
  // the interned text has the quotes removed.
  sysml_parser::NameToken quoted{Span{5, 1, 6, 13}, false};
  auto name = intern_optional_name(l.model, l.document, quoted);
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name.value().state, NameState::Interned);
  EXPECT_EQ(l.model.texts.text(name.value().id), "quoted name");

  // Taken after the first name is interned. The synthetic, empty and missing names that follow
  // must leave this count unchanged.
  const std::uint32_t texts = l.model.texts.size();
  // The last argument wins over the token: the name is synthetic although a readable token is
  // passed.
  EXPECT_EQ(intern_optional_name(l.model, l.document, quoted, true).value(), NameValue::synthetic());
  // Offset 25 is the '' on the second line: that line starts at 20 and "part " takes five
  // characters. Two quotes with nothing between them count as an absent name, not as an empty
  // text.
  sysml_parser::NameToken empty{Span{25, 2, 6, 2}, false};
  EXPECT_EQ(intern_optional_name(l.model, l.document, empty).value(), NameValue::absent());
  EXPECT_EQ(intern_optional_name(l.model, l.document, std::nullopt).value(), NameValue::absent());
  EXPECT_EQ(intern_span_name(l.model, l.document, Span{25, 2, 6, 2}).value(), NameValue::absent());
  EXPECT_EQ(intern_span_name(l.model, l.document, std::nullopt).value(), NameValue::absent());
  EXPECT_EQ(l.model.texts.size(), texts);
  // The same text reached through a bare span yields the same id, because interning shares equal
  // texts.
  EXPECT_EQ(intern_span_name(l.model, l.document, Span{5, 1, 6, 13}).value(), name.value());
  // Offset 500 lies past the end of the source, and the result is an error and not an absent name.
  EXPECT_EQ(intern_span_name(l.model, l.document, Span{500, 1, 6, 13}).error(), LoweringError::InvalidParserReference);
}

// A recorded reference's path holds each segment's name as the segment
// stands for it: quotes removed and escaped quotes and backslashes resolved,
// in plain, quoted and mixed paths, and global flags kept.
TEST(Names, AReferencePathHoldsTheNamesItsSegmentsStandFor) {
  struct Case {
    const char* reference;
    std::vector<std::string> names;
    std::uint8_t flag;
  };
  // The C++ literals add a layer of escaping: the source of the third case is 'x\\y'::'z\q'. Its
  // doubled backslash becomes one, while \q is no escape that gets resolved and keeps its
  // backslash. The leading $ of the last case shows up in the flag and not as a segment.
  const std::vector<Case> cases{
      {"A::b", {"A", "b"}, 0},
      {"'a b'::'c\\'d'::e", {"a b", "c'd", "e"}, 0},
      {"'x\\\\y'::'z\\q'", {"x\\y", "z\\q"}, 0},
      {"$::'Top'::inner", {"Top", "inner"}, 1},
  };
  for (const Case& c : cases) {
    Lowering l(std::string("part p : ") + c.reference + ";");
    const ElementIdx owner = l.make_owner();
    const std::uint32_t record = l.reference(c.reference);
    ASSERT_NE(record, UINT32_MAX) << c.reference;
    auto reference = record_qualified_reference(l.model, l.document, owner, record, ReferenceKind::FeatureTyping);
    ASSERT_TRUE(reference.ok()) << c.reference;
    const auto path = l.model.paths.path(l.model.tables.references[reference.value()].path);
    ASSERT_TRUE(path.has_value()) << c.reference;
    std::vector<std::string> names;
    // An id without text becomes "?", so the comparison below fails with a readable value instead
    // of dereferencing an empty optional.
    for (const TextId id : path->segments) names.emplace_back(l.model.texts.text(id).value_or("?"));
    EXPECT_EQ(names, c.names) << c.reference;
    EXPECT_EQ(path->flag, c.flag) << c.reference;
  }
}

TEST(Expressions, ALiteralGetsAResultFeature) {
  Lowering l("attribute a = true;");
  const ElementIdx owner = l.make_owner(ElementKind::Attribute);
  const ElementIdx e = lower_expression(l.model, l.document, owner, l.value()).value();
  const auto& rows = l.model.tables.elements;
  EXPECT_EQ(rows[e].kind, ElementKind::KermlLiteralBoolean);
  EXPECT_EQ(rows[e].owner, owner);
  EXPECT_EQ(rows[e].span, l.value().span);
  // The result feature is a separate element that the literal owns, which gives the chain owner,
  // literal, result.
  const ElementIdx result = *l.model.tables.details[e].result_feature;
  EXPECT_EQ(rows[result].kind, ElementKind::KermlFeature);
  EXPECT_EQ(rows[result].owner, e);
  EXPECT_EQ(l.model.tables.details[result].direction, 1);
  // One row for the literal and one of kind kFeature, with the literal's row first.
  ASSERT_EQ(l.model.tables.memberships.size(), 2u);
  EXPECT_EQ(l.model.tables.memberships[0], (MembershipEntry{l.value().span, e, 14, 0, 1, 0}));
  EXPECT_EQ(l.model.tables.memberships[1].kind, membership_kind::kFeature);
  // A pending override makes a role expression fail.
  ASSERT_TRUE(set_pending_membership(l.model, 0, 0, 10, 0, Span{}).ok());
  // The same owner and expression were lowered successfully above, so the pending membership is
  // what makes this call fail.
  EXPECT_EQ(lower_expression(l.model, l.document, owner, l.value()).error(), LoweringError::InvalidMembership);
}

// The receiver counts as an operand: x takes position 0, and the arguments 1 and "s" follow at 1
// and 2.
TEST(Expressions, OperandListsNumberTheirOperands) {
  Lowering l("attribute a = x->including(1, \"s\");");
  const ElementIdx owner = l.make_owner(ElementKind::Attribute);
  const ElementIdx e = lower_expression(l.model, l.document, owner, l.value()).value();
  ASSERT_EQ(l.model.tables.operand_lists.size(), 1u);
  EXPECT_TRUE(l.model.tables.operand_lists[0].list);
  const auto entries = operand_range_of(l.model, e);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  const ElementKind kinds[] = {ElementKind::KermlExpression, ElementKind::KermlLiteralInteger,
                               ElementKind::KermlLiteralString};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const OperandEntry& entry = (*entries)[i];
    EXPECT_EQ(entry.position, i);
    EXPECT_EQ(l.model.tables.elements[entry.operand].kind, kinds[i]);
    EXPECT_EQ(l.model.tables.elements[entry.operand].owner, e);
    // The entry repeats the operand's own result feature, so the two must stay in step, and that
    // feature is owned by the operand and not by the call.
    EXPECT_EQ(l.model.tables.details[entry.operand].result_feature, entry.operand_result);
    EXPECT_EQ(l.model.tables.elements[entry.operand_result].owner, entry.operand);
  }
  // An element without an operand list gives nullopt, which differs from an empty range.
  EXPECT_EQ(operand_range_of(l.model, owner), std::nullopt);
}

// The counts show which side tables a form fills. A name expression is counted for the bare "x"
// but not for the v inside "v#(1, 2)". The arrow and ".?" forms set the list flag, while indexing
// with "#" has a list without it. "new T(1)" leaves a wrapped operand as "f(1)" does and a body
// expression besides. "1 + 2" and "(1)(2)" add to none of these tables.
TEST(Expressions, StructureByForm) {
  const struct {
    const char* text;
    std::size_t names, chains, lists, bodies, wrapped;
    bool list_flag;
  } cases[] = {
      {"x", 1, 0, 0, 0, 0, false},
      {"a.b", 0, 1, 0, 0, 0, false},
      {"v#(1, 2)", 0, 0, 1, 0, 0, false},
      {"x->size()", 0, 0, 1, 0, 0, true},
      {"v.?{ in x; true }", 0, 0, 1, 0, 0, true},
      {"v.?T", 0, 0, 1, 0, 0, true},
      {"f(1)", 0, 0, 0, 0, 1, false},
      {"(1)(2)", 0, 0, 0, 0, 0, false},
      {"new T(1)", 0, 0, 0, 1, 1, false},
      {"1 + 2", 0, 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    Lowering l(std::string("attribute a = ") + c.text + ";");
    const ElementIdx owner = l.make_owner(ElementKind::Attribute);
    ASSERT_TRUE(lower_expression(l.model, l.document, owner, l.value()).ok()) << c.text;
    const auto& t = l.model.tables;
    EXPECT_EQ(t.name_expressions.size(), c.names) << c.text;
    EXPECT_EQ(t.chain_features.size(), c.chains) << c.text;
    EXPECT_EQ(t.operand_lists.size(), c.lists) << c.text;
    EXPECT_EQ(t.body_expressions.size(), c.bodies) << c.text;
    EXPECT_EQ(l.model.wrapped_operands.size(), c.wrapped) << c.text;
    // Forms without a list have no row 0 to look at, so the flag is read only when one is
    // expected.
    if (c.lists == 1) {
      EXPECT_EQ(t.operand_lists[0].list, c.list_flag) << c.text;
    }
  }
}

TEST(Expressions, ChainFeaturesAndWrappedOperands) {
  Lowering l("attribute a = p.q; attribute b = f(x);");
  const ElementIdx owner = l.make_owner(ElementKind::Attribute);
  const ElementIdx chain = lower_expression(l.model, l.document, owner, l.value(0)).value();
  const ChainFeatures& c = l.model.tables.chain_features.at(0);
  const auto& rows = l.model.tables.elements;
  // The three elements do not form a flat list: the first and third belong to the chain
  // expression, and the second belongs to the first.
  EXPECT_EQ(c.expression, chain);
  EXPECT_EQ(rows[c.first].owner, chain);
  EXPECT_EQ(rows[c.second].owner, c.first);
  EXPECT_EQ(rows[c.third].owner, chain);
  const ElementIdx call = lower_expression(l.model, l.document, owner, l.value(1)).value();
  // The call is looked up by its owner and source span. For f(x) the expression and its result are
  // the same element.
  const auto wrapped = take_wrapped_operand(l.model, owner, l.value(1).span);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->expression, call);
  EXPECT_EQ(wrapped->result, call);
  // Taking an entry uses it up, so a second request with the same owner and span finds nothing.
  EXPECT_FALSE(take_wrapped_operand(l.model, owner, l.value(1).span));
}

// Covers the ways to get an element for a literal: reuse an operand already lowered, return the
// owner itself, or make one under the owner or its substitute. Which one applies depends on what
// the earlier calls put into the model.
TEST(Expressions, LiteralElementsAreReused) {
  Lowering l("attribute a = v#(1, 2); attribute b = 1;");
  const ElementIdx owner = l.make_owner(ElementKind::Attribute);
  const ElementIdx index = lower_expression(l.model, l.document, owner, l.value(0)).value();
  const auto* access = l.value(0).payload.as<sysml_parser::expr::IndexAccess>();
  const auto& one = *access->arguments->elements[0].value;
  // Entry 0 is the indexed v, so the argument 1 is found at entries[1] below.
  const auto entries = *operand_range_of(l.model, index);
  // An operand written at the node's span is the literal's element.
  EXPECT_EQ(literal_expression_element(l.model, l.document, index, one).value(), entries[1].operand);
  // The owner itself when it is that literal.
  const ElementIdx literal = lower_expression(l.model, l.document, owner, l.value(1)).value();
  // Counted after the literal was lowered, so any growth would mean the next call made a
  // duplicate.
  const std::uint32_t count = l.model.element_count();
  EXPECT_EQ(literal_expression_element(l.model, l.document, literal, l.value(1)).value(), literal);
  EXPECT_EQ(l.model.element_count(), count);
  // Otherwise a new element, under the substitute while one is pushed.
  const ElementIdx substitute = l.make_owner(ElementKind::KermlExpression);
  // The exception leaves the scope early on purpose: stack unwinding destroys the guard, and the
  // substitution must be gone afterwards just as on a normal exit.
  try {
    OwnerSubstitution guard(l.model, owner, substitute);
    const ElementIdx made = *literal_expression_element(l.model, l.document, owner, l.value(1)).value();
    EXPECT_EQ(l.model.tables.elements[made].owner, substitute);
    EXPECT_EQ(l.model.tables.elements[made].kind, ElementKind::KermlLiteralInteger);
    throw std::runtime_error("leave the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(l.model.owner_substitutions.empty());
  // With the guard gone, the same call gives an element under the owner itself again.
  const ElementIdx made = *literal_expression_element(l.model, l.document, owner, l.value(1)).value();
  EXPECT_EQ(l.model.tables.elements[made].owner, owner);
  // An index access is not a literal. That is reported as a successful but empty result, not as an
  // error.
  EXPECT_EQ(literal_expression_element(l.model, l.document, owner, l.value(0)).value(), std::nullopt);
}

// The returned flag tells whether the expression was taken: a plain name before ".metadata" is,
// but the parenthesised (m) is declined with false and without an error.
TEST(Expressions, MetadataAccess) {
  Lowering l("attribute a = m.metadata; attribute b = (m).metadata;");
  const ElementIdx owner = l.make_owner(ElementKind::Attribute);
  EXPECT_TRUE(lower_metadata_access_expression(l.model, l.document, owner, l.value(0)).value());
  EXPECT_EQ(l.model.tables.elements.back().kind, ElementKind::KermlMetadataAccessExpression);
  EXPECT_EQ(l.model.tables.references.back().kind, ReferenceKind::MetadataAccessTarget);
  EXPECT_FALSE(lower_metadata_access_expression(l.model, l.document, owner, l.value(1)).value());
}

// Rows are appended in call order, two for each of the first three calls: typing at 0 and 1, the
// same clause as specialization at 2 and 3, redefinition at 4 and 5. The extra true in the second
// call is what changes the kind from FeatureTyping to Specialization.
TEST(Clauses, TypingAndRelationClauses) {
  Lowering l("part p : A, B :>> c, d :> e;");
  const ElementIdx e = l.make_owner();
  sysml_parser::TypingClause typing;
  typing.types = {{l.reference("A"), false}, {l.reference("B"), false}};
  typing.conjugated = true;
  ASSERT_TRUE(record_typing_clause(l.model, l.document, e, typing, 7, 8).ok());
  ASSERT_TRUE(record_typing_clause(l.model, l.document, e, typing, 0, 255, true).ok());
  sysml_parser::FeatureRelationship redefines;
  redefines.kind = sysml_parser::FeatureRelationshipKind::Redefines;
  redefines.targets = {{l.reference("c"), false}, {l.reference("d"), false}};
  ASSERT_TRUE(record_relation_clause(l.model, l.document, e, redefines).ok());
  const auto& refs = l.model.tables.references;
  ASSERT_EQ(refs.size(), 6u);
  EXPECT_EQ(refs[0].kind, ReferenceKind::FeatureTyping);
  EXPECT_EQ(refs[0].clause_bytes, (std::array<std::uint8_t, 2>{1, 0}));
  EXPECT_EQ(refs[0].caller_bytes, (CallerBytes{7, 8, 255}));
  EXPECT_EQ(refs[2].kind, ReferenceKind::Specialization);
  EXPECT_EQ(refs[4].kind, ReferenceKind::Redefinition);
  EXPECT_EQ(refs[5].kind, ReferenceKind::Redefinition);
  EXPECT_EQ(l.model.texts.text(l.model.paths.path(refs[4].path)->segments[0]), "c");
  EXPECT_EQ(l.model.texts.text(l.model.paths.path(refs[5].path)->segments[0]), "d");
  // d is the second redefinition target and has sequence 1.
  EXPECT_EQ(refs[5].sequence, 1u);

  sysml_parser::FeatureSpecializationPart part_clauses;
  part_clauses.typing = sysml_parser::Node<sysml_parser::TypingClause>{typing, Span{}};
  part_clauses.subsets = sysml_parser::FeatureRelationship{{{l.reference("e"), false}}, Span{}, false,
                                                           sysml_parser::FeatureRelationshipKind::Subsets};
  part_clauses.redefines = redefines;
  ASSERT_TRUE(record_specialization_part(l.model, l.document, e, part_clauses, 0, 255).ok());
  std::vector<ReferenceKind> kinds;
  // refs is a reference to the live table, so it also shows the rows added by the last call. Those
  // start at 6, after the six checked above, and come as two typings, one subsetting and two
  // redefinitions.
  for (std::size_t i = 6; i < refs.size(); ++i) kinds.push_back(refs[i].kind);
  EXPECT_EQ(kinds, (std::vector<ReferenceKind>{ReferenceKind::FeatureTyping, ReferenceKind::FeatureTyping,
                                               ReferenceKind::Subsetting, ReferenceKind::Redefinition,
                                               ReferenceKind::Redefinition}));
}

// A chain is gathered as names in reading order. If it starts from something other than a name,
// that base is handed back through terminal: "v#(1).m.n" lists m and n and sets terminal.
// Parentheses around a single operand make no difference, but the pair "(a, b)" cannot start a
// chain. A base with an argument list is accepted where one with a body is not.
TEST(Chains, MemberAccessChains) {
  const struct {
    const char* text;
    bool chain;
    std::vector<std::string> ids;
    bool terminal;
  } cases[] = {
      {"a.b.c", true, {"a", "b", "c"}, false},
      {"((a)).b", true, {"a", "b"}, false},
      {"(a, b).c", false, {}, false},
      {"1", false, {}, false},
      {"a + b", false, {}, false},
      {"v#(1).m.n", true, {"m", "n"}, true},
      {"x->including(1).m", true, {"m"}, true},
      {"x->collect { in e; e }.m", false, {}, false},
  };
  for (const auto& c : cases) {
    Lowering l(std::string("attribute z = ") + c.text + ";");
    std::vector<std::uint32_t> ids;
    std::vector<ChainCast> casts;
    const sysml_parser::ExpressionNode* terminal = nullptr;
    EXPECT_EQ(collect_member_access_chain(l.value(), ids, casts, terminal), c.chain) << c.text;
    // When the chain is refused, the contents of the output arguments are not checked.
    if (!c.chain) continue;
    std::vector<std::string> texts;
    for (std::uint32_t id : ids) {
      const auto& span = l.source->output().qualified_names.at(id).span;
      texts.emplace_back(l.source->text().substr(span.offset, span.len));
    }
    EXPECT_EQ(texts, c.ids) << c.text;
    EXPECT_EQ(terminal != nullptr, c.terminal) << c.text;
  }
}

TEST(Chains, CastsInChains) {
  Lowering l("attribute z = (a.b as T).c; attribute y = a.b istype T;");
  std::vector<std::uint32_t> ids;
  std::vector<ChainCast> casts;
  const sysml_parser::ExpressionNode* terminal = nullptr;
  ASSERT_TRUE(collect_member_access_chain(l.value(0), ids, casts, terminal));
  ASSERT_EQ(ids.size(), 3u);
  // The cast is stored with the number of names that precede it: a and b are in the list when "as
  // T" applies, hence 2.
  EXPECT_EQ(casts, (std::vector<ChainCast>{{2, l.reference("T")}}));
  // The lists are emptied so that the next checks see what the second call adds and nothing from
  // the first.
  ids.clear();
  casts.clear();
  ASSERT_TRUE(collect_member_access_chain(l.value(1), ids, casts, terminal));
  // For istype the names come from the left operand a.b alone; T becomes neither a name nor a
  // cast.
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_TRUE(casts.empty());

  const ElementIdx e = l.make_owner();
  const auto reference =
      lower_reference_expression(l.model, l.document, e, ReferenceKind::MemberAccessOperand, l.value(0)).value();
  ASSERT_TRUE(reference);
  const ReferenceRow& row = l.model.tables.references[*reference];
  ASSERT_EQ(row.steps.size(), 1u);
  EXPECT_EQ(row.steps[0].kind, StepKind::Reference);
  // The step keeps the position 2 from the chain, and its id leads to another row of the same
  // reference table, the one for T.
  EXPECT_EQ(row.steps[0].value, 2u);
  EXPECT_EQ(l.model.tables.references[row.steps[0].id].kind, ReferenceKind::TypeCheckTarget);
  const auto path = l.model.paths.path(row.path);
  ASSERT_EQ(path->segments.size(), 3u);
  EXPECT_EQ(l.model.texts.text(path->segments[2]), "c");
  EXPECT_EQ(*row.segment_marks, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(row.span, l.value(0).span);
  // The path holds just a, b and c, so this text is what still shows the parentheses and the cast.
  EXPECT_EQ(l.model.texts.text(*row.operand_text), "(a.b as T).c");
}

TEST(Chains, ABaseOperandOnlyForMemberAccess) {
  Lowering l("attribute z = v#(1).m.n;");
  const ElementIdx e = l.make_owner();
  // A succession cannot start from a computed base: the call succeeds with no reference, and the
  // check below makes sure that it left no row behind.
  EXPECT_EQ(lower_reference_expression(l.model, l.document, e, ReferenceKind::Succession, l.value()).value(),
            std::nullopt);
  EXPECT_TRUE(l.model.tables.references.empty());
  const auto reference =
      lower_reference_expression(l.model, l.document, e, ReferenceKind::MemberAccessOperand, l.value()).value();
  ASSERT_TRUE(reference);
  const ReferenceRow& row = l.model.tables.references[*reference];
  ASSERT_EQ(row.steps.size(), 1u);
  // Here the step's id is an element index, unlike the cast step of the previous test, whose id is
  // a reference index.
  EXPECT_EQ(row.steps[0].kind, StepKind::Element);
  // The whole expression, then the base `v#(1)` under its operand element
  // (an invocation with a target) and the base's own operands `v` and `1`.
  const auto& retained = l.model.tables.retained_expressions;
  ASSERT_EQ(retained.size(), 4u);
  EXPECT_EQ(*retained[0].expression, l.value());
  EXPECT_EQ(retained[0].element, e);
  // The step points at the result feature of the base's operand element and not at that element
  // itself, as the check on result_feature below confirms.
  const ElementIdx base = row.steps[0].id;
  EXPECT_EQ(l.source->text().substr(retained[1].expression->span.offset, retained[1].expression->span.len), "v#(1)");
  EXPECT_EQ(retained[1].invocation, 1u);
  EXPECT_EQ(l.model.tables.elements[retained[1].element].owner, e);
  EXPECT_EQ(l.model.tables.details[retained[1].element].result_feature, base);
  // `v` is recorded from the base's first operand.
  const auto v = std::find_if(l.model.tables.references.begin(), l.model.tables.references.end(),
                              [](const ReferenceRow& r) { return r.kind == ReferenceKind::ExpressionOperand; });
  // The iterator is dereferenced on the next line, so a missing row has to stop the test here.
  ASSERT_NE(v, l.model.tables.references.end());
  EXPECT_EQ(l.model.tables.elements[v->element].owner, retained[1].element);
  // The span runs from the first listed name to the last.
  EXPECT_EQ(l.source->text().substr(row.span.offset, row.span.len), "m.n");
  // The target of the outer access is v#(1).m, so a chain with a single listed name is refused for
  // a succession as well.
  EXPECT_EQ(lower_reference_expression(l.model, l.document, e, ReferenceKind::Succession,
                                       *l.value().payload.as<sysml_parser::expr::MemberAccess>()->target)
                .value(),
            std::nullopt);
}

// The form holds when one bare name follows the function without parentheses: "x->f g" qualifies,
// but "x->f(g)" does not, although it passes the same name.
TEST(Chains, SingleNameArgumentCalls) {
  const std::pair<const char*, bool> cases[] = {
      {"x->f g", true},        {"x->f(g)", false},      {"x->f(g, h)", false}, {"x->f { in e; e }", false},
      {"x->f(1)", false},      {"x->select s", true},  {"x->f(a.b)", false},
  };
  for (const auto& [text, holds] : cases) {
    Lowering l(std::string("attribute z = ") + text + ";");
    EXPECT_EQ(is_single_name_argument_call(l.value()).has_value(), holds) << text;
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower
