// The host and namespace checks on small fixtures: one row per code with
// its severity, message, range and related locations; the pair of an
// implicit redefinition reported once whichever pass finds it; findings
// that need an evaluated value on a value table filled by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../support/stack_thread.hpp"
#include "index_test_support.hpp"
#include "publication_test_support.hpp"
#include "check/context.hpp"
#include "check/stage.hpp"

namespace velmar::sysml_resolution::check::host_checks_test {
namespace {

using diagnose::DiagnosticTag;
using diagnose::SemanticDiagnostic;
using syntax::TextRange;
namespace severity = diagnose::severity;

using Tweak = std::function<void(testing::FixtureBuild&, resolve::ResolutionResults&)>;
using Fill = std::function<void(const testing::FixtureBuild&, index::PublicationIndex&)>;

// Keeps the lowered build, the index made from it and the findings together, because the tests
// read all three afterwards: element numbers and line positions from the build, tables from the
// index, diagnostics from the findings. Tests that corrupt a table change it in `analysis.index`
// and run the stage again over that same index.
struct Checked {
  testing::FixtureBuild build;
  index::IndexedAnalysis analysis;
  // Holds an error until `check_text` assigns the result of the check stage, so an object on which
  // the stage has not run cannot pass for one that had no findings.
  index::Indexed<CheckedFindings> findings{index::StorageError::invalid()};

  // Gives the findings of one code in the order the stage left them. The pointers lead into
  // `findings`, so the `Checked` must be kept in a variable for as long as they are read; a call
  // on a temporary may only be used within the same expression, as in `.with(code).empty()`.
  [[nodiscard]] std::vector<const SemanticDiagnostic*> with(DiagnosticTag tag) const {
    std::vector<const SemanticDiagnostic*> out;
    for (const auto& finding : findings.value().diagnostics) {
      if (finding.code.tag() == tag) out.push_back(&finding);
    }
    return out;
  }
};

// Lowers the text, resolves by last name, applies the tweak, indexes, fills
// the value table and checks.
// A library text, when given, is the build's second document.
Checked check_text(const std::string& text, sysml_parser::Dialect dialect = sysml_parser::Dialect::SysML,
                   const Tweak& tweak = {}, const Fill& fill = {}, std::string_view library = {}) {
  // The order of the steps matters. The tweak runs after name resolution and before indexing, so
  // the index is built from the changed rows. The fill runs after indexing and before the check
  // stage, so the checks see its values but the index builder does not. A tweak therefore stands
  // for a different lowering or resolution, a fill for a different evaluation.
  Checked checked;
  std::vector<testing::FixtureSource> sources{testing::FixtureSource{text, dialect}};
  // An empty library adds no document, so most fixtures have one source only. When there is one it
  // comes second, which keeps the main text at document 0, where `range_at` looks up its lines.
  if (!library.empty()) sources.push_back(testing::FixtureSource{std::string(library), dialect, 1});
  checked.build = testing::build_fixture(sources);
  auto resolution = testing::resolve_by_last_name(checked.build);
  if (tweak) tweak(checked.build, resolution);
  auto indexed = index::build_publication_index(testing::analysis_input(checked.build.finished, resolution));
  // EXPECT is used here and below because the ASSERT macros return without a value and so need a
  // function returning void; this one has to return a `Checked`.
  EXPECT_TRUE(indexed.ok());
  checked.analysis = std::move(indexed).value();
  if (fill) {
    fill(checked.build, checked.analysis.index);
    // The index's first record of each element follows the values the fill
    // added, as the index of a build that evaluated them holds it.
    auto& index = checked.analysis.index;
    // One slot for each element, empty where the element has no value. With records for elements
    // 4, 7 and 4 again, slot 4 becomes 0 and slot 7 becomes 1; the third record changes nothing,
    // since the first one of an element wins.
    std::vector<std::optional<std::uint32_t>> first(index.model.tables.elements.size());
    for (std::uint32_t i = 0; i < index.evaluated_values.size(); ++i) {
      const lower::ElementIdx e = index.evaluated_values[i].element;
      // The bound is tested before the slot is read, so a record whose element lies past the table
      // is passed over. The second test keeps the earliest position when an element has several
      // records.
      if (e < first.size() && !first[e]) first[e] = i;
    }
    // The column is replaced as a whole, after the loop has read every record. Without this step a
    // value pushed by the fill would be in the table, but no element would point to it.
    index.elements.edit().evaluated_value_of = std::move(first);
  }
  // The input only points to the index, which already sits in `checked` at this moment, and it is
  // used for this one call. Tests that run the stage again build an input of their own in the same
  // way.
  CheckStageInput input;
  input.publication = &checked.analysis.index;
  input.documents = checked.build.finished.documents;
  checked.findings = run_check_stage(input);
  EXPECT_TRUE(checked.findings.ok());
  return checked;
}

// A place in the text: `needle` inside the first occurrence of `context`
// (its last occurrence there).
struct At {
  // Chosen so that its first occurrence in the text is the wanted place; when a phrase occurs
  // twice, the context is widened. For the second `attribute x;` of a part the context is
  // `attribute y; attribute x;`, while the first is found by `attribute x;` alone.
  std::string_view context;
  std::string_view needle;
};

// Finds the expected range from the text itself, so that no case has to count lines and columns.
// For the context `connect p to q;` and the needle `q`, the context's start plus 13 is the offset
// and 1 the length. The lines are those of document 0, so a place in a library text cannot be
// expressed this way.
TextRange range_at(const Checked& checked, const std::string& text, At at) {
  const std::size_t start = text.find(at.context);
  EXPECT_NE(start, std::string::npos) << at.context;
  // The last occurrence is taken because the wanted word tends to end its statement and its
  // letters may occur earlier: in `satisfy r by e;` there is a single `e`, but in `verify a;` or
  // `accept when 1;` the operand is also the last match. The needle has to occur in the context.
  const std::size_t offset = start + at.context.rfind(at.needle);
  // Offsets and sizes are in bytes, and the line index turns them into lines and characters. In
  // the case with the four-byte letter, `part p;` starts at byte 11 but at UTF-16 unit 9, which is
  // what that case is there to tell apart.
  return *syntax::range_of_bytes(checked.build.model().positions[0].line_index, offset, at.needle.size());
}

// One expected related location. They are compared by position, so a case must list them in the
// order the check reports them.
struct Related {
  std::string_view message;
  At at;
};

// One row of the tables below, filled in field order. The fields from `dialect` on have defaults,
// so a plain case stops after `related`, while one that needs a fill must also write the dialect
// and an empty tweak. `text` is a view: a text put together at run time must live in a named
// string for the whole test. `message` owns its characters and may be built in place.
struct CodeCase {
  std::string_view name;
  std::string_view text;
  DiagnosticTag code;
  std::uint8_t severity;
  std::string message;
  At at;
  std::vector<Related> related;
  sysml_parser::Dialect dialect = sysml_parser::Dialect::SysML;
  Tweak tweak = {};
  Fill fill = {};
  std::string_view library = {};
};

// Checks one row in full. Exactly one finding of the code is expected, so the valid statements a
// text holds next to the wrong one are tested as well: a finding on them would raise the count. A
// failed ASSERT leaves this function only, and the loop of the caller goes on with its next case,
// named by the trace.
void expect_case(const CodeCase& c) {
  SCOPED_TRACE(c.name);
  const std::string text(c.text);
  const Checked checked = check_text(text, c.dialect, c.tweak, c.fill, c.library);
  const auto found = checked.with(c.code);
  ASSERT_EQ(found.size(), 1u);
  const SemanticDiagnostic& finding = *found[0];
  EXPECT_EQ(finding.severity, c.severity);
  EXPECT_EQ(finding.message, c.message);
  EXPECT_EQ(finding.range, range_at(checked, text, c.at))
      << finding.range.start_line << ":" << finding.range.start_character << "-" << finding.range.end_line << ":"
      << finding.range.end_character;
  // The sizes must agree before the loop, since it indexes both lists with one counter. An empty
  // expected list thereby also demands that the finding has no related location.
  ASSERT_EQ(finding.related.size(), c.related.size());
  for (std::size_t i = 0; i < c.related.size(); ++i) {
    EXPECT_EQ(finding.related[i].message, c.related[i].message);
    EXPECT_EQ(finding.related[i].range, range_at(checked, text, c.related[i].at)) << i;
  }
}

// The reference of `kind` of the named element loses its kind.
Tweak drop_reference(std::string_view holder, lower::ReferenceKind kind) {
  // The closure keeps the holder's name as a view and looks the element up only when `check_text`
  // calls it, since no build exists earlier; callers pass literals. This gives the checks a
  // relationship with a missing end, which the parsed text itself would not have.
  return [holder, kind](testing::FixtureBuild& build, resolve::ResolutionResults&) {
    const lower::ElementIdx element = build.element(holder);
    for (auto& reference : build.finished.model.tables.references.flatten()) {
      if (reference.element == element && reference.kind == kind) {
        // The row stays in the table under another kind, so the positions of the references after
        // it do not shift. Each matching row is changed, not just the first, and references of
        // other elements or kinds are left as they are.
        reference.kind = lower::ReferenceKind::ExplicitRelationshipEndpoint;
      }
    }
  };
}

// ---------------------------------------------------------------------------
// Connections, interfaces and bindings; declarations

TEST(CheckHostFamilies, EachCodeHasItsMessageRangeAndRelatedLocations) {
  using T = DiagnosticTag;
  // `kTarget` goes with findings about what a single name resolved to. `kOther` goes with findings
  // about a pair and is then expected twice, the left or source end first.
  constexpr std::string_view kTarget = "Target resolved here.";
  constexpr std::string_view kOther = "Other end declared here.";
  // Most texts put a correct twin beside the error: `[2..2]` beside `[3..1]`, `perform a` beside
  // `perform x`. Three subjects in one requirement give a single finding, on the second. For a
  // transition across parallel regions the related places are the regions `r1` and `r2`, not the
  // states `a` and `b` inside them. A range covers the whole statement when the pair is wrong and
  // just the name when one end is.
  const CodeCase cases[] = {
      {"a connection end that is a part", "port def PD;\npart def Q { port p : PD; part q; connect p to q; }\n",
       T::ConnectionEndpointNotPort, severity::kWarning, "Connector end 'q' does not resolve to a port.",
       {"connect p to q;", "q"}, {{kTarget, {"part q;", "part q;"}}}},
      {"a connection between a part and an attribute", "part def Q { part a; attribute b; connect a to b; }\n",
       T::ConnectionContextInvalid, severity::kWarning,
       std::string(diagnose::diagnostic_tag_default_message(T::ConnectionContextInvalid)),
       {"connect a to b;", "connect a to b;"}, {}},
      {"ports whose definitions declare other features",
       "port def A { in item x; }\nport def B { in item x; in item y; }\n"
       "part def Q { port a : A; port b : B; connect a to b; }\n",
       T::PortTypeMismatch, severity::kWarning,
       "The connected ports' types do not match. Connecting 'a' to 'b'.", {"connect a to b;", "connect a to b;"},
       {{kOther, {"port a : A;", "port a : A;"}}, {kOther, {"port b : B;", "port b : B;"}}}},
      {"two ports of one definition with a direction",
       "port def A { in item x; }\npart def Q { port a : A; port b : A; connect a to b; }\n",
       T::FlowDirectionIncompatible, severity::kWarning,
       std::string(diagnose::diagnostic_tag_default_message(T::FlowDirectionIncompatible)) +
           " Connecting 'a' to 'b'.",
       {"connect a to b;", "connect a to b;"},
       {{kOther, {"port a : A;", "port a : A;"}}, {kOther, {"port b : A;", "port b : A;"}}}},
      {"an interface end without a port type", "port def PD;\ninterface def I { end port p; end port q : PD; }\n",
       T::InterfaceEndInvalid, severity::kWarning, "Interface end 'p' declares no port type.",
       {"end port p;", "end port p;"}, {}},
      {"a binding of unrelated parts", "part def A;\npart def B;\npart def Q { part a : A; part b : B; bind a = b; }\n",
       T::BindingConnectorIncompatible, severity::kWarning,
       "Binding connector binds 'a' to 'b', whose types are unrelated.", {"bind a = b;", "bind a = b;"},
       {{kOther, {"part a : A;", "part a : A;"}}, {kOther, {"part b : B;", "part b : B;"}}}},
      {"a multiplicity that admits nothing", "part def Q { attribute x[3..1]; attribute y[2..2]; }\n",
       T::InvalidMultiplicity, severity::kWarning,
       std::string(diagnose::diagnostic_tag_default_message(T::InvalidMultiplicity)), {"x[3..1]", "[3..1]"}, {}},
      {"a bound that is no integer", "part def Q { attribute x[1.5]; attribute y[0..*]; }\n",
       T::MultiplicityBoundInvalid, severity::kWarning,
       std::string(diagnose::diagnostic_tag_default_message(T::MultiplicityBoundInvalid)), {"x[1.5]", "[1.5]"}, {}},
      // "\xF0\x9D\x94\xB8" takes two UTF-16 units.
      {"a part without a type", "/* \xF0\x9D\x94\xB8 */ part p;\npart def P;\npart q : P;\npart r :> q;\n",
       T::UntypedPartUsage, severity::kInformation, "Part 'p' declares no type.", {"part p;", "part p;"}, {}},
      {"an allocation with one end", "part a;\npart b;\nallocation x allocate a to b;\n",
       T::InvalidAllocationEndpoints, severity::kWarning,
       std::string(diagnose::diagnostic_tag_default_message(T::InvalidAllocationEndpoints)),
       {"allocation x allocate a to b;", "allocation x allocate a to b;"}, {},
       sysml_parser::Dialect::SysML, drop_reference("x", lower::ReferenceKind::AllocateTarget)},
      {"a succession to an attribute", "action def A { attribute x; action b; succession first b then x; }\n",
       T::SuccessionEndpointInvalid, severity::kWarning, "Succession endpoint 'x' does not resolve to an action.",
       {"then x;", "x"}, {{kTarget, {"attribute x;", "attribute x;"}}}},
      {"a performed attribute", "attribute x;\naction a;\nuse case u;\npart def P { perform x; perform a; perform u; }\n",
       T::PerformTargetInvalidKind, severity::kWarning, "Performed behavior 'x' does not resolve to an action.",
       {"perform x;", "x"}, {{kTarget, {"attribute x;", "attribute x;"}}}},
      {"a transition to an action",
       "state def S { state a; action b; transition t first a then b; transition u first a then a; }\n",
       T::TransitionEndpointInvalidState, severity::kWarning,
       "Transition endpoints 'a' and 'b' do not both resolve to states.",
       {"transition t first a then b;", "transition t first a then b;"},
       {{kOther, {"state a;", "state a;"}}, {kOther, {"action b;", "action b;"}}}},
      {"a transition across parallel regions",
       "state def S parallel { state r1 { state a; } state r2 { state b; } }\n"
       "state def T { state p { transition t first S::r1::a then S::r2::b; } }\n",
       T::TransitionEndpointInvalidContext, severity::kWarning,
       std::string(diagnose::diagnostic_tag_default_message(T::TransitionEndpointInvalidContext)),
       {"transition t first S::r1::a then S::r2::b;", "transition t first S::r1::a then S::r2::b;"},
       {{kOther, {"state r1 { state a; }", "state r1 { state a; }"}},
        {kOther, {"state r2 { state b; }", "state r2 { state b; }"}}}},
      {"a second subject", "requirement def R { subject a; subject b; subject c; }\n", T::DuplicateRoleMember,
       severity::kWarning, "'R' declares more than one subject member.", {"subject b;", "subject b;"},
       {{"First declared here.", {"subject a;", "subject a;"}}}},
      {"a second objective", "case def C { objective o1; objective o2; }\n", T::DuplicateRoleMember,
       severity::kWarning, "'C' declares more than one objective member.", {"objective o2;", "objective o2;"},
       {{"First declared here.", {"objective o1;", "objective o1;"}}}},
      {"an input before the subject", "requirement def R { out o; in x; subject s; }\n", T::SubjectMemberNotFirst,
       severity::kWarning, "Subject member of 'R' must precede its other input role members.",
       {"subject s;", "subject s;"}, {{"First declared here.", {"in x;", "in x;"}}}},
      {"a satisfy of a requirement definition",
       "package X {\nrequirement def R;\nrequirement r : R;\npart p;\nsatisfy R by p;\nsatisfy r by p;\n}\n",
       T::SatisfyInvalidEndpointKind, severity::kWarning,
       std::string(diagnose::diagnostic_tag_default_message(T::SatisfyInvalidEndpointKind)) + " It resolved to 'R'.",
       {"satisfy R by p;", "R"}, {{kTarget, {"requirement def R;", "requirement def R;"}}}},
      {"a verify of an attribute",
       "attribute a;\nrequirement q;\nverification def V { objective { verify a; verify q; } }\n",
       T::VerifiedRequirementInvalidTarget, severity::kWarning,
       std::string(diagnose::diagnostic_tag_default_message(T::VerifiedRequirementInvalidTarget)) +
           " It resolved to 'a'.",
       {"verify a;", "a"}, {{kTarget, {"attribute a;", "attribute a;"}}}},
      {"an include of an action", "action act;\nuse case u;\nuse case def U { include act; include u; }\n",
       T::UseCaseIncludeInvalidTarget, severity::kWarning,
       std::string(diagnose::diagnostic_tag_default_message(T::UseCaseIncludeInvalidTarget)) +
           " It resolved to 'act'.",
       {"include act;", "act"}, {{kTarget, {"action act;", "action act;"}}}},
  };
  for (const auto& c : cases) expect_case(c);
}

// Transitions between states the owner reaches: its own, and those it
// inherits (the library's `start` of every state, a general's state).
TEST(CheckHostFamilies, TransitionsFromInheritedStatesKeepTheirContext) {
  // In the first text `start` reaches `vs` in two steps, through its type `VS` and then through
  // `Base`; in the second, `a` reaches `T` through one specialization. In both, the source state
  // is owned by another element than the transition, so comparing direct owners would report them.
  const std::string_view texts[] = {
      "state def Base { state start; }\nstate def VS :> Base;\n"
      "state vs : VS { state off; transition t first start then off; }\n",
      "state def S { state a; }\nstate def T :> S { state b; transition t first a then b; }\n",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    const Checked checked = check_text(std::string(text));
    // Only the context code has to be absent here; the test says nothing about other findings
    // these short texts may give.
    EXPECT_TRUE(checked.with(DiagnosticTag::TransitionEndpointInvalidContext).empty());
  }
}

// State chains: a state definition alone; a nested state up to its
// definition; a plain region shared, a parallel one not.
TEST(CheckStateChains, ChainsAndSharedRegions) {
  const std::string text =
      "state def S { state o { state i; } state k; }\nstate def Q parallel { state x; state y; }\n";
  const auto checked = check_text(text);
  const auto& build = checked.build;
  const auto& model = build.model();
  // A chain starts with the element asked about and goes outwards through the owners, so a
  // definition gives just itself and `i` gives `i`, `o`, `S`. The comparison includes the order.
  EXPECT_EQ(state_chain(model, build.element("S")), std::vector<lower::ElementIdx>{build.element("S")});
  EXPECT_EQ(state_chain(model, build.element("i")),
            (std::vector<lower::ElementIdx>{build.element("i"), build.element("o"), build.element("S")}));
  const auto& publication = checked.analysis.index;
  // The chains are `i`, `o`, `S` and `k`, `S`. They meet in `S`, which is not parallel, so a
  // transition between these states stays in one region although they are nested at different
  // depths.
  EXPECT_TRUE(states_share_plain_region(publication, state_chain(model, build.element("i")),
                                        state_chain(model, build.element("k"))));
  // `x` and `y` also meet, in `Q`, but `Q` is parallel and so does not count as shared. The next
  // check has chains that meet nowhere, which gives the same answer for another reason.
  EXPECT_FALSE(states_share_plain_region(publication, state_chain(model, build.element("x")),
                                         state_chain(model, build.element("y"))));
  EXPECT_FALSE(states_share_plain_region(publication, state_chain(model, build.element("i")),
                                         state_chain(model, build.element("x"))));
}

// A 1,000-deep chain of nested states built in the tables is walked on a
// 2 MiB thread; an owner cycle ends the walk.
TEST(CheckStateChains, DeepChainsAndOwnerCycles) {
  auto checked = check_text("state def S { state s; }\n");
  auto& elements = checked.analysis.index.model.tables.elements.flatten();
  const lower::ElementIdx root = checked.build.element("S");
  // A copy of the row, not a reference: the `push_back` calls below may move the rows in memory.
  // Each new row keeps the kind of `s` and differs in its owner alone.
  lower::ElementRow state = elements[checked.build.element("s")];
  const auto first = static_cast<lower::ElementIdx>(elements.size());
  for (lower::ElementIdx i = 0; i < 1000; ++i) {
    // Row `first` belongs to `S`, and each later row to the one just before it. The innermost
    // state is `first + 999`, so its chain is 1000 appended rows plus `S`, which makes the 1001
    // expected below.
    state.owner = i == 0 ? root : first + i - 1;
    elements.push_back(state);
  }
  std::size_t length = 0;
  // Only the walk runs on the small stack; the parsing and indexing were done before on the test's
  // own thread. The thread therefore limits what `state_chain` may use for its depth and nothing
  // else.
  velmar::testing::run_on_thread_with_stack(2u << 20, 
      [&] { length = state_chain(checked.analysis.index.model, first + 999).size(); });
  EXPECT_EQ(length, 1001u);
  elements[first].owner = first + 999;  // a cycle without a state definition
  velmar::testing::run_on_thread_with_stack(2u << 20, 
      [&] { length = state_chain(checked.analysis.index.model, first + 999).size(); });
  // The outermost appended state now belongs to the innermost one, and `S` is no longer reached.
  // The walk must list each of the 1000 rows once and stop where it would meet the first again.
  EXPECT_EQ(length, 1000u);
}

// ---------------------------------------------------------------------------
// Guards, satisfied subjects, views and renderings, analysis constraints

evaluate::EvaluatedValue boolean_value(bool b) {
  evaluate::EvaluatedValue value;
  // The kind says which field is to be read, so the two must be set together; the other fields
  // keep their defaults.
  value.kind = evaluate::EvaluatedValue::Kind::Boolean;
  value.boolean = b;
  return value;
}

evaluate::EvaluatedValue integer_value(std::int64_t i) {
  evaluate::EvaluatedValue value;
  value.kind = evaluate::EvaluatedValue::Kind::Integer;
  value.integer = i;
  return value;
}

// The Boolean expression owned by the first element of `kind` (a guard).
lower::ElementIdx guard_owned_by(const testing::FixtureBuild& build, lower::ElementKind kind) {
  // Guards in these texts have no name to look up, so one is found by its kind and the kind of its
  // owner. The first match in table order is returned, which means a text should hold one guard
  // for the owner kind it asks about.
  const auto& elements = build.model().tables.elements;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    const auto& owner = elements[e].owner;
    // The owner is tested before it is used as an index, since a root element has none.
    if (elements[e].kind == lower::ElementKind::KermlBooleanExpression && owner && elements[*owner].kind == kind) {
      return e;
    }
  }
  // Records the failure and still returns an element number, as the function must return
  // something. The test is then already marked as failed, whatever the checks make of element 0.
  ADD_FAILURE() << "no guard";
  return 0;
}

// The value table holds `value` for the element `which` picks.
Fill value_at(std::function<lower::ElementIdx(const testing::FixtureBuild&)> which, evaluate::EvaluatedValue value) {
  // Takes a function in place of an element number because the cases are written down before any
  // text is lowered; the number is known only once `check_text` hands over the build. The record
  // is appended, so `check_text` makes the element point to it only if no earlier record of that
  // element exists.
  return [which = std::move(which), value = std::move(value)](const testing::FixtureBuild& build,
                                                              index::PublicationIndex& publication) {
    publication.evaluated_values.edit().push_back({value, which(build)});
  };
}
Fill value_of(std::string_view name, evaluate::EvaluatedValue value) {
  return value_at([name](const testing::FixtureBuild& build) { return build.element(name); }, std::move(value));
}
// The evaluation of the element `name` failed for `reason`.
Fill failed_evaluation_of(std::string_view name, evaluate::EvaluationFailure reason) {
  // Puts a failed evaluation in place of whatever the index holds for the element. `by_element`
  // pairs an element with a position in `values`, so both lists must change together, and the rows
  // stay sorted by element.
  return [name, reason](const testing::FixtureBuild& build, index::PublicationIndex& publication) {
    evaluate::ValueEvaluation record;
    record.status = evaluate::EvaluationStatus::Failed;
    record.reason = static_cast<std::uint8_t>(reason);
    record.element = build.element(name);
    auto& evaluations = publication.value_evaluations.edit();
    // Drops an earlier row of the element first, so that exactly one row names it after the next
    // step. The record that row led to stays in `values`, which keeps the positions held by other
    // rows valid.
    std::erase_if(evaluations.by_element, [&](const auto& row) { return row.first == record.element; });
    // The position is read before the record is appended: with three records present the row says
    // 3, and the new record then lands at index 3. Appending first would make the row point one
    // past it.
    evaluations.by_element.emplace_back(record.element, static_cast<std::uint32_t>(evaluations.values.size()));
    // The new row was added at the end, whatever its element number, so sorting puts it back among
    // the others by element.
    std::sort(evaluations.by_element.begin(), evaluations.by_element.end());
    evaluations.values.push_back(record);
  };
}
Fill guard_value(lower::ElementKind owner, evaluate::EvaluatedValue value) {
  return value_at([owner](const testing::FixtureBuild& build) { return guard_owned_by(build, owner); },
                  std::move(value));
}

// Every textual representation loses its language.
void drop_languages(testing::FixtureBuild& build, resolve::ResolutionResults&) {
  // The text of the case does write `language "x"`, and the expected range still covers those
  // words; only the lowered value is cleared. The finding therefore depends on the table row and
  // not on the source text.
  for (auto& annotation : build.finished.model.tables.textual_annotations.flatten()) annotation.language.reset();
}

TEST(CheckHostFamilies, GuardsSubjectsViewsAndConstraints) {
  using T = DiagnosticTag;
  using K = lower::ElementKind;
  const auto fallback = [](T code) { return std::string(diagnose::diagnostic_tag_default_message(code)); };
  // Declarations shared by the two satisfy cases. `r` wants a `Vehicle` and `q` a `Mass`, and the
  // same part `e : Engine` is offered to both. Part against part gives a warning, part against
  // attribute an error, with the same code and message.
  constexpr std::string_view kSatisfy =
      "part def Vehicle;\npart def Engine;\nattribute def Mass;\nrequirement def R { subject v : Vehicle; }\n"
      "requirement def Q { subject m : Mass; }\nrequirement r : R;\nrequirement q : Q;\npart e : Engine;\n";
  // A satisfy needs an owner.
  const std::string satisfy_warning = std::string(kSatisfy) + "package X { satisfy r by e; }\n";
  const std::string satisfy_error = std::string(kSatisfy) + "package X { satisfy q by e; }\n";
  // The constraints are written as `{ true }` while the table says false or failed, so those
  // findings can come only from the filled records. The range of a bad guard depends on its owner:
  // a transition is marked as a whole, a succession only at the guard `1`. Two render members are
  // reported at the second one.
  const CodeCase cases[] = {
      {"a transition guard that is an integer", "state def S { state a; state b; transition t first a if 1 then b; }\n",
       T::TransitionGuardNonBoolean, severity::kWarning, fallback(T::TransitionGuardNonBoolean),
       {"transition t first a if 1 then b;", "transition t first a if 1 then b;"}, {}, sysml_parser::Dialect::SysML,
       {}, guard_value(K::Transition, integer_value(1))},
      {"a succession guard that is an integer", "action def A { action a; action b; first a if 1 then b; }\n",
       T::TransitionGuardNonBoolean, severity::kWarning, fallback(T::TransitionGuardNonBoolean), {"if 1 then", "1"},
       {}, sysml_parser::Dialect::SysML, {}, guard_value(K::Succession, integer_value(1))},
      {"a satisfying part of another part type", satisfy_warning, T::SatisfySubjectTypeMismatch, severity::kWarning,
       fallback(T::SatisfySubjectTypeMismatch), {"satisfy r by e;", "e"},
       {{"Required subject declared here.", {"subject v : Vehicle;", "subject v : Vehicle;"}}}},
      {"a satisfying part where an attribute is required", satisfy_error, T::SatisfySubjectTypeMismatch,
       severity::kError, fallback(T::SatisfySubjectTypeMismatch), {"satisfy q by e;", "e"},
       {{"Required subject declared here.", {"subject m : Mass;", "subject m : Mass;"}}}},
      {"a rendering typed by a view definition", "view def VD;\nrendering def RD;\nrendering r : VD;\nrendering s : RD;\n",
       T::ViewRenderingInvalidTarget, severity::kWarning, fallback(T::ViewRenderingInvalidTarget) + " It resolved to 'VD'.",
       {"rendering r : VD;", "VD"}, {{"Target resolved here.", {"view def VD;", "view def VD;"}}}},
      {"a render member of a part", "part def P { render rendering r; }\nview def V { render rendering s; }\n",
       T::ViewRenderingInvalidOwner, severity::kWarning, fallback(T::ViewRenderingInvalidOwner),
       {"render rendering r;", "render rendering r;"}, {}},
      {"a view with two render members", "view def V { render rendering r1; render rendering r2; }\n",
       T::ViewMultipleRenderings, severity::kWarning, fallback(T::ViewMultipleRenderings),
       {"render rendering r2;", "render rendering r2;"}, {}},
      {"a textual representation without a language", "part p { rep r language \"x\" /* text */ }\n",
       T::ViewpointRepLanguageUnresolved, severity::kWarning, fallback(T::ViewpointRepLanguageUnresolved),
       {"rep r language \"x\" /* text */", "rep r language \"x\" /* text */"}, {}, sysml_parser::Dialect::SysML,
       drop_languages},
      {"a required constraint that is false",
       "requirement def R1 { require constraint massLimit { true } }\n", T::AnalysisConstraintFailed,
       severity::kWarning, "Required constraint 'massLimit' in requirement 'R1' evaluated to false.",
       {"require constraint massLimit { true }", "require constraint massLimit { true }"}, {},
       sysml_parser::Dialect::SysML, {}, value_of("massLimit", boolean_value(false))},
      {"an asserted constraint that is false", "part def P { assert constraint c { true } }\n",
       T::AnalysisConstraintFailed, severity::kWarning, "Analysis constraint on 'c' evaluated to false.",
       {"assert constraint c { true }", "assert constraint c { true }"}, {}, sysml_parser::Dialect::SysML, {},
       value_of("c", boolean_value(false))},
      {"a constraint whose evaluation divides by zero", "part def P { assert constraint c { true } }\n",
       T::AnalysisEvaluationUnresolved, severity::kWarning,
       "Analysis expression on 'c' could not be evaluated: division-by-zero.",
       {"assert constraint c { true }", "assert constraint c { true }"}, {}, sysml_parser::Dialect::SysML, {},
       failed_evaluation_of("c", evaluate::EvaluationFailure::DivisionByZero)},
      {"a constraint with an operand that does not resolve", "part def P { assert constraint c { true } }\n",
       T::AnalysisEvaluationUnresolved, severity::kWarning,
       "Analysis expression on 'c' could not be evaluated: unresolved-operand.",
       {"assert constraint c { true }", "assert constraint c { true }"}, {}, sysml_parser::Dialect::SysML, {},
       failed_evaluation_of("c", evaluate::EvaluationFailure::UnresolvedOperand)},
  };
  for (const auto& c : cases) expect_case(c);
}

// What the guard, view and constraint checks leave alone.
TEST(CheckHostFamilies, GuardsViewsAndConstraintsThatPass) {
  // A text that comes close to one of the reported cases, with the single code that must not
  // appear for it.
  struct Case {
    std::string_view name;
    std::string_view text;
    DiagnosticTag code;
    Fill fill;
  };
  using T = DiagnosticTag;
  using K = lower::ElementKind;
  // Each row changes one condition of a case that is reported. `if 1` without a recorded value is
  // left alone, though the same text with the integer recorded gives a warning. A false constraint
  // counts when asserted and not when assumed, and the integer 0 is not taken for false. `W`
  // specializes the required `V` and so satisfies it.
  const Case cases[] = {
      {"a guard that is true", "state def S { state a; state b; transition t first a if true then b; }\n",
       T::TransitionGuardNonBoolean, guard_value(K::Transition, boolean_value(true))},
      {"a guard without a value or library", "state def S { state a; state b; transition t first a if 1 then b; }\n",
       T::TransitionGuardNonBoolean, {}},
      {"an assumed constraint that is false", "part def P { assume constraint c { true } }\n",
       T::AnalysisConstraintFailed, value_of("c", boolean_value(false))},
      {"a constraint that is true", "part def P { assert constraint c { true } }\n", T::AnalysisConstraintFailed,
       value_of("c", boolean_value(true))},
      {"a constraint that is a number", "part def P { assert constraint c { true } }\n", T::AnalysisConstraintFailed,
       value_of("c", integer_value(0))},
      {"a satisfying part of the required type",
       "part def V;\npart def W :> V;\nrequirement def R { subject v : V; }\nrequirement r : R;\npart w : W;\n"
       "package X { satisfy r by w; }\n",
       T::SatisfySubjectTypeMismatch, {}},
      {"a rendering without the render role", "part def P { rendering r; }\n", T::ViewRenderingInvalidOwner, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check_text(std::string(c.text), sysml_parser::Dialect::SysML, {}, c.fill);
    EXPECT_TRUE(checked.with(c.code).empty());
  }
  // Three render members: the second and the third are reported.
  const auto three = check_text("view def V { render rendering a; render rendering b; render rendering c; }\n");
  // Each render member after the first gets its own finding, so three members give two. This
  // differs from repeated subjects, where three members give one.
  EXPECT_EQ(three.with(T::ViewMultipleRenderings).size(), 2u);
}

// A view typed by a library view definition must reach a standard one; a
// workspace view definition is never asked. Every view definition reaches
// `View`, which is standard only as the type itself.
TEST(CheckHostFamilies, ViewTypesOfTheLibrary) {
  // `LV` specializes `View` directly and `LG` does so through `GeneralView`. The pair shows that
  // reaching `View` is not enough, while reaching `GeneralView` is.
  const std::string library =
      "package L {\nview def View;\nview def LV :> View;\nview def GeneralView :> View;\n"
      "view def LG :> GeneralView;\n}\n";
  const std::string text =
      "view v : LV;\nview w : LG;\nview x : GeneralView;\nview def WV;\nview y : WV;\nview z : View;\n";
  const auto checked = check_text(text, sysml_parser::Dialect::SysML, {}, {}, library);
  const auto found = checked.with(DiagnosticTag::ViewTypeNonStandard);
  // Of the six views only `v` is reported. `w` passes through `GeneralView`, `x` and `z` name a
  // standard definition themselves, and `y` is typed by a definition of the workspace.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->message,
            "View type 'LV' neither is nor specializes one of the SysML v2 standard view definitions "
            "(\xC2\xA7"
            "9.2.20 Table 34).");
  EXPECT_EQ(found[0]->range, range_at(checked, text, {"view v : LV;", "LV"}));
  ASSERT_EQ(found[0]->related.size(), 1u);
  EXPECT_EQ(found[0]->related[0].message, "Target resolved here.");
  // The related place is in the second document, so it is checked by its URI; `range_at` knows the
  // lines of the first document only.
  EXPECT_EQ(found[0]->related[0].document_uri, "file:///1.sysml");
  // A GeneralView of the workspace is not the standard one.
  const auto workspace = check_text("view def GeneralView;\nview def LV :> GeneralView;\n", sysml_parser::Dialect::SysML,
                                    {}, {}, "package L { view def X; }\n");
  // This definition has the standard name but comes from the main text, so the name alone does not
  // decide. In the other build the element with the same name is the library's, and there the
  // answer is true.
  EXPECT_FALSE(is_standard_view_definition(workspace.analysis.index, workspace.build.element("GeneralView")).value());
  EXPECT_TRUE(is_standard_view_definition(checked.analysis.index, checked.build.element("GeneralView")).value());
  EXPECT_TRUE(is_standard_view_definition(checked.analysis.index, checked.build.element("View")).value());
  EXPECT_TRUE(is_or_specializes_standard_view(checked.analysis.index, checked.build.element("LG")).value());
  // `View` itself was accepted just above, yet a type that merely specializes it is not. Treating
  // `View` as an ordinary standard target would turn this answer to true and silence the finding
  // on `LV`.
  EXPECT_FALSE(is_or_specializes_standard_view(checked.analysis.index, checked.build.element("LV")).value());
}

// An owner cycle in a corrupted table ends the walk of a transition's
// states and fails the check of the document instead of hanging.
TEST(CheckHostFamilies, AnOwnerCycleFailsTheDocument) {
  auto checked = check_text("state def S { state a; state b; transition t first a then b; }\n");
  auto& publication = checked.analysis.index;
  // `a` already belongs to `S`, so this closes the loop from `S` to `a` and back. The change is
  // made in the finished index: `check_text` has by then run the stage once on the intact table,
  // and only the second run below meets the cycle.
  publication.model.tables.elements.edit(checked.build.element("S")).owner = checked.build.element("a");
  CheckStageInput input;
  input.publication = &publication;
  input.documents = checked.build.finished.documents;
  const auto failed = run_check_stage(input);
  // A stop is needed here, as the error is read next and exists only when the stage did not
  // succeed.
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), (index::StorageError{index::StorageError::Kind::InvalidDocumentStorage, 0}));
}

// The type-mismatch answers: none without values or declared types, a
// lesser mismatch between unrelated classes, a definite one between a data
// type and a class; the supertype closure in discovery order.
TEST(CheckTypeMismatch, AnswersAndClosure) {
  // `A` and `C` are unrelated part definitions, `D` is a data type and `u` declares no type. `E`
  // has two supertypes, the first of which has one of its own, so the order in which the closure
  // visits them can be seen.
  const std::string text =
      "part def A;\npart def B :> A;\npart def C;\nattribute def D;\npart a : A;\npart u;\n"
      "part def E :> B, C;\n";
  const auto checked = check_text(text);
  const auto& publication = checked.analysis.index;
  const auto& build = checked.build;
  // Arrays of one element, because the types of a value are passed as a list; a value whose types
  // are not known is the empty list.
  const lower::ElementIdx b[] = {build.element("B")};
  const lower::ElementIdx c[] = {build.element("C")};
  const lower::ElementIdx d[] = {build.element("D")};
  // An empty list and an untyped feature both mean that nothing can be compared, so neither counts
  // as a mismatch. `B` against `a : A` is fine because `B` specializes `A`; `C` and `D` do not,
  // and they differ in how certain the conflict is.
  EXPECT_EQ(value_type_mismatch(publication, {}, build.element("a")), type_mismatch::kNone);
  EXPECT_EQ(value_type_mismatch(publication, b, build.element("u")), type_mismatch::kNone);
  EXPECT_EQ(value_type_mismatch(publication, b, build.element("a")), type_mismatch::kNone);
  EXPECT_EQ(value_type_mismatch(publication, c, build.element("a")), type_mismatch::kLesser);
  EXPECT_EQ(value_type_mismatch(publication, d, build.element("a")), type_mismatch::kDefinite);
  // `E` itself is not in its closure. `B` is followed up to `A` before `C` is taken; a walk level
  // by level would give `B`, `C`, `A`.
  EXPECT_EQ(relation_closure(publication, build.element("E")),
            (std::vector<lower::ElementIdx>{build.element("B"), build.element("A"), build.element("C")}));
  EXPECT_EQ(sorted_relation_targets(publication, build.element("a")), std::vector<lower::ElementIdx>{build.element("A")});
}

// ---------------------------------------------------------------------------
// Namespace distinguishability and implicit redefinitions

// The element of the given name that comes `occurrence`-th in the tables.
lower::ElementIdx nth_named(const testing::FixtureBuild& build, std::string_view name, std::size_t occurrence) {
  // Counts from zero. The counter is lowered only when a name matches, because it comes last in
  // the condition: for occurrence 1 the first match sees 1 and leaves 0, and the second sees 0 and
  // is returned. Names are read only from rows whose name is interned.
  const auto& elements = build.model().tables.elements;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].name_state == lower::NameState::Interned && build.model().texts.text(elements[e].name) == name &&
        occurrence-- == 0) {
      return e;
    }
  }
  ADD_FAILURE() << "no element " << name;
  return 0;
}

// An implied redefinition of the first element named `name` by the second,
// as name resolution records one.
Tweak imply_redefinition(std::string_view name) {
  // The text must write the inherited feature before the one that redefines it, since the two are
  // told apart by table order alone: occurrence 1 is the redefining feature and occurrence 0 the
  // redefined one. As a tweak it runs before indexing, so the index is built with the relationship
  // in place.
  return [=](testing::FixtureBuild& build, resolve::ResolutionResults& resolution) {
    resolution.implied_relationships.push_back(resolve::ImpliedRelationship{
        lower::ReferenceKind::Redefinition, nth_named(build, name, 1), nth_named(build, name, 0)});
  };
}

TEST(CheckNamespaces, EachCodeHasItsMessageRangeAndRelatedLocations) {
  using T = DiagnosticTag;
  const std::string_view kInherited = "Inherited member this feature overrides.";
  // Here the enumeration is known through the inherited `kind`, while the second `kind` declares
  // no type. The case therefore needs both an implied redefinition to link the two and a recorded
  // string value for the second.
  const std::string_view kEnumText =
      "enum def E { enum a; }\npart def A { attribute kind : E; }\npart def B :> A { attribute kind = \"x\"; }\n";
  // In the first case `attribute x;` occurs twice, so the wider context picks the second one for
  // the finding and the bare words pick the first for the related place. The enumeration case
  // marks only `= "x"`, the bound value, and not the whole attribute. Its fill uses `nth_named`,
  // since both features are called `kind`.
  const CodeCase cases[] = {
      {"two owned attributes of a name", "part def P { attribute x; attribute y; attribute x; }\n",
       T::DuplicateNamespaceMember, severity::kWarning, "'P' has indistinguishable memberships named 'x'.",
       {"attribute y; attribute x;", "attribute x;"}, {{"First declared here.", {"attribute x;", "attribute x;"}}}},
      {"a value bound under an inherited name",
       "part def A { attribute mass; }\npart def B :> A { attribute mass = 100; }\n",
       T::ImplicitRedefinitionWithoutOperator, severity::kError,
       "'mass' overrides inherited member 'mass' but is missing the explicit ':>>' operator.",
       {"attribute mass = 100;", "attribute mass = 100;"}, {{kInherited, {"attribute mass;", "attribute mass;"}}}},
      {"a text bound where an enumeration is inherited", kEnumText, T::InheritedAttributeValueTypeMismatch,
       severity::kError,
       "'kind' is typed by an enumeration through 'kind' but was assigned a string literal; use an enumeration "
       "value.",
       {"attribute kind = \"x\";", "= \"x\""}, {{kInherited, {"attribute kind : E;", "attribute kind : E;"}}},
       sysml_parser::Dialect::SysML, imply_redefinition("kind"),
       [](const testing::FixtureBuild& build, index::PublicationIndex& publication) {
         evaluate::EvaluatedValue value;
         value.kind = evaluate::EvaluatedValue::Kind::String;
         value.text = "x";
         publication.evaluated_values.edit().push_back({value, nth_named(build, "kind", 1)});
       }},
  };
  for (const auto& c : cases) expect_case(c);
}

// The cases of the namespace checks that give nothing, or give the other
// finding only.
TEST(CheckNamespaces, WhatIsNotReported) {
  // The largest value of the type, which no count of findings reaches. A row that carries it makes
  // no claim about duplicates.
  constexpr std::size_t kAny = ~std::size_t{0};
  // Both counts are expected together, because the same pair of members can give a duplicate, a
  // missing operator, both or neither.
  struct Case {
    std::string_view name;
    std::string_view text;
    std::size_t duplicates;
    std::size_t implicit;
  };
  // The last column depends on how the value is given: `= 100` under an inherited name needs the
  // operator, but `default 100` or no value leaves the duplicate alone. Directed parameters and
  // actors are exempt even with `= 1`. A short name clashes with a full name, while a part and an
  // action may share one, and an alias does not count against a member.
  const Case cases[] = {
      {"a short name clashes with a name", "part def P { attribute <x> a; attribute x; }\n", 1, 0},
      {"a part and an action of one name", "part def P { part x; action x; }\n", 0, 0},
      {"imports and aliases", "package Q { part x; }\npackage P { alias x for Q::x; part x; }\n", 0, 0},
      {"written with the operator", "part def A { attribute mass; }\npart def B :> A { attribute :>> mass = 100; }\n",
       0, 0},
      {"written with redefines",
       "part def A { attribute mass; }\npart def B :> A { attribute mass redefines A::mass = 100; }\n", kAny, 0},
      {"only a default", "part def A { attribute mass; }\npart def B :> A { attribute mass default 100; }\n", 1, 0},
      {"no value", "part def A { attribute mass; }\npart def B :> A { attribute mass; }\n", 1, 0},
      {"a directed parameter", "action def A { in x; }\naction def B :> A { in x = 1; }\n", 1, 0},
      {"an actor", "use case def U { actor d; }\nuse case def V :> U { actor d = 1; }\n", 1, 0},
      {"typed by the general", "part def A { attribute mass; }\npart b : A { attribute mass = 100; }\n", 1, 1},
      {"members of a transition", "state def S { state a; transition t first a then a; }\n", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check_text(std::string(c.text));
    if (c.duplicates != kAny) {
      EXPECT_EQ(checked.with(DiagnosticTag::DuplicateNamespaceMember).size(), c.duplicates);
    }
    EXPECT_EQ(checked.with(DiagnosticTag::ImplicitRedefinitionWithoutOperator).size(), c.implicit);
  }
}

// A chain of part definitions, each with a part of its own: C0 also owns
// `attribute a;`, and the last link `last` besides. From 128 supertypes on
// a namespace asks which owned names it may inherit before it walks its
// inherited members, so a short chain and a long one take both ways.
std::string chain_text(std::size_t n, std::string_view last) {
  // For three links and `part q;` this gives `C0` with `p0` and `a`, `C1` with `p1`, and `C2` with
  // `p2` and `q`. Link k has exactly k supertypes, so the last of n links has n - 1. The chain
  // needs at least two links for `last` to be written, as the first link is made outside the loop.
  std::string text = "package Chain {\n  part def C0 { part p0; attribute a; }\n";
  for (std::size_t k = 1; k < n; ++k) {
    text += "  part def C" + std::to_string(k) + " :> C" + std::to_string(k - 1) + " { part p" + std::to_string(k) +
            ";" + (k + 1 == n ? " " + std::string(last) : std::string()) + " }\n";
  }
  return text + "}\n";
}

// The last link of a chain finds what it inherits under its names, whether
// the chain is short or long (129 links: the last link alone is deep, and
// the owners of the names it asks about are read from its supertypes
// alone; 300: most links are deep, and every element is an owner), and a
// long chain lists inherited members for its first links only: twice the
// chain, not four times the members.
TEST(CheckNamespaces, LongChainsFindWhatShortOnesFindAndListLinearly) {
  struct Case {
    std::string_view name;
    std::string_view last;
    std::size_t duplicates;
    std::size_t implicit;
  };
  // The expected counts hold for each length, so the two ways of searching are compared with one
  // another. `p60` exists in the shortest chain too, where it is neither near the start nor the
  // end. The action named `p0` shows that a matching name is still compared by kind.
  const Case cases[] = {
      {"names of its own", "part q;", 0, 0},
      {"the first link's part", "part p0;", 1, 0},
      {"a middle link's part", "part p60;", 1, 0},
      {"a short name of the first link's part", "part <p0> q;", 1, 0},
      {"a value under the first link's attribute", "attribute a = 1;", 1, 1},
      {"an action of a part's name", "action p0;", 0, 0},
  };
  for (const auto& c : cases) {
    // The last links have 99, 128 and 299 supertypes: below the limit, exactly on it and far
    // above. With 300 links, `C128` to `C299` are deep, 172 of them.
    for (const std::size_t n : {100, 129, 300}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " links");
      const auto checked = check_text(chain_text(n, c.last));
      EXPECT_EQ(checked.with(DiagnosticTag::DuplicateNamespaceMember).size(), c.duplicates);
      EXPECT_EQ(checked.with(DiagnosticTag::ImplicitRedefinitionWithoutOperator).size(), c.implicit);
    }
  }
  // Returns the count by value, so the temporary result may go. The last link gets nothing extra,
  // which leaves the length as the only difference between the two measurements.
  const auto listed = [](std::size_t n) { return check_text(chain_text(n, "")).findings.value().inherited_members_listed; };
  const std::uint64_t short_chain = listed(300);
  // Without this, a counter that stayed at zero would meet the bound below, as zero is at most
  // twice zero. Were every link to list all it inherits, the total would grow with the square of
  // the length, and 600 links would exceed the bound.
  EXPECT_GT(short_chain, 0u);
  EXPECT_LE(listed(600), 2 * short_chain);
}

// The namespace checks and the scan of implied redefinitions find the same
// pair in one document: one finding.
TEST(CheckNamespaces, APairFoundByBothPassesIsReportedOnce) {
  const std::string text = "part def A { attribute mass; }\npart def B :> A { attribute mass = 100; }\n";
  // The stage has already run once inside this call, but its findings are not used. The test runs
  // the passes by hand over the same index, so that it can add the implied relationship between
  // them.
  auto checked = check_text(text);
  index::PublicationIndex& publication = checked.analysis.index;
  CheckStageInput input;
  input.publication = &publication;
  input.documents = checked.build.finished.documents;
  auto tables = prepare_stage_tables(publication, input);
  ASSERT_TRUE(tables.ok());
  // One list for all passes and both contexts below. Nothing clears it, so the later counts
  // include what was found earlier.
  std::vector<SemanticDiagnostic> findings;
  index::MemberWalkMemo memo;
  DocumentContext context{publication, tables.value(), 0, findings, input, memo};
  // Runs first, while no implied relationship has been added, so the pair is found through
  // inheritance. The context then remembers it for the scan that follows.
  ASSERT_TRUE(run_namespace_checks(context).ok());
  // The scan's entry: what resolution implies for the same pair.
  publication.resolution.edit().implied_relationships.push_back(resolve::ImpliedRelationship{
      lower::ReferenceKind::Redefinition, nth_named(checked.build, "mass", 1), nth_named(checked.build, "mass", 0)});
  // The tables were prepared before the relationship was pushed and do not know it, so the list of
  // document 0 is set by hand. It holds positions in `implied_relationships`, and the size minus
  // one is the row just added.
  tables.value().implied_redefinitions[0] = {
      static_cast<std::uint32_t>(publication.resolution->implied_relationships.size() - 1)};
  ASSERT_TRUE(scan_redefinition_relations(context).ok());
  const auto count = [&](DiagnosticTag tag) {
    // Counts in `findings` anew at each call, as the list is captured by reference; the same
    // lambda serves before and after the second scan.
    return std::count_if(findings.begin(), findings.end(), [&](const auto& f) { return f.code.tag() == tag; });
  };
  // The scan met the pair that the namespace checks had reported and added nothing. The duplicate
  // is a finding of another code and stays beside it.
  EXPECT_EQ(count(DiagnosticTag::ImplicitRedefinitionWithoutOperator), 1);
  EXPECT_EQ(count(DiagnosticTag::DuplicateNamespaceMember), 1);
  // A second context of the same document starts with no pairs.
  DocumentContext again{publication, tables.value(), 0, findings, input, memo};
  ASSERT_TRUE(scan_redefinition_relations(again).ok());
  // The second context does not know the pair and reports it again, one more in the shared list.
  // This shows that the single finding above came from the context's memory and not from the scan
  // passing over the pair.
  EXPECT_EQ(count(DiagnosticTag::ImplicitRedefinitionWithoutOperator), 2);

  // Found by the scan alone: a feature that does not inherit the name.
  const std::string alone = "part def A { attribute mass; }\npart def B { attribute mass = 100; }\n";
  // `B` does not specialize `A` here, so the namespace checks have no inherited `mass` to compare
  // with. The tweak alone links the two, which leaves the scan as the one source of the finding,
  // and no duplicate is expected.
  const auto scanned = check_text(alone, sysml_parser::Dialect::SysML, imply_redefinition("mass"));
  const auto found = scanned.with(DiagnosticTag::ImplicitRedefinitionWithoutOperator);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(scanned.with(DiagnosticTag::DuplicateNamespaceMember).empty());
  ASSERT_FALSE(found[0]->related.empty());
  // `attribute mass;` with its semicolon matches only the feature of `A`, since the one in `B`
  // goes on with `= 100`. The related place is thus the redefined feature.
  EXPECT_EQ(found[0]->related[0].range, range_at(scanned, alone, {"attribute mass;", "attribute mass;"}));
}

// ---------------------------------------------------------------------------
// What expressions name: invoked types, feature references, argument
// bindings, trigger arguments

TEST(CheckExpressionNames, EachCodeHasItsMessageRangeAndRelatedLocations) {
  using T = DiagnosticTag;
  const auto fallback = [](T code) { return std::string(diagnose::diagnostic_tag_default_message(code)); };
  constexpr std::string_view kDeclared = "Declared here.";
  // The neighbours set the limits: a calculation may be invoked by its definition or by a usage,
  // and a name that resolves to nothing is not reported as a non-feature. When a parameter is
  // bound twice the finding is on the value of the second argument, `2`, and the related place is
  // the parameter. `5 [s]` passes as a duration where a text does not.
  const CodeCase cases[] = {
      {"an invoked attribute definition",
       "attribute def D;\ncalc def C { in a; }\ncalc c : C;\npart def Q { attribute y = D(1); attribute z = C(1); "
       "attribute w = c(1); }\n",
       T::InvocationInstantiatedTypeNotBehavior, severity::kWarning, fallback(T::InvocationInstantiatedTypeNotBehavior),
       {"attribute y = D(1);", "D(1)"}, {{"Calculation invoked here.", {"attribute def D;", "attribute def D;"}}}},
      {"a feature reference to a part definition",
       "part def P;\npart p;\npart def Q { attribute x = P; attribute z = p; attribute u = nowhere; }\n",
       T::FeatureReferenceReferentNotFeature, severity::kWarning, fallback(T::FeatureReferenceReferentNotFeature),
       {"attribute x = P;", "P"}, {{kDeclared, {"part def P;", "part def P;"}}}},
      {"an argument for an output parameter", "calc def C { in a; out b; }\npart def Q { attribute y = C(b = 1); }\n",
       T::InvocationArgumentRedefinesNoParameter, severity::kWarning,
       fallback(T::InvocationArgumentRedefinesNoParameter), {"C(b = 1)", "1"}, {{kDeclared, {"out b;", "out b;"}}}},
      {"two arguments for one parameter", "calc def C { in a; }\npart def Q { attribute y = C(a = 1, a = 2); }\n",
       T::InvocationDuplicateParameterRedefinition, severity::kWarning,
       fallback(T::InvocationDuplicateParameterRedefinition), {"a = 2", "2"}, {{kDeclared, {"in a;", "in a;"}}}},
      {"two constructor arguments for one feature",
       "part def P { attribute a; }\npart def Q { attribute y = new P(a = 1, a = 2); attribute z = new P(); }\n",
       T::ConstructorDuplicateFeatureRedefinition, severity::kWarning,
       fallback(T::ConstructorDuplicateFeatureRedefinition), {"a = 2", "2"},
       {{kDeclared, {"attribute a;", "attribute a;"}}}},
      {"a when trigger with a number", "action def A { accept when 1; accept when true; }\n",
       T::TriggerWhenArgumentNotBoolean, severity::kWarning, fallback(T::TriggerWhenArgumentNotBoolean),
       {"accept when 1;", "1"}, {}},
      {"an at trigger with a number", "action def A { accept at 5; }\n", T::TriggerAtArgumentNotTimeInstant,
       severity::kWarning, fallback(T::TriggerAtArgumentNotTimeInstant), {"accept at 5;", "5"}, {}},
      {"an after trigger with a text", "action def A { accept after \"x\"; accept after 5 [s]; }\n",
       T::TriggerAfterArgumentNotDuration, severity::kWarning, fallback(T::TriggerAfterArgumentNotDuration),
       {"accept after \"x\";", "\"x\""}, {}},
  };
  for (const auto& c : cases) expect_case(c);
  // A constructor expression instantiates any type, and its arguments bind
  // features, not parameters.
  const auto constructed = check_text("part def P { attribute a; }\npart def Q { attribute y = new P(a = 1); }\n");
  // `P` is a part definition, which a plain call could not invoke, and `a` is an attribute, not a
  // parameter. With `new` neither is an error, so the checks must tell the two kinds of expression
  // apart before they apply their rules.
  EXPECT_TRUE(constructed.with(T::InvocationInstantiatedTypeNotBehavior).empty());
  EXPECT_TRUE(constructed.with(T::InvocationArgumentRedefinesNoParameter).empty());
}

// A `when` trigger naming a feature: reported when its types are known not
// to be Boolean, never when they cannot be told.
TEST(CheckExpressionNames, TriggerFeaturesAgainstTheirAnchor) {
  // The library supplies the `Boolean` type the trigger is measured against, together with an
  // `Integer` that is unrelated to it.
  const std::string library = "package ScalarValues { attribute def Boolean; attribute def Integer; }\n";
  const std::string text =
      "action def A {\nattribute b : ScalarValues::Boolean;\nattribute i : ScalarValues::Integer;\n"
      "attribute u : Nowhere;\naccept when b;\naccept when i;\naccept when u;\n}\n";
  const auto checked = check_text(text, sysml_parser::Dialect::SysML, {}, {}, library);
  const auto found = checked.with(DiagnosticTag::TriggerWhenArgumentNotBoolean);
  // `b` is Boolean and passes, `i` is known to be something else and is reported, and `u` has a
  // type that does not resolve, so nothing can be said about it and no finding is made.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->range, range_at(checked, text, {"accept when i;", "i"}));
}

}  // namespace
}  // namespace velmar::sysml_resolution::check::host_checks_test
