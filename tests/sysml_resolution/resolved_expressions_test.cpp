// Resolved, contextual and typed expressions over small lowered fixtures
// with hand-made resolution results and type tables.

#include <gtest/gtest.h>

#include <sstream>

#include "index_test_support.hpp"
#include "publication_index/expression_typing.hpp"
#include "publication_index/resolved_expressions.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using lower::ReferenceKind;
using testing::build_fixture;
using testing::FixtureBuild;

// A node list as text: "ref:x>3" (a reference with its target), "lit:5",
// "op8(0,1)^+" (an operator over nodes 0 and 1 whose token was found), ...
std::string show(const ResolvedNodes& nodes) {
  // Nodes are printed in stored order, and an operand is named by its position in that order, so
  // the text pins both the content of the list and its layout. The node "op8(0,1)" after "ref:x
  // lit:1" adds the first two entries.
  std::ostringstream out;
  for (std::size_t i = 0; i < nodes.nodes.size(); ++i) {
    const ResolvedNode& n = nodes.nodes[i];
    if (i > 0) out << " ";
    const auto children = [&] {
      std::string s = "(";
      // The opening parenthesis makes the string one character long, so a comma is added only from
      // the second child on. A node without children prints as "()".
      for (const std::uint32_t c : nodes.children_of(n)) s += (s.size() > 1 ? "," : "") + std::to_string(c);
      return s + ")";
    };
    switch (n.kind) {
      case ResolvedNodeKind::Reference: {
        // The payload is an index whose table depends on the kind of the node: into the references
        // here, into the literals in the next case. Reading it against the other table would pick
        // an unrelated row.
        const ResolvedReference& r = nodes.references[n.payload];
        out << "ref:" << r.text;
        if (r.target) out << ">" << *r.target;
        break;
      }
      case ResolvedNodeKind::Literal: {
        const auto& v = nodes.literals[n.payload];
        out << "lit:";
        // The three tests are independent and have no fallback, so a literal of another kind
        // prints as a bare "lit:" and an expected text can still tell it from these three.
        if (v.kind == evaluate::EvaluatedValue::Kind::Integer) out << v.integer;
        if (v.kind == evaluate::EvaluatedValue::Kind::Boolean) out << (v.boolean ? "true" : "false");
        if (v.kind == evaluate::EvaluatedValue::Kind::String) out << '"' << v.text << '"';
        break;
      }
      case ResolvedNodeKind::Operator:
        out << "op" << static_cast<int>(n.op) << children();
        // The mark depends on whether a token was located, not on the operator. An operator
        // spelled in another way than its canonical text, or one made up to join two expressions,
        // prints without it.
        if (nodes.operator_span(n)) out << "^";
        break;
      case ResolvedNodeKind::Invocation:
        out << "call" << children();
        break;
      case ResolvedNodeKind::Group:
        out << "group" << children();
        break;
      case ResolvedNodeKind::Sequence:
        out << "seq" << children();
        break;
      case ResolvedNodeKind::Cast:
        out << "cast" << children();
        break;
    }
  }
  return out.str();
}

// The index of a fixture with the given resolution; no types, no members.
struct Fixture {
  // Inputs first, results last. Tests edit the build, the resolution, the types and the members
  // between construction and run(), which reads their state at that moment. The build is also what
  // the constructor takes the sizes of the other tables from.
  FixtureBuild build;
  resolve::ResolutionResults resolution;
  TypeIndex types;
  resolve::VisibleMemberIndex members;
  // Both results are replaced by each successful run(), so references into them taken before a
  // second run must not be used after it.
  ResolvedExpressionIndex index;
  ContextualMap contextual;

  explicit Fixture(FixtureBuild b) : build(std::move(b)) {
    // Outcomes run parallel to the reference rows, one for each, and all start unresolved. A test
    // that appends a reference row has to append an outcome too, or the two tables no longer line
    // up.
    resolution = resolve::unresolved_results(build.model().tables.references.size());
    // With no member rows the contextual map has no members to visit, so tests of the plain slots
    // can ignore it. Contextual tests assign their own rows before they run.
    members = resolve::empty_visible_member_index(static_cast<std::uint32_t>(build.model().tables.elements.size()));
  }
  // Builds the slots first and then the contextual map, which takes the finished slots as an
  // argument. It can be called again after the inputs change. A fatal assertion leaves only this
  // method, so the calling test goes on with whatever results are stored.
  void run(ContextResolver resolver = {}) {
    const ResolvedExpressionInputs inputs{build.model(), build.documents(), resolution, types, members, resolver};
    auto built = index_resolved_expressions(inputs);
    ASSERT_TRUE(built.ok());
    index = std::move(built).value();
    auto map = build_contextual_map(inputs, index);
    ASSERT_TRUE(map.ok());
    contextual = std::move(map).value();
  }
  const ResolvedExpression& slot(std::string_view feature) const {
    // Slots are indexed by the element that holds the value expression, not by the feature named
    // in the text, hence the lookup through value_element. The checks here are nonfatal because a
    // fatal gtest assertion cannot be used in a function that returns a value.
    const auto element = build.value_element(feature);
    EXPECT_LT(element, index.expressions.size()) << feature;
    // A static empty slot gives both arms of the conditional the same kind of operand, so the
    // reference below binds to the stored slot and not to a temporary copy that would be gone
    // after the return.
    static const std::optional<ResolvedExpression> none;
    const auto& slot = element < index.expressions.size() ? index.expressions[element] : none;
    EXPECT_TRUE(slot.has_value()) << feature;
    return *slot;
  }
};

TEST(ResolvedExpressions, NodesOfEachForm) {
  struct Case {
    const char* value;
    const char* nodes;  // "" for a slot of status 2
  };
  // Operands come before the operator that uses them. In "x and not y" the references are nodes 0
  // and 1, the negation is node 2 over node 1, and the conjunction is node 3 over nodes 0 and 2.
  // "**" and "^" share code 13, as "&" and "and" share 14, but only the second spelling of each
  // pair has its token found.
  const Case cases[] = {
      {"x + y", "ref:x ref:y op8(0,1)^"},
      {"x ** 2", "ref:x lit:2 op13(0,1)"},
      {"x ^ 2", "ref:x lit:2 op13(0,1)^"},
      {"x & y", "ref:x ref:y op14(0,1)"},
      {"x and not y", "ref:x ref:y op19(1) op14(0,2)^"},
      {"-x", "ref:x op18(0)"},
      {"x .. y", ""},
      {"x ?? y", ""},
      {"+x", ""},
      {"~x", ""},
      {"null", ""},
      {"*", ""},
      {"all T", ""},
      {"if x ? 1 else 2", ""},
      {"f(x, 1)", "ref:f ref:x lit:1 call(0,1,2)"},
      {"(x, 1)", "ref:x lit:1 seq(0,1)"},
      {"(x)", "ref:x"},
      {"x.y + 1", "ref:x::y lit:1 op8(0,1)^"},
      {"x meta T", "ref:x ref:T cast(0,1)"},
      {"x as T", "ref:x group(0)"},
      {"x.?z", "ref:x ref:z group(0,1)"},
      {"$::P::x < 3", "ref:$::P::x lit:3 op4(0,1)^"},
      {"\"s\" == 'q'", "lit:\"s\" ref:q op0(0,1)^"},
  };
  for (const Case& c : cases) {
    // A new fixture for each value keeps element numbers, references and slots of one case from
    // reaching the next.
    Fixture i(build_fixture(std::string("attribute a = ") + c.value + ";"));
    i.run();
    const ResolvedExpression& slot = i.slot("a");
    // The empty expected text stands for a value that cannot be represented. Its slot exists all
    // the same, with a status but no node list, so the case must end here before the list is
    // dereferenced.
    if (c.nodes[0] == '\0') {
      EXPECT_EQ(slot.status, expression_status::kNotRepresentable) << c.value;
      EXPECT_FALSE(slot.has_root) << c.value;
      EXPECT_FALSE(slot.nodes) << c.value;
      continue;
    }
    // Fatal, because the next line dereferences the node list, which a slot of another status need
    // not have.
    ASSERT_EQ(slot.status, expression_status::kBuilt) << c.value;
    EXPECT_EQ(show(*slot.nodes), c.nodes) << c.value;
    // The root comes last since a parent is appended after its operands: "x + y" has three nodes
    // and its root is node 2.
    EXPECT_EQ(slot.root, slot.node_count - 1) << c.value;
    // run() only builds expressions. Types are filled in by type_model_expressions, which this
    // test does not call.
    EXPECT_EQ(slot.type.tag, ExpressionType::Tag::Untyped) << c.value;
  }
}

TEST(ResolvedExpressions, OperatorSpansAndTargets) {
  // Two spaces on either side of the plus keep the token apart from both operands, so an offset
  // taken from the end of x or the start of y would be wrong. Here x is at 14, the plus at 17, y
  // at 20 and the semicolon at 21.
  const std::string text = "attribute a = x  +  y;";
  Fixture i(build_fixture(text));
  // Resolve x (the first operand reference) to element 0.
  const ElementIdx value = i.build.value_element("a");
  for (std::size_t r = 0; r < i.build.model().tables.references.size(); ++r) {
    // The sequence number orders the references of one element, so 0 picks x and leaves y, whose
    // outcome stays unresolved and prints without a target.
    if (i.build.model().tables.references[r].element == value && i.build.model().tables.references[r].sequence == 0) {
      // Element 0 serves only as a recognizable number here. The builder takes the target from the
      // outcome and does not look the name up again.
      i.resolution.outcomes[r] = resolve::ReferenceOutcome::resolved(0);
    }
  }
  i.run();
  const ResolvedExpression& slot = i.slot("a");
  EXPECT_EQ(show(*slot.nodes), "ref:x>0 ref:y op8(0,1)^");
  const ResolvedNode& op = slot.nodes->nodes[2];
  const auto token = slot.nodes->operator_span(op);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->offset, text.find('+'));
  EXPECT_EQ(token->len, 1u);
  // The token is the left operand's line and column, as the span it was
  // found from.
  EXPECT_EQ(token->line, slot.nodes->nodes[0].span.line);
  EXPECT_EQ(token->column, slot.nodes->nodes[0].span.column);
  // The span of the operator node covers the whole expression, not the token: it starts at x,
  // offset 14, and is 21 - 14 = 7 long, which includes the spaces between the operands.
  EXPECT_EQ(op.span.offset, text.find('x'));
  EXPECT_EQ(op.span.len, text.find(';') - text.find('x'));
}

TEST(ResolvedExpressions, OperandReferencesMustAllBeUsed) {
  // One more name than recorded operands: the last reference is empty and
  // the slot not representable.
  {
    Fixture i(build_fixture("attribute a = x + y;"));
    // The fixture hands out its model as const, so the cast is what lets the test rewrite rows.
    // flatten() gives rows that can be changed and appended to in place.
    auto& refs = const_cast<lower::LayeredRows<lower::ReferenceRow>&>(i.build.model().tables.references).flatten();
    for (auto& r : refs) {
      // Changing the kind hides the row from the operand lookup without removing it. Removal would
      // shift the later rows against their outcomes.
      if (r.kind == ReferenceKind::ExpressionOperand && r.sequence == 1) r.kind = ReferenceKind::Annotation;
    }
    i.run();
    EXPECT_EQ(i.slot("a").status, expression_status::kNotRepresentable);
  }
  // An operand reference no expression uses.
  {
    Fixture i(build_fixture("attribute a = x;"));
    auto& refs = const_cast<lower::LayeredRows<lower::ReferenceRow>&>(i.build.model().tables.references).flatten();
    lower::ReferenceRow extra = refs.back();
    // The copy takes the sequence number after that of x, so it looks like a second operand of the
    // same expression, while the text has only one name to consume it.
    extra.sequence = 1;
    refs.push_back(extra);
    // Keeps one outcome for each reference after the row added above.
    i.resolution.outcomes.emplace_back();
    i.run();
    EXPECT_EQ(i.slot("a").status, expression_status::kNotRepresentable);
  }
}

TEST(ResolvedExpressions, TwoExpressionsOfOneElementAreJoinedByAnd) {
  Fixture i(build_fixture("attribute a = x; attribute b = y + 1;"));
  auto& t = const_cast<lower::LoweredTables&>(i.build.model().tables);
  const ElementIdx first = i.build.value_element("a");
  const ElementIdx second = i.build.value_element("b");
  // Move b's expression and its operand reference to a's expression element.
  for (auto& r : t.references.flatten()) {
    // The operand of b becomes number 1 of the shared element, after x at number 0. Left at 0 it
    // would claim the same place as x.
    if (r.element == second && r.kind == ReferenceKind::ExpressionOperand) {
      r.element = first;
      r.sequence = 1;
    }
  }
  for (auto& e : t.retained_expressions.flatten()) {
    if (e.element == second) {
      e.element = first;
      // Tells the moved expression where its own operands begin. With 0 it would start reading at
      // x, which belongs to the first expression.
      e.first_operand = 1;
    }
  }
  i.run();
  const ResolvedExpression& slot = *i.index.expressions[first];
  ASSERT_EQ(slot.status, expression_status::kBuilt);
  // Child positions count within the joined list. Alone, y + 1 would be "op8(0,1)"; behind x its
  // operands are nodes 1 and 2, and the joining conjunction at node 4 takes the two roots, 0 and
  // 3.
  EXPECT_EQ(show(*slot.nodes), "ref:x ref:y lit:1 op8(1,2)^ op14(0,3)");
  EXPECT_EQ(slot.root, 4u);
  // The conjunction is written nowhere in the source, so it has an empty span and no token mark.
  EXPECT_EQ(slot.nodes->nodes[4].span, lower::Span{});
  // Both expressions now belong to the first element, so the second one has no slot at all, which
  // differs from a slot that is present but not representable.
  EXPECT_FALSE(i.index.expressions[second]);
}

TEST(ResolvedExpressions, CalleesAndInvocationFlags) {
  // Two callee references at one span with different targets: no target.
  {
    Fixture i(build_fixture("attribute a = f(x);"));
    auto& refs = const_cast<lower::LayeredRows<lower::ReferenceRow>&>(i.build.model().tables.references).flatten();
    std::size_t callee = 0;
    for (std::size_t r = 0; r < refs.size(); ++r) {
      if (refs[r].kind == ReferenceKind::InvocationCallee) callee = r;
    }
    // The duplicate keeps the span of the original, and that is what makes the two rows describe
    // the same callee.
    refs.push_back(refs[callee]);
    // Extends the outcomes to the added row before the last one is assigned. Without it, back()
    // would overwrite the outcome of an existing reference.
    i.resolution.outcomes.resize(refs.size());
    i.resolution.outcomes[callee] = resolve::ReferenceOutcome::resolved(1);
    i.resolution.outcomes.back() = resolve::ReferenceOutcome::resolved(2);
    i.run();
    // Disagreement costs the callee only its target. The call is still built, with the name and
    // the argument in place.
    EXPECT_EQ(show(*i.slot("a").nodes), "ref:f ref:x call(0,1)");
    // Once both rows name element 1 they agree, so the same text yields a target on the second
    // run. Only the outcome changes, which shows that run() reads the resolution anew.
    i.resolution.outcomes.back() = resolve::ReferenceOutcome::resolved(1);
    i.run();
    EXPECT_EQ(show(*i.slot("a").nodes), "ref:f>1 ref:x call(0,1)");
  }
  // Without a callee reference the arguments form a group.
  {
    Fixture i(build_fixture("attribute a = f(x);"));
    for (auto& r : const_cast<lower::LayeredRows<lower::ReferenceRow>&>(i.build.model().tables.references).flatten()) {
      if (r.kind == ReferenceKind::InvocationCallee) r.kind = ReferenceKind::Annotation;
    }
    i.run();
    EXPECT_EQ(i.slot("a").status, expression_status::kBuilt);
    // The name f is gone from the list altogether: with no callee row the group holds the argument
    // alone, as node 0.
    EXPECT_EQ(show(*i.slot("a").nodes), "ref:x group(0)");
  }
  // An expression kept with the invocation flag is not representable.
  {
    Fixture i(build_fixture("attribute a = x + 1;"));
    auto& expressions =
        const_cast<lower::LayeredRows<lower::LoweredExpression>&>(i.build.model().tables.retained_expressions);
    for (auto& e : expressions.flatten()) {
      e.invocation = 1;
    }
    i.run();
    EXPECT_EQ(i.slot("a").status, expression_status::kNotRepresentable);
    // The form reported is the one the flag claims, although the source text reads as an addition.
    EXPECT_EQ(unrepresentable_form(i.build.documents(), i.build.model().tables.retained_expressions.front()),
              sysml_parser::ExpressionKind::Invocation);
  }
}

TEST(ResolvedExpressions, PathTextsAndOperatorCodes) {
  // The codes passed in are numbered differently from the resolved operators: 13 and 14 both
  // become Power here, while in the node texts 13 is the power and 14 the conjunction. Codes
  // without a counterpart, such as 19 and 22, give no operator.
  EXPECT_EQ(resolved_operator_of(13), ResolvedOperator::Power);
  EXPECT_EQ(resolved_operator_of(14), ResolvedOperator::Power);
  EXPECT_EQ(resolved_operator_of(21), ResolvedOperator::And);
  EXPECT_EQ(resolved_operator_of(20), ResolvedOperator::Or);
  EXPECT_FALSE(resolved_operator_of(19));
  EXPECT_FALSE(resolved_operator_of(22));
  EXPECT_EQ(resolved_operator_text(ResolvedOperator::Implies), "implies");
  lower::TextInterner texts;
  lower::PathInterner paths;
  const lower::TextId a = texts.intern("A").value();
  const lower::TextId b = texts.intern("B").value();
  // The id 77 was never interned, so its segment has no text. It still takes its place in the
  // path, which is why the expected text ends in "::".
  const std::vector<lower::TextId> segments = {a, b, 77};
  // The second argument is what puts "$::" in front of the path text.
  const lower::PathId global = paths.intern(segments, 1).value();
  const lower::PathPool pool = std::move(paths).freeze();
  const lower::TextPool names = std::move(texts).freeze();
  EXPECT_EQ(reference_path_text(names, pool, global), "$::A::B::");
  // Only one path was interned, so 9 lies outside the pool and the result is an empty text, not a
  // failure.
  EXPECT_EQ(reference_path_text(names, pool, 9), "");
  // Operator spans: only the trimmed canonical text between the operands.
  const std::string source = "a  <=  b";
  // The left operand covers offset 0 alone and the right one starts at 7, so the text searched is
  // that from 1 up to 7, which trims to "<=".
  lower::Span left{0, 1, 1, 1};
  EXPECT_TRUE(find_operator_span(source, left, 7, ResolvedOperator::LessEqual));
  // The trimmed text must equal the operator as a whole. "<" is a prefix of "<=" and would match a
  // mere search.
  EXPECT_FALSE(find_operator_span(source, left, 7, ResolvedOperator::Less));
  // A right operand that starts at 0, before the left one ends at 1, leaves no text between them,
  // and the search gives nothing.
  EXPECT_FALSE(find_operator_span(source, left, 0, ResolvedOperator::LessEqual));
  // The largest length puts the end of the left operand far past the source. The search has to
  // reject it and not let the sum of offset and length wrap around to a small number.
  left.len = UINT32_MAX;
  EXPECT_FALSE(find_operator_span(source, left, 7, ResolvedOperator::LessEqual));
}


// ---------------------------------------------------------------------------
// Contextual expressions

// Member rows from per-element lists (slot e + 1 for element e).
resolve::VisibleMemberIndex member_rows(std::uint32_t n, const std::vector<std::pair<ElementIdx, std::vector<std::uint32_t>>>& rows) {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> slots;
  // The rows are shifted by one, so the members of element e land in row e + 1 of n + 1. Dropping
  // the shift would give each context the members of its neighbour.
  for (const auto& [e, members] : rows) slots.emplace_back(e + 1, members);
  return resolve::VisibleMemberIndex{testing::range_table<std::uint32_t>(n + 1, slots)};
}

TEST(ContextualExpressions, ExpressionsReadInASpecializingContext) {
  Fixture i(build_fixture("part def P { attribute y; attribute x = y + 1; } part def Q :> P { attribute r :>> y; }"));
  const FixtureBuild& b = i.build;
  const auto n = static_cast<std::uint32_t>(b.model().tables.elements.size());
  const ElementIdx P = b.element("P"), Q = b.element("Q"), x = b.element("x"), y = b.element("y"),
                   r = b.element("r");
  i.resolution = testing::resolve_by_last_name(b);
  // The edges are written by hand because the fixture derives none from the text: Q specializes P
  // and r redefines y. Without the edge from r to y the reference in Q would have no reason to
  // change.
  i.types.supertype_closure = testing::range_table<TypeEdge>(n, {{Q, {{P, 3}}}, {r, {{y, 13}}}});
  // r has to be a member of Q, where it replaces y. P lists only its own two attributes, so
  // nothing overrides y there.
  i.members = member_rows(n, {{P, {y, x}}, {Q, {y, x, r}}});
  i.run();
  const ResolvedExpression& own = i.slot("x");
  EXPECT_EQ(show(*own.nodes), "ref:y>" + std::to_string(y) + " lit:1 op8(0,1)^");
  // In P the expression is its own: the same shared list.
  const ContextualExpression* in_p = i.contextual.find({P, x});
  ASSERT_NE(in_p, nullptr);
  EXPECT_EQ(in_p->outcome, ContextualExpression::Outcome::Expression);
  // Compares the pointers, not the contents: a context that changes no target shares the node list
  // of the slot.
  EXPECT_EQ(in_p->expression.nodes, own.nodes);
  EXPECT_EQ(in_p->applied, x);
  EXPECT_EQ(in_p->overrider, x);
  // In Q, y denotes its redefinition r; the slot keeps y.
  const ContextualExpression* in_q = i.contextual.find({Q, x});
  ASSERT_NE(in_q, nullptr);
  ASSERT_EQ(in_q->outcome, ContextualExpression::Outcome::Expression);
  EXPECT_NE(in_q->expression.nodes, own.nodes);
  EXPECT_EQ(show(*in_q->expression.nodes), "ref:y>" + std::to_string(r) + " lit:1 op8(0,1)^");
  // The retargeted list is a copy, so the slot and the contexts that share its list keep y.
  // Changing the shared list in place would alter them all.
  EXPECT_EQ(show(*own.nodes), "ref:y>" + std::to_string(y) + " lit:1 op8(0,1)^");
  // y is a member of Q but has no value expression, and only members with one get an entry.
  EXPECT_EQ(i.contextual.find({Q, y}), nullptr);
}

TEST(ContextualExpressions, CandidatesUnmappableNamesAndForeignOwners) {
  {
    // Two redefinitions of x in Q, neither redefining the other.
    Fixture i(build_fixture("part def P { attribute x = 1; } part def Q :> P { attribute r1 :>> x; attribute r2 :>> x; }"));
    const FixtureBuild& b = i.build;
    const auto n = static_cast<std::uint32_t>(b.model().tables.elements.size());
    const ElementIdx P = b.element("P"), Q = b.element("Q"), x = b.element("x"), r1 = b.element("r1"),
                     r2 = b.element("r2");
    // r1 and r2 each have an edge to x and none to each other, so neither can be preferred and
    // both must be reported.
    i.types.supertype_closure = testing::range_table<TypeEdge>(n, {{Q, {{P, 3}}}, {r1, {{x, 13}}}, {r2, {{x, 13}}}});
    i.members = member_rows(n, {{Q, {x, r1, r2}}});
    i.run();
    const ContextualExpression* entry = i.contextual.find({Q, x});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->outcome, ContextualExpression::Outcome::Candidates);
    EXPECT_EQ(entry->candidates, (std::vector<ElementIdx>{r1, r2}));
    EXPECT_EQ(entry->tag(), 5u);
  }
  {
    // z passes the owner test but is no member of Q: not resolvable. A
    // context that neither is nor specializes x's owner gets no entry.
    Fixture i(build_fixture("part def P { attribute z; attribute x = z; } part def Q :> P; part def R;"));
    const FixtureBuild& b = i.build;
    const auto n = static_cast<std::uint32_t>(b.model().tables.elements.size());
    const ElementIdx P = b.element("P"), Q = b.element("Q"), R = b.element("R"), x = b.element("x");
    i.resolution = testing::resolve_by_last_name(b);
    i.types.supertype_closure = testing::range_table<TypeEdge>(n, {{Q, {{P, 3}}}});
    // z is left out of the row of Q on purpose although its owner P is a supertype. R lists x
    // without specializing P, which shows that being listed as a member is not enough for an
    // entry.
    i.members = member_rows(n, {{Q, {x}}, {R, {x}}});
    i.run();
    const ContextualExpression* entry = i.contextual.find({Q, x});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->outcome, ContextualExpression::Outcome::NotResolvable);
    EXPECT_EQ(entry->tag(), 6u);
    EXPECT_EQ(i.contextual.find({R, x}), nullptr);
  }
}

TEST(ContextualExpressions, OverridersThroughNestedRedefinitionsRepeatsAndManyKeys) {
  // Forty keyed attributes beside x (more keys than a small table holds),
  // y redefined in Q, again in R below it (r2 with its edge to y listed
  // twice), and twice side by side in S; T inherits Q's redefinition.
  std::string text = "part def P { attribute y; attribute x = y + 1;";
  for (int k = 0; k < 40; ++k) text += " attribute a" + std::to_string(k) + " = " + std::to_string(k) + ";";
  text += " } part def Q :> P { attribute r1 :>> y; } part def R :> Q { attribute r2 :>> r1; }"
          " part def S :> P { attribute s1 :>> y; attribute s2 :>> y; } part def T :> Q;";
  Fixture i(build_fixture(text));
  const FixtureBuild& b = i.build;
  const auto n = static_cast<std::uint32_t>(b.model().tables.elements.size());
  const ElementIdx P = b.element("P"), Q = b.element("Q"), R = b.element("R"), S = b.element("S"),
                   T = b.element("T"), x = b.element("x"), y = b.element("y"), r1 = b.element("r1"),
                   r2 = b.element("r2"), s1 = b.element("s1"), s2 = b.element("s2");
  std::vector<std::string> names;
  std::vector<ElementIdx> attributes;
  for (int k = 0; k < 40; ++k) {
    names.push_back("a" + std::to_string(k));
    attributes.push_back(b.element(names.back()));
  }
  i.resolution = testing::resolve_by_last_name(b);
  // The table is a closure, so indirect supertypes are listed as well: R has both P and Q, and r2
  // has both y and r1. The repeated edge from r2 to y must not turn r2 into two candidates.
  i.types.supertype_closure = testing::range_table<TypeEdge>(
      n, {{Q, {{P, 3}}}, {R, {{P, 3}, {Q, 3}}}, {S, {{P, 3}}}, {r1, {{y, 13}}}, {r2, {{y, 13}, {y, 13}, {r1, 13}}},
          {s1, {{y, 13}}}, {s2, {{y, 13}}}, {T, {{P, 3}, {Q, 3}}}});
  const auto row = [&](std::vector<ElementIdx> extra) {
    std::vector<std::uint32_t> members{y, x};
    members.insert(members.end(), attributes.begin(), attributes.end());
    members.insert(members.end(), extra.begin(), extra.end());
    // Sorting puts the extra redefinitions into element order among the others, whatever order the
    // caller names them in.
    std::sort(members.begin(), members.end());
    return members;
  };
  i.members = member_rows(n, {{P, row({})}, {Q, row({r1})}, {R, row({r1, r2})}, {S, row({s1, s2})}, {T, row({r1})}});
  i.run();
  const std::string tail = " lit:1 op8(0,1)^";
  struct Case {
    ElementIdx context;
    std::string nodes;  ///< x's entry; empty: candidates
  };
  // In R both r1 and r2 redefine y, but r2 also redefines r1 and so wins alone. T has no
  // redefinition of its own and reads y as r1, inherited from Q.
  for (const Case& c : {Case{P, "ref:y>" + std::to_string(y) + tail}, Case{Q, "ref:y>" + std::to_string(r1) + tail},
                        Case{R, "ref:y>" + std::to_string(r2) + tail}, Case{S, ""},
                        Case{T, "ref:y>" + std::to_string(r1) + tail}}) {
    SCOPED_TRACE(c.context);
    const ContextualExpression* entry = i.contextual.find({c.context, x});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->applied, x);
    // The redefinitions concern y, the operand, and not x itself, so x remains its own overrider
    // even where its operand is replaced or ambiguous.
    EXPECT_EQ(entry->overrider, x);
    if (c.nodes.empty()) {
      // s1 and s2 both redefine y and neither the other.
      EXPECT_EQ(entry->outcome, ContextualExpression::Outcome::Candidates);
      EXPECT_EQ(entry->candidates, (std::vector<ElementIdx>{s1, s2}));
    } else {
      ASSERT_EQ(entry->outcome, ContextualExpression::Outcome::Expression);
      EXPECT_EQ(show(*entry->expression.nodes), c.nodes);
    }
    // Every attribute is its own overrider and reads its own expression.
    for (std::size_t k = 0; k < attributes.size(); ++k) {
      const ContextualExpression* own = i.contextual.find({c.context, attributes[k]});
      ASSERT_NE(own, nullptr) << names[k];
      EXPECT_EQ(own->overrider, attributes[k]);
      EXPECT_EQ(own->expression.nodes, i.slot(names[k]).nodes);
    }
    EXPECT_EQ(i.contextual.find({c.context, y}), nullptr);
  }
  // Each of the five contexts has 41 entries, the forty attributes and x, which makes 205. The
  // ambiguous entry of S counts too, and y adds none.
  EXPECT_EQ(i.contextual.size(), 5u * 41u);
  // Q and T re-target y alike: one copy of x's list serves both; R's is
  // its own.
  EXPECT_EQ(i.contextual.find({T, x})->expression.nodes, i.contextual.find({Q, x})->expression.nodes);
  EXPECT_NE(i.contextual.find({R, x})->expression.nodes, i.contextual.find({Q, x})->expression.nodes);
}

TEST(ContextualExpressions, ContextsSharingOneMemberRowEachPassTheOwnerTest) {
  // Every context reads one shared row (rows that read the same members
  // alone share their values). R comes first and specializes no owner, so
  // it makes no entry; P, Q and S are or specialize the owner P; T does
  // not. Each context is judged on its own, whichever read the row first.
  Fixture i(build_fixture(
      "part def R; part def P { attribute w = 2; attribute x = w + 1; } part def Q :> P; part def T;"
      " part def S :> P;"));
  const FixtureBuild& b = i.build;
  const auto n = static_cast<std::uint32_t>(b.model().tables.elements.size());
  const ElementIdx P = b.element("P"), Q = b.element("Q"), R = b.element("R"), S = b.element("S"),
                   T = b.element("T"), w = b.element("w"), x = b.element("x");
  // The case depends on R being numbered before P, so that the context without an entry precedes
  // those that have one. The test stops if the numbering ever changes.
  ASSERT_LT(R, P);
  i.resolution = testing::resolve_by_last_name(b);
  i.types.supertype_closure = testing::range_table<TypeEdge>(n, {{Q, {{P, 3}}}, {S, {{P, 3}}}});
  // Built by hand so that several rows can point at the very same values, which is the sharing
  // under test.
  RangeTable<std::uint32_t> rows;
  rows.values = {w, x};
  // Rows start out empty, which covers elements that are no context in this test.
  rows.rows.assign(n + 1, RangeRow{0, 0});
  for (const ElementIdx c : {R, P, Q, T, S}) rows.rows[c + 1] = RangeRow{0, 2};
  i.members = resolve::VisibleMemberIndex{std::move(rows)};
  i.run();
  for (const ElementIdx c : {P, Q, S}) {
    SCOPED_TRACE(c);
    for (const auto& [key, name] : {std::pair{w, "w"}, std::pair{x, "x"}}) {
      const ContextualExpression* entry = i.contextual.find({c, key});
      ASSERT_NE(entry, nullptr) << name;
      ASSERT_EQ(entry->outcome, ContextualExpression::Outcome::Expression) << name;
      EXPECT_EQ(entry->applied, key);
      EXPECT_EQ(entry->overrider, key);
      // No member is redefined here, so each entry shares the list of its slot, in Q and S as well
      // as in P.
      EXPECT_EQ(entry->expression.nodes, i.slot(name).nodes) << name;
    }
  }
  for (const ElementIdx c : {R, T}) {
    EXPECT_EQ(i.contextual.find({c, w}), nullptr) << c;
    EXPECT_EQ(i.contextual.find({c, x}), nullptr) << c;
  }
  // Three contexts pass, P, Q and S, with two keys each, w and x. An entry for R or T would raise
  // the total above 6.
  EXPECT_EQ(i.contextual.size(), 6u);
}

TEST(ContextualExpressions, ChainsAreResolvedAgainInTheContext) {
  Fixture i(build_fixture("part def P { attribute y; attribute x = y.v; } part def Q :> P { attribute r :>> y; }"));
  const FixtureBuild& b = i.build;
  const auto n = static_cast<std::uint32_t>(b.model().tables.elements.size());
  const ElementIdx P = b.element("P"), Q = b.element("Q"), x = b.element("x"), y = b.element("y"),
                   r = b.element("r");
  i.resolution = testing::resolve_by_last_name(b);
  for (std::size_t k = 0; k < b.model().tables.references.size(); ++k) {
    if (b.model().tables.references[k].kind == ReferenceKind::MemberAccessOperand) {
      // The chain of y.v is given by hand: its first segment is resolved to y and its second is
      // marked unresolved by the leading 1. Since y is redefined in Q, the chain has to be looked
      // up again there.
      i.resolution.feature_chains[static_cast<ReferenceIdx>(k)] = {{0, y, 0}, {1, 0, 0}};
    }
  }
  i.types.supertype_closure = testing::range_table<TypeEdge>(n, {{Q, {{P, 3}}}, {r, {{y, 13}}}});
  // Only Q has a member row, so it is the only context in which the resolver can be asked.
  i.members = member_rows(n, {{Q, {y, x, r}}});
  std::vector<ElementIdx> contexts;
  i.run([&](const lower::ReferenceRow&, ReferenceIdx, ElementIdx context) -> Indexed<ContextResolution> {
    contexts.push_back(context);
    ContextResolution answer;
    answer.tag = ContextResolution::Tag::Element;
    // An arbitrary number that marks the answer. Finding 999 in the node list shows that the
    // target comes from the resolver and not from the recorded chain.
    answer.element = 999;
    return answer;
  });
  EXPECT_EQ(contexts, (std::vector<ElementIdx>{Q}));
  const ContextualExpression* entry = i.contextual.find({Q, x});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(show(*entry->expression.nodes), "ref:y::v>999");
  // A resolver that fails ends the whole map's build with its error.
  const ResolvedExpressionInputs failing{
      b.model(), b.documents(), i.resolution, i.types, i.members,
      [](const lower::ReferenceRow&, ReferenceIdx, ElementIdx) -> Indexed<ContextResolution> {
        return StorageError::capacity();
      }};
  // Uses the slots of the earlier run, so the failure can come only from building the map.
  auto failed = build_contextual_map(failing, i.index);
  EXPECT_EQ(failed.error(), StorageError::capacity());
  // Without a resolver the name cannot be mapped.
  i.run();
  EXPECT_EQ(i.contextual.find({Q, x})->outcome, ContextualExpression::Outcome::NotResolvable);
}

// ---------------------------------------------------------------------------
// Typing

// The typings of a fixture: each resolved typing reference types its element.
void set_typings_from_references(Fixture& i) {
  // Call this after the resolution is set, since it reads the targets from there, and before
  // run(), which takes the types as input.
  const FixtureBuild& b = i.build;
  const auto n = static_cast<std::uint32_t>(b.model().tables.elements.size());
  std::vector<std::pair<std::uint32_t, std::vector<TypeEntry>>> typings;
  std::vector<std::pair<std::uint32_t, std::vector<EffectiveTyping>>> effective;
  for (std::size_t r = 0; r < b.model().tables.references.size(); ++r) {
    const auto& row = b.model().tables.references[r];
    const auto target = i.resolution.target_of(static_cast<ReferenceIdx>(r));
    // An unresolved typing leaves its element without a type, and references of other kinds never
    // contribute one.
    if (row.kind != ReferenceKind::FeatureTyping || !target) continue;
    typings.push_back({row.element, {{*target, false}}});
    // The effective typings repeat the declared ones. Nothing is inherited through supertypes, so
    // a feature without a typing of its own has none here.
    effective.push_back({row.element, {{*target, std::nullopt}}});
  }
  i.types.typings = testing::range_table<TypeEntry>(n, typings);
  i.types.effective_typings = testing::range_table<EffectiveTyping>(n, effective);
}

TEST(ExpressionTyping, OperatorsNarrowNaturalToPositive) {
  // The library functions are written as KerML functions.
  const std::string library =
      "library package ScalarValues { datatype Natural; datatype Positive specializes Natural; "
      "datatype Integer; datatype Boolean; } "
      "library package DataFunctions { "
      "function '+' { in x : Natural; in y : Natural[0..1]; return : Natural; } "
      "function '*' { in x : Natural; in y : Natural; return : Natural; } "
      "function '==' { in x : Integer; in y : Integer; return : Boolean; } } "
      "library package SequenceFunctions { function size { in s : Natural[0..*]; return : Natural; } }";
  const std::string workspace =
      "part def W { attribute p : Positive; attribute n : Natural; attribute m : Natural[1..*]; "
      "attribute s1 = p + n; attribute s2 = n + n; attribute s3 = n + 1; attribute s4 = n + 0; "
      "attribute t1 = 3 * 4; attribute t2 = p * 0; attribute t3 = p * p; "
      "attribute q = size(m); attribute q0 = size(n); attribute e = n == 1; attribute b = true; "
      "attribute u = n - 1; attribute l = n < 1; attribute k = unknown + 1; attribute g = (n, 1); }";
  // The library goes in as KerML, because its functions are written in that language, while the
  // workspace source takes the defaults of the fixture.
  Fixture i(testing::build_fixture({{library, sysml_parser::Dialect::KerML, 1}, {workspace}}));
  const FixtureBuild& b = i.build;
  const auto n = static_cast<std::uint32_t>(b.model().tables.elements.size());
  i.resolution = testing::resolve_by_last_name(b);
  set_typings_from_references(i);
  // Natural specializes Integer, Positive both.
  i.types.supertype_closure = testing::range_table<TypeEdge>(
      n, {{b.element("Positive"), {{b.element("Natural"), 3}, {b.element("Integer"), 3}}},
          {b.element("Natural"), {{b.element("Integer"), 3}}}});
  i.run();
  model::LibraryAnchors anchors = model::resolve_library_anchors(b.model());
  EXPECT_EQ(anchors.integer, b.element("Integer"));
  EXPECT_EQ(anchors.boolean, b.element("Boolean"));
  EXPECT_FALSE(anchors.real);
  AnalysisContext context{b.model(), i.types, anchors, i.resolution, i.members, i.index};
  // Writes the types into the slots of the index built by run(), so the slots must exist by now,
  // and type_of sees results only from here on.
  type_model_expressions(context);
  const auto type_of = [&](std::string_view feature) { return i.slot(feature).type; };
  const auto known = [&](std::string_view type) { return ExpressionType::known({b.element(type)}); };
  using Tag = ExpressionType::Tag;
  // A sum of naturals is positive once one operand is, so p + n and n + 1 narrow to Positive while
  // n + n and n + 0 stay Natural.
  EXPECT_EQ(type_of("s1"), known("Positive"));
  EXPECT_EQ(type_of("s2"), known("Natural"));
  EXPECT_EQ(type_of("s3"), known("Positive"));
  EXPECT_EQ(type_of("s4"), known("Natural"));
  EXPECT_EQ(type_of("t1"), known("Positive"));
  // A product needs both factors positive: 3 * 4 and p * p narrow, but the zero in p * 0 keeps the
  // declared result, Natural.
  EXPECT_EQ(type_of("t2"), known("Natural"));
  EXPECT_EQ(type_of("t3"), known("Positive"));
  EXPECT_EQ(type_of("q"), known("Positive"));  // size of a feature with lower bound 1
  EXPECT_EQ(type_of("q0"), known("Natural"));
  EXPECT_EQ(type_of("e"), known("Boolean"));
  EXPECT_EQ(type_of("b"), known("Boolean"));
  EXPECT_EQ(type_of("u").tag, Tag::Unresolved);  // no '-' function in this library
  EXPECT_EQ(type_of("l").tag, Tag::Unresolved);
  EXPECT_EQ(type_of("k").tag, Tag::Unresolved);  // an unresolved operand
  // A sequence has a tag of its own: it is not typed at all, unlike an operation whose typing was
  // tried and left unresolved.
  EXPECT_EQ(type_of("g").tag, Tag::NotTyped);
  // The operator table holds the fifteen codes; "!=" is looked up in
  // BaseFunctions, absent here.
  ExpressionTypingContext typing(context);
  // Fatal, because the checks below index into the table up to entry 8.
  ASSERT_EQ(typing.operator_table().size(), 15u);
  EXPECT_EQ(typing.operator_table()[0].code, ResolvedOperator::Add);
  EXPECT_EQ(typing.operator_table()[0].candidates, (std::vector<ElementIdx>{b.element("+")}));
  EXPECT_FALSE(typing.operator_table()[8].function);
  EXPECT_TRUE(typing.operator_table()[8].candidates.empty());
  const SharedSignature plus = typing.function_signature(b.element("+"));
  ASSERT_TRUE(plus);
  ASSERT_EQ(plus->parameters.size(), 2u);
  EXPECT_FALSE(plus->parameters[0].optional);
  // The multiplicity [0..1] of y has lower bound 0, which makes the parameter optional. x has no
  // multiplicity and is required.
  EXPECT_TRUE(plus->parameters[1].optional);
  EXPECT_EQ(plus->result_types, (std::vector<ElementIdx>{b.element("Natural")}));
  // The comparison is between the shared pointers, so an equal but newly built signature would
  // fail it.
  EXPECT_EQ(typing.function_signature(b.element("+")), plus);  // cached
  // W is a part definition and not a function, so it has no signature.
  EXPECT_FALSE(typing.function_signature(b.element("W")));
}

TEST(ExpressionTyping, SelfThatAndMostSpecificTypes) {
  // Elements: 0 self, 1 that, 2 a feature F, 3 its featuring type T, 4 T's
  // featuring type U, 5 a feature redefining self, 6 a general G of 7, 7 a
  // type S, 8 and 9 a cycle, 10 a plain feature typed by S.
  lower::FrozenLoweredModel model;
  // The model is only sized, with no names or texts. Everything the typing needs comes from the
  // tables and anchors set below.
  model.tables.elements.resize(11);
  model.tables.details.resize(11);
  TypeIndex types;
  types.featuring_types = testing::range_table<TypeEntry>(11, {{2, {{3, false}}}, {3, {{4, false}}}});
  types.effective_typings = testing::range_table<EffectiveTyping>(11, {{10, {{7, std::nullopt}, {6, std::nullopt}}}});
  types.supertype_closure =
      testing::range_table<TypeEdge>(11, {{5, {{0, 5}}}, {7, {{6, 1}}}, {8, {{9, 1}}}, {9, {{8, 1}}}});
  model::LibraryAnchors anchors;
  anchors.self = 0;
  anchors.that = 1;
  resolve::ResolutionResults resolution;
  // The keys 40 to 43 are reference numbers without rows behind them. In each segment the first
  // number is 0 when it is resolved and 1 when it is not, and the second is the element: chain 40
  // walks from 10 to self.
  resolution.feature_chains[40] = {{0, 10, 0}, {0, 0, 0}};
  resolution.feature_chains[41] = {{0, 0, 0}, {0, 10, 0}};
  resolution.feature_chains[42] = {{0, 0, 0}, {1, 10, 0}};
  resolution.feature_chains[43] = {{0, 10, 0}, {1, 0, 0}};
  const resolve::VisibleMemberIndex members = resolve::empty_visible_member_index(11);
  ResolvedExpressionIndex expressions;
  const AnalysisContext c{model, types, anchors, resolution, members, expressions};
  using V = std::vector<ElementIdx>;
  EXPECT_EQ(reference_types(c, false, 2, 0, 0, 0), V{3});   // self from a feature: its featuring types
  EXPECT_EQ(reference_types(c, true, 3, 0, 0, 0), V{3});    // from a type: the type
  // Two steps up: feature 2 is featured by 3, which is featured by 4. For self the walk stops
  // after the first step, at 3.
  EXPECT_EQ(reference_types(c, false, 2, 1, 0, 0), V{4});   // that: featuring types of the featuring types
  EXPECT_EQ(reference_types(c, false, 2, 5, 0, 0), V{3});   // redefining self behaves like self
  // Element 10 is typed by 7 and 6. As 7 specializes 6, the general one adds nothing and is
  // dropped.
  EXPECT_EQ(reference_types(c, false, 2, 10, 0, 0), V{7});  // plain: its types, the general dropped
  EXPECT_EQ(reference_types(c, false, 2, 10, 1, 40), V{10});  // a chain ending in self: the walked context
  EXPECT_EQ(reference_types(c, false, 2, 10, 1, 41), V{7});   // ending in a plain feature: its types
  EXPECT_EQ(reference_types(c, false, 2, 10, 1, 42), V{});    // an unresolved segment after self
  EXPECT_TRUE(is_self_or_that_reference(c, 10, 1, 40));
  // The same reference without the chain flag is judged by its target alone, and 10 is neither
  // self nor that.
  EXPECT_FALSE(is_self_or_that_reference(c, 10, 0, 40));
  EXPECT_TRUE(is_self_or_that_reference(c, 10, 1, 42));
  // Only resolved segments count: an unresolved one naming self does not.
  EXPECT_FALSE(is_self_or_that_reference(c, 10, 1, 43));
  // The unresolved segment naming self is ignored, so the types are those of element 10. In chain
  // 42 self is resolved and the segment after it is not, which leaves no type.
  EXPECT_EQ(reference_types(c, false, 2, 10, 1, 43), V{7});
  EXPECT_EQ(most_specific_types(c, {7, 6, 7}), V{7});
  // In the cycle 8 and 9 each specialize the other, so each is dropped in favour of the other and
  // nothing remains. Callers have to expect an empty result from a nonempty input.
  EXPECT_EQ(most_specific_types(c, {9, 8}), V{});
  // Specialization either way round, or equality.
  EXPECT_TRUE(element_specializes(types, 7, 6));
  EXPECT_TRUE(element_specializes(types, 6, 7));
  EXPECT_TRUE(element_specializes(types, 3, 3));
  // Elements 3 and 6 have no edge in either direction, so they are unrelated.
  EXPECT_FALSE(element_specializes(types, 3, 6));
  // Without anchors nothing is self or that.
  const model::LibraryAnchors none;
  const AnalysisContext bare{model, types, none, resolution, members, expressions};
  EXPECT_EQ(reference_types(bare, false, 2, 0, 0, 0), V{});
}

TEST(ExpressionTyping, OperatorCandidatesThatStayAreAmbiguousUnlessTheirResultsAgree) {
  // '-' has two overriding functions with different results, '/' two with
  // the same; h takes fewer parameters than operands, k one untyped one.
  const std::string library =
      "library package ScalarValues { datatype Integer; datatype Real; } "
      "library package DataFunctions { "
      "function '-' { in x : Integer; in y : Integer; return : Integer; } "
      "function '/' { in x : Integer; in y : Integer; return : Real; } "
      "function '*' { in x : Integer; in y : Integer; return : Integer; } } "
      "library package More { "
      "function m1 { in x : Integer; in y : Integer; return : Integer; } "
      "function m2 { in x : Integer; in y : Integer; return : Real; } "
      "function d1 { in x : Integer; in y : Integer; return : Real; } "
      "function d2 { in x : Integer; in y : Integer; in z : Integer[0..1]; return : Real; } "
      "function h { in x : Integer; return : Real; } "
      "function k { in x : Integer; in y; return : Real; } }";
  Fixture i(testing::build_fixture(
      {{library, sysml_parser::Dialect::KerML, 1},
       {"part def W { attribute v : Integer; attribute a = v - v; attribute d = v / v; attribute t = v * v; }"}}));
  const FixtureBuild& b = i.build;
  const auto n = static_cast<std::uint32_t>(b.model().tables.elements.size());
  i.resolution = testing::resolve_by_last_name(b);
  set_typings_from_references(i);
  const ElementIdx minus = b.element("-"), divide = b.element("/"), times = b.element("*");
  // The edges are what make the functions of the second package overriders: m1 and m2 of '-', d1
  // and d2 of '/', h and k of '*'. Their names play no part in it.
  i.types.supertype_closure = testing::range_table<TypeEdge>(
      n, {{b.element("m1"), {{minus, 3}}},
          {b.element("m2"), {{minus, 3}}},
          {b.element("d1"), {{divide, 3}}},
          {b.element("d2"), {{divide, 3}}},
          {b.element("h"), {{times, 3}}},
          {b.element("k"), {{times, 3}}}});
  i.run();
  const model::LibraryAnchors anchors = model::resolve_library_anchors(b.model());
  AnalysisContext context{b.model(), i.types, anchors, i.resolution, i.members, i.index};
  type_model_expressions(context);
  // Both overriders accept two integers and replace '-' itself, but one returns Integer and the
  // other Real. The type names the functions that remain, not their results.
  EXPECT_EQ(i.slot("a").type,
            (ExpressionType{ExpressionType::Tag::Ambiguous, {b.element("m1"), b.element("m2")}}));
  // d2 fits two operands because its third parameter is optional. Two candidates remain, but both
  // return Real, so the choice between them does not matter.
  EXPECT_EQ(i.slot("d").type, ExpressionType::known({b.element("Real")}));
  // Only '*' itself fits: h lacks a parameter, k has an untyped one.
  EXPECT_EQ(i.slot("t").type, ExpressionType::known({b.element("Integer")}));
}

TEST(ExpressionTyping, ContextualEntriesReuseTheirSlotTypeUnlessTheyReferToSelf) {
  const std::string library = "library package Base { classifier Anything { feature self : Anything; } }";
  Fixture i(testing::build_fixture(
      {{library, sysml_parser::Dialect::KerML, 1},
       {"part def P { attribute y : P; attribute x = y; attribute z = self; } "
        "part def Q :> P { attribute r : Q :>> y; }"}}));
  const FixtureBuild& b = i.build;
  const auto n = static_cast<std::uint32_t>(b.model().tables.elements.size());
  const ElementIdx P = b.element("P"), Q = b.element("Q"), x = b.element("x"), y = b.element("y"),
                   z = b.element("z"), r = b.element("r");
  i.resolution = testing::resolve_by_last_name(b);
  set_typings_from_references(i);
  i.types.supertype_closure = testing::range_table<TypeEdge>(n, {{Q, {{P, 3}}}, {r, {{y, 13}}}});
  // r is listed in Q only. Without it there, x in Q would keep reading y and would get the type of
  // y.
  i.members = member_rows(n, {{P, {y, x, z}}, {Q, {y, x, z, r}}});
  i.run();
  const model::LibraryAnchors anchors = model::resolve_library_anchors(b.model());
  // The cases with z mean nothing unless self was recognized as the anchor, so the test stops here
  // if it was not.
  ASSERT_EQ(anchors.self, b.element("self"));
  AnalysisContext context{b.model(), i.types, anchors, i.resolution, i.members, i.index};
  // Passing the contextual map has its entries typed together with the slots. The slots alone
  // could not hold these types, since one expression may have a different type in each context.
  type_model_expressions(context, &i.contextual);
  EXPECT_EQ(i.slot("x").type, ExpressionType::known({P}));
  // Shared with the slot: the slot's type. Re-targeted to r: r's type.
  EXPECT_EQ(i.contextual.find({P, x})->expression.type, ExpressionType::known({P}));
  // y is typed by P and its redefinition r by Q, so the same text, attribute x = y, has type P in
  // one context and Q in the other.
  EXPECT_EQ(i.contextual.find({Q, x})->expression.type, ExpressionType::known({Q}));
  // self is typed by the context: none for the slot (its expression element
  // has no featuring type), the context type in each entry.
  EXPECT_EQ(i.slot("z").type.tag, ExpressionType::Tag::Unresolved);
  // The declared type of self, Anything, appears in neither entry. The list of z is the same in P
  // and Q, so its type cannot be taken over from the slot and is worked out for each context.
  EXPECT_EQ(i.contextual.find({P, z})->expression.type, ExpressionType::known({P}));
  EXPECT_EQ(i.contextual.find({Q, z})->expression.type, ExpressionType::known({Q}));
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
