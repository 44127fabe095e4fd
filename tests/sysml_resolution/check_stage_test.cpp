// The check stage on small fixtures: parse findings and unsupported members,
// reference outcomes, relationship kinds and conformance, cycles,
// conjugated types, implied relationships, root packages, the library
// context finding, the sort and a corrupted table.

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "index_test_support.hpp"
#include "publication_test_support.hpp"
#include "check/context.hpp"
#include "check/stage.hpp"
#include "check/support.hpp"
#include "publication_index/qualified.hpp"
#include "publication/orderings.hpp"
#include "velmar/sysml_resolution/pipeline/build_error.hpp"
#include "resolve/implied_anchors.hpp"
#include "resolve/rule_tables.hpp"

namespace velmar::sysml_resolution::check {
namespace {

using diagnose::DiagnosticTag;
using diagnose::SemanticDiagnostic;
using resolve::ReferenceOutcome;
using resolve::ReferenceOutcomeTag;
using syntax::TextRange;

// One fixture taken through the whole path, with everything a later look at the findings needs:
// the build gives line positions and element lookup, the analysis gives identity ranks and can be
// damaged and checked again, and the findings are the result of the first run.
struct Checked {
  testing::FixtureBuild build;
  index::IndexedAnalysis analysis;
  // The member starts as an error so that a Checked can exist before the stage has run. all() and
  // with() read the value, so they are meant for a run that succeeded.
  index::Indexed<CheckedFindings> findings{index::StorageError::invalid()};

  [[nodiscard]] const std::vector<SemanticDiagnostic>& all() const { return findings.value().diagnostics; }
  // The pointers refer to elements of the findings vector held by this object, in the order the
  // stage sorted them. They are good for as long as the Checked lives and its findings are not
  // replaced, so tests that keep the result also keep the Checked in a named variable.
  [[nodiscard]] std::vector<const SemanticDiagnostic*> with(DiagnosticTag tag) const {
    std::vector<const SemanticDiagnostic*> out;
    for (const auto& finding : all()) {
      if (finding.code.tag() == tag) out.push_back(&finding);
    }
    return out;
  }
};

using Tweak = std::function<void(testing::FixtureBuild&, resolve::ResolutionResults&)>;

// Lowers the sources, resolves by last name, applies the tweak, indexes
// and checks.
Checked check_sources(const std::vector<testing::FixtureSource>& sources, const Tweak& tweak = {},
                      LibraryBaseline baseline = LibraryBaseline::Admitted) {
  // The order of the steps matters. The tweak edits the build and the resolution before the index
  // is made from both, so its changes reach the index and the checks alike. A test that wants to
  // damage the finished index instead edits checked.analysis afterwards and calls recheck.
  Checked checked;
  checked.build = testing::build_fixture(sources);
  auto resolution = testing::resolve_by_last_name(checked.build);
  // Most tests pass no tweak, and calling an empty std::function throws, hence the test. The tweak
  // runs after names were resolved, so an outcome it writes replaces the one the fixture found.
  if (tweak) tweak(checked.build, resolution);
  auto indexed = index::build_publication_index(testing::analysis_input(checked.build.finished, resolution));
  // The ASSERT macros return without a value and so cannot be used in a function that returns a
  // Checked. A failure here is recorded against the calling test and the steps go on.
  EXPECT_TRUE(indexed.ok());
  checked.analysis = std::move(indexed).value();
  CheckStageInput input;
  // The stage reads the index through a pointer into `checked`, so the object must stay where it
  // is for the length of the run.
  input.publication = &checked.analysis.index;
  input.documents = checked.build.finished.documents;
  input.library_baseline = baseline;
  checked.findings = run_check_stage(input);
  EXPECT_TRUE(checked.findings.ok());
  return checked;
}

Checked check_text(std::string text, const Tweak& tweak = {}, LibraryBaseline baseline = LibraryBaseline::Admitted) {
  return check_sources({testing::FixtureSource{std::move(text)}}, tweak, baseline);
}

Checked check_kerml(std::string text, const Tweak& tweak = {}) {
  return check_sources({testing::FixtureSource{std::move(text), sysml_parser::Dialect::KerML}}, tweak);
}

// The checks of an indexed fixture run again with an adjusted input.
index::Indexed<CheckedFindings> recheck(const Checked& checked, const std::function<void(CheckStageInput&)>& adjust) {
  // The input is built anew from the stored index and documents, so a run does not inherit
  // settings from an earlier one. The library baseline is left at the input's default unless
  // `adjust` sets it. The result is returned as it is, without an expectation of success, because
  // several tests want the failure.
  CheckStageInput input;
  input.publication = &checked.analysis.index;
  input.documents = checked.build.finished.documents;
  adjust(input);
  return run_check_stage(input);
}

// The first reference of `kind` whose written path is `path`.
lower::ReferenceIdx reference_named(const testing::FixtureBuild& build, lower::ReferenceKind kind,
                                    std::string_view path) {
  const auto& references = build.model().tables.references;
  // A plain scan in reference order, so with several references of one kind and path the lowest
  // index wins. Paths are compared in their written form with "::" between the segments, for
  // example "A::b", which keeps `A::b` and a bare `b` apart.
  for (lower::ReferenceIdx r = 0; r < references.size(); ++r) {
    if (references[r].kind == kind && index::qualified_name_path_text(build.model(), references[r].path) == path) {
      return r;
    }
  }
  // ADD_FAILURE marks the test as failed but does not leave the function, so some index has to be
  // returned. The 0 carries no meaning of its own.
  ADD_FAILURE() << "no reference " << path;
  return 0;
}

TextRange range_of(const testing::FixtureBuild& build, std::string_view text, std::string_view needle,
                   std::size_t occurrence = 0) {
  // `occurrence` counts from zero and each search resumes one byte after the previous hit. The
  // match is on bare bytes and respects case, so a short needle is also found inside longer words:
  // in "part w[1]; ... :>> w" occurrence 1 of "w" is the reference, but for a name like "a" the
  // letters of the keywords have to be counted too.
  std::size_t at = text.find(needle);
  for (std::size_t i = 0; i < occurrence; ++i) at = text.find(needle, at + 1);
  EXPECT_NE(at, std::string_view::npos) << needle;
  // The offset is converted through the line index of document 0, so the text passed in has to be
  // that of the first source. The conversion also gives columns in UTF-16 units, which byte
  // arithmetic in a test would get wrong after a letter outside ASCII.
  return *syntax::range_of_bytes(build.model().positions[0].line_index, at, needle.size());
}

// ---------------------------------------------------------------------------
// Reference outcomes

constexpr std::string_view kReferenceText =
    "package P {\n"
    "  private import Q::*;\n"
    "  /* \xF0\x9D\x94\xB8 */ part a : T1;\n"
    "  part def B :> T2;\n"
    "  part c :> x3;\n"
    "  view v { expose E4; }\n"
    "}\n";

// One expected mapping from a reference kind and an outcome to a finding. `path` picks the
// reference in the shared text, `state` is the outcome forced on it, and the rest describes the
// finding.
struct OutcomeCase {
  lower::ReferenceKind kind;
  std::string_view path;
  ReferenceOutcomeTag state;
  DiagnosticTag code;
  std::uint8_t severity;
  std::string_view message;
  // Whether the finding must carry the path as written. In the table this holds for the unresolved
  // cases and not for the ambiguous, pending or unconverged ones.
  bool authored;
};

TEST(CheckReferenceOutcomes, EachStateAndKindHasItsCode) {
  using K = lower::ReferenceKind;
  using S = ReferenceOutcomeTag;
  // Unresolved references get a code for their kind at severity 1, while ambiguous and unconverged
  // ones are errors, severity 0. Imports have codes of their own in the first three states: an
  // ambiguous `Q` is an AmbiguousImportTarget, an ambiguous `T1` a plain AmbiguousReference.
  const OutcomeCase cases[] = {
      {K::NamespaceImport, "Q", S::Unresolved, DiagnosticTag::UnresolvedImportTarget, 1,
       "This import target does not resolve.", true},
      {K::FeatureTyping, "T1", S::Unresolved, DiagnosticTag::UnresolvedTypeReference, 1,
       "This type reference does not resolve.", true},
      {K::Specialization, "T2", S::Unresolved, DiagnosticTag::UnresolvedSpecializesReference, 1,
       "This specialization target does not resolve.", true},
      {K::Subsetting, "x3", S::Unresolved, DiagnosticTag::UnresolvedReference, 1, "This reference does not resolve.",
       true},
      {K::ViewExpose, "E4", S::Unresolved, DiagnosticTag::ViewExposeUnresolved, 1,
       "This expose target does not resolve, so the view shows nothing for it.", true},
      {K::NamespaceImport, "Q", S::Ambiguous, DiagnosticTag::AmbiguousImportTarget, 0,
       "This import target names several elements, so it identifies none of them.", false},
      {K::FeatureTyping, "T1", S::Ambiguous, DiagnosticTag::AmbiguousReference, 0,
       "This reference names several elements, so it identifies none of them.", false},
      {K::NamespaceImport, "Q", S::Pending, DiagnosticTag::UnsupportedFilteredImport, 1,
       "Filtered namespace imports are parsed but not semantically supported.", false},
      {K::Subsetting, "x3", S::Pending, DiagnosticTag::UnsupportedReference, 1,
       "This reference form is parsed but not semantically supported.", false},
      {K::FeatureTyping, "T1", S::NotConverged, DiagnosticTag::NonConvergedResolution, 0,
       "Resolution did not converge, so this reference has no settled outcome.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    lower::ElementIdx first = 0;
    lower::ElementIdx second = 0;
    const auto checked = check_text(std::string(kReferenceText), [&](auto& build, auto& resolution) {
      // Everything is first declared resolved, to the package itself, so that the forced outcome
      // is the only one left to report. Otherwise the other names in the text, none of which is
      // declared, could add findings of the same code and break the count of one.
      for (auto& outcome : resolution.outcomes) outcome = ReferenceOutcome::resolved(build.element("P"));
      const auto r = reference_named(build, c.kind, c.path);
      resolution.outcomes[r] = ReferenceOutcome{c.state, 0, 0, 0};
      if (c.state == S::Ambiguous) {
        first = build.element("a");
        second = build.element("B");
        // An ambiguous outcome does not hold its candidates. They lie in the shared candidates
        // list, and the outcome says how many of them are its own, here 2. The list is filled with
        // B before a, against the order of the text, so that the order of the related entries can
        // be told apart below.
        resolution.candidates = {second, first};
        resolution.outcomes[r] = ReferenceOutcome{S::Ambiguous, 0, 0, 2};
      }
    });
    const auto found = checked.with(c.code);
    ASSERT_EQ(found.size(), 1u);
    const SemanticDiagnostic& finding = *found.front();
    EXPECT_EQ(finding.severity, c.severity);
    EXPECT_EQ(finding.message, c.message);
    EXPECT_TRUE(finding.semantic);
    EXPECT_EQ(finding.document_uri, "file:///0.sysml");
    const bool import = c.kind == K::NamespaceImport;
    // An import is marked over its whole written form, `Q::*`, although the reference path is only
    // `Q`. The other kinds are marked at the path alone.
    EXPECT_EQ(finding.range, range_of(checked.build, kReferenceText, import ? "Q::*" : c.path));
    EXPECT_EQ(finding.authored_target.has_value(), c.authored);
    if (c.authored) {
      EXPECT_EQ(*finding.authored_target, c.path);
    }
    if (c.state == S::Ambiguous) {
      ASSERT_EQ(finding.related.size(), 2u);
      EXPECT_EQ(finding.related[0].message, "Candidate this reference could name.");
      // The related entries keep the order of the candidates list, B then a, and each covers the
      // full declaration of its candidate instead of just the name.
      EXPECT_EQ(finding.related[0].range, range_of(checked.build, kReferenceText, "part def B :> T2;"));
      EXPECT_EQ(finding.related[1].range, range_of(checked.build, kReferenceText, "part a : T1;"));
    } else {
      EXPECT_TRUE(finding.related.empty());
    }
  }
}

TEST(CheckReferenceOutcomes, ColumnsCountUtf16UnitsAndElementsCarryTheirOrdinal) {
  const auto checked = check_text(std::string(kReferenceText), [](auto& build, auto& resolution) {
    // A default-made outcome counts as unresolved, which is the state most tests in this file
    // want. The other references keep what the fixture resolved them to.
    resolution.outcomes[reference_named(build, lower::ReferenceKind::FeatureTyping, "T1")] = ReferenceOutcome{};
  });
  const auto found = checked.with(DiagnosticTag::UnresolvedTypeReference);
  ASSERT_EQ(found.size(), 1u);
  // "  /* " is 5 units, the letter outside the basic plane 2, " */ part a : " 13.
  EXPECT_EQ(found.front()->range, (TextRange{2, 20, 2, 22}));
  const auto a = checked.build.element("a");
  // The element number on a finding is the element's rank in the identity table plus one, not its
  // index in the element table. The two need not agree, so tests go through rank_of.
  EXPECT_EQ(found.front()->element, checked.analysis.index.identities->rank_of(a) + 1);
}

TEST(CheckReferenceOutcomes, UnitReferencesNeedTheUnitAnchor) {
  const std::string text = "package P { attribute x = 3 [m]; }";
  // The 1 in the fixture source for this text makes it a library document. The package declares
  // the anchor a unit reference is judged against; without it the check cannot tell a missing unit
  // from a missing library.
  const std::string units = "standard library package MeasurementReferences { attribute def MeasurementUnit; }";
  const auto outcome = [](ReferenceOutcomeTag tag) {
    return [tag](auto& build, auto& resolution) {
      const auto r = reference_named(build, lower::ReferenceKind::QuantityUnit, "m");
      resolution.outcomes[r] = ReferenceOutcome{tag, 0, 0, 0};
    };
  };
  const std::vector<testing::FixtureSource> with_anchor{{text}, {units, sysml_parser::Dialect::SysML, 1}};
  const auto unresolved = check_sources(with_anchor, outcome(ReferenceOutcomeTag::Unresolved));
  const auto found = unresolved.with(DiagnosticTag::UnresolvedReference);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front()->range, range_of(unresolved.build, text, "m"));
  // An ambiguous unit gives no finding even with the anchor present, and without the anchor an
  // unresolved one is passed over as well. Both assertions look at all findings, so no other code
  // may step in either.
  EXPECT_TRUE(check_sources(with_anchor, outcome(ReferenceOutcomeTag::Ambiguous)).all().empty());
  EXPECT_TRUE(check_sources({{text}}, outcome(ReferenceOutcomeTag::Unresolved)).all().empty());
}

TEST(CheckReferenceOutcomes, QualifiedNameOfAPrivateMemberSaysSo) {
  const std::string text =
      "package A { private part b; protected part d; part e; }\n"
      "package U { part x : A::b; part y : A::d; part z : A::e; part w : b; }\n";
  const auto checked = check_text(text, [](auto& build, auto& resolution) {
    // All four references are forced to unresolved, so the difference in their messages comes only
    // from what the path names. `A::b` and `A::d` reach a private and a protected member, `A::e` a
    // public one, and the bare `b` has no qualifier to blame.
    for (auto path : {"A::b", "A::d", "A::e", "b"}) {
      resolution.outcomes[reference_named(build, lower::ReferenceKind::FeatureTyping, path)] = ReferenceOutcome{};
    }
  });
  const auto found = checked.with(DiagnosticTag::UnresolvedTypeReference);
  ASSERT_EQ(found.size(), 4u);
  // The special text replaces the default message but keeps the code, so filtering by
  // UnresolvedTypeReference still finds all four. The related entry points at the member that the
  // qualified name would have named, declaration included.
  EXPECT_EQ(found[0]->message, "'b' is private, so a qualified name cannot reach it");
  ASSERT_EQ(found[0]->related.size(), 1u);
  EXPECT_EQ(found[0]->related[0].message, "Non-public member the qualified name names.");
  EXPECT_EQ(found[0]->related[0].range, range_of(checked.build, text, "private part b;"));
  EXPECT_EQ(found[1]->message, "'d' is protected, so a qualified name cannot reach it");
  EXPECT_EQ(found[2]->message, "This type reference does not resolve.");
  EXPECT_TRUE(found[2]->related.empty());
  EXPECT_EQ(found[3]->message, "This type reference does not resolve.");
}

// A name that several references stand for (an accept payload's type, a
// transition's source and target) gets one finding, with the most specific
// code of its references; other names keep theirs.
TEST(CheckReferenceOutcomes, OneFindingPerWrittenName) {
  const std::string text =
      "package P {\n"
      "  action def A { accept cmd : NoSuchType; accept c2 : NoSuchType; }\n"
      "  state def S { state s; transition first nosuch accept x : Nope then nowhere; }\n"
      "  part p : Missing :> missing;\n"
      "}\n";
  // Nothing is tweaked here: the fixture itself leaves the undeclared names unresolved. The counts
  // are the point of the test. The accept payloads and the transition ends are each written once
  // but stand behind several references, and a finding per reference would give more than 4 and 3.
  const auto checked = check_text(text);
  const auto typed = checked.with(DiagnosticTag::UnresolvedTypeReference);
  ASSERT_EQ(typed.size(), 4u);
  EXPECT_EQ(typed[0]->range, range_of(checked.build, text, "NoSuchType"));
  EXPECT_EQ(typed[1]->range, range_of(checked.build, text, "NoSuchType", 1));
  EXPECT_EQ(typed[2]->range, range_of(checked.build, text, "Nope"));
  EXPECT_EQ(typed[3]->range, range_of(checked.build, text, "Missing"));
  const auto plain = checked.with(DiagnosticTag::UnresolvedReference);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0]->range, range_of(checked.build, text, "nosuch"));
  EXPECT_EQ(plain[1]->range, range_of(checked.build, text, "nowhere"));
  // The search respects case, so "missing" is the subsetting target and not the type `Missing`
  // before it. They are two written names and keep one finding each, with different codes.
  EXPECT_EQ(plain[2]->range, range_of(checked.build, text, "missing"));
}

// ---------------------------------------------------------------------------
// Relationship kinds, conformance, operands and cycles

struct KindCase {
  std::string_view name;
  std::string_view text;
  sysml_parser::Dialect dialect;
  // Parallel to `severities`: entry i of one belongs to entry i of the other. Both are compared as
  // whole vectors, so an extra, missing or reordered finding fails the case.
  std::vector<DiagnosticTag> codes;  ///< model findings, in order
  std::vector<std::uint8_t> severities;
  std::string_view first_message;  ///< empty: the code's default message
};

TEST(CheckRelationships, KindsOfResolvedReferences) {
  using D = sysml_parser::Dialect;
  // Mixing up usages and definitions is an error with a message that names the target, while a
  // definition of the wrong family, such as a part typed by an action definition, is only severity
  // 1. The accepted cases mark the limits: an item definition may type a part, and a derived
  // redefinition may go from `[1]` to `[0..*]`, which the plain one above it may not. In the
  // closed cycle both definitions are reported, one finding each.
  const KindCase cases[] = {
      {"usage typed by usage", "part p1; part p2 : p1;", D::SysML, {DiagnosticTag::IncompatibleTypeKind}, {0},
       "A usage is typed by a definition, but 'p1' is a usage. Use ':>' to specialize it, or type by its definition."},
      {"part typed by action def", "action def Act; part p : Act;", D::SysML, {DiagnosticTag::IncompatibleTypeKind},
       {1}, ""},
      {"part typed by item def", "item def I; part p : I;", D::SysML, {}, {}, ""},
      // The name finds the package, not a definition it holds.
      {"attribute typed by a package", "package Q; attribute a : Q;", D::SysML, {DiagnosticTag::IncompatibleTypeKind},
       {0}, "A usage is typed by a definition, but 'Q' is a package. Type it by one of the package's definitions."},
      {"KerML feature typed by a package", "package Q; feature f : Q;", D::KerML, {DiagnosticTag::IncompatibleTypeKind},
       {0}, "A usage is typed by a definition, but 'Q' is a package. Type it by one of the package's definitions."},
      {"part typed by a package", "package Q; part x : Q;", D::SysML, {DiagnosticTag::IncompatibleTypeKind},
       {0}, "A usage is typed by a definition, but 'Q' is a package. Type it by one of the package's definitions."},
      {"part typed by the package that holds a namesake", "package P { package Q { part def Q; } part x : Q; }",
       D::SysML, {DiagnosticTag::IncompatibleTypeKind}, {0},
       "A usage is typed by a definition, but 'Q' is a package. Type it by one of the package's definitions."},
      {"attribute typed by metadata def", "metadata def M; attribute a : M;", D::SysML, {}, {}, ""},
      {"definition specializing a usage", "part x; part def Q :> x;", D::SysML,
       {DiagnosticTag::IncompatibleSpecializesKind}, {0},
       "A definition specializes definitions, but 'x' is a usage. Specialize its definition, or declare a usage that "
       "subsets it."},
      {"part def specializing action def", "action def Act; part def Q :> Act;", D::SysML,
       {DiagnosticTag::IncompatibleSpecializesKind}, {1}, ""},
      {"usage subsetting a definition", "part def PD; part y :> PD;", D::SysML,
       {DiagnosticTag::IncompatibleSubsetRedefineKind}, {0},
       "A usage subsets usages, but 'PD' is a definition. Use ':' to type it by the definition."},
      {"usage redefining a definition", "part def PD; part def H { part y :>> PD; }", D::SysML,
       {DiagnosticTag::IncompatibleSubsetRedefineKind}, {0},
       "A usage redefines usages, but 'PD' is a definition. Use ':' to type it by the definition."},
      {"usage referencing a definition", "part def PD; part y ::> PD;", D::SysML,
       {DiagnosticTag::IncompatibleSubsetRedefineKind}, {0},
       "A usage references usages, but 'PD' is a definition. Use ':' to type it by the definition."},
      {"data type specializing a class", "class C; datatype DT specializes C;", D::KerML,
       {DiagnosticTag::IncompatibleSpecializesKind}, {1}, ""},
      {"multiplicity widened", "part def A { part w[1]; } part def B :> A { part q[0..*] :>> w; }", D::SysML,
       {DiagnosticTag::RedefinitionMultiplicityWidened}, {0}, ""},
      {"derived redefinition keeps its multiplicity unchecked",
       "part def A { part w[1]; } part def B :> A { derived part q[0..*] :>> w; }", D::SysML, {}, {}, ""},
      {"self operand", "classifier A; classifier U unions U, A;", D::KerML,
       {DiagnosticTag::TypeRelationshipOperandIsSelf}, {0}, ""},
      {"single operand", "classifier A; classifier V unions A;", D::KerML,
       {DiagnosticTag::SingleTypeRelationshipOperand}, {0}, ""},
      {"closed cycle", "part def C1 :> C2; part def C2 :> C1;", D::SysML,
       {DiagnosticTag::SpecializationCycle, DiagnosticTag::SpecializationCycle}, {0, 0}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check_sources({testing::FixtureSource{std::string(c.text), c.dialect}});
    // The fixture gives no feature a featuring type, so each redefinition
    // here also has the featuring types of what it redefines; that rule
    // has its own tests, as has the information on an untyped part.
    std::vector<const SemanticDiagnostic*> kept;
    for (const auto& finding : checked.all()) {
      if (finding.code.tag() != DiagnosticTag::RedefinitionFeaturingTypeIncompatible &&
          finding.code.tag() != DiagnosticTag::UntypedPartUsage) {
        kept.push_back(&finding);
      }
    }
    std::vector<DiagnosticTag> codes;
    std::vector<std::uint8_t> severities;
    // Codes and severities are gathered into vectors so that a mismatch prints the complete list
    // of what was found, not just the first difference.
    for (const auto* finding : kept) {
      codes.push_back(finding->code.tag());
      severities.push_back(finding->severity);
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(severities, c.severities);
    // Cases that expect no finding end here, since the first finding is read next and front() of
    // an empty vector is undefined.
    if (kept.empty()) continue;
    const auto& first = *kept.front();
    EXPECT_EQ(first.message,
              c.first_message.empty() ? diagnose::diagnostic_code_default_message(first.code) : c.first_message);
  }
}

TEST(CheckRelationships, FindingsAtTheReferenceNameTheTarget) {
  const std::string text = "part def A { part w[1]; } part def B :> A { part q[0..*] :>> w; }";
  const auto checked = check_text(text);
  const auto found = checked.with(DiagnosticTag::RedefinitionMultiplicityWidened);
  ASSERT_EQ(found.size(), 1u);
  // Occurrence 1 of "w" is the name after `:>>`; occurrence 0 is the declaration `w[1]`. The
  // finding therefore sits on the reference that widens, and the related entry on the declaration
  // it widens from.
  EXPECT_EQ(found.front()->range, range_of(checked.build, text, "w", 1));
  ASSERT_EQ(found.front()->related.size(), 1u);
  EXPECT_EQ(found.front()->related[0].message, "Declared here.");
  EXPECT_EQ(found.front()->related[0].range, range_of(checked.build, text, "part w[1];"));
}

// A subsetting or redefining feature's values lie in its own types and in
// those of what it subsets, so types that merely differ are no conflict:
// only a written type that can share no instance with a type written on the
// target (or on what the target subsets) leaves the feature without values.
TEST(CheckRelationships, FeatureTypesThatShareNoInstanceWithTheTarget) {
  using T = DiagnosticTag;
  const auto K = sysml_parser::Dialect::KerML;
  const auto S = sysml_parser::Dialect::SysML;
  // `at_context` and `at` together locate the expected finding, because a short name such as `a`
  // occurs many times in a text. A case with an empty `at` expects silence, and its `code` then
  // only says which of the two codes is looked at first.
  struct Case {
    std::string_view name;
    sysml_parser::Dialect dialect;
    std::string_view text;
    T code;
    // The reference a finding lies at (the last occurrence of the needle
    // in the context) and the target's declaration; empty: no finding.
    std::string_view at_context;
    std::string_view at;
    std::string_view declared;
    Tweak tweak = {};
  };
  // A finding needs types that cannot have a common instance: a data type against a class, or two
  // classes declared disjoint. Classes that merely differ pass, since one value may be an instance
  // of both. The type may also come from further up: `fast` writes none, but it subsets `cars`, so
  // `speeds : Speed` conflicts with Car, and the finding still names `fast`, the target that was
  // written.
  const Case cases[] = {
      {"a data type subsetting a class", K,
       "class Car; datatype Speed; feature cars : Car[*]; feature speeds : Speed[*] subsets cars;",
       T::SubsettingTypeIncompatible, "subsets cars", "cars", "feature cars : Car[*];"},
      {"an attribute redefining an item", S,
       "item def Fuel; attribute def Level; part def Tank { item fuel : Fuel; }\n"
       "part def Gauged :> Tank { ref :>> fuel : Level; }",
       T::RedefinitionTypeIncompatible, ":>> fuel", "fuel", "item fuel : Fuel;"},
      {"a type declared disjoint from the target's", K,
       "class A; class B disjoint from A; feature a : A; feature b : B subsets a;", T::SubsettingTypeIncompatible,
       "subsets a", "a", "feature a : A;"},
      {"a data type against the class of what the target subsets", K,
       "class Car; datatype Speed; feature cars : Car[*]; feature fast subsets cars; "
       "feature speeds : Speed subsets fast;",
       T::SubsettingTypeIncompatible, "subsets fast", "fast", "feature fast subsets cars;"},
      {"classes that merely differ", K, "class A; class B; feature a : A; feature b : B subsets a;",
       T::SubsettingTypeIncompatible, "", "", ""},
      {"part definitions that merely differ", S,
       "part def A; part def B; part def C { part x : A; } part def D :> C { part y : B :>> x; }",
       T::RedefinitionTypeIncompatible, "", "", ""},
      {"a data type that specializes the target's", K,
       "datatype D; datatype E specializes D; feature d : D; feature e : E subsets d;", T::SubsettingTypeIncompatible,
       "", "", ""},
      {"an implied redefinition by an attribute of an item", S,
       "item def Fuel; attribute def Level; part def Tank { item fuel : Fuel; }\n"
       "part def Gauged :> Tank { attribute level : Level; }",
       T::RedefinitionTypeIncompatible, "attribute level : Level;", "attribute level : Level;", "item fuel : Fuel;",
       [](auto& build, auto& resolution) {
         // An implied redefinition has no written reference to mark, so the finding covers the
         // declaration of `level`. The related entry names `fuel` as it would for a written one.
         resolution.implied_relationships.push_back(resolve::ImpliedRelationship{
             lower::ReferenceKind::Redefinition, build.element("level"), build.element("fuel")});
       }},
      {"no written type", K, "class Car; feature cars : Car[*]; feature some subsets cars;",
       T::SubsettingTypeIncompatible, "", "", ""},
      // quick inherits Car from cars, which writes it, and from fast,
      // declared later, whose typing is implied.
      {"a written type above an implied one", K,
       "class Car; datatype Speed; feature cars : Car[*]; feature fast subsets cars; feature quick subsets fast; "
       "feature speeds : Speed subsets quick;",
       T::SubsettingTypeIncompatible, "subsets quick", "quick", "feature quick subsets fast;",
       [](auto& build, auto& resolution) {
         // From `quick` the search meets `fast`, whose Car is implied, and goes on to `cars`,
         // whose Car is written. Only a written type counts, so ending the search at the implied
         // one would lose the conflict between Speed and Car.
         resolution.implied_relationships.push_back(resolve::ImpliedRelationship{
             lower::ReferenceKind::FeatureTyping, build.element("fast"), build.element("Car")});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text(c.text);
    const auto checked = c.dialect == K ? check_kerml(text, c.tweak) : check_text(text, c.tweak);
    const auto found = checked.with(c.code);
    if (c.at.empty()) {
      EXPECT_TRUE(found.empty());
      // A case without a finding must be silent under the sibling code too, so a conflict that was
      // merely filed as a redefinition instead of a subsetting, or the reverse, does not pass
      // unnoticed.
      EXPECT_TRUE(checked.with(c.code == T::SubsettingTypeIncompatible ? T::RedefinitionTypeIncompatible
                                                                       : T::SubsettingTypeIncompatible)
                      .empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    const auto context = text.find(c.at_context);
    ASSERT_NE(context, std::string::npos);
    // rfind takes the last match that starts no later than the end of the context. For "subsets
    // cars" and "cars" that is the name after the keyword, not the `cars` of the earlier
    // declaration. When both strings are the same, it is the start of the context.
    const auto at = text.rfind(c.at, context + c.at_context.size());
    EXPECT_EQ(found[0]->range, *syntax::range_of_bytes(checked.build.model().positions[0].line_index, at, c.at.size()));
    EXPECT_EQ(found[0]->severity, 0);
    EXPECT_EQ(found[0]->message, diagnose::diagnostic_code_default_message(found[0]->code));
    ASSERT_EQ(found[0]->related.size(), 1u);
    EXPECT_EQ(found[0]->related[0].message, "Declared here.");
    EXPECT_EQ(found[0]->related[0].range, range_of(checked.build, text, c.declared));
  }
}

// ---------------------------------------------------------------------------
// Conjugated types and implied relationships

TEST(CheckDocumentDriver, ConjugatedTypesMustNotSpecialize) {
  const std::string text = "type A; type B; type C specializes A; type D conjugates B;";
  const auto checked = check_kerml(text, [](auto& build, auto& resolution) {
    // C is conjugated through an implied relationship, D by its own
    // conjugation; D's specialization is implied only.
    resolution.implied_relationships = {
        {lower::ReferenceKind::Specialization, build.element("D"), build.element("A")},
        {lower::ReferenceKind::Conjugation, build.element("C"), build.element("B")}};
  });
  // Each of the two types has one written and one implied half. C writes its specialization, so
  // the finding lies on that reference, the second "A" of the text. D writes only the conjugation,
  // so there is no specialization to mark and the whole declaration is used.
  const auto found = checked.with(DiagnosticTag::SpecializationSpecificConjugated);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->range, range_of(checked.build, text, "A", 1));
  EXPECT_EQ(found[1]->range, range_of(checked.build, text, "type D conjugates B;"));
  for (const auto* finding : found) {
    EXPECT_EQ(finding->severity, 0);
    EXPECT_TRUE(finding->related.empty());
    EXPECT_EQ(finding->message, "A conjugated type cannot also specialize other types.");
  }
  EXPECT_EQ(found[1]->element, checked.analysis.index.identities->rank_of(checked.build.element("D")) + 1);
}

TEST(CheckDocumentDriver, ImpliedRedefinitionsKeepConstancyAndDirection) {
  const std::string text = "classifier K { feature g; feature f; feature h; }";
  const auto checked = check_kerml(text, [](auto& build, auto& resolution) {
    auto& details = build.finished.model.tables.details;
    const auto f = build.element("f");
    const auto g = build.element("g");
    const auto h = build.element("h");
    // The three features are set so that several rules could fire: g is constant and `in`, f is
    // variable and `out`, h is variable only. The properties are edited in the table because the
    // source text says nothing of them, and this happens before indexing so that the checks see
    // them.
    details.edit(g).is_constant = true;
    details.edit(g).direction = lower::feature_direction::kIn;
    details.edit(f).is_variable = true;
    details.edit(f).direction = lower::feature_direction::kOut;
    details.edit(h).is_variable = true;
    // f redefines g and is measured against it on direction and constancy. h only has an implied
    // reference subsetting of the same constant g, and although h is variable it must stay silent:
    // every finding in the loop below has to lie on `feature f;`.
    resolution.implied_relationships = {{lower::ReferenceKind::Redefinition, f, g},
                                        {lower::ReferenceKind::ReferenceSubsetting, h, g}};
  });
  std::vector<DiagnosticTag> codes;
  for (const auto& finding : checked.all()) {
    codes.push_back(finding.code.tag());
    EXPECT_EQ(finding.range, range_of(checked.build, text, "feature f;"));
  }
  // Sorted by code text at one range; f and g share their featuring type,
  // so the redefinition is also not introduced by a specializing type.
  EXPECT_EQ(codes, (std::vector<DiagnosticTag>{DiagnosticTag::RedefinitionDirectionMismatch,
                                               DiagnosticTag::RedefinitionFeaturingTypeIncompatible,
                                               DiagnosticTag::SubsettingConstantMismatch}));
}

TEST(CheckDocumentDriver, ImpliedRedefinitionOfAnAssociationEndByAPlainFeature) {
  const std::string text = "assoc A { end feature e1; end feature e2; } assoc B specializes A { feature f; }";
  const auto checked = check_kerml(text, [](auto& build, auto& resolution) {
    // e1 is an end of A, and f is a plain feature of B. The relationship is implied, so the
    // finding is put on the declaration of f and carries no related entry, unlike the same rule on
    // a written `redefines`.
    resolution.implied_relationships = {
        {lower::ReferenceKind::Redefinition, build.element("f"), build.element("e1")}};
  });
  const auto found = checked.with(DiagnosticTag::RedefinitionEndMismatch);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front()->severity, 1);
  EXPECT_EQ(found.front()->message, diagnose::diagnostic_code_default_message(found.front()->code));
  EXPECT_EQ(found.front()->range, range_of(checked.build, text, "feature f;"));
  EXPECT_TRUE(found.front()->related.empty());
  // An end redefining an end is fine.
  const auto ends = check_kerml(text, [](auto& build, auto& resolution) {
    resolution.implied_relationships = {
        {lower::ReferenceKind::Redefinition, build.element("e2"), build.element("e1")}};
  });
  EXPECT_TRUE(ends.with(DiagnosticTag::RedefinitionEndMismatch).empty());
  // So is the named end of a connector.
  const std::string connector = "assoc L { end feature s; end feature t; } class C { feature p; feature q; "
                                "connector e ::> p to q; }";
  // `e ::> p` declares an end called e without the keyword `end`. The case makes sure the rule
  // asks whether the feature is an end in the model, not whether the keyword was written.
  const auto named_end = check_kerml(connector, [](auto& build, auto& resolution) {
    resolution.implied_relationships = {
        {lower::ReferenceKind::Redefinition, build.element("e"), build.element("s")}};
  });
  EXPECT_TRUE(named_end.with(DiagnosticTag::RedefinitionEndMismatch).empty());
}

// ---------------------------------------------------------------------------
// Root packages, the library context, parse findings and unsupported members

TEST(CheckStage, SecondRootPackageOfANameIsReported) {
  // Only P occurs twice; R is there to show that a second root package as such is allowed. The
  // first P stays unmarked and is named from the second one, across the document border.
  const auto checked = check_sources({{"package P; package R;"}, {"package P;"}});
  const auto found = checked.with(DiagnosticTag::DuplicateRootPackage);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front()->document_uri, "file:///1.sysml");
  EXPECT_EQ(found.front()->severity, 1);
  EXPECT_EQ(found.front()->message,
            "Another root package in the workspace has this name, so a reference to it is ambiguous.");
  ASSERT_EQ(found.front()->related.size(), 1u);
  EXPECT_EQ(found.front()->related[0].message, "First declared here.");
  EXPECT_EQ(found.front()->related[0].document_uri, "file:///0.sysml");
  EXPECT_EQ(found.front()->related[0].range, (TextRange{0, 0, 0, 10}));
}

TEST(CheckStage, MissingLibraryContextInStatesOneAndTwo) {
  // Both imports are left unresolved, yet one finding is expected, at the first of them. The
  // missing context is one fact about the build, and repeating it at each import would add
  // nothing.
  const std::string text = "package X {\n  private import Lib::*; private import Other::*;\n  part a : Missing;\n}\n";
  const auto unresolved = [](auto&, auto& resolution) {
    for (auto& outcome : resolution.outcomes) outcome = ReferenceOutcome{};
  };
  struct StateCase {
    LibraryBaseline state;
    std::uint8_t severity;
    std::string_view message;
  };
  // The message and the severity depend on why there is no library: 1 when no compatible one was
  // available, 2 when it was switched off on purpose.
  const StateCase cases[] = {
      {LibraryBaseline::NoCompatibleBaseline, 1,
       "No compatible KerML/SysML standard-library baseline is available, so imported language-library names cannot "
       "resolve. Install or configure a compatible standard-library baseline."},
      {LibraryBaseline::Disabled, 2,
       "Standard-library resolution is explicitly disabled, so imported language-library names cannot resolve. Remove "
       "--no-stdlib or no_stdlib, or configure a compatible KerML/SysML baseline."},
  };
  for (const auto& c : cases) {
    const auto checked = check_text(text, unresolved, c.state);
    const auto found = checked.with(DiagnosticTag::MissingLibraryContext);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->severity, c.severity);
    EXPECT_EQ(found.front()->message, c.message);
    EXPECT_EQ(found.front()->range, range_of(checked.build, text, "Lib::*"));
    EXPECT_TRUE(found.front()->related.empty());
  }
  EXPECT_TRUE(
      check_text(text, unresolved, LibraryBaseline::Admitted).with(DiagnosticTag::MissingLibraryContext).empty());
  // Without an import the unresolved type alone does not raise the finding. The rule is tied to
  // imports, since only they can be expected to bring in library names.
  EXPECT_TRUE(check_text("package X { part a : Missing; }", unresolved, LibraryBaseline::NoCompatibleBaseline)
                  .with(DiagnosticTag::MissingLibraryContext)
                  .empty());
  // A library document in the build: nothing.
  EXPECT_TRUE(check_sources({{text}, {"package Lib;", sysml_parser::Dialect::SysML, 1}}, unresolved,
                            LibraryBaseline::NoCompatibleBaseline)
                  .with(DiagnosticTag::MissingLibraryContext)
                  .empty());
}

TEST(CheckStage, MissingAndAmbiguousLibraryAnchors) {
  const std::string text =
      "package W {\n"
      "  part a;\n"
      "  part b;\n"
      "  individual occurrence def I;\n"
      "}\n";
  const std::string library = "standard library package Parts { part parts; }";
  // The anchors are looked up in the lowered model and stored with the resolution results before
  // indexing. The check stage reads the stored lookups, so a test without this tweak does not
  // exercise the anchor rules on real lookups.
  const auto with_anchors = [](auto& build, auto& resolution) {
    resolution.implied_anchors = resolve::resolve_implied_rule_anchors(build.model());
  };
  const auto checked = check_sources({{text},
                                      {library, sysml_parser::Dialect::SysML, 1},
                                      {library, sysml_parser::Dialect::SysML, 1}},
                                     with_anchors);
  const auto& all = checked.all();
  // The name is searched with its backquotes, so an anchor is not mistaken for a longer name that
  // contains it. The search goes on after the first hit on purpose: a second finding for the same
  // anchor trips the expectation that `hit` is still null.
  const auto anchor_finding = [&](std::string_view anchor) -> const SemanticDiagnostic* {
    const SemanticDiagnostic* hit = nullptr;
    for (const auto& finding : all) {
      if (finding.message.view().find("`" + std::string(anchor) + "`") == std::string::npos) continue;
      EXPECT_EQ(hit, nullptr) << anchor << " reported twice";
      hit = &finding;
    }
    return hit;
  };
  // Both part usages need `Parts::parts`, which two library packages
  // declare: one warning, at the first, naming both candidates.
  const auto* parts = anchor_finding("Parts::parts");
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(parts->code.tag(), DiagnosticTag::AmbiguousLibraryAnchor);
  EXPECT_EQ(parts->severity, 1);
  EXPECT_EQ(parts->message, "The required standard-library anchor `Parts::parts` is ambiguous in this publication.");
  EXPECT_EQ(parts->range, range_of(checked.build, text, "part a;"));
  EXPECT_EQ(parts->element, checked.analysis.index.identities->rank_of(checked.build.element("a")) + 1);
  ASSERT_EQ(parts->related.size(), 2u);
  for (const auto& related : parts->related) {
    EXPECT_EQ(related.message, "Candidate this reference could name.");
    // "standard library package Parts { " is 33 characters and `part parts;` another 11, hence 33
    // to 44. Both library documents have the same text, so the ranges are equal and only the URIs
    // tell the candidates apart.
    EXPECT_EQ(related.range, (TextRange{0, 33, 0, 44}));
  }
  EXPECT_EQ(parts->related[0].document_uri, "file:///1.sysml");
  EXPECT_EQ(parts->related[1].document_uri, "file:///2.sysml");
  // The individual definition needs `Base::zeroOrOne` through its implicit
  // multiplicity; no library declares it.
  const auto* zero_or_one = anchor_finding("Base::zeroOrOne");
  ASSERT_NE(zero_or_one, nullptr);
  EXPECT_EQ(zero_or_one->code.tag(), DiagnosticTag::MissingLibraryAnchor);
  EXPECT_EQ(zero_or_one->severity, 2);
  EXPECT_EQ(zero_or_one->message,
            "The required standard-library anchor `Base::zeroOrOne` is not available in this publication.");
  EXPECT_EQ(zero_or_one->range, range_of(checked.build, text, "individual occurrence def I;"));
  EXPECT_TRUE(zero_or_one->related.empty());
  // The library's own elements are not checked, and a found anchor is not
  // reported.
  for (const auto& finding : all) EXPECT_EQ(finding.document_uri, "file:///0.sysml");

  // Without any library document nothing is reported, however many rules
  // apply.
  const auto alone = check_text(text, with_anchors);
  EXPECT_TRUE(alone.with(DiagnosticTag::MissingLibraryAnchor).empty());
  EXPECT_TRUE(alone.with(DiagnosticTag::AmbiguousLibraryAnchor).empty());
}

// With every anchor found once the elements of a large document are not
// walked at all: a build whose anchors are all found but one still reports
// that one, at the first element that needs it, whichever rule table it
// comes from; with none missing nothing is reported.
TEST(CheckStage, OneMissingAnchorAmongFoundOnesIsReported) {
  // The order of the members fixes the expected places: `part a;` is the first element that needs
  // `Parts::parts`, ahead of the 1,100 generated parts, which need it as well. The individual
  // definition is the element that needs `Base::zeroOrOne`.
  std::string text =
      "package W {\n"
      "  part a;\n"
      "  individual occurrence def I;\n";
  // Enough elements for the anchors to be looked at before the elements.
  for (int i = 0; i < 1100; ++i) text += "  part p" + std::to_string(i) + ";\n";
  text += "}\n";
  const std::string library = "standard library package Parts { part parts; }";
  // The rule whose anchor is `anchor` (variant 0).
  const auto rule_of = [](std::string_view anchor) -> std::string_view {
    // The multiplicity rule stands alone while the other rules come in two tables, so all three
    // places are searched. An empty result means that no rule has the anchor.
    if (anchor == resolve::occurrence_definition_multiplicity_rule.supertype) {
      return resolve::occurrence_definition_multiplicity_rule.rule_id;
    }
    for (const auto& rule : resolve::implied_specialization_rules()) {
      if (rule.supertype == anchor) return rule.rule_id;
    }
    for (const auto& rule : resolve::conditional_specialization_rules()) {
      if (rule.supertype == anchor) return rule.rule_id;
    }
    return {};
  };
  const struct {
    std::string_view missing;  // empty: none
    std::string_view at;
  } cases[] = {{"Base::zeroOrOne", "individual occurrence def I;"}, {"Parts::parts", "part a;"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.missing));
    const std::string_view missing_rule = c.missing.empty() ? std::string_view{} : rule_of(c.missing);
    // Guards the test against proving nothing: if an anchor name were no longer in the rule
    // tables, no lookup would be marked as missing below, and the case would fail for a reason
    // hard to see. The case without a missing anchor must have an empty rule in turn.
    ASSERT_EQ(missing_rule.empty(), c.missing.empty());
    const auto checked = check_sources(
        {{text}, {library, sysml_parser::Dialect::SysML, 1}}, [&](auto& build, auto& resolution) {
          resolution.implied_anchors = resolve::resolve_implied_rule_anchors(build.model());
          // Every stored lookup is overwritten, whatever the small library really holds: Found
          // everywhere except for variant 0 of the chosen rule. The candidates are cleared so that
          // no ambiguity is left over. This gives the situation in which a shortcut over all
          // anchors must still notice a single miss.
          for (auto& [key, lookup] : resolution.implied_anchors.rule_anchors) {
            const bool missing = key.rule_id == missing_rule && key.variant == 0;
            lookup.tag = missing ? index::QualifiedNameLookup::Tag::NotFound : index::QualifiedNameLookup::Tag::Found;
            lookup.candidates.clear();
          }
        });
    const auto found = checked.with(DiagnosticTag::MissingLibraryAnchor);
    EXPECT_TRUE(checked.with(DiagnosticTag::AmbiguousLibraryAnchor).empty());
    if (c.missing.empty()) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0]->message.view().find("`" + std::string(c.missing) + "`"), std::string::npos);
    EXPECT_EQ(found[0]->range, range_of(checked.build, text, c.at));
  }
}

// Conjugated types are looked for per document: one document's conjugated
// type is reported there, and another document, with none, reports none.
TEST(CheckDocumentDriver, ConjugatedTypesAreReportedInTheirOwnDocument) {
  const std::string first = "type C specializes A; type D conjugates B; type E specializes A;";
  const std::string second = "type A; type B; type F specializes A;";
  const auto checked = check_sources({{first, sysml_parser::Dialect::KerML}, {second, sysml_parser::Dialect::KerML}},
                                     [](auto& build, auto& resolution) {
                                       resolution.implied_relationships = {{lower::ReferenceKind::Conjugation,
                                                                            build.element("C"), build.element("B")}};
                                     });
  // Of the types in the first document, C both specializes and is conjugated, D is conjugated
  // without specializing, and E specializes without being conjugated, so only C qualifies. F in
  // the second document specializes too, and must not be affected by a conjugation that belongs to
  // its neighbour.
  const auto found = checked.with(DiagnosticTag::SpecializationSpecificConjugated);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->document_uri, "file:///0.sysml");
  EXPECT_EQ(found[0]->range, range_of(checked.build, first, "A"));
}

TEST(CheckStage, SuppressedReferencesAreNotReported) {
  const std::string text = "package P { part a : T1; part b : T2; }";
  auto checked = check_text(text, [](auto&, auto& resolution) {
    for (auto& outcome : resolution.outcomes) outcome = ReferenceOutcome{};
  });
  // The first run is the control: both references are reported before one of them is suppressed.
  // Without it, a single finding below could also mean that the other had never been reported.
  ASSERT_EQ(checked.with(DiagnosticTag::UnresolvedTypeReference).size(), 2u);
  const lower::ReferenceIdx t1 = reference_named(checked.build, lower::ReferenceKind::FeatureTyping, "T1");
  // The same reference is listed twice to show that a repeat does no harm. The array has to
  // outlive the recheck call, because the input is only filled with it inside the lambda.
  const lower::ReferenceIdx suppressed[] = {t1, t1};
  const auto rerun = recheck(checked, [&](CheckStageInput& input) { input.suppressed_references = suppressed; });
  ASSERT_TRUE(rerun.ok());
  ASSERT_EQ(rerun.value().diagnostics.size(), 1u);
  EXPECT_EQ(rerun.value().diagnostics[0].range, range_of(checked.build, text, "T2"));
}

TEST(CheckStage, ParseFindingsAndUnsupportedMembers) {
  const std::string text = "package P {\n  part def A;\n}";
  const auto checked = check_text(text, [&](auto& build, auto&) {
    // The findings are put into the document row by hand, so their fields can be set or left out
    // one at a time. They are added in the order late, coded, plain, and have to come out sorted
    // by position and code instead.
    auto& row = build.finished.documents[0];
    sysml_parser::ParseDiagnostic without_offset;
    without_offset.message = "late";
    row.parse_diagnostics.push_back(without_offset);
    sysml_parser::ParseDiagnostic coded;
    coded.message = "coded";
    coded.code = "z_code";
    coded.offset = 14;
    coded.length = 4;
    coded.category = 2;
    coded.advisory = true;
    row.parse_diagnostics.push_back(coded);
    // A copy that differs only in the optional fields, so what the stage fills in becomes visible:
    // without a code it reads "parse_error", without a category 9, and without the advisory mark
    // it is an error. The coded twin keeps "z_code" and is severity 1.
    sysml_parser::ParseDiagnostic plain = coded;
    plain.code.reset();
    plain.category.reset();
    plain.advisory.reset();
    row.parse_diagnostics.push_back(plain);
    lower::SkippedMember skipped;
    skipped.span.offset = 14;
    // The skipped member starts where the two parse findings do but is 11 bytes long, the whole of
    // `part def A;`. It ends at character 13 instead of 6 and therefore sorts after both.
    skipped.span.len = 11;
    skipped.document = 0;
    skipped.reason = static_cast<lower::UnsupportedMemberContext>(11);
    build.finished.model.tables.skipped_members.push_back(skipped);
  });
  const auto& all = checked.all();
  ASSERT_EQ(all.size(), 4u);
  // At (1, 2)-(1, 6) the two parse findings by code text, then the wider
  // unsupported member.
  EXPECT_EQ(diagnose::diagnostic_code_str(all[0].code), "parse_error");
  EXPECT_EQ(all[0].code.category(), 9);
  EXPECT_EQ(all[0].severity, 0);
  EXPECT_FALSE(all[0].semantic);
  EXPECT_EQ(all[0].range, (TextRange{1, 2, 1, 6}));
  EXPECT_EQ(diagnose::diagnostic_code_str(all[1].code), "z_code");
  // The parser's category 2 comes out as 3: the finding's numbers are one higher than the
  // parser's.
  EXPECT_EQ(all[1].code.category(), 3);
  EXPECT_EQ(all[1].severity, 1);
  EXPECT_EQ(all[1].message, "coded");
  EXPECT_EQ(all[2].code.tag(), DiagnosticTag::UnsupportedOccurrenceDefinitionMember);
  EXPECT_EQ(all[2].range, (TextRange{1, 2, 1, 13}));
  EXPECT_EQ(all[2].message, "This member is parsed but not modelled by the semantic publication.");
  EXPECT_EQ(all[2].severity, 1);
  EXPECT_TRUE(all[2].semantic);
  // Without an offset: one unit at the end of the text.
  EXPECT_EQ(all[3].message, "late");
  EXPECT_EQ(all[3].range, (TextRange{2, 1, 2, 1}));
  // The row is a half-open range into the joined findings, so 0 to 4 covers all four.
  EXPECT_EQ(checked.findings.value().ranges[0], (index::RangeRow{0, 4}));
}

// The findings of a document hold one copy of its URI and the catalogue's
// messages by reference, and keep reading them once the build is gone.
TEST(CheckStage, FindingsShareTheirDocumentUriAndCatalogueMessages) {
  std::vector<SemanticDiagnostic> kept;
  std::vector<std::string> uris;
  {
    const auto checked = check_sources({{"package A { part a : Missing1; part b : Missing2; part c : Missing3; }"},
                                        {"package B { part d : Missing4; part e : Missing5; }"}});
    const auto unresolved = checked.with(DiagnosticTag::UnresolvedTypeReference);
    ASSERT_EQ(unresolved.size(), 5u);
    std::map<std::string, const char*, std::less<>> block_of_uri;
    for (const SemanticDiagnostic* finding : unresolved) {
      // emplace keeps the first entry for a URI, so `at->second` is the address of the text seen
      // first. Later findings of that document must have the same address: equal text at another
      // address would be a copy. The two documents give the two blocks counted after the loop.
      const auto [at, added] = block_of_uri.emplace(finding->document_uri.str(), finding->document_uri.data());
      EXPECT_EQ(at->second, finding->document_uri.data()) << finding->document_uri << " is copied";
      EXPECT_EQ(finding->message.data(),
                diagnose::diagnostic_tag_default_message(DiagnosticTag::UnresolvedTypeReference).data());
      ASSERT_TRUE(finding->authored_target.has_value());
      EXPECT_TRUE(finding->authored_target->view().starts_with("Missing")) << *finding->authored_target;
    }
    EXPECT_EQ(block_of_uri.size(), 2u);
    // The findings are copied out while the build still exists, and the URIs are copied into
    // strings of their own. After the block ends, the comparison reads the shared text of the kept
    // findings, which works only if they hold a share in it and not a bare view into the build.
    kept = checked.all();
    for (const auto& finding : kept) uris.push_back(finding.document_uri.str());
  }
  ASSERT_EQ(kept.size(), uris.size());
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].document_uri, uris[i]);
}

TEST(CheckStage, EqualFindingsAreAllKeptInTheirOrder) {
  // Two references to one missing type on one line, and the same parse
  // finding twice: sorted by range, nothing merged.
  const std::string text = "package P { part a : T; part b : T; }";
  const auto checked = check_text(text, [](auto& build, auto& resolution) {
    for (auto& outcome : resolution.outcomes) outcome = ReferenceOutcome{};
    sysml_parser::ParseDiagnostic twice;
    twice.message = "twice";
    // Offset 12 with length 4 is the first `part`, which lies before both uses of T, so the two
    // parse findings must lead the result.
    twice.offset = 12;
    twice.length = 4;
    build.finished.documents[0].parse_diagnostics.push_back(twice);
    build.finished.documents[0].parse_diagnostics.push_back(twice);
  });
  const auto& all = checked.all();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].message, "twice");
  // Equality covers the whole finding. The pair is identical and still stays two entries, since a
  // parser that reports a thing twice is not corrected here.
  EXPECT_EQ(all[1], all[0]);
  EXPECT_EQ(all[2].range, range_of(checked.build, text, "T"));
  EXPECT_EQ(all[3].range, range_of(checked.build, text, "T", 1));
  EXPECT_EQ(all[2].code.tag(), DiagnosticTag::UnresolvedTypeReference);
  EXPECT_EQ(all[3].code.tag(), DiagnosticTag::UnresolvedTypeReference);
}

TEST(CheckStage, SortingFindingsKeepsEqualOnesInTheirOrder) {
  // Each finding is (start line, start character, code, tell-apart message);
  // the already sorted lists take the early return, the others the sort.
  struct Case {
    const char* name;
    // The message takes no part in the ordering, so it serves to tell apart findings whose keys
    // are equal. In "equal keys around a later one" a sort that is not stable could swap first,
    // second and third without breaking the key order, and only the messages would show it.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, DiagnosticTag, const char*>> in;
    std::vector<const char*> out;
  };
  const auto ref = DiagnosticTag::UnresolvedReference;
  const auto type = DiagnosticTag::UnresolvedTypeReference;
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"in order", {{0, 1, ref, "a"}, {0, 3, ref, "b"}, {2, 0, ref, "c"}}, {"a", "b", "c"}},
      {"equal keys in order", {{0, 1, ref, "a"}, {0, 1, ref, "b"}, {0, 1, ref, "c"}}, {"a", "b", "c"}},
      {"reversed", {{2, 0, ref, "c"}, {0, 3, ref, "b"}, {0, 1, ref, "a"}}, {"a", "b", "c"}},
      {"equal keys around a later one",
       {{0, 5, ref, "late"}, {0, 1, ref, "first"}, {0, 1, ref, "second"}, {0, 1, ref, "third"}},
       {"first", "second", "third", "late"}},
      {"one range, codes by text",
       {{1, 1, type, "type"}, {1, 1, ref, "ref-1"}, {1, 1, type, "type-2"}, {1, 1, ref, "ref-2"}},
       {"ref-1", "ref-2", "type", "type-2"}},
  };
  for (const Case& c : cases) {
    std::vector<SemanticDiagnostic> findings;
    for (const auto& [line, character, tag, message] : c.in) {
      SemanticDiagnostic finding;
      finding.range = TextRange{line, character, line, character + 1};
      finding.code = DiagnosticCode(tag);
      finding.message = message;
      finding.document_uri = "file:///w/a.sysml";
      findings.push_back(std::move(finding));
    }
    // The sort works in place and moves the findings around. The URI is looked at afterwards as
    // well, since a finding emptied by a move would lose it while its range still looked right.
    sort_findings(findings);
    std::vector<std::string> got;
    for (const auto& finding : findings) {
      EXPECT_EQ(finding.document_uri, "file:///w/a.sysml") << c.name;
      got.push_back(finding.message.str());
    }
    EXPECT_EQ(got, std::vector<std::string>(c.out.begin(), c.out.end())) << c.name;
  }
}

TEST(CheckStage, LibraryDocumentsAreNotCheckedUnlessInScope) {
  auto checked = check_sources({{"package W;"}, {"package L { part a : Nowhere; }", sysml_parser::Dialect::SysML, 1}},
                               [](auto& build, auto& resolution) {
                                 for (auto& outcome : resolution.outcomes) outcome = ReferenceOutcome{};
                                 (void)build;
                               });
  EXPECT_TRUE(checked.all().empty());
  // A document that is not checked still gets a row, an empty one, so the rows can be indexed by
  // document number without a gap.
  EXPECT_EQ(checked.findings.value().ranges[1], (index::RangeRow{0, 0}));
  const std::string scope[] = {"file:///1.sysml"};
  // The scope names documents by URI. Listing the library document is enough to have it checked,
  // and its row then covers the one finding about `Nowhere`.
  const auto scoped = recheck(checked, [&](CheckStageInput& input) { input.check_scope = scope; });
  ASSERT_TRUE(scoped.ok());
  ASSERT_EQ(scoped.value().diagnostics.size(), 1u);
  EXPECT_EQ(scoped.value().diagnostics[0].code.tag(), DiagnosticTag::UnresolvedTypeReference);
  EXPECT_EQ(scoped.value().ranges[1], (index::RangeRow{0, 1}));
}

TEST(CheckStage, ACorruptedTableFailsNamingTheCheckedDocument) {
  auto checked = check_sources({{"package A { part a; }"}, {"package B { part b : a; }"}});
  auto& references = checked.analysis.index.model.tables.references.flatten();
  ASSERT_FALSE(references.empty());
  // The only reference in the two texts is `part b : a` in the second document. Once its element
  // lies far outside the table, the failure is expected at index 0, the first document checked,
  // although that document wrote no reference. flatten() is what makes the table writable here.
  references.front().element = 1'000'000;
  const auto failed = recheck(checked, [](CheckStageInput&) {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), (index::StorageError{index::StorageError::Kind::InvalidDocumentStorage, 0}));
  const std::vector<std::string> uris{"file:///0.sysml", "file:///1.sysml"};
  // Turns the bare index of the storage error into the record a caller sees: index 0 selects the
  // first URI, and the stage is Diagnostics.
  const auto error = pipeline::check_failure_record(uris, failed.error());
  EXPECT_EQ(error.stage(), pipeline::PipelineStage::Diagnostics);
  EXPECT_EQ(error.documents(), std::vector<std::string>{"file:///0.sysml"});
  EXPECT_NE(error.display().find("Diagnostics"), std::string::npos);
}

// The element properties end before the second document's elements: the
// first document is checked, the second fails by name, and no check reads
// past the table.
TEST(CheckStage, PropertiesMissingUnderTheSecondDocumentFailItByName) {
  auto checked = check_sources({{"package A { part def D; part a : D { attribute x; } }"},
                                {"package B { part b : A::D { attribute :>> x; } connection c; }"}});
  const auto& elements = checked.analysis.index.model.tables.elements;
  lower::ElementIdx first_of_second = 0;
  while (first_of_second < elements.size() && elements[first_of_second].document == 0) ++first_of_second;
  ASSERT_LT(first_of_second, elements.size());
  // The cut below relies on the elements of the second document lying in one block after those of
  // the first. If that changed, the resize would damage both documents and the test would blame
  // the wrong one, so the layout is asserted first.
  for (lower::ElementIdx e = first_of_second; e < elements.size(); ++e) ASSERT_EQ(elements[e].document, 1u);
  // The element table keeps its length while the properties end at the border. Elements of
  // document 0 still find their row; the first element of document 1 is already past the end.
  checked.analysis.index.model.tables.details.resize(first_of_second);
  const auto failed = recheck(checked, [](CheckStageInput&) {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), (index::StorageError{index::StorageError::Kind::InvalidDocumentStorage, 1}));
  const std::vector<std::string> uris{"file:///0.sysml", "file:///1.sysml"};
  const auto error = pipeline::check_failure_record(uris, failed.error());
  EXPECT_EQ(error.stage(), pipeline::PipelineStage::Diagnostics);
  EXPECT_EQ(error.documents(), std::vector<std::string>{"file:///1.sysml"});
}

// Documents are checked on the pool and joined in URI order ("10" sorts
// before "2"): one thread and all cores give the same findings and ranges,
// and a failure names the first failing document in that order, whichever
// thread met it first.
TEST(CheckStage, OneThreadAndAllCoresAgree) {
  std::vector<testing::FixtureSource> sources;
  for (int i = 0; i < 24; ++i) {
    // Each document is made to yield findings of its own, among them an unresolved type with the
    // document's number in its name. No range can then be empty, and a finding that landed in the
    // wrong document would show.
    sources.push_back({"package P" + std::to_string(i) + " { part def D { attribute x; }\n  part a : Missing" +
                       std::to_string(i) + ";\n  part b : D { attribute x = 1; }\n  part c; part c; }"});
  }
  auto checked = check_sources(sources);
  const auto one_thread = [&] {
    std::optional<index::Indexed<CheckedFindings>> out;
    // An arena of concurrency 1 keeps the parallel work inside execute on the calling thread. The
    // result is carried out through the optional, since the lambda is called for its effect and
    // the result type is built in place.
    tbb::task_arena single(1);
    single.execute([&] { out.emplace(recheck(checked, [](CheckStageInput&) {})); });
    return std::move(*out);
  };
  {
    const auto all = recheck(checked, [](CheckStageInput&) {});
    const auto one = one_thread();
    ASSERT_TRUE(all.ok() && one.ok());
    // Equal vectors mean equal order too, so the joined list cannot depend on which thread
    // finished first.
    EXPECT_EQ(all.value().diagnostics, one.value().diagnostics);
    EXPECT_EQ(all.value().ranges, one.value().ranges);
    // The rows are indexed by document number although the findings are joined in URI order, in
    // which document 10 comes right after document 1. Checking the URI of each finding in the row
    // shows that the two orders are matched up correctly.
    for (std::uint32_t d = 0; d < sources.size(); ++d) {
      const auto range = all.value().ranges[d];
      ASSERT_LT(range.start, range.end) << d;
      for (std::uint32_t i = range.start; i < range.end; ++i) {
        EXPECT_EQ(all.value().diagnostics[i].document_uri, "file:///" + std::to_string(d) + ".sysml");
      }
    }
  }
  // Documents 5 and after lose their element properties: "10" is the first
  // of them in URI order.
  const auto& elements = checked.analysis.index.model.tables.elements;
  // The first index that belongs to document 5 or later. After the resize, documents 0 to 4 are
  // complete and 5 to 23 have no properties, so many documents fail at once and the choice among
  // them becomes visible. In URI order 0, 1 and 10 come first, and 10 is the earliest that fails.
  lower::ElementIdx cut = 0;
  while (cut < elements.size() && elements[cut].document < 5) ++cut;
  checked.analysis.index.model.tables.details.resize(cut);
  const auto all = recheck(checked, [](CheckStageInput&) {});
  const auto one = one_thread();
  ASSERT_FALSE(all.ok());
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(all.error(), (index::StorageError{index::StorageError::Kind::InvalidDocumentStorage, 10}));
  EXPECT_EQ(one.error(), all.error());
}

// The checks of every document walk members with one memo: a supertype
// another document's walk expanded is not expanded again.
TEST(CheckStage, DocumentsShareOneMemberWalkMemo) {
  const auto checked = check_sources({{"part def A { attribute a; }\npart def B :> A { attribute b; }\n"},
                                      {"part def C :> B { attribute c; }\npart def D :> B;\n"}});
  const index::PublicationIndex& publication = checked.analysis.index;
  // The contexts are made by hand instead of through run_check_stage, because the memo's counter
  // has to be read between two calls. Empty stage tables are enough, since only the member walk is
  // used.
  const StageTables tables;
  CheckStageInput input;
  input.publication = &publication;
  std::vector<SemanticDiagnostic> findings;
  index::MemberWalkMemo memo;
  DocumentContext first{publication, tables, 0, findings, input, memo};
  DocumentContext second{publication, tables, 1, findings, input, memo};
  const lower::ElementIdx c = checked.build.element("C");
  // The walk with the memo must return the same members as the plain function, which is called
  // without one. The count is compared separately, so a wrong list cannot hide behind a right
  // number.
  EXPECT_EQ(first.inherited_members(c), index::inherited_members(publication, c));
  EXPECT_EQ(memo.expansions, 3u);  // C, B, A
  // Members of the nearer supertype come first: D inherits from B, which adds b, and B from A,
  // which adds a.
  const std::vector<lower::ElementIdx> b_then_a{checked.build.element("b"), checked.build.element("a")};
  EXPECT_EQ(second.inherited_members(checked.build.element("D")), b_then_a);
  EXPECT_EQ(memo.expansions, 4u);  // D alone: B's list is kept
}

// ---------------------------------------------------------------------------
// Control nodes

struct Attached {
  // One record of a succession touching a control node, with both given by name and looked up in
  // the built fixture later. The records are supplied by the case, so the checks are tested apart
  // from the pass that would produce them.
  std::string_view node;
  std::string_view succession;
  std::uint8_t direction;  // 0 into the node, 1 out of it
};
struct ControlNodeCase {
  std::string_view name;
  // Placed into the body of one action, after three plain actions and one node of each sort:
  // decide d, merge m, fork f, join j. The names s1 to s3 are chosen by the cases.
  std::string_view successions;  // inside `action def A { ... }` after the nodes
  std::vector<Attached> attachments;
  // Expected findings in order: code and the succession it is at.
  std::vector<std::pair<DiagnosticTag, std::string_view>> expected;
};

std::string control_node_text(std::string_view successions) {
  // The node declarations stay the same in every case, so an attachment can name d, m, f or j
  // without the case having to declare it.
  return "action def A {\n  action a1; action a2; action a3;\n  decide d; merge m; fork f; join j;\n" +
         std::string(successions) + "}\n";
}

TEST(CheckControlNodes, EachRuleHasItsCodeMessageAndRelatedNode) {
  using T = DiagnosticTag;
  // Two sorts of rule are mixed here. The first compares the multiplicities written at the ends:
  // `[0..1] d then [1..*] a1` breaks one rule at the node's own end and one at the far end, and
  // both are reported on s1. Ends without a multiplicity, or with 2..1, are left alone. The second
  // counts entries in a run with the same node and side: the first is allowed, so three incoming
  // on a decide give findings at s2 and s3, and an outgoing entry in between starts the count
  // again.
  const ControlNodeCase cases[] = {
      {"decide out, ends 1 and 0..1: nothing", "  succession s1 first [1] d then [0..1] a1;\n", {{"d", "s1", 1}}, {}},
      {"decide out, target end 1..1", "  succession s1 first [1] d then [1] a1;\n", {{"d", "s1", 1}},
       {{T::DecisionNodeOutgoingMultiplicity, "s1"}}},
      {"decide out, ends 0..1 and 1..*: both in rule order", "  succession s1 first [0..1] d then [1..*] a1;\n",
       {{"d", "s1", 1}}, {{T::ControlNodeOutgoingMultiplicity, "s1"}, {T::DecisionNodeOutgoingMultiplicity, "s1"}}},
      {"into a node, target end 0..1", "  succession s1 first [1] a1 then [0..1] f;\n", {{"f", "s1", 0}},
       {{T::ControlNodeIncomingMultiplicity, "s1"}}},
      {"merge in, source end 0..*", "  succession s1 first [0..*] a1 then [1] m;\n", {{"m", "s1", 0}},
       {{T::MergeNodeIncomingMultiplicity, "s1"}}},
      {"an end 2..1 is not compared", "  succession s1 first [2..1] d then [2..1] a1;\n", {{"d", "s1", 1}}, {}},
      {"no end multiplicity, nothing compared", "  succession s1 first d then a1;\n", {{"d", "s1", 1}}, {}},
      {"decide with three incoming: the second and third",
       "  succession s1 first a1 then d;\n  succession s2 first a2 then d;\n  succession s3 first a3 then d;\n",
       {{"d", "s1", 0}, {"d", "s2", 0}, {"d", "s3", 0}},
       {{T::DecisionNodeMultipleIncoming, "s2"}, {T::DecisionNodeMultipleIncoming, "s3"}}},
      {"fork with two incoming", "  succession s1 first a1 then f;\n  succession s2 first a2 then f;\n",
       {{"f", "s1", 0}, {"f", "s2", 0}}, {{T::ForkNodeMultipleIncoming, "s2"}}},
      {"join with two incoming: nothing", "  succession s1 first a1 then j;\n  succession s2 first a2 then j;\n",
       {{"j", "s1", 0}, {"j", "s2", 0}}, {}},
      {"join with two outgoing", "  succession s1 first j then a1;\n  succession s2 first j then a2;\n",
       {{"j", "s1", 1}, {"j", "s2", 1}}, {{T::JoinNodeMultipleOutgoing, "s2"}}},
      {"merge with two outgoing", "  succession s1 first m then a1;\n  succession s2 first m then a2;\n",
       {{"m", "s1", 1}, {"m", "s2", 1}}, {{T::MergeNodeMultipleOutgoing, "s2"}}},
      {"a run broken by another side starts again",
       "  succession s1 first a1 then f;\n  succession s2 first f then a2;\n  succession s3 first a3 then f;\n",
       {{"f", "s1", 0}, {"f", "s2", 1}, {"f", "s3", 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = control_node_text(c.successions);
    const auto checked = check_text(text, [&](auto& build, auto& resolution) {
      // The entries are appended in the order of the case. That order matters, because the
      // counting rules look at neighbouring entries with the same node and side.
      for (const auto& a : c.attachments) {
        resolution.pass_records.control_attachments.push_back(
            {build.element(a.node), build.element(a.succession), a.direction});
      }
    });
    std::vector<const SemanticDiagnostic*> found;
    for (const auto& finding : checked.all()) {
      // Picks the control-node codes by their place in the enumeration, which works as long as
      // they lie together between these two. A new control-node code placed outside that stretch
      // would be left out of the comparison without a failure.
      const auto tag = static_cast<std::uint8_t>(finding.code.tag());
      if (tag >= static_cast<std::uint8_t>(T::ControlNodeIncomingMultiplicity) &&
          tag <= static_cast<std::uint8_t>(T::MergeNodeMultipleOutgoing)) {
        found.push_back(&finding);
      }
    }
    ASSERT_EQ(found.size(), c.expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      const auto& [code, succession] = c.expected[i];
      EXPECT_EQ(found[i]->code.tag(), code);
      EXPECT_EQ(found[i]->severity, diagnose::severity::kWarning);
      EXPECT_EQ(found[i]->message, diagnose::diagnostic_tag_default_message(code));
      const std::string at = "succession " + std::string(succession);
      // The expected range runs from the keyword up to and including the semicolon, hence the
      // added 1. Taking the first match is enough, since each succession is declared once in a
      // text.
      const auto start = text.find(at);
      const auto end = text.find(';', start);
      EXPECT_EQ(found[i]->range, range_of(checked.build, text, std::string_view(text).substr(start, end + 1 - start)));
      ASSERT_EQ(found[i]->related.size(), 1u);
      EXPECT_EQ(found[i]->related[0].message, "The control node this succession attaches to.");
    }
  }
}

TEST(CheckControlNodes, MessagesAndTheRelatedNodeRange) {
  const std::string text = control_node_text("  succession s1 first a1 then f;\n  succession s2 first a2 then f;\n");
  const auto checked = check_text(text, [&](auto& build, auto& resolution) {
    resolution.pass_records.control_attachments = {{build.element("f"), build.element("s1"), 0},
                                                   {build.element("f"), build.element("s2"), 0}};
  });
  const auto found = checked.with(DiagnosticTag::ForkNodeMultipleIncoming);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->message,
            "A fork node can have at most one incoming succession.");
  // The related entry covers the declaration of the node, `fork f;`, not the place where the
  // succession names it.
  EXPECT_EQ(found[0]->related[0].range, range_of(checked.build, text, "fork f;"));
  EXPECT_EQ(found[0]->related[0].document_uri, "file:///0.sysml");
}

// A run that starts in another document still counts: the later entries of
// the checked document are reported.
TEST(CheckControlNodes, ARunSpansDocuments) {
  const std::string first = "package P { action def A { action a1; fork f; succession s1 first a1 then f; } }";
  const std::string second = "package Q { action a2; succession s2 first a2 then P::A::f; }";
  const auto checked = check_sources({{first}, {second}}, [&](auto& build, auto& resolution) {
    // Both entries are about f, but s1 lies in the first document and s2 in the second. Counting
    // per document would see a single entry in each and report nothing. The finding goes to the
    // document of s2, and the node is named across the border.
    resolution.pass_records.control_attachments = {{build.element("f"), build.element("s1"), 0},
                                                   {build.element("f"), build.element("s2"), 0}};
  });
  const auto found = checked.with(DiagnosticTag::ForkNodeMultipleIncoming);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->document_uri, "file:///1.sysml");
  EXPECT_EQ(found[0]->related[0].document_uri, "file:///0.sysml");
}

TEST(CheckControlNodes, AnAttachmentOutsideTheTablesFailsTheDocument) {
  const std::string text = control_node_text("  succession s1 first a1 then f;\n");
  // A node beyond the element table fails the succession's document.
  auto checked = check_text(text);
  // The records are damaged in the finished index, after the first run, so that building the index
  // cannot stumble over them. The node index is far outside the table while s1 is real, and
  // through s1 the failing document is known.
  checked.analysis.index.resolution.edit().pass_records.control_attachments = {{1'000'000, checked.build.element("s1"), 0}};
  auto failed = recheck(checked, [](CheckStageInput&) {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), (index::StorageError{index::StorageError::Kind::InvalidDocumentStorage, 0}));
  // So does a succession beyond it, though it names no document.
  checked.analysis.index.resolution.edit().pass_records.control_attachments = {{checked.build.element("f"), 1'000'000, 0}};
  failed = recheck(checked, [](CheckStageInput&) {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), (index::StorageError{index::StorageError::Kind::InvalidDocumentStorage, 0}));
}

// ---------------------------------------------------------------------------
// Variable, portion, individual, feature-value and feature-chain checks

struct FeatureRuleCase {
  std::string_view name;
  sysml_parser::Dialect dialect;
  std::string_view text;
  // Only findings of this code are compared. The texts are shared between cases and break several
  // rules at once, so other findings are expected and ignored.
  DiagnosticTag code;
  // The ranges of the expected findings, in order: a text at the end of the
  // first occurrence of a longer one; none: no finding.
  std::vector<std::pair<std::string_view, std::string_view>> at;
  Tweak tweak = {};
};

// `Occurrences::Occurrence` as a library document.
Checked check_on_occurrence(const std::string& text, sysml_parser::Dialect dialect, const Tweak& tweak = {}) {
  // The library package is written in the dialect of the text under test: a KerML `class` or a
  // SysML `occurrence def`. Rules about occurrences can only be decided when this type exists,
  // which is why these cases do not run on the bare text.
  const bool kerml = dialect == sysml_parser::Dialect::KerML;
  return check_sources({testing::FixtureSource{text, dialect},
                        testing::FixtureSource{kerml ? "package Occurrences { class Occurrence; }"
                                                     : "package Occurrences { occurrence def Occurrence; }",
                                               dialect, 1}},
                       tweak);
}

TEST(CheckFeatureRules, EachRuleHasItsCode) {
  using T = DiagnosticTag;
  const auto K = sysml_parser::Dialect::KerML;
  const auto S = sysml_parser::Dialect::SysML;
  // p is typed by two individual definitions, q by one, and v reaches I1 through q without naming
  // it. The same text serves two cases, one for too many individual definitions and one for none.
  const std::string individuals =
      "individual part def I1; individual part def I2; part def N;\n"
      "part p : I1, I2;\npart q : I1;\nindividual part r : Occurrence;\nindividual part u : N;\n"
      "individual part v :> q;\n";
  const std::string chains = "feature a; feature b; feature c; feature d chains a; feature e chains e;\n";
  // Where one of a kind is allowed, the second and later ones are marked: of three `references` it
  // is b and c, and a single `crosses` gives nothing. A value on z replaces the values of both x
  // and y but gives one finding on z, while w may be given a new value because its old one was a
  // default. `chains e` on e itself breaks two rules and appears in both cases.
  const FeatureRuleCase cases[] = {
      {"a var feature outside an occurrence", K,
       "class K { var feature x; }\npackage Q { var feature y; }\nclass O specializes Occurrence { var feature z; }\n",
       T::VariableFeatureOwnerNotOccurrence, {{"var feature x;", "var feature x;"}, {"var feature y;", "var feature y;"}}},
      {"a variable portion", K, "class O specializes Occurrence { portion var feature p; }\n",
       T::PortionFeatureIsVariable, {{"portion var feature p;", "portion var feature p;"}}},
      {"a snapshot owned by a package", S, "package P { snapshot part s; part def D { snapshot part t; } }",
       T::PortionOwnerNotOccurrence, {{"snapshot part s;", "snapshot part s;"}}},
      {"two individual definitions", S, individuals, T::OccurrenceMultipleIndividualDefinitions,
       {{"part p : I1, I2;", "part p : I1, I2;"}}},
      {"an individual without an individual definition", S, individuals,
       T::IndividualUsageWithoutIndividualDefinition, {{"individual part r : Occurrence;", "individual part r : Occurrence;"}}},
      {"three reference subsettings", K,
       "feature a; feature b; feature c; feature f references a references b references c;",
       T::FeatureMultipleReferenceSubsettings, {{"references b", "b"}, {"references c", "c"}}},
      {"one cross subsetting", K, "feature a; feature f crosses a;", T::FeatureMultipleCrossSubsettings, {}},
      {"two cross subsettings", K, "feature a; feature b; feature f crosses a crosses b;",
       T::FeatureMultipleCrossSubsettings, {{"crosses b", "b"}}},
      // A KerML feature that is neither `var` nor `const` does not vary; a
      // constant one may change once.
      {"an initial value on a fixed feature", K, "feature n := 1; var feature m := 1; const feature k := 1;",
       T::InitialValueFeatureNotVariable, {{"feature n := 1;", "feature n := 1;"}}},
      {"a value over two non-default values", S,
       "part def A { attribute y = 2; attribute x = 1; attribute w default = 3; }\n"
       "part def B :> A { attribute z :>> x, y = 3; attribute v :>> w = 4; }\n",
       T::FeatureValueOverridesNonDefault, {{"attribute z :>> x, y = 3;", "attribute z :>> x, y = 3;"}}},
      {"a lone chaining operand", K, chains, T::FeatureChainingSingleOperand, {{"chains a", "a"}, {"chains e", "e"}}},
      {"a chain through its holder", K, chains, T::FeatureChainingIncludesSelf, {{"chains e", "e"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text(c.text);
    const auto checked = check_on_occurrence(text, c.dialect, c.tweak);
    const auto found = checked.with(c.code);
    // The counts are compared before any entry is used, because the loop indexes the expected list
    // by the position of the finding. On a mismatch the positions found are printed and the next
    // case goes on.
    if (found.size() != c.at.size()) {
      ADD_FAILURE() << found.size() << " findings";
      for (const auto* f : found) ADD_FAILURE() << "at " << f->range.start_line << ":" << f->range.start_character;
      continue;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i]->severity, diagnose::severity::kWarning);
      EXPECT_EQ(found[i]->message, diagnose::diagnostic_tag_default_message(c.code));
      const auto& [context, needle] = c.at[i];
      // The context is searched in the text and the needle from the end of the context. For
      // "references b" and "b" the offset inside the context is 11, the name and not a letter of a
      // keyword. When the two are the same, the offset is 0.
      const std::size_t at = text.find(context) + context.rfind(needle);
      EXPECT_EQ(found[i]->range, *syntax::range_of_bytes(checked.build.model().positions[0].line_index, at, needle.size()))
          << i << " at " << found[i]->range.start_character;
    }
  }
}

TEST(CheckFeatureRules, TheOverriddenValueNamesTheFirstRedefinedFeature) {
  const std::string text =
      "part def A { attribute y = 2; attribute x = 1; }\npart def B :> A { attribute z :>> x, y = 3; }\n";
  const auto checked = check_text(text);
  const auto found = checked.with(DiagnosticTag::FeatureValueOverridesNonDefault);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0]->related.size(), 1u);
  EXPECT_EQ(found[0]->related[0].message, "Declared here.");
  // z writes `x, y`, yet the related entry is y, because y is declared before x in A. The
  // redefined features are taken in element order, not in the order they were written.
  EXPECT_EQ(found[0]->related[0].range, range_of(checked.build, text, "attribute y = 2;"));
}

TEST(CheckFeatureRules, ChainSegmentsFeaturedOutsideThePreviousOne) {
  const std::string text =
      "classifier T; classifier U; feature a : U; feature b featured by T; feature c featured by U;\n"
      "feature d chains a.b; feature e chains a.c;\n";
  const auto checked = check_kerml(text, [](auto& build, auto& resolution) {
    const auto& references = build.model().tables.references;
    // The fixture does not resolve the segments of a chain, so they are filled in: a then b for d,
    // a then c for e. A chain with fewer than two segments would count as a single operand, which
    // the last assertion rules out.
    for (lower::ReferenceIdx r = 0; r < references.size(); ++r) {
      if (references[r].kind != lower::ReferenceKind::FeatureChaining) continue;
      const bool first = references[r].element == build.element("d");
      resolution.feature_chains[r] = {resolve::ChainSegment{0, build.element("a"), 0},
                                      resolve::ChainSegment{0, build.element(first ? "b" : "c"), 0}};
    }
  });
  const auto found = checked.with(DiagnosticTag::FeatureChainingNotFeaturedWithinPrevious);
  // `b` is featured by T, which `a` does not specialize; `c` by U, which
  // `a` is typed by... but a feature does not specialize its type, so both.
  ASSERT_FALSE(found.empty());
  // The finding covers the whole chain `a.b`, not just the segment that does not fit.
  EXPECT_EQ(found[0]->range, range_of(checked.build, text, "a.b"));
  EXPECT_TRUE(checked.with(DiagnosticTag::FeatureChainingSingleOperand).empty());
}

// ---------------------------------------------------------------------------
// End features, cross features, associations and connectors

// Every finding of `code`, compared with the expected ranges in order: a
// text at the end of the first occurrence of a longer one.
void expect_findings_at(const Checked& checked, const std::string& text, DiagnosticTag code,
                        const std::vector<std::pair<std::string_view, std::string_view>>& at) {
  // Shared by the tables whose findings are warnings with the default message and no related
  // entry. Rules with another severity, a message of their own or a related entry need their own
  // comparison.
  const auto found = checked.with(code);
  if (found.size() != at.size()) {
    ADD_FAILURE() << found.size() << " findings of " << diagnose::diagnostic_code_str(DiagnosticCode(code));
    for (const auto* f : found) ADD_FAILURE() << "at " << f->range.start_line << ":" << f->range.start_character;
    return;
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i]->severity, diagnose::severity::kWarning);
    EXPECT_EQ(found[i]->message, diagnose::diagnostic_tag_default_message(code));
    EXPECT_TRUE(found[i]->related.empty());
    const auto& [context, needle] = at[i];
    ASSERT_NE(text.find(context), std::string::npos) << context;
    const std::size_t offset = text.find(context) + context.rfind(needle);
    EXPECT_EQ(found[i]->range,
              *syntax::range_of_bytes(checked.build.model().positions[0].line_index, offset, needle.size()))
        << i << " at " << found[i]->range.start_line << ":" << found[i]->range.start_character;
  }
}

// Each segment of a written chain resolved to the element of that name.
void resolve_chains(testing::FixtureBuild& build, resolve::ResolutionResults& resolution) {
  const auto& references = build.model().tables.references;
  for (lower::ReferenceIdx r = 0; r < references.size(); ++r) {
    // References without segment marks were not written as chains and keep their ordinary outcome.
    if (!references[r].segment_marks) continue;
    const std::string path = index::qualified_name_path_text(build.model(), references[r].path);
    std::vector<resolve::ChainSegment> segments;
    // The path text separates the segments with "::" even where the source has dots. For "v::p::q"
    // the steps are 0 to 1, 3 to 4 and 6 to 7. The last segment ends at the size 7, which sets
    // `from` to 9 and ends the loop. Each name must be unique in the fixture, since it is looked
    // up without its context.
    for (std::size_t from = 0; from <= path.size();) {
      const std::size_t dot = std::min(path.find("::", from), path.size());
      segments.push_back(resolve::ChainSegment{0, build.element(path.substr(from, dot - from)), 0});
      from = dot + 2;
    }
    resolution.feature_chains[r] = std::move(segments);
  }
}

// `Links::BinaryLink` as a library document.
Checked check_on_links(const std::string& text, sysml_parser::Dialect dialect, const Tweak& tweak = {}) {
  // The library is KerML whatever the dialect of the text, as `assoc` is a KerML keyword. It is
  // document 1, so positions in the text under test still belong to document 0.
  return check_sources({testing::FixtureSource{text, dialect},
                        testing::FixtureSource{"package Links { assoc BinaryLink; }", sysml_parser::Dialect::KerML, 1}},
                       tweak);
}

TEST(CheckEndsAndConnectors, EachRuleHasItsCode) {
  using T = DiagnosticTag;
  const auto K = sysml_parser::Dialect::KerML;
  const auto S = sysml_parser::Dialect::SysML;
  // In Two, x crosses y.p, which starts at the other end and passes; y crosses y.q, which starts
  // at itself. In Other, v.p.q has a segment too many and w is no chain. One has a single end and
  // K has none, so there the crossing feature itself is at fault.
  const std::string crossings =
      "classifier X; classifier Y { feature p; feature q; }\n"
      "assoc Two { end feature x : X crosses y.p; end feature y : Y crosses y.q; }\n"
      "assoc Other { end feature u crosses v.p.q; end feature v crosses w; feature w; }\n"
      "assoc One { end feature s : Y crosses s.p; }\n"
      "classifier K { feature f crosses g; feature g; }\n";
  // Typed is the correct one. Half leaves an end without a type, so it relates too few. Loose has
  // a single end but is abstract and is spared the rule on related types, while the equally short
  // but concrete Empty is not. Four has two ends too many for a binary association, and just h3
  // and h4 are marked.
  const std::string associations =
      "classifier X; classifier Y;\n"
      "assoc Typed { end feature a : X; end feature b : Y; }\n"
      "assoc Half specializes BinaryLink { end feature c : X; end feature d; }\n"
      "assoc Twice { end feature e : X, Y; end feature f : Y; }\n"
      "abstract assoc Loose { end feature g; }\n"
      "assoc Empty;\n"
      "assoc Four specializes BinaryLink { end feature h1 : X; end feature h2 : X; end feature h3 : X; "
      "end feature h4 : X; }\n";
  // The pattern is that of the associations: `lone` has one end and is reported, `loose` has one
  // end but is abstract. `three` is a binding with three ends and is marked as a whole, whereas
  // for `wide` the mark is on r, the first end beyond two.
  const std::string connectors =
      "classifier K { feature p; feature q; feature r;\n"
      "  connector two from p to q;\n"
      "  connector lone { end feature e1 references p; }\n"
      "  abstract connector loose { end feature e2 references p; }\n"
      "  binding pair of p = q;\n"
      "  binding three { end feature e3 references p; end feature e4 references q; end feature e5 references r; }\n"
      "  connector wide : BinaryLink (p, q, r);\n"
      "}\n";
  // An end such as `end ca : Y part a : X` declares two features, the crossing one, ca, and the
  // end itself, a. ca is of type Y while a is an X, which is a mismatch; cb and b agree. In D, cc
  // does not specialize ca, although a2 redefines a, whereas cd specializes cb as required.
  const std::string crossed_types =
      "part def X; part def Y;\n"
      "connection def C { end ca : Y part a : X; end cb : X part b : X; end part z : X; }\n"
      "connection def D :> C { end cc : Y part a2 :>> a : X; end cd :> cb part b2 :>> b : X; }\n";
  // Each case runs the complete stage and looks at one code, so four texts cover most rules. The
  // crossed-feature case also needs resolve_chains, since without resolved segments it cannot be
  // known which feature `y.q` ends at.
  const FeatureRuleCase cases[] = {
      {"end multiplicities", K,
       "classifier X; assoc A { end feature a : X[1..1]; end feature b : X[0..1]; end feature c : X[1..*]; "
       "end feature d : X[2]; end feature e : X; }\n",
       T::EndFeatureMultiplicityNotOne,
       {{"end feature b : X[0..1];", "end feature b : X[0..1];"},
        {"end feature c : X[1..*];", "end feature c : X[1..*];"}, {"end feature d : X[2];", "end feature d : X[2];"}}},
      // Written right after `end`, a multiplicity is the crossing feature's.
      {"a multiplicity after end", S, "part def S; connection def C { end [*] ref cause : S; end [*] ref effect : S; }",
       T::EndFeatureMultiplicityNotOne, {}},
      {"crossing features that are no end of a two-ended type", K, crossings,
       T::CrossSubsettingCrossingFeatureInvalid, {{"end feature s : Y crosses s.p;", "s.p"}, {"feature f crosses g;", "g"}}},
      {"crossed features that are no feature of the other end", K, crossings,
       T::CrossSubsettingCrossedFeatureInvalid,
       {{"end feature y : Y crosses y.q;", "y.q"}, {"end feature u crosses v.p.q;", "v.p.q"},
        {"end feature v crosses w;", "w"}},
       resolve_chains},
      {"a crossing feature outside the redefined end's", S, crossed_types, T::CrossFeatureSpecializationIncompatible,
       {{"end cc : Y part a2 :>> a : X;", "end cc : Y part a2 :>> a : X;"}}},
      // An end it also redefines without a crossing feature (as every end
      // redefines an end of `Links::BinaryLink`) constrains nothing.
      {"a crossing feature outside the redefined end's, beside an end without one", S,
       "part def X; part def Y;\n"
       "connection def C { end ca : Y part a : X; end part z : X; }\n"
       "connection def D :> C { end cc : Y part a2 :>> a, z : X; end part w : X; }\n",
       T::CrossFeatureSpecializationIncompatible,
       {{"end cc : Y part a2 :>> a, z : X;", "end cc : Y part a2 :>> a, z : X;"}}},
      {"a crossing feature of other types", S, crossed_types, T::CrossFeatureTypeMismatch,
       {{"end ca : Y part a : X;", "end ca : Y part a : X;"}, {"end cc : Y part a2 :>> a : X;", "end cc : Y part a2 :>> a : X;"}}},
      {"association ends with other than one type", K, associations, T::AssociationEndTypeNotOne,
       {{"end feature d;", "end feature d;"}, {"end feature e : X, Y;", "end feature e : X, Y;"},
        {"end feature g;", "end feature g;"}}},
      {"associations relating too few types", K, associations, T::AssociationRelatedTypesInsufficient,
       {{"assoc Half specializes BinaryLink { end feature c : X; end feature d; }",
         "assoc Half specializes BinaryLink { end feature c : X; end feature d; }"},
        {"assoc Empty;", "assoc Empty;"}}},
      {"binary associations with more ends", K, associations, T::BinaryAssociationEndCount,
       {{"end feature h3 : X;", "end feature h3 : X;"}, {"end feature h4 : X;", "end feature h4 : X;"}}},
      {"connectors relating too few features", K, connectors, T::ConnectorRelatedFeaturesInsufficient,
       {{"connector lone { end feature e1 references p; }", "connector lone { end feature e1 references p; }"}}},
      {"bindings that are not binary", K, connectors, T::BindingConnectorNotBinary,
       {{"binding three { end feature e3 references p; end feature e4 references q; end feature e5 references r; }",
         "binding three { end feature e3 references p; end feature e4 references q; end feature e5 references r; }"}}},
      {"binary connectors with more ends", K, connectors, T::BinaryConnectorEndCount, {{"(p, q, r)", "r"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text(c.text);
    expect_findings_at(check_on_links(text, c.dialect, c.tweak), text, c.code, c.at);
  }
}

// A region the parser recovered inside an association keeps the
// association rules away from it; the end and cross rules still run.
TEST(CheckEndsAndConnectors, RecoveredRegionsKeepTheKindRulesAway) {
  const std::string text = "classifier X;\nassoc A { end feature a : X[0..1]; end feature b; }\n";
  const auto checked = check_on_links(text, sysml_parser::Dialect::KerML, [&](auto& build, auto&) {
    // The span needs an offset, a line, a column and a length. The column is counted from the line
    // break before the text, which makes it start at 1: the member begins at offset 49 and the
    // break is at 13, so the column is 36.
    const std::size_t at = text.find("end feature b;");
    // The region is the member's own text: line 2, 14 bytes.
    build.finished.model.tables.recovered_member_spans.push_back({lower::Span{at, 2, at - text.find('\n'), 14}, 0});
  });
  EXPECT_TRUE(checked.with(DiagnosticTag::AssociationEndTypeNotOne).empty());
  EXPECT_TRUE(checked.with(DiagnosticTag::AssociationRelatedTypesInsufficient).empty());
  // The multiplicity of a is still reported, so the region switches off just the association rules
  // and not the checks of the document.
  EXPECT_EQ(checked.with(DiagnosticTag::EndFeatureMultiplicityNotOne).size(), 1u);
  // Without the region both association rules report.
  const auto plain = check_on_links(text, sysml_parser::Dialect::KerML);
  EXPECT_EQ(plain.with(DiagnosticTag::AssociationEndTypeNotOne).size(), 1u);
  EXPECT_EQ(plain.with(DiagnosticTag::AssociationRelatedTypesInsufficient).size(), 1u);
}

// ---------------------------------------------------------------------------
// Specialization references

struct ReferenceRuleCase {
  // Unlike the feature rules, these findings lie on a written reference and carry the declaration
  // it names, so each expected entry has three texts. The severity is part of the case because the
  // last rule is an error.
  std::string_view name;
  sysml_parser::Dialect dialect;
  std::string_view text;
  DiagnosticTag code;
  std::uint8_t severity;
  // Per finding: a text whose end holds the reference, the reference, and
  // the text of the declaration it names.
  std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> at;
};

TEST(CheckSpecializationReferences, EachRuleHasItsCodeAtTheReference) {
  using T = DiagnosticTag;
  const auto K = sysml_parser::Dialect::KerML;
  const auto S = sysml_parser::Dialect::SysML;
  const auto W = diagnose::severity::kWarning;
  // E1 and E2 are enumerations and count as variations without the keyword. P specializes a
  // variation but is none itself, so it is the permitted case.
  const std::string variations =
      "variation part def V1; variation part def V2 :> V1; enum def E1; enum def E2 :> E1; part def P :> V1;\n";
  // x is featured by A. z is featured by C, which specializes A, and may subset x; B has nothing
  // to do with A, so y may not.
  const std::string access =
      "classifier A; classifier B; classifier C specializes A;\n"
      "feature x featured by A; feature y subsets x featured by B; feature z subsets x featured by C;\n";
  const std::string variants =
      "attribute thing; part somePart;\n"
      "variation part def V { variant attribute w :> thing; variant part ok :> somePart; }\n";
  // The target c is constant. The three variable features are reported whether they subset,
  // redefine or reference it. f is constant itself, and h is neither variable nor constant, so
  // both pass.
  const std::string constants =
      "const feature c; var feature d subsets c; var feature e redefines c; const feature f subsets c;\n"
      "var feature g references c; feature h subsets c;\n";
  // A nonunique feature may subset a nonunique one, as v does, but not the unique w.
  const std::string uniqueness =
      "feature u[*] nonunique; feature v[*] nonunique subsets u; feature w[*]; feature x[*] nonunique subsets w;\n";
  const std::string redefinitions =
      "assoc A { end feature e; } assoc B specializes A { feature f redefines e; }\n"
      "class K { in feature i; } class L specializes K { out feature o redefines i; }\n";
  // A redefinition has to sit in a type that specializes the featuring type of its target. k2 is
  // in the same type F and m in the unrelated G, so both are errors. n is in H, which specializes
  // F, and passes.
  const std::string featurings =
      "classifier F; classifier G; feature k featured by F; feature k2 redefines k featured by F;\n"
      "feature m redefines k featured by G; classifier H specializes F; feature n redefines k featured by H;\n";
  const ReferenceRuleCase cases[] = {
      {"variations specializing variations", S, variations, T::VariationSpecializesVariation, W,
       {{"V2 :> V1", "V1", "variation part def V1;"}, {"E2 :> E1", "E1", "enum def E1;"}}},
      {"a subsetted feature outside the context", K, access, T::SubsettingTargetNotAccessible, W,
       {{"feature y subsets x", "x", "feature x featured by A;"}}},
      {"a variant of another kind", S, variants, T::InvalidVariationMemberKind, W,
       {{"variant attribute w :> thing", "thing", "attribute thing;"}}},
      {"a variable feature specializing a constant one", K, constants, T::SubsettingConstantMismatch, W,
       {{"var feature d subsets c", "c", "const feature c;"},
        {"var feature e redefines c", "c", "const feature c;"},
        {"var feature g references c", "c", "const feature c;"}}},
      {"a nonunique subsetting of a unique feature", K, uniqueness, T::SubsettingUniquenessMismatch, W,
       {{"nonunique subsets w", "w", "feature w[*];"}}},
      {"a plain feature redefining an end", K, redefinitions, T::RedefinitionEndMismatch, W,
       {{"feature f redefines e", "e", "end feature e;"}}},
      {"a redefinition turning the direction", K, redefinitions, T::RedefinitionDirectionMismatch, W,
       {{"out feature o redefines i", "i", "in feature i;"}}},
      {"redefinitions in the same or an unrelated context", K, featurings,
       T::RedefinitionFeaturingTypeIncompatible, diagnose::severity::kError,
       {{"feature k2 redefines k", "k", "feature k featured by F;"},
        {"feature m redefines k", "k", "feature k featured by F;"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text(c.text);
    const auto checked = check_sources({testing::FixtureSource{text, c.dialect}});
    const auto found = checked.with(c.code);
    if (found.size() != c.at.size()) {
      ADD_FAILURE() << found.size() << " findings";
      for (const auto* f : found) ADD_FAILURE() << "at " << f->range.start_line << ":" << f->range.start_character;
      continue;
    }
    const auto& lines = checked.build.model().positions[0].line_index;
    for (std::size_t i = 0; i < found.size(); ++i) {
      const auto& [context, reference, declaration] = c.at[i];
      EXPECT_EQ(found[i]->severity, c.severity);
      EXPECT_EQ(found[i]->message, diagnose::diagnostic_tag_default_message(c.code));
      // The reference has to stand at the very end of its context, so its offset is the end of the
      // context minus its own length: "V2 :> V1" is 8 long, and V1 starts at 6. Taking the end
      // matters for names like `c` that also occur inside the keywords.
      const std::size_t at = text.find(context) + context.size() - reference.size();
      EXPECT_EQ(found[i]->range, *syntax::range_of_bytes(lines, at, reference.size())) << i;
      ASSERT_EQ(found[i]->related.size(), 1u);
      EXPECT_EQ(found[i]->related[0].message, "Declared here.");
      EXPECT_EQ(found[i]->related[0].range, *syntax::range_of_bytes(lines, text.find(declaration), declaration.size()))
          << i;
    }
  }
}

// An unresolved reference is passed over; a redefinition can carry the
// end, featuring and constant findings at once (the featuring types of two
// features without any are the same).
TEST(CheckSpecializationReferences, UnresolvedReferencesAndTheOrderAtOneReference) {
  const std::string text =
      "assoc A { const end feature e; }\n"
      "assoc B specializes A { var feature f redefines e; var feature g subsets Missing; }\n";
  const auto checked = check_kerml(text);
  std::vector<DiagnosticTag> at_e;
  for (const auto& finding : checked.all()) {
    // "redefines " is 10 characters, so this is the range of the one letter e. The range alone
    // selects the findings, which leaves the codes and their order open for the comparison below.
    if (finding.range == *syntax::range_of_bytes(checked.build.model().positions[0].line_index,
                                                  text.find("redefines e") + 10, 1)) {
      at_e.push_back(finding.code.tag());
    }
  }
  EXPECT_EQ(at_e, (std::vector<DiagnosticTag>{DiagnosticTag::RedefinitionEndMismatch,
                                              DiagnosticTag::RedefinitionFeaturingTypeIncompatible,
                                              DiagnosticTag::SubsettingConstantMismatch}))
      << "sorted by code text at one range";
  for (const auto& finding : checked.all()) {
    EXPECT_NE(finding.code.tag(), DiagnosticTag::SubsettingTargetNotAccessible);
  }
}

// A chain names a feature featured where its first feature is.
TEST(CheckSpecializationReferences, AChainIsFeaturedWhereItsFirstFeatureIs) {
  const std::string text =
      "classifier Clock; feature currentTime featured by Clock;\n"
      "classifier O; feature localClock featured by O; classifier T specializes O; classifier U;\n"
      "feature q redefines localClock.currentTime featured by T;\n"
      "feature r redefines localClock.currentTime featured by U;\n";
  const auto checked = check_kerml(text, resolve_chains);
  // currentTime is featured by Clock, and judged by that alone both q and r would be wrong. The
  // chain is taken as featured where localClock is, in O. T specializes O, so q passes; U does
  // not, so r, the second occurrence, is reported.
  const auto found = checked.with(DiagnosticTag::RedefinitionFeaturingTypeIncompatible);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->range, range_of(checked.build, text, "localClock.currentTime", 1));
}

// Through a conjugated port, `in` reads as `out`: redefining the feature
// with the direction it has there is no mismatch.
TEST(CheckSpecializationReferences, DirectionsSeenThroughAConjugatedPort) {
  const std::string text =
      "port def FuelPort { out item fuel; }\n"
      "part def V { port p : ~FuelPort; }\n"
      "part v : V { port :>> p { in item :>> fuel; } }\n"
      "part w : V { port :>> p { out item :>> fuel; } }\n";
  const auto checked = check_text(text);
  const auto found = checked.with(DiagnosticTag::RedefinitionDirectionMismatch);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->range.start_line, 3u);
}

// ---------------------------------------------------------------------------
// Element structure

// The result expression of `from` moved into `to`, which then has two: the
// grammar writes at most one per body.
Tweak move_result_expression(std::string_view from, std::string_view to) {
  // The views are copied into the lambda, but not the text they refer to. The callers pass string
  // literals, which live long enough; a temporary string would not.
  return [from, to](testing::FixtureBuild& build, resolve::ResolutionResults&) {
    const lower::ElementIdx source = build.element(from);
    auto& elements = build.finished.model.tables.elements.flatten();
    // The membership row is left as it is, and only the owner of the expression element changes.
    // For G and F this leaves G without a result and gives F two, and the finding is then expected
    // on F as a whole.
    for (const auto& membership : build.model().tables.memberships) {
      if (membership.role == lower::membership_role::kResultExpression && membership.member < elements.size() &&
          elements[membership.member].owner == source) {
        elements[membership.member].owner = build.element(to);
      }
    }
  };
}

TEST(CheckElementStructure, EachRuleHasItsCode) {
  using T = DiagnosticTag;
  const auto K = sysml_parser::Dialect::KerML;
  const auto S = sysml_parser::Dialect::SysML;
  const FeatureRuleCase cases[] = {
      // What stands between `end` and the kind keyword declares the end's
      // crossing feature, a `kerml-end`.
      {"an end that is derived and abstract", K,
       "assoc A { end derived abstract feature a; end in feature d; end feature e; }",
       T::EndFeatureInvalidRestrictions, {{"end derived abstract feature a;", "derived abstract "}}},
      {"an end with a direction", K, "assoc A { end derived abstract feature a; end in feature d; end feature e; }",
       T::EndFeatureHasDirection, {{"end in feature d;", "in "}}},
      {"a public root import", S,
       "package P;\npublic import P::*;\nprivate import P::*;\nprotected import P::*;\n",
       T::TopLevelImportNotPrivate, {{"public import P::*;", "public import P::*;"},
                                     {"protected import P::*;", "protected import P::*;"}}},
      {"a composite part of a port definition", S,
       "port def PD { part p; port q; ref part r; attribute a; }\nport def QD { port pp { part p2; ref part r2; } }\n",
       T::PortOwnedUsageComposite, {{"part p;", "part p;"}}},
      {"a composite part of a port", S,
       "port def PD { part p; port q; ref part r; attribute a; }\nport def QD { port pp { part p2; ref part r2; } }\n",
       T::PortNestedUsageComposite, {{"part p2;", "part p2;"}}},
      {"three multiplicities", K,
       "classifier C { multiplicity m1 [1]; multiplicity m2 [2]; multiplicity m3 [3]; }",
       T::TypeMultipleMultiplicities, {{"multiplicity m2 [2];", "multiplicity m2 [2];"},
                                       {"multiplicity m3 [3];", "multiplicity m3 [3];"}}},
      {"transitions of a parallel state", S,
       "state def S parallel { state a; state b; transition t first a then b; }\n"
       "state def R { state a2; state b2; transition u first a2 then b2; }\n",
       T::ParallelStateSubstateTransition, {{"transition t first a then b;", "transition t first a then b;"}}},
      {"a plain feature of a variation", S,
       "variation part def V { variant part a; attribute x; }\nenum def E { enum red; enum green; }\n",
       T::VariationOwnsFeatureMembership, {{"attribute x;", "attribute x;"}}},
      {"a result expression of a classifier", K, "class C { 1 }\nfunction F { 1 }\nexpr e { 2 }\n",
       T::ResultExpressionMembershipInvalidOwner, {{"class C { 1 }", "class C { 1 }"}}},
      {"two result expressions of a function", K, "function F { 1 }\nfunction G { 2 }\nfunction H { 3 }\n",
       T::FunctionMultipleResultExpressions, {{"function F { 1 }", "function F { 1 }"}},
       move_result_expression("G", "F")},
      {"two result expressions of an expression", K, "expr e { 1 }\nexpr g { 2 }\nexpr h { 3 }\n",
       T::ExpressionMultipleResultExpressions, {{"expr e { 1 }", "expr e { 1 }"}}, move_result_expression("g", "e")},
      // A reference usage cannot be written as a control node; the flag
      // stands for it.
      {"a fork that is a reference usage", S, "action def A { fork f; join j; }", T::ControlNodeNotComposite,
       {{"fork f;", "fork f;"}},
       [](auto& build, auto&) { build.finished.model.tables.details.edit(build.element("f")).is_reference = true; }},
      // Columns count UTF-16 units: the letter before the node takes two.
      {"a control node outside an action", S,
       "constraint def C { /* \xF0\x9D\x94\xB8 */ fork f; }\naction def A { fork g; }\n", T::ControlNodeInvalidOwner,
       {{"fork f;", "fork f;"}}},
      {"an expose outside a view", S, "package Q;\npackage P { expose Q::*; }\nview v { expose Q::*; }\n",
       T::ExposeInvalidOwner, {{"package P { expose Q::*; }", "expose Q::*;"}}},
      {"a return parameter of a classifier", K,
       "class C { return feature r; }\nfunction F { return feature s; }\nexpr e { return feature t; }\n",
       T::ReturnParameterMembershipInvalidOwner, {{"return feature r;", "return feature r;"}}},
      {"two return parameters", S, "calc def F { return a; return b; return c; }", T::FunctionResultParameterCount,
       {{"return b;", "return b;"}, {"return c;", "return c;"}}},
      {"two result parameters of an expression", K, "expr e { return a; return b; }",
       T::ExpressionResultParameterCount, {{"return b;", "return b;"}}},
      {"a variant outside a variation", S, "part def P { variant part a; }\nvariation part def V { variant part b; }\n",
       T::VariantOutsideVariation, {{"variant part a;", "part a;"}}},
      {"a required constraint outside a requirement", S,
       "part def P { assume constraint c; }\nrequirement def R { require constraint d; assume constraint e; }\n",
       T::RequirementConstraintInvalidOwner, {{"assume constraint c;", "assume constraint c;"}}},
      {"a verified requirement outside an objective", S,
       "requirement def R { requirement r; verify r; }\n"
       "verification def V { objective { verify requirement q : R; } }\n",
       T::VerificationMembershipInvalidOwner, {{"verify r;", "verify r;"}}},
      {"a triggered transition from an action", S,
       "attribute def Sig;\naction def A { action a1; action a2; transition t first a1 accept Sig then a2; }\n"
       "state def St { state s1; transition u first s1 accept Sig then s1; }\n",
       T::TransitionTriggerSourceNotState,
       {{"transition t first a1 accept Sig then a2;", "transition t first a1 accept Sig then a2;"}}},
      {"two entry actions", S, "state def S { entry action e1; entry action e2; do action d1; }",
       T::StateDuplicateSubactionKind, {{"entry action e2;", "entry action e2;"}}},
      {"a connection-like definition with one end", S,
       "interface def I { end port a; }\nabstract interface def J { end port x; }\n"
       "connection def C { end part c1; end part c2; end part c3; }\n",
       T::IncompleteConnectionLikeEndPair, {{"interface def I { end port a; }", "interface def I { end port a; }"}}},
      {"a flow definition with three ends", S,
       "flow def F { end item a; end item b; end item c; }\nconnection def C { end part c1; end part c2; end part c3; }\n",
       T::InvalidBinaryConnectionLikeEndCount,
       {{"flow def F { end item a; end item b; end item c; }", "flow def F { end item a; end item b; end item c; }"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text(c.text);
    // No library is added here, so these rules have to be decided from the structure of the text
    // alone.
    expect_findings_at(check_sources({testing::FixtureSource{text, c.dialect}}, c.tweak), text, c.code, c.at);
  }
}

// What an exhibit, an assert and an event occurrence reference must name;
// the finding names the target.
TEST(CheckElementStructure, ReferencedTargetsOfTheWrongKind) {
  const std::string text =
      "package P {\n  action act;\n  state st;\n  attribute val;\n"
      "  part def Q { exhibit act; exhibit st; event val; }\n}\n";
  const auto checked = check_text(text);
  const auto exhibits = checked.with(DiagnosticTag::ExhibitTargetInvalidKind);
  ASSERT_EQ(exhibits.size(), 1u);
  // "act" is also the beginning of `action`, so the count is 0 for that keyword, 1 for the
  // declared name and 2 for the exhibit. `exhibit st` names a state and is the accepted
  // counterpart.
  EXPECT_EQ(exhibits[0]->range, range_of(checked.build, text, "act", 2));
  ASSERT_EQ(exhibits[0]->related.size(), 1u);
  EXPECT_EQ(exhibits[0]->related[0].message, "Declared here.");
  EXPECT_EQ(exhibits[0]->related[0].range, range_of(checked.build, text, "action act;"));
  const std::string asserts = "constraint c; part def P { assert c; attribute a; assert a; }";
  const auto assert_checked = check_text(asserts);
  const auto asserted = assert_checked.with(DiagnosticTag::AssertTargetInvalidKind);
  ASSERT_EQ(asserted.size(), 1u);
  // Each letter a before the last name counts: constraint, part, assert, attribute, the
  // attribute's own name and the second assert make 0 to 5, so the reference is 6.
  EXPECT_EQ(asserted[0]->range, range_of(assert_checked.build, asserts, "a", 6));
  const auto events = checked.with(DiagnosticTag::EventOccurrenceReferenceNotOccurrence);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->range, range_of(checked.build, text, "val", 1));
}

// ---------------------------------------------------------------------------
// Metadata features

TEST(CheckMetadataFeatures, BodyFeaturesAndMetaclassTyping) {
  using T = DiagnosticTag;
  // The usages m1 to m7 each test one condition of the body or of the type: m2 and m5 redefine a
  // feature of M directly and through N, m3 one of an unrelated type, m4 has a type that is no
  // metaclass, m6 an abstract one, and m7 a type that stays unresolved.
  const std::string text =
      "package P {\n"
      "  metadata def M { attribute a; }\n"
      "  abstract metadata def AM { attribute f; }\n"
      "  part def Other { attribute b; }\n"
      "  attribute def D;\n"
      "  metadata def N :> M;\n"
      "  metadata m1 : M { ref c; }\n"
      "  metadata m2 : M { :>> a; }\n"
      "  metadata m3 : M { :>> b; }\n"
      "  metadata m4 : D;\n"
      "  metadata m5 : N { :>> a; }\n"
      "  metadata m6 : AM { :>> f; }\n"
      "  metadata m7 : Missing { :>> b; }\n"
      "}\n";
  const auto checked = check_text(text, [](auto& build, auto& resolution) {
    resolution.outcomes[reference_named(build, lower::ReferenceKind::FeatureTyping, "Missing")] = ReferenceOutcome{};
    // A body feature's written name is its redefinition: aim each at the
    // feature it names (the fixture resolves only unique names).
    const auto& model = build.model();
    const auto& elements = model.tables.elements;
    const auto& references = model.tables.references;
    for (lower::ReferenceIdx r = 0; r < references.size(); ++r) {
      if (references[r].kind != lower::ReferenceKind::Redefinition) continue;
      const auto path = index::qualified_name_path_text(model, references[r].path);
      const auto owner = elements[references[r].element].owner.value_or(0);
      // Maps the written name to the definition that declares it, so `:>> a` in both m2 and m5
      // leads to the a of M. Redefinitions of other names keep their outcome.
      const std::string type = path == "a" ? "M" : path == "b" ? "Other" : path == "f" ? "AM" : "";
      if (type.empty()) continue;
      for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
        // The name alone would not do, since the redefining features show the same name as their
        // targets. The owner decides: only the feature owned by the definition itself is taken.
        if (elements[e].owner == build.element(type) && check::element_display_name(model, e) == path && e != owner) {
          resolution.outcomes[r] = ReferenceOutcome::resolved(e);
        }
      }
    }
  });
  const auto body = checked.with(T::MetadataBodyFeatureInvalid);
  // `c` redefines itself, `b` a feature of an unrelated type; a feature of
  // the metaclass or of its supertype passes, and so does any redefinition
  // when the type did not resolve.
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0]->range, range_of(checked.build, text, "ref c;"));
  // `:>> b;` occurs in m3 and in m7, and the first occurrence is the one in m3. The one in m7 must
  // not be reported, because nothing is known about its type.
  EXPECT_EQ(body[1]->range, range_of(checked.build, text, ":>> b;"));
  const auto typing = checked.with(T::MetadataTypeNotMetaclass);
  ASSERT_EQ(typing.size(), 1u);
  EXPECT_EQ(typing[0]->range, range_of(checked.build, text, "metadata m4 : D;"));
  const auto abstract = checked.with(T::MetadataMetaclassAbstract);
  ASSERT_EQ(abstract.size(), 1u);
  EXPECT_EQ(abstract[0]->range, range_of(checked.build, text, "metadata m6 : AM { :>> f; }"));
  for (const auto* finding : {body[0], typing[0], abstract[0]}) {
    EXPECT_EQ(finding->severity, diagnose::severity::kWarning);
    EXPECT_EQ(finding->message, diagnose::diagnostic_tag_default_message(finding->code.tag()));
    EXPECT_TRUE(finding->related.empty());
  }
}

TEST(CheckMetadataFeatures, AnnotatedElementsMustBeAdmitted) {
  const std::string text =
      "package P {\n"
      "  metadata def Metaobject { ref annotatedElement; }\n"
      "  part def PartMeta;\n"
      "  part def ActionMeta;\n"
      "  metadata def OnlyActions :> Metaobject { ref :>> annotatedElement : ActionMeta; }\n"
      "  metadata def Untyped :> Metaobject;\n"
      "  part x { @OnlyActions; @Untyped; }\n"
      "}\n";
  const auto run = [&](bool anchor_found) {
    return check_text(text, [&](auto& build, auto& resolution) {
      const auto& model = build.model();
      const auto& elements = model.tables.elements;
      lower::ElementIdx anchor = 0;
      // annotatedElement is written twice, once declared and once redefined, so it is looked up
      // through its owner Metaobject, which has this one member.
      for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
        if (elements[e].owner == build.element("Metaobject")) anchor = e;
      }
      // The redefinition names the library feature.
      const auto& references = model.tables.references;
      for (lower::ReferenceIdx r = 0; r < references.size(); ++r) {
        if (references[r].kind == lower::ReferenceKind::Redefinition) {
          resolution.outcomes[r] = ReferenceOutcome::resolved(anchor);
        }
      }
      // The switch takes away just the stored anchor and leaves the rest of the set-up alone, so
      // the second run shows that the rule depends on it.
      if (anchor_found) {
        resolution.implied_anchors.annotated_element_anchor = index::AnchorLookup{index::AnchorLookup::Tag::Found, anchor, {}};
      }
      // Says which metaclass stands for parts, here PartMeta. The annotated x is a part and so
      // counts as a PartMeta, but OnlyActions narrows its annotated element to ActionMeta. The two
      // are unrelated, which gives the finding.
      resolution.implied_anchors.library_metaclasses[lower::metaclass_kind_of(lower::ElementKind::Part)] = {
          build.element("PartMeta")};
    });
  };
  const auto checked = run(true);
  const auto found = checked.with(DiagnosticTag::MetadataAnnotatedElementIncompatible);
  // Only actions are admitted by the first; an untyped feature admits all.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->range, range_of(checked.build, text, "@OnlyActions;"));
  EXPECT_EQ(found[0]->severity, diagnose::severity::kWarning);
  EXPECT_EQ(found[0]->message,
            diagnose::diagnostic_tag_default_message(DiagnosticTag::MetadataAnnotatedElementIncompatible));
  // Without the library's annotated-element feature the rule does not apply.
  EXPECT_TRUE(run(false).with(DiagnosticTag::MetadataAnnotatedElementIncompatible).empty());
}

// ---------------------------------------------------------------------------
// Viewpoint targets of satisfy references

TEST(CheckViewpointTargets, ASatisfyMustNameAViewpoint) {
  const std::string text =
      "package P {\n  part def Engine;\n  viewpoint def VP;\n  part e;\n"
      "  view def V1 { satisfy Engine; }\n  view def V2 { satisfy VP; }\n}\n";
  const auto checked = check_text(text);
  const auto& publication = checked.analysis.index;
  const auto& elements = publication.model.tables.elements;
  std::vector<lower::ElementIdx> satisfies;
  // The two satisfy elements have no names of their own, so they are found by kind. They come in
  // the order of the text: satisfies[0] aims at Engine and satisfies[1] at VP.
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].kind == lower::ElementKind::Satisfy) satisfies.push_back(e);
  }
  ASSERT_EQ(satisfies.size(), 2u);
  // The kind the satisfied requirement is written with.
  std::vector<lower::ReferenceKind> kinds;
  // The kind is read from the model instead of being fixed in the test, so the test keeps working
  // if satisfy references are stored under another kind.
  for (const std::uint32_t r : publication.elements->references_by_element.row(satisfies[0])) {
    kinds.push_back(publication.model.tables.references[r].kind);
  }
  ASSERT_FALSE(kinds.empty());
  const lower::ReferenceKind kind = kinds.front();
  const DiagnosticCode code(DiagnosticTag::ViewpointConformanceInvalidTargetKind);
  std::vector<SemanticDiagnostic> found;
  // The function is called directly and adds to the vector it is given. Both calls use the same
  // one, so the size of 1 shows that Engine was reported and that VP added nothing.
  ASSERT_TRUE(check_viewpoint_targets(publication, satisfies[0], std::span(&kind, 1), code, found).ok());
  ASSERT_TRUE(check_viewpoint_targets(publication, satisfies[1], std::span(&kind, 1), code, found).ok());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].severity, diagnose::severity::kWarning);
  EXPECT_EQ(found[0].message, "A view must satisfy a viewpoint definition or usage. It resolved to 'Engine'.");
  EXPECT_EQ(found[0].range, range_of(checked.build, text, "Engine", 1));
  ASSERT_EQ(found[0].related.size(), 1u);
  EXPECT_EQ(found[0].related[0].message, "Target resolved here.");
  EXPECT_EQ(found[0].related[0].range, range_of(checked.build, text, "part def Engine;"));
  // Other kinds are not looked at.
  const lower::ReferenceKind other = lower::ReferenceKind::FeatureTyping;
  std::vector<SemanticDiagnostic> none;
  ASSERT_TRUE(check_viewpoint_targets(publication, satisfies[0], std::span(&other, 1), code, none).ok());
  EXPECT_TRUE(none.empty());
}

// ---------------------------------------------------------------------------
// Shared helpers

TEST(CheckSupport, MetaclassCodesNameTheirMetaclasses) {
  // The constants are bare metaclass codes, and this table ties each to the name the source
  // library gives that code. If the numbering moved, the checks would compare with the wrong
  // metaclass without any compile error, and this test would show it.
  const std::pair<sysml_source::MetaclassKind, std::string_view> cases[] = {
      {kinds::kMetaPackage, "Package"},     {kinds::kMetaPortDefinition, "PortDefinition"},
      {kinds::kMetaPortUsage, "PortUsage"}, {kinds::kMetaUsage, "Usage"},
      {kinds::kMetaType, "Type"},           {kinds::kMetaClassifier, "Classifier"},
      {kinds::kMetaClass, "Class"},         {kinds::kMetaStructure, "Structure"},
      {kinds::kMetaAssociation, "Association"}, {kinds::kMetaDataType, "DataType"},
      {kinds::kMetaBehavior, "Behavior"},   {kinds::kMetaFeature, "Feature"},
      {kinds::kMetaStep, "Step"},           {kinds::kMetaOccurrenceDefinition, "OccurrenceDefinition"},
      {kinds::kMetaOccurrenceUsage, "OccurrenceUsage"}, {kinds::kMetaNamespace, "Namespace"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(sysml_source::kind_name(code), name);
  const std::string_view unchecked[] = {"AcceptActionUsage",     "SendActionUsage", "TerminateActionUsage",
                                        "TransitionUsage",       "AssignmentActionUsage", "IfActionUsage",
                                        "WhileLoopActionUsage", "ForLoopActionUsage"};
  // The lengths have to agree before the loop, since it indexes both arrays with the size of one.
  ASSERT_EQ(std::size(kinds::kMetaActionsWithoutNamespaceCheck), std::size(unchecked));
  for (std::size_t i = 0; i < std::size(unchecked); ++i) {
    EXPECT_EQ(sysml_source::kind_name(kinds::kMetaActionsWithoutNamespaceCheck[i]), unchecked[i]);
  }
}

// The kind table answers as the metaclass graph does for every kind byte,
// those that name no kind included, and for metaclass codes past the table.
TEST(CheckSupport, KindConformanceMatchesTheMetaclassGraph) {
  // All 65,536 pairs are tried. The counters are wider than a byte because a byte could not reach
  // 256 and the loop would not end. ASSERT stops at the first difference, so a broken table does
  // not print thousands of lines.
  for (std::size_t k = 0; k < 256; ++k) {
    const auto kind = static_cast<lower::ElementKind>(k);
    const auto metaclass = lower::metaclass_kind_of(kind);
    for (std::size_t m = 0; m < 256; ++m) {
      const auto target = static_cast<sysml_source::MetaclassKind>(m);
      ASSERT_EQ(kind_conforms(kind, target), sysml_source::metaclass_conforms(metaclass, target))
          << "kind " << k << ", metaclass " << m;
    }
  }
  // Two fixed answers keep the comparison honest: two functions that both said no to everything
  // would agree in the loop.
  EXPECT_TRUE(kind_conforms(lower::ElementKind::PartDef, kinds::kMetaStructure));
  EXPECT_FALSE(kind_conforms(lower::ElementKind::PartDef, kinds::kMetaFeature));
}

TEST(CheckSupport, FamiliesAndTraits) {
  using F = lower::DefinitionUsageFamily;
  // Part and Item are tried in both directions because compatibility is asked with either side
  // first. Flow and Connection, or two sorts of case, are close in meaning and still do not mix.
  EXPECT_TRUE(families_compatible(F::Part, F::Item));
  EXPECT_TRUE(families_compatible(F::Item, F::Part));
  EXPECT_FALSE(families_compatible(F::Flow, F::Connection));
  EXPECT_FALSE(families_compatible(F::UseCase, F::AnalysisCase));
  EXPECT_TRUE(families_compatible(F::Enumeration, F::Attribute));
  EXPECT_FALSE(classifier_traits(kinds::kMetaFeature).has_value());
  const auto part = classifier_traits(lower::metaclass_kind_of(lower::ElementKind::PartDef));
  ASSERT_TRUE(part.has_value());
  EXPECT_TRUE(part->is_class);
  EXPECT_TRUE(part->structure);
  EXPECT_FALSE(part->data_type);
}

TEST(CheckSupport, MultiplicityWidening) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool widens;
  };
  // `a` widens `b` when it allows a count that `b` does not. 1..4 over 1..3 does, by 4; 2..2 lies
  // inside 1..3; 3..1 has its bounds the wrong way round and gives no answer, so it does not count
  // as widening.
  const Case cases[] = {{"0..*", "1..5", true},  {"1..5", "0..*", false}, {"2..2", "1..3", false},
                        {"1..4", "1..3", true},  {"1..*", "1..3", true},  {"3..1", "1..3", false}};
  for (const auto& c : cases) {
    const auto build = testing::build_fixture("part a[" + std::string(c.a) + "]; part b[" + std::string(c.b) + "];");
    EXPECT_EQ(multiplicity_widens(build.model(), build.element("a"), build.element("b")), c.widens) << c.a;
  }
  const auto none = testing::build_fixture("part a; part b[1];");
  // A feature without a written multiplicity does not widen anything, even against an exact 1.
  EXPECT_FALSE(multiplicity_widens(none.model(), none.element("a"), none.element("b")));
}

TEST(CheckSupport, ExpressionConformance) {
  const auto checked = check_text(
      "package P { part def A; part def B; part def C :> A; part x : B; part y : C; part z : A; action s; }");
  const auto& publication = checked.analysis.index;
  const auto e = [&](std::string_view name) { return checked.build.element(name); };
  // The fixture's own definitions play the scalar types: A stands for Boolean and B for Integer.
  // The String type is left unset on purpose, so a String literal has nothing to be compared with.
  model::LibraryAnchors scalars;
  scalars.boolean = e("A");
  scalars.integer = e("B");

  // Nodes: references to x, y, z and s; a Boolean, an Integer, a String and
  // an Integer quantity literal; then operators over them.
  index::ResolvedNodes rows;
  const auto reference = [&](std::string_view name) {
    rows.references.push_back({std::string(name), e(name), std::nullopt});
    // A node holds just an index into the list for its kind. The reference is pushed first, so its
    // position is the size minus one.
    rows.nodes.push_back({.payload = static_cast<std::uint32_t>(rows.references.size() - 1),
                          .kind = index::ResolvedNodeKind::Reference});
  };
  const auto literal = [&](evaluate::EvaluatedValue value) {
    rows.literals.push_back(std::move(value));
    rows.nodes.push_back({.payload = static_cast<std::uint32_t>(rows.literals.size() - 1),
                          .kind = index::ResolvedNodeKind::Literal});
  };
  const auto op = [&](index::ResolvedOperator code, std::vector<std::uint32_t> operands) {
    // Operands lie in one shared list, and a node stores where its own begin and how many there
    // are. The start has to be read before the insert: node 8 begins at 0, node 9 at 2 and node 10
    // at 4.
    const auto first = static_cast<std::uint32_t>(rows.children.size());
    rows.children.insert(rows.children.end(), operands.begin(), operands.end());
    rows.nodes.push_back({.first_child = first,
                          .child_count = static_cast<std::uint32_t>(operands.size()),
                          .kind = index::ResolvedNodeKind::Operator,
                          .op = code});
  };
  for (auto name : {"x", "y", "z", "s"}) reference(name);  // 0 to 3
  using V = evaluate::EvaluatedValue;
  literal(V{V::Kind::Boolean, true});                      // 4
  literal(V{V::Kind::Integer, false, 3});                  // 5
  literal(V{V::Kind::String, false, 0, 0, "s"});           // 6
  literal(V{V::Kind::Integer, false, 3, 0, "", {"m"}});    // 7
  op(index::ResolvedOperator::Add, {0, 5});                // 8: both unrelated to A
  op(index::ResolvedOperator::Add, {0, 1});                // 9: one conforms
  op(index::ResolvedOperator::Less, {0, 5});               // 10: a comparison
  op(index::ResolvedOperator::Negate, {});                 // 11: no operand

  struct Case {
    std::uint32_t row;
    std::string_view type;
    Conformance expected;
  };
  // x is a B and unrelated to A, so No; y is a C, which specializes A, so Yes. z is an A asked for
  // C: its value may or may not be a C, so Unknown, as for the untyped s. The literal with a unit
  // is Unknown although the plain 3 is a definite No. The sum in row 8 has two unrelated operands
  // and is a No, but in row 9 one conforms, which leaves it open. Row 12 lies past the twelve
  // nodes.
  const Case cases[] = {
      {0, "A", Conformance::No},       {1, "A", Conformance::Yes},      {2, "A", Conformance::Yes},
      {2, "C", Conformance::Unknown},  {3, "A", Conformance::Unknown},  {4, "A", Conformance::Yes},
      {5, "A", Conformance::No},       {5, "B", Conformance::Yes},      {6, "A", Conformance::Unknown},
      {7, "A", Conformance::Unknown},  {8, "A", Conformance::No},       {9, "A", Conformance::Unknown},
      {10, "B", Conformance::Yes},     {11, "A", Conformance::No},      {12, "A", Conformance::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(expression_conformance(publication, rows, c.row, e(c.type), scalars), c.expected);
  }
  EXPECT_EQ(expression_result_conformance(publication, rows, 8, e("A"), scalars), Conformance::No);
  EXPECT_EQ(expression_excludes_type(publication, rows, 8, e("A"), scalars), Conformance::No);
}

TEST(CheckSupport, EndReferencesOfConnectors) {
  const std::string text =
      "package P {\n"
      "  part a; part b;\n"
      "  connection c connect a to b;\n"
      "  connection d { end part e; end part f ::> a; }\n"
      "}\n";
  const auto checked = check_text(text);
  const auto& publication = checked.analysis.index;
  const auto& model = publication.model;
  const auto entries = model::member_entries_by_owner(model);
  using V = model::EndReference::Variant;
  // Turns each end into a short text that keeps its variant, so one comparison covers the order,
  // the path and the way the end was found.
  const auto describe = [&](std::string_view name) {
    std::vector<std::string> out;
    for (const auto& end : model::element_end_references(publication, entries, checked.build.element(name))) {
      // An end member without a reference has no index to follow, so it is described by its name
      // and skipped before the reference table is read.
      if (end.variant == V::MemberWithout) {
        out.push_back("member " + std::string(element_display_name(model, end.member)));
        continue;
      }
      const auto& reference = model.tables.references[end.reference];
      out.push_back(std::string(end.variant == V::Direct ? "direct " : "through ") +
                    index::qualified_name_path_text(model, reference.path));
    }
    return out;
  };
  // The connection's own end references; the end members' reference
  // subsettings, an end member without one last.
  EXPECT_EQ(describe("c"), (std::vector<std::string>{"direct a", "direct b"}));
  EXPECT_EQ(describe("d"), (std::vector<std::string>{"through a", "member e"}));
  EXPECT_TRUE(describe("a").empty());
}

TEST(CheckSupport, SpecializationThroughOperands) {
  // U = A | B, I = A & B, D = A - B; T specializes A; A and B specialize X
  // only where stated.
  const auto check = [](std::string text, std::string_view sub, std::string_view sup) {
    auto build = testing::build_fixture({testing::FixtureSource{std::move(text), sysml_parser::Dialect::KerML}});
    auto types = index::build_type_index(build.model(), testing::resolve_by_last_name(build));
    EXPECT_TRUE(types.ok());
    return type_specializes(types.value(), build.element(sub), build.element(sup));
  };
  // A union specializes X only when all its operands do, which the second case shows by taking
  // that away from B. For the intersection one operand is enough, and for the difference the first
  // one decides. Seen from below, T specializes U because it specializes A, one of U's operands.
  EXPECT_EQ(check("classifier X; classifier A :> X; classifier B :> X; classifier U unions A, B;", "U", "X"),
            Conformance::Yes);
  EXPECT_EQ(check("classifier X; classifier A :> X; classifier B; classifier U unions A, B;", "U", "X"),
            Conformance::No);
  EXPECT_EQ(check("classifier X; classifier A; classifier B :> X; classifier I intersects A, B;", "I", "X"),
            Conformance::Yes);
  EXPECT_EQ(check("classifier X; classifier A :> X; classifier B; classifier D differences A, B;", "D", "X"),
            Conformance::Yes);
  EXPECT_EQ(check("classifier A; classifier B; classifier U unions A, B; classifier T :> A;", "T", "U"),
            Conformance::Yes);
  // C1 and C2 specialize each other, so the search for Y finds no proper end and the answer stays
  // open instead of becoming a No. Asked about itself, C1 is a Yes, cycle or not.
  EXPECT_EQ(check("classifier C1 :> C2; classifier C2 :> C1; classifier Y;", "C1", "Y"), Conformance::Unknown);
  EXPECT_EQ(check("classifier C1 :> C2; classifier C2 :> C1;", "C1", "C1"), Conformance::Yes);
}

TEST(CheckSupport, SpecializationStatusOwningTypesAndRedefinitions) {
  const std::string text =
      "part def R; part def A :> R { attribute x; attribute y; } part def B :> R; part def C :> A;\n"
      "part def D { attribute z :>> x, y; attribute u : Missing; }\npackage P { attribute w; }\n";
  const auto checked = check_text(text);
  const auto& publication = checked.analysis.index;
  const auto& b = checked.build;
  const auto& types = *publication.type_index;
  // The answers are three: 1 when the first is the second or specializes it, 2 when neither holds
  // but both have a supertype in common, and 0 when they are unrelated. A and B meet in R, while D
  // has no supertype.
  EXPECT_EQ(direct_specialization_status(types, b.element("C"), b.element("A")), 1);
  EXPECT_EQ(direct_specialization_status(types, b.element("A"), b.element("A")), 1);
  EXPECT_EQ(direct_specialization_status(types, b.element("A"), b.element("B")), 2);  // both specialize R
  EXPECT_EQ(direct_specialization_status(types, b.element("A"), b.element("D")), 0);
  EXPECT_EQ(owning_type_of(publication.model, b.element("x")), b.element("A"));
  EXPECT_EQ(owning_type_of(publication.model, b.element("w")), std::nullopt);  // a package owns it
  // An index outside the element table gives no owner instead of reading past the end.
  EXPECT_EQ(owning_type_of(publication.model, 1'000'000), std::nullopt);
  std::vector<lower::ElementIdx> redefined{b.element("x"), b.element("y")};
  // The function returns the features in element order. The expected list is sorted too, so the
  // test does not depend on how the fixture numbers x and y.
  std::sort(redefined.begin(), redefined.end());
  EXPECT_EQ(redefined_features(publication, b.element("z")), redefined);
  // The type of u did not resolve, so what u specializes is not fully known. z has only resolved
  // redefinitions and C a resolved supertype, so both are settled.
  EXPECT_TRUE(specializations_unsettled(publication, b.element("u")));
  EXPECT_FALSE(specializations_unsettled(publication, b.element("z")));
  EXPECT_FALSE(specializations_unsettled(publication, b.element("C")));
}

TEST(CheckSupport, OwnerChainStopsOnARepeat) {
  testing::TinyModel tiny;
  const auto a = tiny.element(std::nullopt, "a");
  const auto b = tiny.element(a, "b");
  const auto c = tiny.element(b, "c");
  auto model = tiny.freeze();
  // The chain leaves out the element it starts from and lists the nearest owner first, b before a.
  EXPECT_EQ(owner_chain(model, c).owners, (std::vector<lower::ElementIdx>{b, a}));
  // Closes a loop in which c owns a, a owns b and b owns c. The walk sees that it is back at its
  // start, sets the mark and returns the two owners it had already gathered instead of running on.
  model.tables.elements.edit(a).owner = c;
  const auto chain = owner_chain(model, c);
  EXPECT_TRUE(chain.repeated);
  EXPECT_EQ(chain.owners, (std::vector<lower::ElementIdx>{b, a}));
}

}  // namespace
}  // namespace velmar::sysml_resolution::check
