#include "velmar/library_catalog/library_selection.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "catalog_test_support.hpp"
#include "velmar/library_catalog/library_roots.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_source/file_uri.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using sysml_source::SourceKind;
using testing::TempDir;
using Strings = std::vector<std::string>;

DocumentReferenceSummary summary_of(const std::string& text,
                                    sysml_parser::Dialect dialect = sysml_parser::Dialect::SysML) {
  const auto parsed = sysml_parser::parse_source(text, dialect);
  return summarize_document_references(parsed);
}

// A library or workspace document at file:///lib/<name>.
SourceDocument document(const std::string& name, const std::string& text, SourceKind kind,
                        std::optional<std::string> hint = std::nullopt) {
  auto uri = sysml_source::Url::try_parse("file:///lib/" + name);
  SourceDocument doc = sysml_source::new_source_document(*uri, text, kind);
  doc.path_hint = std::move(hint);
  return doc;
}

Strings uris_of(const std::vector<SourceDocument>& documents) {
  Strings out;
  for (const auto& doc : documents) out.push_back(doc.uri.as_str().substr(std::string("file:///lib/").size()));
  return out;
}

// The standard library installed from the embedded archives into a
// temporary folder, its roots and its package index.
class InstalledLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (embedded_standard_library().empty()) GTEST_SKIP() << "no embedded archives";
    LibraryRootConfig config;
    config.cache_dir = tmp_.path();
    config.auto_install_stdlib = true;
    config.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    auto resolution = resolve_library_roots(config);
    ASSERT_TRUE(resolution) << resolution.error();
    for (const fs::path& root : resolution->roots) roots.push_back({root, 0, SourceKind::StandardLibrary});
    auto listed = library_listing_digest(cache, roots);
    ASSERT_TRUE(listed);
    index = *listed;
  }

  TempDir tmp_;
  std::vector<LibraryRootEntry> roots;
  LibraryListingCache cache;
  std::shared_ptr<const PackageIndex> index;
};

// ---- collected texts ----

TEST(ReferenceTexts, WalksHeadersBodiesAndExpressionsInOrder) {
  const auto summary = summary_of(R"(
package Vehicles {
  private import ISQ::*;
  public import ISQ::*::**;
  import SI::kg::**;
  import Lib::Thing;
  part def Car :> Base::Vehicle, Lib::Machine {
    attribute mass : ISQ::MassValue = engine.mass + f(q::r, 5 [kg]) as Real;
    part wheels : Wheel :>> Parts::parts, other :> Sub::set, Sub::more;
    port p : Ports::P;
    connection c : Conn::C connect a.b to c.d;
    item cargo : Items::Cargo;
    action drive : Actions::Drive;
    ref part spare : Spare::Tyre;
  }
  action def Drive :> Actions::Action;
  attribute def Speed :> ScalarValues::Real = 3;
  item def Load :> Items::Item;
  metadata M : Meta::Tag about Car, Drive;
}
)");
  EXPECT_EQ(summary.imports, (Strings{"ISQ::*", "ISQ::*::**", "SI::kg::**", "Lib::Thing"}));
  EXPECT_EQ(summary.references, (Strings{"Base::Vehicle",
                                         "Lib::Machine",
                                         "ISQ::MassValue",
                                         "engine",
                                         "mass",
                                         "f",
                                         "q::r",
                                         "kg",
                                         "Real",
                                         "Wheel",
                                         "Parts::parts",
                                         "other",
                                         "Sub::set",
                                         "Sub::more",
                                         "Ports::P",
                                         "Conn::C",
                                         "a.b",
                                         "c.d",
                                         "Items::Cargo",
                                         "Actions::Drive",
                                         "Spare::Tyre",
                                         "Actions::Action",
                                         "ScalarValues::Real",
                                         "Items::Item",
                                         "Meta::Tag",
                                         "Car",
                                         "Drive"}));
  EXPECT_EQ(summary.declared_packages, (std::set<std::string>{"Vehicles"}));
  ASSERT_EQ(summary.package_records.size(), 1u);
  EXPECT_EQ(summary.package_records[0].imports, summary.imports);
  EXPECT_EQ(summary.package_records[0].references, summary.references);
  EXPECT_TRUE(summary.has_unit_literal);
  EXPECT_FALSE(summary.mentions_unit_type);
}

// An import written inside a definition or usage body selects its library
// package as a package-level one does.
TEST(ReferenceTexts, ImportsInsideDefinitionAndUsageBodies) {
  const auto summary = summary_of(R"(
package P {
  part def D { private import Time::*; }
  part u { import Clocks::Clock; }
  part def E { part w { private import SI::*; } }
}
)");
  EXPECT_EQ(summary.imports, (Strings{"Time::*", "Clocks::Clock", "SI::*"}));
  ASSERT_EQ(summary.package_records.size(), 1u);
  EXPECT_EQ(summary.package_records[0].imports, summary.imports);
}

// A library package named only inside one kind of body, in an import, a
// type, a condition, a payload, an argument or another expression, is
// selected: every body kind is walked.
TEST(ReferenceTexts, EveryBodyKindSelectsTheLibraryPackagesItNames) {
  struct Case {
    const char* kind;
    sysml_parser::Dialect dialect;
    std::string text;  // names the package Probe, and only there
  };
  const auto sysml = sysml_parser::Dialect::SysML;
  const auto kerml = sysml_parser::Dialect::KerML;
  const std::vector<Case> cases = {
      {"action definition", sysml, "action def A { in x : Probe::In; }"},
      {"action usage import", sysml, "action a { private import Probe::*; }"},
      {"accept at instantiation", sysml, "action a { first start; then accept at new Probe::Instant(\"t\"); }"},
      {"accept signal", sysml, "action a { accept s : Probe::Signal; }"},
      {"accept when condition", sysml, "action a { accept when Probe::ready; }"},
      {"send payload", sysml, "action a { send Probe::message to b; }"},
      {"if condition", sysml, "action a { first start; then decide; if Probe::go then done; }"},
      {"while loop", sysml, "action a { while Probe::more { action step; } }"},
      {"assignment", sysml, "action a { assign x := Probe::zero; }"},
      {"perform argument", sysml, "part p { perform action run : Probe::Run; }"},
      {"state definition", sysml, "state def S { entry action e : Probe::Start; state s1; }"},
      {"state transition guard", sysml,
       "state def S { state s1; state s2; transition first s1 if Probe::guard then s2; }"},
      {"state usage import", sysml, "state s { private import Probe::Signals::*; }"},
      {"calculation", sysml, "calc def C { in x : Real; Probe::twice(x) }"},
      {"calculation result", sysml, "calc def C { return r : Probe::Result; }"},
      {"constraint", sysml, "constraint def K { in x : Real; x < Probe::limit }"},
      {"requirement subject", sysml, "requirement def R { subject s : Probe::Thing; }"},
      {"requirement constraint", sysml, "requirement def R { require constraint { Probe::ok } }"},
      {"concern", sysml, "concern def C { stakeholder s : Probe::Person; }"},
      {"use case actor", sysml, "use case def U { actor user : Probe::User; }"},
      {"use case include", sysml, "use case def U { include use case u : Probe::Login; }"},
      {"analysis case", sysml, "analysis def An { subject s; return r : Probe::Result; }"},
      {"verification case", sysml, "verification def V { subject s : Probe::Unit; }"},
      {"view expose", sysml, "view def V; view v : V { expose Probe::Parts::*; }"},
      {"viewpoint frame", sysml, "viewpoint def VP { frame concern c : Probe::Concern; }"},
      {"rendering", sysml, "rendering def R { attribute a : Probe::Style; }"},
      {"metadata definition", sysml, "metadata def M { attribute level : Probe::Level; }"},
      {"enumeration", sysml, "enum def E { enum one = Probe::first; }"},
      {"item definition", sysml, "item def I { attribute a : Probe::Mass; }"},
      {"occurrence definition", sysml, "occurrence def O { attribute a : Probe::Time; }"},
      {"port definition import", sysml, "port def PD { private import Probe::*; }"},
      {"port usage import", sysml, "part p { port q { private import Probe::*; } }"},
      {"port usage body", sysml, "part p { port q { in item i : Probe::Signal; } }"},
      {"connection definition", sysml, "connection def Cn { end a : Probe::A; end b : Probe::B; }"},
      {"interface definition", sysml, "interface def I { end p : Probe::Port; }"},
      {"flow payload", sysml, "part p { part a; part b; flow of Probe::Fuel from a to b; }"},
      {"allocation definition", sysml, "allocation def Al { end a : Probe::Logical; }"},
      {"part usage value", sysml, "part p = Probe::standard;"},
      {"satisfy", sysml, "part p { satisfy Probe::Req by p; }"},
      {"attribute argument", sysml, "attribute a = max(1, Probe::ceiling);"},
      {"package inside a definition", sysml, "part def D { package Inner { private import Probe::*; } }"},
      {"dependency", sysml, "dependency from a to Probe::X;"},
      {"alias", sysml, "alias A for Probe::X;"},
      {"KerML class", kerml, "class C { feature f : Probe::T; }"},
      {"KerML type import", kerml, "type T { private import Probe::*; }"},
      {"KerML function", kerml, "function F { in x; Probe::g(x) }"},
      {"KerML behavior step", kerml, "behavior B { step s : Probe::Step; }"},
      {"KerML feature value", kerml, "feature f = Probe::v;"},
      {"KerML feature body", kerml, "feature f { feature g : Probe::T; }"},
  };
  const auto index = build_package_index(
      direct_document_parser(), {document("Probe.sysml", "package Probe { package Signals; }", SourceKind::Library)});
  for (const Case& c : cases) {
    const std::string text = "package W { " + c.text + " }";
    const auto parsed = sysml_parser::parse_source(text, c.dialect);
    EXPECT_TRUE(parsed.diagnostics.empty()) << c.kind << ": " << parsed.diagnostics.front().message;
    const auto summary = summarize_document_references(parsed);
    const std::vector<DocumentReferenceSummary> workspace{summary};
    EXPECT_EQ(uris_of(select_library_documents(*index, workspace, LibrarySelectionOptions{})),
              Strings{"Probe.sysml"})
        << c.kind;
    // The texts belong to the package that holds them.
    ASSERT_EQ(summary.package_records.size(), 1u) << c.kind;
    EXPECT_EQ(summary.package_records[0].references, summary.references) << c.kind;
    EXPECT_EQ(summary.package_records[0].imports, summary.imports) << c.kind;
    EXPECT_EQ(summary.declared_packages, (std::set<std::string>{"W"})) << c.kind;
  }
}

// The release's action test names Time only in "accept at new
// Time::Iso8601DateTime(...)"; with the installed standard library its
// selection admits the document that declares Time.
TEST_F(InstalledLibrary, ActionTestSelectsTimeFromAnAcceptBody) {
  const auto time = index->packages.find("Time");
  ASSERT_NE(time, index->packages.end());

  auto source = sysml_source::read_source_document(
      fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Simple Tests/ActionTest.sysml", SourceKind::Workspace);
  ASSERT_TRUE(source);
  const ParsedDocument parsed = direct_document_parser()(*source);
  const auto summary = summarize_document_references(*parsed);
  EXPECT_NE(std::find(summary.references.begin(), summary.references.end(), "Time::Iso8601DateTime"),
            summary.references.end());
  const std::vector<ParsedDocument> workspace{parsed};
  auto admitted = load_needed_library_documents(cache, workspace, roots);
  ASSERT_TRUE(admitted);
  for (const std::size_t position : time->second) {
    const std::string& uri = index->documents[position].document.uri.as_str();
    EXPECT_TRUE(std::any_of(admitted->begin(), admitted->end(),
                            [&](const SourceDocument& doc) { return doc.uri.as_str() == uri; }))
        << uri;
  }
}

TEST(ReferenceTexts, NestedAnonymousAndRootLevelPackages) {
  const auto summary = summary_of(R"(
import Top::*;
part def Loose :> Lib::Loose;
package A {
  package B { import C::*; part def X :> D::Y; }
  package <short> { package Hidden { import H::*; } }
  import E::*;
}
package A2;
)");
  EXPECT_EQ(summary.imports, (Strings{"Top::*", "C::*", "H::*", "E::*"}));
  EXPECT_EQ(summary.references, (Strings{"Lib::Loose", "D::Y"}));
  EXPECT_EQ(summary.declared_packages, (std::set<std::string>{"A", "A::B", "A2"}));
  ASSERT_EQ(summary.package_records.size(), 3u);
  EXPECT_EQ(summary.package_records[0], (PackageReferenceRecord{"A", {"H::*", "E::*"}, {}, 2}));
  EXPECT_EQ(summary.package_records[1], (PackageReferenceRecord{"A::B", {"C::*"}, {"D::Y"}, 2}));
  EXPECT_EQ(summary.package_records[2], (PackageReferenceRecord{"A2", {}, {}, 3}));
  // Two documents declaring the same package both declare it.
  EXPECT_EQ(summary_of("package A { package B; }").declared_packages, (std::set<std::string>{"A", "A::B"}));
}

// A document's summary joined from the shares of its root elements is the
// summary of the whole document: the names before the first element and
// between elements, nested packages (whose subtree ends count across the
// elements before them), imports at the top level, and every file of the
// release (the standard library's and the examples', many elements each).
TEST(ReferenceTexts, RootSharesJoinIntoTheDocumentSummary) {
  const auto joined = [](const sysml_parser::ParseOutput& parsed) {
    std::vector<DocumentReferenceSummary> shares;
    for (std::size_t r = 0; r < parsed.roots.size(); ++r) shares.push_back(summarize_root_references(parsed, r));
    return join_root_summaries(shares, has_unit_literal(parsed.source.text()));
  };
  const std::vector<std::string> texts = {
      "",
      "// only a note\n",
      R"(
import Top::*;
part def Loose :> Lib::Loose;
package A {
  package B { import C::*; part def X :> D::Y; }
  package <short> { package Hidden { import H::*; } }
  import E::*;
}
/* between */ package A2 { package C { part c : Q::R; } }
attribute m = 9.81 [SI::m];
package A3 { attribute def U :> Units::SomeUnit; attribute a : MyUnit; }
)",
      "package P { part p : X; } package P { part q : Y; }",
      // A member that failed to parse: its names are no references.
      "package P { part def A; part b : A; part }\npackage Q { part r : B; }\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto parsed = sysml_parser::parse_source(text, sysml_parser::Dialect::SysML);
    EXPECT_EQ(joined(parsed), summarize_document_references(parsed));
  }
  EXPECT_EQ(summarize_root_references(sysml_parser::parse_source("package P;", sysml_parser::Dialect::SysML), 1),
            DocumentReferenceSummary{});

  std::size_t files = 0;
  for (const char* group : {"sysml.library", "sysml/src/examples"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / group)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".sysml" && extension != ".kerml") continue;
      auto source = sysml_source::read_source_document(entry.path(), SourceKind::Workspace);
      ASSERT_TRUE(source) << entry.path();
      const ParsedDocument parsed = direct_document_parser()(*source);
      ASSERT_TRUE(parsed) << entry.path();
      EXPECT_EQ(joined(*parsed), summarize_document_references(*parsed)) << entry.path();
      ++files;
    }
  }
  EXPECT_GT(files, 150u);
}

// One run of changed bytes between two texts, as `changed_package_member`
// takes it.
struct Change {
  std::uint64_t start = 0;
  std::uint64_t old_end = 0;
  std::int64_t bytes = 0;
};

Change change_between(std::string_view before, std::string_view after) {
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  return Change{prefix, before.size() - suffix,
                static_cast<std::int64_t>(after.size()) - static_cast<std::int64_t>(before.size())};
}

// The member around the change in root element 0, and whether its share
// is the same in both texts.
struct MemberOutcome {
  std::optional<std::string> member;  // the member's text after the change
  bool same_share = false;
};

MemberOutcome member_outcome(const sysml_parser::ParseOutput& before, const sysml_parser::ParseOutput& after) {
  const Change change = change_between(before.source.text(), after.source.text());
  const auto found = changed_package_member(before, after, 0, change.start, change.old_end, change.bytes);
  if (!found) return {};
  const sysml_parser::Span span = found->after->span;
  return MemberOutcome{std::string(after.source.text().substr(span.offset, span.len)),
                       summarize_member_references(before, *found->before) ==
                           summarize_member_references(after, *found->after)};
}

TEST(ReferenceTexts, AnEditInsideOnePackageMemberIsJudgedByThatMembersShare) {
  const std::string base = R"(package Top {
  import Lib::*;
  package Inner {
    part def Engine :> Parts::Part { attribute mass : ISQ::MassValue; }
    part engine : Engine;
  }
  part def Car { part e : Inner::Engine; }
}
)";
  struct Case {
    std::string from;
    std::string to;
    std::optional<std::string> member;
    bool same_share;
  };
  const std::vector<Case> cases = {
      // A letter in a declared name, at depth one and two: the share stands.
      {"part def Car {", "part def Carx {", "part def Carx { part e : Inner::Engine; }", true},
      {"attribute mass :", "attribute masxs :", "part def Engine :> Parts::Part { attribute masxs : ISQ::MassValue; }",
       true},
      // A letter in a reference or an import: the share differs.
      {"part e : Inner::Engine", "part e : Inner::Enginex", "part def Car { part e : Inner::Enginex; }", false},
      {"ISQ::MassValue", "ISQ::MassValuex",
       "part def Engine :> Parts::Part { attribute mass : ISQ::MassValuex; }", false},
      // A nested package renamed: the package is the member, its record differs.
      {"package Inner {", "package Innerx {", std::nullopt, false},
      // An import of the top package's body, which is its own member.
      {"import Lib::*;", "import Libx::*;", "import Libx::*;", false},
      // A member added, or the change at a member's first byte: no member.
      {"  part def Car", "  part def Van;\n  part def Car", std::nullopt, false},
      {"  part def Car", "  xpart def Car", std::nullopt, false},
  };
  const auto before = sysml_parser::parse_source(base, sysml_parser::Dialect::SysML);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = base;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    const auto after = sysml_parser::parse_source(text, sysml_parser::Dialect::SysML);
    const MemberOutcome outcome = member_outcome(before, after);
    if (c.member) {
      EXPECT_EQ(outcome.member, c.member);
    } else if (c.from.starts_with("package")) {
      // The renamed package holds the change in its header: it is the member.
      ASSERT_TRUE(outcome.member);
      EXPECT_TRUE(outcome.member->starts_with("package Innerx {"));
    } else {
      EXPECT_FALSE(outcome.member);
    }
    EXPECT_EQ(outcome.same_share, c.same_share);
    // The rule: a member whose share stands leaves the document's summary.
    if (outcome.same_share) EXPECT_EQ(summarize_document_references(before), summarize_document_references(after));
  }
}

// Root element 0's share after the change between two texts, made from the
// share before and its places without walking the element: the texts of the
// member around the change spliced in (or, where its share stood, only its
// places), as a letter's library closure makes it. None where there is no
// such member or the splice refuses.
std::optional<std::pair<DocumentReferenceSummary, ReferencePlaces>> spliced_share(const sysml_parser::ParseOutput& before,
                                                                                  const sysml_parser::ParseOutput& after) {
  const Change change = change_between(before.source.text(), after.source.text());
  const auto found = changed_package_member(before, after, 0, change.start, change.old_end, change.bytes);
  if (!found) return std::nullopt;
  ReferencePlaces places;
  const DocumentReferenceSummary share = summarize_root_references(before, 0, places);
  ReferencePlaces was_places;
  ReferencePlaces now_places;
  const DocumentReferenceSummary was = summarize_member_references(before, *found->before, was_places);
  const DocumentReferenceSummary now = summarize_member_references(after, *found->after, now_places);
  const std::uint64_t from = found->before->span.offset;
  const std::uint64_t to = found->before->span.end();
  if (was == now) {
    auto moved = member_reference_places(places, from, to, now_places, change.bytes);
    if (!moved) return std::nullopt;
    return std::pair{share, std::move(*moved)};
  }
  return splice_member_references(share, places, was, from, to, now, now_places, change.bytes);
}

// The walk of root element 0 with its places.
std::pair<DocumentReferenceSummary, ReferencePlaces> walked_share(const sysml_parser::ParseOutput& parsed) {
  ReferencePlaces places;
  DocumentReferenceSummary share = summarize_root_references(parsed, 0, places);
  return {std::move(share), std::move(places)};
}

TEST(ReferenceTexts, AMembersTextsSplicedIntoItsElementsShareAreTheWalkOfTheElement) {
  const std::string base = R"(package Top {
  private import Lib::*;
  package Inner {
    part def Engine :> Parts::Part { attribute mass : ISQ::MassValue; }
    part engine : Engine;
  }
  part def Car { part e : Inner::Engine; part f : Inner::Engine; }
  part def Empty;
  package { part anon : Anon::T; }
  part last : Car { attribute m : MassUnit; }
}
)";
  struct Case {
    std::string from;
    std::string to;
    bool spliced;
  };
  const std::vector<Case> cases = {
      // A letter in a reference, at depth one and two, first and last of a
      // record's texts: spliced, the texts after it moved.
      {"part e : Inner::Engine", "part e : Inner::Enginex", true},
      {"part f : Inner::Engine", "part f : Inner::Enginex", true},
      {"ISQ::MassValue", "ISQ::MassValuex", true},
      {"part engine : Engine", "part engine : Enginex", true},
      {"part last : Car", "part last : Carx", true},
      // A name more or fewer in a member that wrote some.
      {"part f : Inner::Engine;", "part f : Inner::Engine :> Extra::Thing;", true},
      {"part f : Inner::Engine; ", "", true},
      // A letter in a declared name: the share stands, the places move.
      {"part def Car {", "part def Carx {", true},
      {"attribute mass :", "attribute masxs :", true},
      // Inside an anonymous package, whose texts go to the record around it.
      {"Anon::T", "Anon::Tx", true},
      // A name written in a member that wrote none: the record it goes to is
      // not known.
      {"part def Empty;", "part def Empty :> Some::Base;", false},
      // A nested package renamed, and a letter in a reference inside it:
      // its records named again, the texts around it where they were.
      {"package Inner {", "package Innerx {", true},
      {"package Inner {", "package Inner { part extra : Extra::T;", true},
      // The unit-type mention changed, an import changed, a package more.
      {"attribute m : MassUnit", "attribute m : MassUnix", false},
      {"import Lib::*;", "import Libx::*;", false},
      {"part engine : Engine;", "part engine : Engine; package Deeper;", false},
  };
  const auto before = sysml_parser::parse_source(base, sysml_parser::Dialect::SysML);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = base;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    const auto after = sysml_parser::parse_source(text, sysml_parser::Dialect::SysML);
    ASSERT_TRUE(after.diagnostics.empty());
    const auto spliced = spliced_share(before, after);
    EXPECT_EQ(spliced.has_value(), c.spliced);
    if (spliced) EXPECT_EQ(*spliced, walked_share(after));
  }
  // A package renamed that is declared elsewhere too stays declared: the
  // walk says so.
  {
    const std::string twice = "package Top {\n  package A { part a : X::Y; }\n  package B;\n  package A;\n}\n";
    std::string renamed = twice;
    renamed.replace(renamed.find("package A {"), 11, "package Ax {");
    const auto was = sysml_parser::parse_source(twice, sysml_parser::Dialect::SysML);
    const auto now = sysml_parser::parse_source(renamed, sysml_parser::Dialect::SysML);
    ASSERT_TRUE(was.diagnostics.empty());
    EXPECT_FALSE(spliced_share(was, now).has_value());
  }
  // Places move past a change, and none stands inside removed bytes.
  const ReferencePlaces places{{3, 10, 20}, {-1, 0, 0}, {8}};
  EXPECT_EQ(moved_reference_places(places, 10, 10, 2), (ReferencePlaces{{3, 12, 22}, {-1, 0, 0}, {8}}));
  EXPECT_EQ(moved_reference_places(places, 4, 6, -2), (ReferencePlaces{{3, 8, 18}, {-1, 0, 0}, {6}}));
  EXPECT_EQ(moved_reference_places(places, 9, 11, 1), std::nullopt);
  EXPECT_EQ(moved_reference_places(places, 7, 9, 1), std::nullopt);
}

// On real models: a letter typed after every seventh name character of each
// example of one package, the member around it spliced into the package's
// share wherever the splice takes it, gives the walk of the package.
TEST(ReferenceTexts, AMembersTextsSplicedIntoItsElementsShareAreTheWalkOnTheReleaseExamples) {
  std::size_t spliced = 0;
  std::size_t edits = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples")) {
    if (entry.path().extension() != ".sysml") continue;
    auto source = sysml_source::read_source_document(entry.path(), SourceKind::Workspace);
    ASSERT_TRUE(source) << entry.path();
    const std::string text(source->text());
    const auto before = sysml_parser::parse_source(text, sysml_parser::Dialect::SysML);
    if (before.roots.size() != 1 || !before.diagnostics.empty()) continue;
    std::size_t letters = 0;
    for (std::size_t at = 1; at + 1 < text.size() && letters < 40; ++at) {
      const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
      if (!word(text[at - 1]) || !word(text[at]) || at % 7 != 0) continue;
      ++letters;
      std::string edited = text;
      edited.insert(at, "q");
      const auto after = sysml_parser::parse_source(edited, sysml_parser::Dialect::SysML);
      ++edits;
      const auto made = spliced_share(before, after);
      if (!made) continue;
      ++spliced;
      EXPECT_EQ(*made, walked_share(after)) << entry.path() << " at " << at;
    }
  }
  EXPECT_GT(edits, 1000u);
  EXPECT_GT(spliced, edits / 4);
}

// On real models: a letter typed after every seventh name character of each
// example of one package, wherever the member around it keeps its share, keeps
// the document's summary.
TEST(ReferenceTexts, AMemberShareThatStandsKeepsTheSummaryOnTheReleaseExamples) {
  std::size_t kept = 0;
  std::size_t edits = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples")) {
    if (entry.path().extension() != ".sysml") continue;
    auto source = sysml_source::read_source_document(entry.path(), SourceKind::Workspace);
    ASSERT_TRUE(source) << entry.path();
    const std::string text(source->text());
    const auto before = sysml_parser::parse_source(text, sysml_parser::Dialect::SysML);
    if (before.roots.size() != 1 || !before.diagnostics.empty()) continue;
    const DocumentReferenceSummary whole = summarize_document_references(before);
    std::size_t letters = 0;
    for (std::size_t at = 1; at + 1 < text.size() && letters < 40; ++at) {
      const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
      if (!word(text[at - 1]) || !word(text[at]) || at % 7 != 0) continue;
      ++letters;
      std::string edited = text;
      edited.insert(at, "q");
      const auto after = sysml_parser::parse_source(edited, sysml_parser::Dialect::SysML);
      ++edits;
      if (!member_outcome(before, after).same_share) continue;
      ++kept;
      EXPECT_EQ(summarize_document_references(after), whole) << entry.path() << " at " << at;
    }
  }
  EXPECT_GT(edits, 1000u);
  EXPECT_GT(kept, edits / 10);
}

TEST(ReferenceTexts, UnitTypeMentionsAndSkippedForms) {
  struct Case {
    std::string text;
    bool mentions;
    Strings references;
  };
  const std::vector<Case> cases = {
      {"package P { attribute m : MassUnit; }", true, {"MassUnit"}},
      {"package P { attribute m : SI::UnitValue; }", true, {"SI::UnitValue"}},
      {"package P { attribute m : unit; }", false, {"unit"}},
      {"package P { attribute :>> m : MassUnit; }", false, {"m", "MassUnit"}},
      {"package P { attribute <s> : MassUnit; }", false, {"MassUnit"}},
      {"package P { action def A :> Actions::Action; state def S :> States::StateAction; }", false,
       {"Actions::Action", "States::StateAction"}},
      {"package P { requirement def R :> Requirements::RequirementCheck; }", false,
       {"Requirements::RequirementCheck"}},
      // Anywhere in the document, and once per name written.
      {"package P { action a { attribute m : SI::MassUnit; } }", true, {"SI::MassUnit"}},
      // A member that failed to parse names nothing.
      {"package P { part q : Bad::T = ; part r : Q::R; }", false, {"Q::R"}},
      {"package P { attribute def A :> Lib::T { ] } part r : Q::R; }", false, {"Lib::T", "Q::R"}},
  };
  for (const Case& c : cases) {
    const auto summary = summary_of(c.text);
    EXPECT_EQ(summary.mentions_unit_type, c.mentions) << c.text;
    EXPECT_EQ(summary.references, c.references) << c.text;
  }
  ReferenceTextList list;
  push_reference_text("  \t ", list);
  push_reference_text("checks meta SysML::Usage", list);
  push_reference_text(" checks metaphor ", list);
  push_reference_text(" A::B\n", list);
  EXPECT_EQ(list.texts, (Strings{"checks metaphor", "A::B"}));
}

TEST(ReferenceTexts, UnitLiteralsAndNamePrefixes) {
  const std::vector<std::pair<std::string, bool>> literals = {
      {"x = 5 [kg];", true},
      {"x = 9.81[m/s^2];", true},
      {"x = 1.\n\t\f [m];", true},
      {"// 5 [kg] in a comment", true},
      {"x = 5;", false},
      {"a[1]", false},
      {"x1[0]", true},
      {"ab1[", false},
      {"1[", false},
      {"", false},
      {"5 x [", false},
      // A vertical tab is no blank here; a number may follow another "[",
      // start with ".", or stand after a run that is no literal.
      {"x = 5\v[kg]", false},
      {"[[5 [", true},
      {"..5.[", true},
      {"5 ] 3 [", true},
      {"a[ 2. .3 [x", true},
      // The number starts at most three bytes from the end of the text.
      {"9 [", true},
      {"a 9 [", true},
      {"ab 9[", false},
  };
  for (const auto& [text, expected] : literals) EXPECT_EQ(has_unit_literal(text), expected) << text;

  const std::vector<std::pair<std::string, Strings>> prefixes = {
      {"Quantities::TensorQuantityValue::*", {"Quantities", "Quantities::TensorQuantityValue"}},
      {"ISQ::*::**", {"ISQ", "ISQ::*"}},
      {"ISQ::*::*::*", {"ISQ"}},
      {"  A::B::C  ", {"A", "A::B", "A::B::C"}},
      {"A::**", {"A"}},
      {"::*", {}},
      {"", {}},
  };
  for (const auto& [text, expected] : prefixes) EXPECT_EQ(name_prefixes(text), expected) << text;
  // At most the first prefixes asked for.
  EXPECT_EQ(name_prefixes("A::B::C", 2), (Strings{"A", "A::B"}));
  EXPECT_EQ(name_prefixes("A::B::C::*", 5), (Strings{"A", "A::B", "A::B::C"}));
}

TEST(ReferenceTexts, DeepExpressionsAndNestingNeedNoDeepStack) {
  std::string expression = "Base::first";
  constexpr int terms = 100000;
  expression.reserve(terms * 4);
  for (int i = 0; i < terms; ++i) expression += " + v";
  std::string nested;
  constexpr int depth = 30;  // the parser's nesting limit is 32
  for (int i = 0; i < depth; ++i) nested += "package N" + std::to_string(i) + " { ";
  nested += "part def X :> Deep::Y;";
  for (int i = 0; i < depth; ++i) nested += " }";
  const auto deep =
      sysml_parser::parse_source("package P { attribute a = " + expression + "; }", sysml_parser::Dialect::SysML);
  const auto tall = sysml_parser::parse_source(nested, sysml_parser::Dialect::SysML);
  DocumentReferenceSummary deep_summary;
  DocumentReferenceSummary tall_summary;
  testing::run_on_small_stack([&] {
    deep_summary = summarize_document_references(deep);
    tall_summary = summarize_document_references(tall);
  });
  ASSERT_EQ(deep_summary.references.size(), static_cast<std::size_t>(terms) + 1);
  EXPECT_EQ(deep_summary.references.front(), "Base::first");
  EXPECT_EQ(tall_summary.references, Strings{"Deep::Y"});
  EXPECT_EQ(tall_summary.declared_packages.size(), static_cast<std::size_t>(depth));
  ASSERT_EQ(tall_summary.package_records.size(), static_cast<std::size_t>(depth));
  EXPECT_EQ(tall_summary.package_records.back().references, Strings{"Deep::Y"});
  EXPECT_EQ(tall_summary.package_records.front().subtree_end, static_cast<std::size_t>(depth));
}

// ---- the index and the selection ----

TEST(LibrarySelection, UnitCatalogues) {
  struct Case {
    std::string name;
    std::optional<std::string> hint;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"MeasurementUNITS.sysml", std::nullopt, true},
      {"SI.sysml", std::string("Domain Libraries\\Quantities and Units\\SI.sysml"), true},
      {"x.sysml", std::string("lib/Quantities%20and%20Units/x.sysml"), true},
      {"x.sysml", std::string("Quantities_and_Units-2.0.0/x.sysml"), true},
      {"x.sysml", std::string("a/QUDV.sysml"), true},
      {"x.sysml", std::string("si.sysml"), true},
      {"x.sysml", std::string("lib/si.sysml"), true},
      {"x.sysml", std::string("lib/basis.sysml"), false},
      {"x.sysml", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const SourceDocument doc = document(c.name, "package X;", SourceKind::StandardLibrary, c.hint);
    EXPECT_EQ(is_unit_catalog(doc, DocumentReferenceSummary{}), c.expected) << c.name << " " << c.hint.value_or("");
  }
  DocumentReferenceSummary mentions;
  mentions.mentions_unit_type = true;
  EXPECT_TRUE(is_unit_catalog(document("y.sysml", "", SourceKind::Library), mentions));
}

class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<SourceDocument> documents = {
        document("Base.kerml", "standard library package Base { }", SourceKind::StandardLibrary),
        document("Items.sysml", "standard library package Items { private import Occurrences::*; }",
                 SourceKind::StandardLibrary),
        document("Occurrences.kerml", "standard library package Occurrences;", SourceKind::StandardLibrary),
        document("ISQ.sysml", "standard library package ISQ { private import ISQBase::*; }",
                 SourceKind::StandardLibrary),
        document("ISQBase.sysml", "standard library package ISQBase { attribute x : Quantities::Q; }",
                 SourceKind::StandardLibrary),
        document("Quantities.sysml", "standard library package Quantities;", SourceKind::StandardLibrary),
        document("SI.sysml", "standard library package SI;", SourceKind::StandardLibrary,
                 std::string("Quantities and Units/SI.sysml")),
        document("Vehicles.sysml", "package Vehicles { part def Car; }", SourceKind::Library),
        document("OtherItems.sysml", "package Items;", SourceKind::Library),
        document("MyLib.sysml", "package MyLib;", SourceKind::Library),
        document("Vehicles.sysml", "package Vehicles2;", SourceKind::Library),
        document("SysML.sysml", "standard library package SysML;", SourceKind::StandardLibrary),
    };
    index_ = build_package_index(direct_document_parser(), std::move(documents));
  }

  Strings select(const std::vector<std::string>& workspace, LibrarySelectionOptions options = {}) const {
    std::vector<DocumentReferenceSummary> summaries;
    for (const std::string& text : workspace) summaries.push_back(summary_of(text));
    return uris_of(select_library_documents(*index_, summaries, options));
  }

  std::shared_ptr<const PackageIndex> index_;
};

TEST_F(Selection, IndexContents) {
  EXPECT_EQ(index_->documents.size(), 12u);
  EXPECT_EQ(index_->unit_catalogs, (std::vector<std::size_t>{6}));
  EXPECT_EQ(index_->packages.at("Items"), (std::vector<std::size_t>{1, 8}));
  EXPECT_EQ(index_->standard_packages.count("Items"), 1u);
  EXPECT_EQ(index_->standard_packages.count("MyLib"), 0u);
}

TEST_F(Selection, BaselineAndUnitCataloguesAlways) {
  // Base, Items and Quantities are baseline names (every document declaring
  // Items); Items brings Occurrences.
  const Strings baseline{"Base.kerml",       "Items.sysml",      "Occurrences.kerml",
                         "OtherItems.sysml", "Quantities.sysml", "SI.sysml"};
  EXPECT_EQ(select({}), baseline);
  EXPECT_EQ(select({"package W { part def X; }"}), baseline);
  // A workspace package Items keeps the standard library's Items, not the
  // other library's; a workspace package MyLib admits no library MyLib.
  EXPECT_EQ(select({"package Items; package MyLib; package W { import MyLib::*; import Items::*; }"}),
            (Strings{"Base.kerml", "Items.sysml", "Occurrences.kerml", "Quantities.sysml", "SI.sysml"}));
}

TEST_F(Selection, ImportsAndReferencesAreFollowed) {
  EXPECT_EQ(select({"package W { import ISQ::*; }"}),
            (Strings{"Base.kerml", "ISQ.sysml", "ISQBase.sysml", "Items.sysml", "Occurrences.kerml", "OtherItems.sysml",
                     "Quantities.sysml", "SI.sysml"}));
  // The same URI is admitted once, whichever document came first.
  const Strings vehicles = select({"package W { part c : Vehicles::Car; }"});
  EXPECT_EQ(std::count(vehicles.begin(), vehicles.end(), "Vehicles.sysml"), 1);
  LibrarySelectionOptions imports_only;
  imports_only.follow_references = false;
  EXPECT_EQ(std::count(vehicles.begin(), vehicles.end(), "Vehicles.sysml"), 1);
  const Strings not_followed = select({"package W { part c : Vehicles::Car; }"}, imports_only);
  EXPECT_EQ(std::count(not_followed.begin(), not_followed.end(), "Vehicles.sysml"), 0);
  // Names in the SysML namespace bring it, even when references are not
  // followed; a name that only begins with "SysML" does not.
  const Strings sysml = select({"package W { attribute x : SysML::Usage; }"}, imports_only);
  EXPECT_EQ(std::count(sysml.begin(), sysml.end(), "SysML.sysml"), 1);
  for (const char* text : {"package W { attribute x : SysMLx::Usage; }", "package W { attribute x : sysml::Usage; }"}) {
    const Strings other = select({text}, imports_only);
    EXPECT_EQ(std::count(other.begin(), other.end(), "SysML.sysml"), 0) << text;
  }
  // "x : SysML:U" is typed by SysML (and U): it names the namespace itself.
  const Strings typed = select({"package W { attribute x : SysML:U; }"}, imports_only);
  EXPECT_EQ(std::count(typed.begin(), typed.end(), "SysML.sysml"), 1);
  // Required packages, and a lower-case sysml import that wants every
  // standard package.
  LibrarySelectionOptions required;
  required.required_packages = {"MyLib"};
  const Strings with_required = select({}, required);
  EXPECT_EQ(std::count(with_required.begin(), with_required.end(), "MyLib.sysml"), 1);
  EXPECT_EQ(select({"package W { import sysml::*; }"}),
            (Strings{"Base.kerml", "ISQ.sysml", "ISQBase.sysml", "Items.sysml", "Occurrences.kerml", "OtherItems.sysml",
                     "Quantities.sysml", "SI.sysml", "SysML.sysml"}));
  // A unit literal brings the unit packages; order depends on URIs only.
  EXPECT_EQ(select({"package W { attribute m = 5 [kg]; }"}),
            select({"package W { attribute m = 5 [kg]; }", "package V;"}));
  EXPECT_EQ(select({"package W { attribute m = 5 [kg]; }"}),
            (Strings{"Base.kerml", "ISQ.sysml", "ISQBase.sysml", "Items.sysml", "Occurrences.kerml", "OtherItems.sysml",
                     "Quantities.sysml", "SI.sysml"}));
}

// A package whose name is quoted is found by its name, however a reference
// spells it: quoted, partly quoted, or plain when the name allows it.
TEST(LibrarySelection, QuotedPackageNamesSelectTheirDocuments) {
  std::vector<SourceDocument> documents = {
      document("AB.sysml", "package 'A B' { part def Engine; }", SourceKind::Library),
      document("Plain.sysml", "package 'Plain' { part def P; }", SourceKind::Library),
      document("Nested.sysml", "package Outer { package 'In ner' { part def N; } }", SourceKind::Library),
      document("Other.sysml", "package Other;", SourceKind::Library),
  };
  const auto index = build_package_index(direct_document_parser(), std::move(documents));
  const auto select = [&](const std::string& text) {
    const std::vector<DocumentReferenceSummary> summaries = {summary_of(text)};
    return uris_of(select_library_documents(*index, summaries, LibrarySelectionOptions{}));
  };
  struct Row {
    std::string workspace;
    Strings selected;
  };
  const std::vector<Row> rows = {
      {"package W { private import 'A B'::*; }", {"AB.sysml"}},
      {"package W { part e : 'A B'::Engine; }", {"AB.sysml"}},
      {"package W { part e : 'A B'::'Engine'; }", {"AB.sysml"}},
      {"package W { part p : Plain::P; }", {"Plain.sysml"}},
      {"package W { part p : 'Plain'::P; }", {"Plain.sysml"}},
      {"package W { private import Outer::'In ner'::*; }", {"Nested.sysml"}},
      {"package W { private import 'Outer'::*; }", {"Nested.sysml"}},
      {"package W { private import 'A'::*; }", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(select(row.workspace), row.selected) << row.workspace;
  EXPECT_EQ(summary_of("package W { private import 'A B'::'x\\'y'::*; }").imports, (Strings{"A B::x'y::*"}));
}

// A name of tens of thousands of segments (in a typing and an import)
// selects what its leading segments name, in memory linear in its length:
// no prefix longer than the longest package name is made.
TEST_F(Selection, VeryLongNamesSelectByTheirLeadingSegments) {
  std::string name = "ISQ";
  for (int i = 0; i < 64000; ++i) name += "::B";
  const Strings expected = select({"package W { import ISQ::*; }"});
  EXPECT_EQ(select({"package W { part x : " + name + "; }"}), expected);
  EXPECT_EQ(select({"package W { private import " + name + "::*; }"}), expected);
}

// The names a workspace package's records hold are followed through the
// workspace packages that name them, across documents; a name met many
// times (in several documents, records and library documents) is taken
// once, and the choice depends on neither the order of the documents nor
// how often a name is repeated.
TEST_F(Selection, WorkspaceRecordsAreFollowedWhateverTheOrderAndRepeats) {
  const Strings baseline = select({});
  const Strings with_isq{"Base.kerml",       "ISQ.sysml",        "ISQBase.sysml", "Items.sysml", "Occurrences.kerml",
                         "OtherItems.sysml", "Quantities.sysml", "SI.sysml"};
  struct Case {
    std::vector<std::string> workspace;
    Strings expected;
  };
  const std::vector<Case> cases = {
      // W names P, a workspace package whose body imports ISQ.
      {{"package W { import P::*; }", "package P { import ISQ::*; }"}, with_isq},
      {{"package P { import ISQ::*; }", "package W { import P::*; }"}, with_isq},
      // A nested workspace package's record is expanded with its parent's.
      {{"package W { import P::*; }", "package P { package Q { attribute a : ISQ::x; } }"}, with_isq},
      // The same names over and over, in the workspace and (ISQBase,
      // Quantities) in the library documents they bring.
      {{"package W { import ISQ::*; import ISQ::*; attribute a : ISQ::x; attribute b : ISQBase::y; }",
        "package V { import ISQ::*; attribute q : Quantities::Q; }", "package U { import W::*; import V::*; }"},
       with_isq},
      // A workspace package named like a library one shadows it; what it
      // names is still followed.
      {{"package W { import MyLib::*; }", "package MyLib { import ISQ::*; }"}, with_isq},
      // Names no document declares select nothing beyond the baseline.
      {{"package W { import Nowhere::*; attribute a : Nowhere::x; }", "package V { import W::*; }"}, baseline},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& text : c.workspace) joined += text + " | ";
    EXPECT_EQ(select(c.workspace), c.expected) << joined;
  }
}

// Many workspace documents choose what one document holding all their
// texts chooses: the names, the SysML namespace, the lower-case sysml
// import and the unit literal each count wherever among the documents they
// stand.
TEST_F(Selection, ManyDocumentsChooseAsOneDocumentWithAllTheirTexts) {
  const std::vector<std::string> texts = {
      "package A { part c : Vehicles::Car; }",     "package B { attribute x : SysML::Usage; }",
      "package C { attribute m = 5 [kg]; }",       "package D { import sysml::*; }",
      "package E { import P::*; }",                "package P { import MyLib::*; }",
      "package F { import Nowhere::*; }",
  };
  for (std::size_t lone = 0; lone < texts.size(); ++lone) {
    // One of the texts among many documents that add nothing.
    std::vector<std::string> many(500, "package Filler { part x; }");
    many[many.size() / 2 + lone] = texts[lone];
    EXPECT_EQ(select(many), select({texts[lone]})) << texts[lone];
  }
  std::vector<std::string> spread;
  std::string joined;
  for (int copy = 0; copy < 50; ++copy) {
    for (const std::string& text : texts) spread.push_back(text);
  }
  for (const std::string& text : texts) joined += text + "\n";
  const Strings all = select(spread);
  EXPECT_EQ(all, select({joined}));
  for (const char* name : {"Vehicles.sysml", "SysML.sysml", "ISQ.sysml", "MyLib.sysml"}) {
    EXPECT_EQ(std::count(all.begin(), all.end(), name), 1) << name;
  }
}

// A workspace package's record is expanded for what it holds, even names
// its document's own lists lack (a summary made by hand): only a record
// whose names were all wanted already may be passed over.
TEST_F(Selection, ARecordsOwnNamesAreFollowed) {
  DocumentReferenceSummary summary = summary_of("package W { part c : Vehicles::Car; }");
  ASSERT_EQ(summary.package_records.size(), 1u);
  summary.package_records[0].imports.push_back("ISQ::*");
  summary.package_records[0].references.push_back("MyLib::Thing");
  const Strings chosen = uris_of(select_library_documents(*index_, std::span(&summary, 1), LibrarySelectionOptions{}));
  for (const char* name : {"Vehicles.sysml", "ISQ.sysml", "ISQBase.sysml", "MyLib.sysml"}) {
    EXPECT_EQ(std::count(chosen.begin(), chosen.end(), name), 1) << name;
  }
  LibrarySelectionOptions imports_only;
  imports_only.follow_references = false;
  const Strings imported = uris_of(select_library_documents(*index_, std::span(&summary, 1), imports_only));
  EXPECT_EQ(std::count(imported.begin(), imported.end(), "ISQ.sysml"), 1);
  EXPECT_EQ(std::count(imported.begin(), imported.end(), "MyLib.sysml"), 0);
  EXPECT_EQ(std::count(imported.begin(), imported.end(), "Vehicles.sysml"), 0);
}

// A document edited so that only texts that name no package change keeps
// the selection of the text before (what a session takes instead of
// selecting again); any other change may not. Where the two summaries are
// said to select alike, they do.
TEST_F(Selection, AnEditOfTextsThatNameNoPackageKeepsTheSelection) {
  const std::string other = "package Local2 { part z; }";
  const std::string before =
      "package W { import ISQ::*; part a : Vehicles::Car; part b : Local; part c : Local::Deep::x; }";
  struct Case {
    const char* what;
    std::string after;
    bool unchanged;
  };
  const std::vector<Case> cases = {
      {"a letter typed into a name nothing declares", "package W { import ISQ::*; part a : Vehicles::Car; part b : Lxocal; part c : Local::Deep::x; }", true},
      {"such a reference taken away", "package W { import ISQ::*; part a : Vehicles::Car; part b; part c : Local::Deep::x; }", true},
      {"one added", "package W { import ISQ::*; part a : Vehicles::Car; part b : Local; part d : Else; part c : Local::Deep::x; }", true},
      {"a declared name changed", "package W { import ISQ::*; part ax : Vehicles::Car; part b : Local; part c : Local::Deep::x; }", true},
      {"a reference made a library package's", "package W { import ISQ::*; part a : Vehicles::Car; part b : MyLib; part c : Local::Deep::x; }", false},
      {"a longer name under a library package", "package W { import ISQ::*; part a : Vehicles::Car; part b : MyLib::X::Y; part c : Local::Deep::x; }", false},
      {"a reference to a library package taken away", "package W { import ISQ::*; part a; part b : Local; part c : Local::Deep::x; }", false},
      {"a reference made a workspace package's", "package W { import ISQ::*; part a : Vehicles::Car; part b : Local2::z; part c : Local::Deep::x; }", false},
      {"the SysML namespace named", "package W { import ISQ::*; part a : Vehicles::Car; part b : SysML::Usage; part c : Local::Deep::x; }", false},
      {"the lower-case sysml named", "package W { import ISQ::*; part a : Vehicles::Car; part b : sysml::Usage; part c : Local::Deep::x; }", false},
      {"an import changed", "package W { import ISQx::*; part a : Vehicles::Car; part b : Local; part c : Local::Deep::x; }", false},
      {"an import that names nothing added", "package W { import ISQ::*; import Nowhere::*; part a : Vehicles::Car; part b : Local; part c : Local::Deep::x; }", true},
      {"a package declared", "package W { import ISQ::*; part a : Vehicles::Car; part b : Local; part c : Local::Deep::x; package Local; }", false},
      {"a package declared that hides a library package", "package W { import ISQ::*; part a : Vehicles::Car; part b : Local; part c : Local::Deep::x; } package Vehicles;", false},
      {"a unit literal written", "package W { import ISQ::*; part a : Vehicles::Car; part b : Local; part c : Local::Deep::x; attribute m = 5 [kg]; }", false},
  };
  const DocumentReferenceSummary old_summary = summary_of(before);
  const DocumentReferenceSummary neighbour = summary_of(other);
  for (const Case& c : cases) {
    const DocumentReferenceSummary new_summary = summary_of(c.after);
    const std::vector<const DocumentReferenceSummary*> workspace{&new_summary, &neighbour};
    EXPECT_EQ(selection_unchanged_by(*index_, old_summary, new_summary, workspace), c.unchanged) << c.what;
    if (c.unchanged) EXPECT_EQ(select({c.after, other}), select({before, other})) << c.what;
  }
  // The same summary selects alike; a summary made by hand whose record
  // texts differ in a name of the library's does not.
  const std::vector<const DocumentReferenceSummary*> alone{&old_summary};
  EXPECT_TRUE(selection_unchanged_by(*index_, old_summary, old_summary, alone));
  DocumentReferenceSummary by_hand = old_summary;
  ASSERT_EQ(by_hand.package_records.size(), 1u);
  by_hand.package_records[0].references.push_back("MyLib::Thing");
  EXPECT_FALSE(selection_unchanged_by(*index_, old_summary, by_hand, std::vector<const DocumentReferenceSummary*>{&by_hand}));
}

// A text that names a package may change (a body skipped by a parse
// finding and back) when every package it names is named by a text both
// summaries hold, or another document: the selection wants the same names.
// An import's packages must be named by an import (imports are read
// whatever the options), a reference's by an import or a reference.
TEST_F(Selection, AChangedTextWhosePackagesOthersNameKeepsTheSelection) {
  const std::string before =
      "package W { import ISQ::*; part a : Vehicles::Car; part b : Vehicles::Truck; part c : MyLib::X; part d : Local2::w; }";
  struct Case {
    const char* what;
    std::string after;
    std::string other;
    bool unchanged;
  };
  const std::string named = "package Local2 { part z : MyLib::Y; }";
  const std::string unnamed = "package Local2 { part z; }";
  const std::vector<Case> cases = {
      {"a reference taken away whose package another names", "package W { import ISQ::*; part a : Vehicles::Car; part b; part c : MyLib::X; part d : Local2::w; }", unnamed, true},
      {"one added under a package another names", "package W { import ISQ::*; part a : Vehicles::Car; part b : Vehicles::Truck; part e : ISQ::Mass; part c : MyLib::X; part d : Local2::w; }", unnamed, true},
      {"a reference taken away whose package another document names", "package W { import ISQ::*; part a : Vehicles::Car; part b : Vehicles::Truck; part c; part d : Local2::w; }", named, true},
      {"the same where no other document names it", "package W { import ISQ::*; part a : Vehicles::Car; part b : Vehicles::Truck; part c; part d : Local2::w; }", unnamed, false},
      {"one added under a workspace package another names", "package W { import ISQ::*; part a : Vehicles::Car; part b : Vehicles::Truck; part c : MyLib::X; part d : Local2::w; part e : Local2::v; }", unnamed, true},
      {"both references to a package taken away", "package W { import ISQ::*; part a; part b; part c : MyLib::X; part d : Local2::w; }", unnamed, false},
      {"an import taken away that only a reference names again", "package W { part a : Vehicles::Car; part b : Vehicles::Truck; part c : MyLib::X; part d : Local2::w; part e : ISQ::Mass; }", unnamed, false},
      {"a reference to the SysML namespace, twice named", "package W { import ISQ::*; part a : Vehicles::Car; part b : SysML::Usage; part c : MyLib::X; part d : Local2::w; }", "package Local2 { part z : SysML::Part; }", false},
  };
  const DocumentReferenceSummary old_summary = summary_of(before);
  for (const Case& c : cases) {
    const DocumentReferenceSummary new_summary = summary_of(c.after);
    const DocumentReferenceSummary neighbour = summary_of(c.other);
    const std::vector<const DocumentReferenceSummary*> after_edit{&new_summary, &neighbour};
    const std::vector<const DocumentReferenceSummary*> before_edit{&old_summary, &neighbour};
    const std::vector<const DocumentReferenceSummary*> same{&neighbour};
    EXPECT_EQ(selection_unchanged_by(*index_, old_summary, new_summary, after_edit, same), c.unchanged) << c.what;
    EXPECT_EQ(selection_unchanged_by(*index_, new_summary, old_summary, before_edit, same), c.unchanged) << c.what;
    if (c.unchanged) {
      LibrarySelectionOptions imports_only;
      imports_only.follow_references = false;
      EXPECT_EQ(select({c.after, c.other}), select({before, c.other})) << c.what;
      EXPECT_EQ(select({c.after, c.other}, imports_only), select({before, c.other}, imports_only)) << c.what;
    }
  }
  // Where the package's last naming text goes, the selection does change.
  EXPECT_NE(select({cases[3].after, unnamed}), select({before, unnamed}));
  EXPECT_NE(select({cases[5].after, unnamed}), select({before, unnamed}));
  // Two documents edited at once: each names a package the other names
  // only after the edit, so neither is wanted anyway (the package is new to
  // the selection). Only a document the same in both may stand for a name.
  const DocumentReferenceSummary first_before = summary_of("package P { part a; }");
  const DocumentReferenceSummary first_after = summary_of("package P { part a : MyLib::X; }");
  const DocumentReferenceSummary second_before = summary_of("package Q { part b; }");
  const DocumentReferenceSummary second_after = summary_of("package Q { part b : MyLib::Y; }");
  const std::vector<const DocumentReferenceSummary*> both_after{&first_after, &second_after};
  EXPECT_FALSE(selection_unchanged_by(*index_, first_before, first_after, both_after, {}));
  EXPECT_FALSE(selection_unchanged_by(*index_, second_before, second_after, both_after, {}));
  EXPECT_NE(select({"package P { part a : MyLib::X; }", "package Q { part b : MyLib::Y; }"}),
            select({"package P { part a; }", "package Q { part b; }"}));
}

// A package renamed (a letter typed into its declared name) keeps the
// selection when neither name is a library package's: a workspace record
// is expanded whatever its name, and its name counts only where it hides
// a library package. Either way round, and where said alike, they are.
TEST_F(Selection, APackageRenamedKeepsTheSelectionUnlessItHidesOrShowsALibraryPackage) {
  const std::string other = "package Local2 { part z : MyLib::T; }";
  const std::string before =
      "package W { import ISQ::*; package Inner { part p : Vehicles::Car; } part b : Inner::p; part c : Items::x; }";
  struct Case {
    const char* what;
    std::string after;
    bool unchanged;
  };
  const std::vector<Case> cases = {
      {"a nested package renamed", "package W { import ISQ::*; package Inxner { part p : Vehicles::Car; } part b : Inner::p; part c : Items::x; }", true},
      {"the enclosing package renamed (both names change)", "package Wx { import ISQ::*; package Inner { part p : Vehicles::Car; } part b : Inner::p; part c : Items::x; }", true},
      {"renamed, and a reference to it that names nothing", "package W { import ISQ::*; package Inxner { part p : Vehicles::Car; } part b : Inxner::p; part c : Items::x; }", true},
      {"renamed to a library package wanted elsewhere", "package MyLib { import ISQ::*; package Inner { part p : Vehicles::Car; } part b : Inner::p; part c : Items::x; }", false},
      {"renamed to a standard package it names", "package Items { import ISQ::*; package Inner { part p : Vehicles::Car; } part b : Inner::p; part c : Items::x; }", false},
      {"renamed to a library package no one names", "package Vehicles2 { import ISQ::*; package Inner { part p : Vehicles::Car; } part b : Inner::p; part c : Items::x; }", false},
      {"renamed to a name with SysML in it", "package MySysMLModel { import ISQ::*; package Inner { part p : Vehicles::Car; } part b : Inner::p; part c : Items::x; }", false},
      {"renamed, and a library reference changed", "package W { import ISQ::*; package Inxner { part p : Vehicles::Cxar; } part b : Inner::p; part c : Items::x; }", false},
      {"a package taken out of another", "package W { import ISQ::*; part p : Vehicles::Car; part b : Inner::p; part c : Items::x; }", false},
  };
  const DocumentReferenceSummary old_summary = summary_of(before);
  const DocumentReferenceSummary neighbour = summary_of(other);
  for (const Case& c : cases) {
    const DocumentReferenceSummary new_summary = summary_of(c.after);
    const std::vector<const DocumentReferenceSummary*> after_edit{&new_summary, &neighbour};
    const std::vector<const DocumentReferenceSummary*> before_edit{&old_summary, &neighbour};
    EXPECT_EQ(selection_unchanged_by(*index_, old_summary, new_summary, after_edit), c.unchanged) << c.what;
    EXPECT_EQ(selection_unchanged_by(*index_, new_summary, old_summary, before_edit), c.unchanged) << c.what;
    if (c.unchanged) EXPECT_EQ(select({c.after, other}), select({before, other})) << c.what;
  }
  // The cases said to differ do select otherwise where the name hides one.
  EXPECT_NE(select({cases[3].after, other}), select({before, other}));
  EXPECT_NE(select({cases[4].after, other}), select({before, other}));
}

TEST(LibrarySelection, CatalogueAndSourceLists) {
  const std::vector<SourceDocument> catalog = {document("a.sysml", "", SourceKind::Library),
                                               document("b.sysml", "", SourceKind::Library)};
  const std::vector<SourceDocument> sources = {document("b.sysml", "x", SourceKind::Library),
                                               document("w.sysml", "", SourceKind::Workspace),
                                               document("s.sysml", "", SourceKind::StandardLibrary)};
  EXPECT_EQ(uris_of(catalog_documents_not_in(catalog, sources)), Strings{"a.sysml"});
  EXPECT_EQ(uris_of(library_sources_of(sources)), (Strings{"b.sysml", "s.sysml"}));
}

// ---- the listing ----

TEST(LibraryListing, DigestAndCache) {
  TempDir tmp;
  tmp.write("one/A.sysml", "package A;");
  tmp.write("two/B.kerml", "package B;");
  std::vector<LibraryRootEntry> roots = {{tmp.path() / "one", 0, SourceKind::StandardLibrary},
                                         {tmp.path() / "two", 0, SourceKind::Library}};
  LibraryListingCache cache;
  auto first = library_listing_digest(cache, roots);
  ASSERT_TRUE(first);
  auto second = library_listing_digest(cache, roots);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());
  ASSERT_EQ((*first)->documents.size(), 2u);
  EXPECT_EQ((*first)->documents[1].document.library_root_slot, std::optional<std::uint32_t>(1));
  EXPECT_EQ((*first)->documents[1].document.library_relative_path, std::optional<std::string>("B.kerml"));

  const auto digest = [&](const std::vector<LibraryRootEntry>& entries) {
    auto listing = list_library_documents(entries);
    return library_listing_digest_of(*listing);
  };
  const auto base = digest(roots);
  std::vector<LibraryRootEntry> reordered = {roots[1], roots[0]};
  EXPECT_NE(digest(reordered), base);
  std::vector<LibraryRootEntry> rekinded = roots;
  rekinded[1].kind = SourceKind::StandardLibrary;
  EXPECT_NE(digest(rekinded), base);
  tmp.write("two/B.kerml", "package B2;");
  EXPECT_NE(digest(roots), base);
  auto rebuilt = library_listing_digest(cache, roots);
  ASSERT_TRUE(rebuilt);
  EXPECT_NE(rebuilt->get(), first->get());
  tmp.write("two/C.sysml", "package C;");
  EXPECT_EQ((*library_listing_digest(cache, roots))->documents.size(), 3u);

  // No roots: the digest of the domain text alone, an empty index.
  const auto empty = library_listing_digest_of({});
  EXPECT_EQ(empty,
            sysml_source::finalize_digest(sysml_source::hasher_with_length_prefixed("velmar.library.listing.v3")));
  auto none = library_listing_digest(cache, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE((*none)->documents.empty());
  auto needed = load_needed_library_documents(cache, {}, {});
  ASSERT_TRUE(needed);
  EXPECT_TRUE(needed->empty());

  // Without a relative path the slot field is 0; with an empty one it is
  // still slot + 1.
  SourceDocument listed = document("x.sysml", "package X;", SourceKind::Library);
  listed.library_root_slot = 0;
  const auto without = library_listing_digest_of(std::span<const SourceDocument>(&listed, 1));
  listed.library_relative_path = std::string();
  EXPECT_NE(library_listing_digest_of(std::span<const SourceDocument>(&listed, 1)), without);
}

// Every example and training folder of the release, on the installed
// standard library: the baseline documents and every unit catalogue are
// admitted, sorted by URI, the same on one thread as on all.
TEST_F(InstalledLibrary, ReleaseFoldersOnTheInstalledLibrary) {
  ASSERT_EQ(index->documents.size(), 94u);

  std::set<std::string> must;
  for (const std::size_t position : index->unit_catalogs)
    must.insert(index->documents[position].document.uri.as_str());
  for (const std::string_view name : library_baseline_candidates()) {
    auto found = index->packages.find(std::string(name));
    if (found == index->packages.end()) continue;
    for (const std::size_t position : found->second) must.insert(index->documents[position].document.uri.as_str());
  }
  EXPECT_GE(index->unit_catalogs.size(), 5u);

  // The same index built on one thread.
  std::shared_ptr<const PackageIndex> serial_index;
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    auto listing = list_library_documents(roots);
    ASSERT_TRUE(listing);
    serial_index = build_package_index(direct_document_parser(), std::move(*listing));
  }
  ASSERT_EQ(serial_index->documents.size(), index->documents.size());
  for (std::size_t i = 0; i < serial_index->documents.size(); ++i) {
    EXPECT_EQ(serial_index->documents[i].summary, index->documents[i].summary);
  }

  std::vector<fs::path> folders;
  for (const char* group : {"sysml/src/examples", "sysml/src/training"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / group)) {
      if (entry.is_directory()) folders.push_back(entry.path());
    }
  }
  ASSERT_GT(folders.size(), 40u);
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    std::vector<ParsedDocument> parsed;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.path().extension() != ".sysml") continue;
      auto source = sysml_source::read_source_document(entry.path(), SourceKind::Workspace);
      ASSERT_TRUE(source) << entry.path();
      parsed.push_back(direct_document_parser()(*source));
    }
    auto all = load_needed_library_documents(cache, parsed, roots);
    ASSERT_TRUE(all) << folder;
    std::vector<DocumentReferenceSummary> summaries;
    for (const ParsedDocument& document : parsed) summaries.push_back(summarize_document_references(*document));
    const std::vector<SourceDocument> serial =
        select_library_documents(*serial_index, summaries, LibrarySelectionOptions{});
    Strings admitted;
    for (const auto& doc : *all) admitted.push_back(doc.uri.as_str());
    Strings admitted_serially;
    for (const auto& doc : serial) admitted_serially.push_back(doc.uri.as_str());
    EXPECT_EQ(admitted, admitted_serially) << folder;
    EXPECT_TRUE(std::is_sorted(admitted.begin(), admitted.end())) << folder;
    for (const std::string& uri : must) {
      EXPECT_TRUE(std::binary_search(admitted.begin(), admitted.end(), uri)) << folder << " lacks " << uri;
    }
  }
}

}  // namespace
}  // namespace velmar::library_catalog
