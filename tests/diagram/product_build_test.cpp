// The product builder over hand-built publications: what it writes (read
// back by parse_diagram_product), which fault it reports first, and the
// interning rules that decide the index spaces.

#include <gtest/gtest.h>


#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "../support/one_core.hpp"
#include "../support/stack_thread.hpp"
#include "velmar/diagram/product/build.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/write.hpp"

namespace {

namespace ga = velmar::generator_api;
namespace vd = velmar::diagram;

// The defaults place a name in one workspace document, so two calls with the same name give equal
// references. Tests that need distinct references with equal names change only the domain or the
// document.
ga::DiagramReference qualified(std::string name, ga::SourceDomain domain = ga::SourceDomain::Workspace,
                               std::string document = "file:///m/a.sysml") {
  return ga::QualifiedReference{std::move(document), std::move(name), domain};
}
// Each name becomes its own step, with no joining: {"A", "b"} gives the two steps `A` and `b`, so
// the second step's qualified name is `b` and not `A::b`. The list is taken by value because its
// strings are moved out.
ga::DiagramOccurrenceIdentity path(std::vector<std::string> names) {
  ga::DiagramOccurrenceIdentity occurrence;
  for (auto& name : names) occurrence.semantic_path.push_back(qualified(std::move(name)));
  return occurrence;
}
// The columns are fixed at 0 to 4, so two places with the same line and URI are equal and can
// share one written source.
ga::SourceReference place(std::uint32_t line, std::string uri = "file:///m/a.sysml") {
  return ga::SourceReference{std::move(uri), ga::SourceRange{line, 0, line, 4}};
}

// The occurrence must hold at least one name, since the last one is read with `back()`, which is
// undefined on an empty vector.
ga::PublishedDiagramNode node(std::string key, std::vector<std::string> occurrence) {
  ga::PublishedDiagramNode n;
  n.presentation_key = std::move(key);
  // The names are copied here rather than moved, because the lines below still read the last name
  // and the size.
  n.occurrence = path(occurrence);
  n.reference = qualified(occurrence.back());
  n.metaclass = ga::metaclass_from_name("PartUsage");
  n.notation_role = ga::NotationRole::Usage;
  n.name = occurrence.back();
  n.source = place(static_cast<std::uint32_t>(occurrence.size()));
  return n;
}

// The kind is set in three places, on the selected view, the metadata and the scene. They have to
// agree, or the build is refused before a test reaches what it wants to check.
ga::DiagramPublication publication(ga::DiagramViewKind kind = ga::DiagramViewKind::GeneralView) {
  ga::DiagramPublication p;
  p.model_digest = "blake3:" + std::string(64, 'a');
  p.selected_view.reference = qualified("V");
  p.selected_view.kind = kind;
  p.selected_view.name = "V";
  p.selected_view.source = place(0);
  p.metadata.kind = kind;
  p.scene.kind = kind;
  return p;
}

// Two parts A and A::b, A exposed.
ga::DiagramPublication two_parts(ga::DiagramViewKind kind = ga::DiagramViewKind::GeneralView) {
  auto p = publication(kind);
  p.nodes.push_back(node("a", {"A"}));
  p.nodes.push_back(node("b", {"A", "b"}));
  // The owner is given as an occurrence path, which the builder resolves to a node index: {"A"}
  // here becomes 0 in the product.
  p.nodes[1].owner = path({"A"});
  p.exposed_roots.push_back(path({"A"}));
  return p;
}

// Both paths must be nonempty, as their last names become the end references. Every edge made here
// has the reference `E`, so many edges still add just one reference to the product.
ga::PublishedDiagramEdge edge(std::vector<std::string> source, std::vector<std::string> target) {
  ga::PublishedDiagramEdge e;
  e.reference = qualified("E");
  e.source = qualified(source.back());
  e.target = qualified(target.back());
  e.source_occurrence = path(source);
  e.target_occurrence = path(target);
  // The origin is the source's path. A grid cell finds its edge by origin as well as by row and
  // column, so a cell meant to match has to name the source as its origin.
  e.origin = path(source);
  e.kind.code = 0;
  return e;
}

vd::DiagramProduct read_back(const std::string& text) {
  auto read = vd::parse_diagram_product(text);
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns one. After a failed parse the caller goes on with an empty product, so tests check
  // list sizes with ASSERT before they index.
  EXPECT_TRUE(read) << (read ? "" : read.error().to_string());
  return read ? std::move(read).value() : vd::DiagramProduct{};
}

// The first fault, which the drawing's road (the product as its records)
// reports alike.
// A publication spoilt one way, of a view kind, and what its build says.
struct FaultCase {
  const char* name;
  // Changes a fresh two-part publication in place, where node 0 is `A` and node 1 is `b`, owned by
  // `A`.
  std::function<void(ga::DiagramPublication&)> spoil;
  ga::DiagramViewKind kind;
  // What follows the caller's prefix. The two joined must equal the whole error, so a partial
  // match is not enough.
  std::string expected;
};

// Declared ahead because `expect_faults` calls it before its definition.
std::string build_error(const ga::DiagramPublication& p);

// Each case's spoilt two-part view fails with `prefix` and its expected text.
void expect_faults(const std::vector<FaultCase>& cases, const std::string& prefix = "") {
  for (const FaultCase& c : cases) {
    // A new publication is made for each case, so one case's fault cannot leak into the next.
    auto p = two_parts(c.kind);
    c.spoil(p);
    EXPECT_EQ(build_error(p), prefix + c.expected) << c.name;
  }
}

// A transition between two vertex ids, placed.
ga::DiagramStateTransition transition(std::string source, std::string target) {
  ga::DiagramStateTransition t;
  // The ids are plain text and are not checked here. The builder looks them up among the scene's
  // vertices, which lets a case name a vertex that does not exist.
  t.source = std::move(source);
  t.target = std::move(target);
  t.navigation = place(1);
  return t;
}

std::string build_error(const ga::DiagramPublication& p) {
  auto built = vd::build_diagram_product(p);
  EXPECT_FALSE(built) << "built although faulty";
  auto value = vd::build_diagram_product_records(p);
  EXPECT_FALSE(value) << "built as records although faulty";
  // The error is read only when the text build failed. If the records build succeeded all the
  // same, an empty string is compared with the error, so the disagreement shows up as well.
  if (!built) {
    EXPECT_EQ(value ? std::string() : value.error(), built.error());
  }
  // A build that succeeds gives an empty string, so the caller's comparison with an expected
  // message fails too.
  return built ? std::string() : built.error();
}

// The product as records is what its indented and compact texts read back
// to, and what they read back to is written as they are.
void expect_value_reads_as_text(const ga::DiagramPublication& p) {
  auto records = vd::build_diagram_product_records(p);
  // ASSERT leaves only this helper, not the test that called it. The checks below dereference the
  // results, so they must not run after a failed build.
  ASSERT_TRUE(records) << records.error();
  const auto pretty = vd::build_diagram_product(p);
  const auto compact = vd::build_diagram_product_compact(p);
  ASSERT_TRUE(pretty && compact);
  EXPECT_EQ(*records, read_back(*pretty));
  EXPECT_EQ(*records, read_back(*compact));
  EXPECT_EQ(*vd::write_diagram_product_compact(vd::written_form(*records)), *compact);
}

TEST(ProductBuild, EmptyViewIsCompleteWithItsOwnReferenceAndSource) {
  auto p = publication();
  auto pretty = vd::build_diagram_product(p);
  ASSERT_TRUE(pretty) << pretty.error();
  ASSERT_GE(pretty->size(), 2u);
  // The indented text ends with a newline after the closing brace. The compact text ends with the
  // brace itself, as checked further down.
  EXPECT_EQ(pretty->substr(pretty->size() - 2), "}\n");
  const auto product = read_back(*pretty);
  EXPECT_EQ(product.completeness.status, vd::CompletenessStatus::Complete);
  EXPECT_TRUE(product.projection.nodes.empty());
  ASSERT_EQ(product.references.size(), 1u);
  ASSERT_EQ(product.sources.size(), 1u);
  EXPECT_EQ(product.documents.size(), 1u);
  // Pins the two-space indentation at its nesting depth, and that a general view's scene holds its
  // kind and nothing else.
  EXPECT_NE(pretty->find("\"scene\": {\n      \"kind\": \"general\"\n    }"), std::string::npos);

  auto compact = vd::build_diagram_product_compact(p);
  ASSERT_TRUE(compact) << compact.error();
  EXPECT_EQ(compact->back(), '}');
  // Holds because no text in this publication contains a space. A name with a space in it would
  // break this check although the product was still compact.
  EXPECT_EQ(compact->find_first_of(" \n"), std::string::npos);
  EXPECT_EQ(read_back(*compact), product);
  expect_value_reads_as_text(p);
}

TEST(ProductBuild, NodesOwnersEdgesAndReasonsPointIntoTheirLists) {
  auto p = two_parts();
  p.edges.push_back(edge({"A"}, {"A", "b"}));
  p.metadata.roots.push_back(path({"A"}));
  ga::DiagramIncompleteReason reason;
  // The reason alone makes the product incomplete: the nodes and the edge of this view all
  // resolve.
  reason.value = ga::DiagramIncompleteReason::UnsupportedSyntax{{ga::DiagramSyntaxDiagnostic{"c", "m", place(9)}}};
  p.incomplete_reasons.push_back(reason);
  // An implied relationship with an unresolved end. It must leave no trace: neither an entry among
  // the relationships nor its reference `OnlyImplied` in the interned list.
  ga::PublishedDiagramRelationship implied;
  implied.reference = qualified("OnlyImplied");
  implied.source = qualified("A");
  implied.source_occurrence = path({"A"});
  implied.kind = ga::relationship_kind_from_name("subsetting");
  implied.target = ga::UnresolvedEnd{};
  implied.provenance = ga::DiagramProvenance::Implied;
  p.relationships.push_back(implied);

  auto built = vd::build_diagram_product(p);
  ASSERT_TRUE(built) << built.error();
  const auto product = read_back(*built);
  EXPECT_EQ(product.completeness.status, vd::CompletenessStatus::Incomplete);
  ASSERT_EQ(product.projection.nodes.size(), 2u);
  // Roots, owners and edge ends are written as indices into the node list. `A` was pushed first
  // and is 0, `b` is 1.
  EXPECT_EQ(product.projection.exposed_roots, std::vector<std::uint64_t>{0});
  EXPECT_EQ(product.projection.nodes[1].owner, std::optional<std::uint64_t>{0});
  ASSERT_EQ(product.projection.edges.size(), 1u);
  EXPECT_EQ(product.projection.edges[0].source, 0u);
  EXPECT_EQ(product.projection.edges[0].target, 1u);
  EXPECT_TRUE(product.projection.relationships.empty());
  for (const auto& reference : product.references) EXPECT_NE(reference.qualified_name, "OnlyImplied");
  // The interned references are sorted and distinct.
  for (std::size_t i = 1; i < product.references.size(); ++i) {
    // Strictly less rules out duplicates as well as disorder. Names alone suffice as the key here
    // because these references share one variant, domain and document: `A`, `E`, `V`, `b`, with
    // capitals before small letters.
    EXPECT_LT(product.references[i - 1].qualified_name, product.references[i].qualified_name);
  }
  expect_value_reads_as_text(p);
}

// A text that is not UTF-8 fails both roads with the writer's message.
TEST(ProductBuild, TextThatIsNotUtf8FailsAsTheWriterSays) {
  auto in_name = two_parts();
  // 0xFF occurs in no UTF-8 text. The valid `b` before it puts the fault at index 1.
  in_name.nodes[1].name = std::string("b\xff");
  auto in_view = two_parts();
  // 0xC3 opens a two-byte sequence, and the text ends before the second byte. This covers a
  // cut-off sequence beside the plainly invalid byte above, again at index 1.
  in_view.selected_view.name = std::string("V\xc3");
  for (const auto* p : {&in_name, &in_view}) {
    const std::string error = build_error(*p);
    // The check stops at `0x` because the two publications fail on different bytes.
    EXPECT_TRUE(error.starts_with("could not serialize diagram product: invalid UTF-8 byte at index 1: 0x")) << error;
  }
}

// Of several texts that are not UTF-8, both roads name the first the
// written product holds, wherever in the records it stands.
TEST(ProductBuild, FirstTextThatIsNotUtf8InWrittenOrder) {
  const auto state = ga::DiagramViewKind::StateTransitionView;
  const auto interconnection = ga::DiagramViewKind::InterconnectionView;
  // Within a case the two bad texts have different bytes and different indices, so the message
  // shows which text was met first. In the first case the node name would give index 1 and 0xFF,
  // the view name gives index 2 and 0xFE.
  const std::vector<FaultCase> cases = {
      // The view's name is written before the projection's nodes.
      {"view name before a node name",
       [](auto& p) {
         p.nodes[1].name = std::string("b\xff");
         p.selected_view.name = std::string("Vw\xfe");
       },
       ga::DiagramViewKind::GeneralView, "index 2: 0xFE"},
      // A node's required constraint text is its last text.
      {"type label before the constraint text",
       [](auto& p) {
         // The bad byte is at index 0 here, while the type label below has its own at index 1. The
         // expected `index 1: 0xFB` can therefore come only from the label.
         p.nodes[0].required_constraint_text = std::string("\xfa");
         p.nodes[0].typing.variant = 1;
         p.nodes[0].typing.types.push_back(ga::DiagramTypeTarget{qualified("T"), std::string("T\xfb")});
       },
       ga::DiagramViewKind::GeneralView, "index 1: 0xFB"},
      {"port family label after the nodes",
       [](auto& p) {
         ga::DiagramPortFamily family;
         family.types.push_back(ga::DiagramTypeTarget{qualified("P"), std::string("P\xfc")});
         p.metadata.port_families.push_back(family);
         // The bad byte follows `in`, so it is at index 2. The family label would have reported
         // index 1, and the node is written first although the family was added first here.
         p.nodes[1].direction = std::string("in\xfd");
       },
       interconnection, "index 2: 0xFD"},
      // Vertices are written before transitions, though transitions are
      // projected first.
      {"vertex label before a transition label",
       [](auto& p) {
         p.scene.vertices.push_back(ga::DiagramStateVertex{"x", std::string("x\xf9"), 1, place(1)});
         // Both ends name the vertex `x`, so the lookup of the ends succeeds. With an unknown id
         // the build would report that fault instead of the bad text.
         p.scene.transitions.push_back(transition("x", "x"));
         p.scene.transitions.back().label = std::string("\xf8");
       },
       state, "index 1: 0xF9"},
  };
  expect_faults(cases, "could not serialize diagram product: invalid UTF-8 byte at ");
}

// The metadata and the scene are written as the view's kind reads them:
// either of another kind is refused, on both roads.
TEST(ProductBuild, MetadataOrSceneOfAnotherKindIsRefused) {
  auto metadata = two_parts(ga::DiagramViewKind::InterconnectionView);
  // Only the metadata's kind is changed. The message still calls the projection an interconnection
  // view.
  metadata.metadata.kind = ga::DiagramViewKind::GeneralView;
  EXPECT_EQ(build_error(metadata),
            "diagram product violates the schema-13 wire contract: the metadata is of kind `general-view`, "
            "the projection of kind `interconnection-view`");
  auto scene = two_parts(ga::DiagramViewKind::GeneralView);
  scene.scene.kind = ga::DiagramViewKind::StateTransitionView;
  EXPECT_EQ(build_error(scene),
            "diagram product violates the schema-13 wire contract: the scene is of kind `state-transition-view`, "
            "the projection of kind `general-view`");
}

TEST(ProductBuild, EqualNodeKeysKeepTheLaterNode) {
  auto p = two_parts();
  // The same occurrence under another presentation key. The key has to differ because repeated
  // keys are refused, while repeated occurrences are accepted.
  p.nodes.push_back(node("b-again", {"A", "b"}));
  p.edges.push_back(edge({"A"}, {"A", "b"}));
  auto built = vd::build_diagram_product(p);
  ASSERT_TRUE(built) << built.error();
  // Both nodes 1 and 2 have the path `A`, `b`. The edge's end resolves to 2, the one added last.
  EXPECT_EQ(read_back(*built).projection.edges.at(0).target, 2u);
}

TEST(ProductBuild, DocumentsTakeTheDomainOfTheirFirstReference) {
  auto p = publication();
  // A source in a document no reference names: "workspace".
  p.nodes.push_back(node("a", {"A"}));
  p.nodes[0].source = place(3, "file:///m/unnamed.sysml");
  // One URI with two domains: two documents, the lower code first.
  p.nodes.push_back(node("lib", {"L"}));
  p.nodes[1].occurrence.semantic_path[0] = qualified("L", ga::SourceDomain::Library);
  p.nodes[1].reference = qualified("L", ga::SourceDomain::Library);
  auto built = vd::build_diagram_product(p);
  ASSERT_TRUE(built) << built.error();
  const auto product = read_back(*built);
  // The documents are ordered by URI and then by domain, so the two entries for `a.sysml` come
  // before `unnamed.sysml`.
  ASSERT_EQ(product.documents.size(), 3u);
  EXPECT_EQ(product.documents[0].uri, "file:///m/a.sysml");
  EXPECT_EQ(product.documents[0].source_domain, ga::SourceDomain::Workspace);
  EXPECT_EQ(product.documents[1].uri, "file:///m/a.sysml");
  EXPECT_EQ(product.documents[1].source_domain, ga::SourceDomain::Library);
  EXPECT_EQ(product.documents[2].uri, "file:///m/unnamed.sysml");
  EXPECT_EQ(product.documents[2].source_domain, ga::SourceDomain::Workspace);
  // A source names a URI but no domain. With two documents for `a.sysml`, its sources go to the
  // workspace one at index 0, so the library one at index 1 is referred to by no source.
  for (const auto& source : product.sources) EXPECT_NE(source.document, 1u);
}

// The publication's references with every equal text made one shared text,
// as the projection makes them.
struct TextSharing {
  // Maps each text to the first handle seen with that text. Later equal texts are given this
  // handle.
  std::map<std::string, velmar::common::SharedText> texts;
  // `emplace` leaves an existing entry alone and returns it, so the result is the stored handle
  // whether or not the text was new.
  void share(velmar::common::SharedText& text) { text = texts.emplace(text.str(), text).first->second; }
  void share(ga::DiagramReference& reference) {
    std::visit(
        [&](auto& value) {
          using Value = std::decay_t<decltype(value)>;
          // The branches are chosen at compile time because the reference types have different
          // members. A tooling id has no document, so its visit changes nothing.
          if constexpr (!std::is_same_v<Value, ga::ToolingElementIdReference>) share(value.document);
          if constexpr (std::is_same_v<Value, ga::QualifiedReference>) share(value.qualified_name);
          if constexpr (std::is_same_v<Value, ga::RelationshipReference>) share(value.source_qualified_name);
          if constexpr (std::is_same_v<Value, ga::SourceAnchorReference>) {
            if (value.owner_qualified_name) share(*value.owner_qualified_name);
          }
        },
        reference);
  }
  void share(ga::DiagramOccurrenceIdentity& occurrence) {
    for (auto& step : occurrence.semantic_path) share(step);
  }
  void share(ga::DiagramPublication& p) {
    share(p.selected_view.reference);
    for (auto& root : p.exposed_roots) share(root);
    for (auto& n : p.nodes) {
      share(n.occurrence);
      share(n.reference);
      if (n.owner) share(*n.owner);
    }
    for (auto& e : p.edges) {
      // The list holds pointers so that the edge's own members are changed. A list of the
      // references themselves would hold copies, and the sharing would be lost.
      for (auto* reference : {&e.reference, &e.source, &e.target}) share(*reference);
      for (auto* occurrence : {&e.source_occurrence, &e.target_occurrence, &e.origin}) share(*occurrence);
    }
    for (auto& r : p.relationships) {
      share(r.reference);
      share(r.source);
      share(r.source_occurrence);
      // An unresolved end has no reference to share, and `get_if` gives null for it.
      if (auto* resolved = std::get_if<ga::DiagramResolvedTarget>(&r.target)) share(resolved->reference);
    }
  }
};

ga::DiagramReference anchor(std::string document, std::optional<std::string> owner, ga::Metaclass metaclass,
                            std::uint32_t line) {
  ga::SourceAnchorReference value;
  value.document = std::move(document);
  // An absent owner stays an empty optional, which is a different key from an owner with empty
  // text.
  if (owner) value.owner_qualified_name = velmar::common::SharedText(std::move(*owner));
  value.metaclass = std::move(metaclass);
  value.range = ga::SourceRange{line, 1, line, 2};
  return value;
}

// References of every variant across two documents, named in an order
// that is not their key order, some equal to each other by their texts
// only: with each text copied per reference and with equal texts shared,
// the product is the same, and its references are distinct and in key
// order (variant, domain, document, text, owner, metaclass or kind, range).
TEST(ProductBuild, SharedAndCopiedTextsInternAlike) {
  const std::string b = "file:///m/b.sysml";
  auto p = two_parts();
  p.nodes.push_back(node("z", {"A", "z"}));
  // The path step and the node's reference are both moved to the second document, so that `z` is
  // the same element in both.
  p.nodes.back().occurrence.semantic_path[1] = qualified("z", ga::SourceDomain::Workspace, b);
  p.nodes.back().reference = qualified("z", ga::SourceDomain::Workspace, b);
  // Anchors: an owner absent or given, a named metaclass and the same name
  // held as `Other`, which intern as one reference.
  const std::vector<ga::DiagramReference> anchors = {
      anchor(b, "A", ga::metaclass_from_name("PartUsage"), 4), anchor(b, std::nullopt, ga::MetaclassCode::PartUsage, 4),
      anchor("file:///m/a.sysml", "A", ga::Metaclass::other("PartUsage"), 4),
      anchor("file:///m/a.sysml", "A", ga::metaclass_from_name("PartUsage"), 4)};
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    p.nodes.push_back(node("anchor" + std::to_string(i), {"A", "n" + std::to_string(i)}));
    // The third and fourth anchors are equal by their texts, so these two nodes have paths that
    // mean the same. Their presentation keys differ, which is what the build requires.
    p.nodes.back().occurrence.semantic_path[1] = anchors[i];
    p.nodes.back().reference = anchors[i];
  }
  p.nodes.push_back(node("tool", {"A", "t"}));
  // The path still ends in `t`, but `t` is not among the references counted at the end. Occurrence
  // paths are used to find nodes and add no references of their own.
  p.nodes.back().reference = ga::ToolingElementIdReference{"id-1", ga::SourceDomain::Library};
  // A relationship whose source is named only by the relationship's
  // reference, and an edge whose ends are found by their paths.
  ga::PublishedDiagramRelationship typing;
  typing.reference = ga::RelationshipReference{b, "Q::s", ga::relationship_kind_from_name("typing"), 2};
  typing.source = qualified("b");
  typing.source_occurrence = path({"A", "b"});
  typing.kind = ga::relationship_kind_from_name("typing");
  typing.target = ga::DiagramResolvedTarget{qualified("A"), path({"A"})};
  p.relationships.push_back(typing);
  p.edges.push_back(edge({"A", "b"}, {"A"}));
  // The edge's target reference still says `A`, while its target path is now that of `z`, node 2.
  // The index 2 expected below shows that the path decides the end.
  p.edges.back().target_occurrence = p.nodes[2].occurrence;

  auto copied = vd::build_diagram_product(p);
  ASSERT_TRUE(copied) << copied.error();
  TextSharing sharing;
  // Changes the publication in place, so the build with copied texts has to come first.
  sharing.share(p);
  auto shared = vd::build_diagram_product(p);
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_EQ(*shared, *copied);
  expect_value_reads_as_text(p);

  const auto product = read_back(*shared);
  ASSERT_EQ(product.projection.edges.size(), 1u);
  EXPECT_EQ(product.projection.edges[0].source, 1u);
  EXPECT_EQ(product.projection.edges[0].target, 2u);
  // The key of each written reference, its document as its URI.
  using Key = std::tuple<int, int, std::string, std::string, std::optional<std::string>, std::string,
                         std::array<std::uint32_t, 4>, std::uint32_t>;
  std::vector<Key> keys;
  for (const auto& reference : product.references) {
    using Kind = vd::SemanticReference::Kind;
    // Fields that a kind does not use keep the same default, so they cannot affect the order
    // within that kind. The kind comes first in the tuple, so references of different kinds are
    // not compared further.
    Key key{static_cast<int>(reference.kind), 0, "", "", std::nullopt, "", {}, 0};
    switch (reference.kind) {
      case Kind::QualifiedName:
        std::get<1>(key) = static_cast<int>(product.documents.at(reference.document).source_domain);
        std::get<2>(key) = product.documents.at(reference.document).uri;
        std::get<3>(key) = reference.qualified_name;
        break;
      case Kind::ToolingElementId:
        std::get<1>(key) = static_cast<int>(reference.source_domain);
        std::get<3>(key) = reference.element_id;
        break;
      case Kind::SourceAnchor: {
        const auto& source = product.sources.at(reference.source);
        std::get<1>(key) = static_cast<int>(reference.source_domain);
        std::get<2>(key) = product.documents.at(source.document).uri;
        // An empty optional sorts before any text, so an anchor without an owner comes before one
        // with an owner in the same document.
        std::get<4>(key) = reference.owner_qualified_name;
        std::get<5>(key) = reference.metaclass;
        std::get<6>(key) = source.range;
        break;
      }
      case Kind::Relationship:
        // A written relationship reference holds the index of its source's reference, not its
        // name. That is why `Q::s` has an entry of its own in the list.
        std::get<3>(key) = product.references.at(reference.source).qualified_name;
        std::get<5>(key) = reference.relationship_kind;
        std::get<7>(key) = reference.ordinal;
        break;
    }
    keys.push_back(key);
  }
  // Strictly less proves both the order and that no two written references are equal.
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << i;
  // V, A, b, E, z (in b.sysml) and Q::s (the relationship's source), three
  // anchors, one tooling id, one relationship.
  EXPECT_EQ(product.references.size(), 11u);
  // The tooling id is in the library domain but names no document, so it adds none.
  EXPECT_EQ(product.documents.size(), 2u);
}

TEST(ProductBuild, StateSceneWithoutFrameAndWithRepeatedVertexIds) {
  auto p = publication(ga::DiagramViewKind::StateTransitionView);
  p.scene.vertices = {ga::DiagramStateVertex{"s", "first", 1, place(1)}, ga::DiagramStateVertex{"s", "second", 1, place(2)}};
  ga::DiagramStateTransition transition;
  transition.source = "s";
  transition.target = "s";
  transition.navigation = place(3);
  p.scene.transitions.push_back(transition);
  auto built = vd::build_diagram_product(p);
  ASSERT_TRUE(built) << built.error();
  // Pins that an absent frame is written as null in its place before the vertices, not left out.
  EXPECT_NE(built->find("\"kind\": \"state-transition\",\n      \"frame\": null,\n      \"vertices\""),
            std::string::npos);
  const auto product = read_back(*built);
  ASSERT_EQ(product.projection.scene.transitions.size(), 1u);
  // Both vertices have the id `s`, and the ends resolve to the later one, as equal node paths do.
  EXPECT_EQ(product.projection.scene.transitions[0].source, 1u);
  EXPECT_EQ(product.projection.scene.transitions[0].target, 1u);
}

// Each fault alone, and with a later fault beside it: the text of the
// first in the builder's order is reported.
TEST(ProductBuild, FaultsReportTheFirstInOrder) {
  const std::string outside = "diagram occurrence is outside the projected node set";
  const std::string keys = "diagram presentation keys must be nonempty and unique within a projection";
  const auto general = ga::DiagramViewKind::GeneralView;
  const auto grid = ga::DiagramViewKind::GridView;
  const auto state = ga::DiagramViewKind::StateTransitionView;
  const auto sequence = ga::DiagramViewKind::SequenceView;
  auto bad_owner = [](ga::DiagramPublication& p) { p.nodes[1].owner = path({"Elsewhere"}); };
  auto bad_cell = [](ga::DiagramPublication& p) {
    p.edges.push_back(edge({"A"}, {"A", "b"}));
    // Row and column match the edge, but the origin is `b`'s path where the edge's origin is `A`.
    // That alone is enough for the cell to find no edge.
    p.metadata.cells.push_back(ga::DiagramGridCell{path({"A"}), path({"A", "b"}), path({"A", "b"}), {}});
  };
  const std::vector<FaultCase> cases = {
      {"empty key", [](auto& p) { p.nodes[0].presentation_key.clear(); }, general, keys},
      {"repeated key beside a bad owner",
       [&](auto& p) {
         // The key fault is reported although the owner is bad too, so the keys are checked before
         // the owners are resolved.
         p.nodes[1].presentation_key = "a";
         bad_owner(p);
       },
       general, keys},
      {"owner outside", bad_owner, general, outside},
      {"compartment member outside",
       [](auto& p) { p.nodes[0].compartments.push_back(ga::DiagramCompartment{1, 0, {path({"A", "c"})}}); }, general,
       outside},
      {"exposed root outside", [](auto& p) { p.exposed_roots.push_back(path({"A", "b", "c"})); }, general, outside},
      {"grid cell without edge", bad_cell, grid, "grid cell names no projected edge"},
      {"grid cell after a bad relationship target",
       [&](auto& p) {
         // The cell fault is put in first, yet the relationship's target `Z` is what gets
         // reported: relationships are resolved before grid cells.
         bad_cell(p);
         ga::PublishedDiagramRelationship r;
         r.reference = qualified("R");
         r.source = qualified("A");
         r.source_occurrence = path({"A"});
         r.target = ga::DiagramResolvedTarget{qualified("Z"), path({"Z"})};
         p.relationships.push_back(r);
       },
       grid, outside},
      {"grid cell of a differing kind",
       [](auto& p) {
         p.edges.push_back(edge({"A"}, {"A", "b"}));
         // Row, column and origin all match the edge here, so the kind set below is the only
         // difference left to make the lookup fail.
         ga::DiagramGridCell cell{path({"A"}), path({"A", "b"}), path({"A"}), {}};
         cell.kind.code = 6;
         cell.kind.relationship = ga::RelationshipKind::other("containment");
         p.metadata.cells.push_back(cell);
       },
       grid, "grid cell names no projected edge"},
      {"lifeline outside", [](auto& p) { p.scene.lifelines.push_back(path({"Q"})); }, sequence, outside},
      {"transition ends outside",
       [](auto& p) {
         // Neither `x` nor `y` exists, and the source is the one named, so it is looked up before
         // the target.
         p.scene.transitions.push_back(transition("x", "y"));
       },
       state, "state transition source `x` is not a scene vertex"},
      {"transition target outside, before a bad vertex",
       [](auto& p) {
         // With `x` present the source resolves, and the lookup goes on to the missing target.
         p.scene.vertices.push_back(ga::DiagramStateVertex{"x", "x", 1, place(1)});
         p.scene.transitions.push_back(transition("x", "y"));
       },
       state, "state transition target `y` is not a scene vertex"},
  };
  expect_faults(cases);
}

// Eight views built on eight threads at once give their single-thread
// bytes: a build shares nothing.
TEST(ProductBuild, ConcurrentBuildsEqualSingleThreadBytes) {
  std::vector<ga::DiagramPublication> publications;
  // The values 0 to 7 are cast to view kinds, so each publication is built as a different kind of
  // view.
  for (std::uint8_t kind = 0; kind < 8; ++kind) {
    auto p = two_parts(static_cast<ga::DiagramViewKind>(kind));
    for (int i = 0; i < 200; ++i) {
      p.nodes.push_back(node("n" + std::to_string(i), {"A", "m" + std::to_string(i)}));
      p.nodes.back().owner = path({"A"});
      p.edges.push_back(edge({"A"}, {"A", "m" + std::to_string(i)}));
    }
    publications.push_back(std::move(p));
  }
  std::vector<std::string> alone;
  for (const auto& p : publications) {
    auto built = vd::build_diagram_product_compact(p);
    ASSERT_TRUE(built) << built.error();
    alone.push_back(std::move(built).value());
  }
  // Sized before the threads start. Each thread writes only its own element, and the vector is not
  // resized while they run, so no lock is needed.
  std::vector<std::string> together(publications.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < publications.size(); ++i) {
    // The index is captured by value, since the loop changes `i` while the threads are running.
    // The publications are captured by reference and only read.
    threads.emplace_back([&, i] {
      auto built = vd::build_diagram_product_compact(publications[i]);
      // A failed build leaves its error text here, so it shows up as a difference in the
      // comparison after the joins.
      together[i] = built ? std::move(built).value() : built.error();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(together, alone);
}

// A view exposing a part chain 2,000 deep: every owner is the node above,
// and the build (with its read-back) runs on a 2 MiB stack.
TEST(ProductScale, DeepPartChainBuildsOnASmallStack) {
  auto p = publication();
  constexpr std::size_t kDepth = 2000;
  for (std::size_t i = 0; i < kDepth; ++i) {
    // Each path is only two steps long. The depth lies in the owners, where p1999 leads back to p0
    // through 1,999 links, so code that recursed along the owners would need a deep stack.
    p.nodes.push_back(node("p" + std::to_string(i), {"Chain", "p" + std::to_string(i)}));
    if (i > 0) p.nodes.back().owner = path({"Chain", "p" + std::to_string(i - 1)});
    if (i > 0) p.edges.push_back(edge({"Chain", "p" + std::to_string(i - 1)}, {"Chain", "p" + std::to_string(i)}));
  }
  p.exposed_roots.push_back(path({"Chain", "p0"}));
  std::string built;
  // `2u << 20` is 2 × 1,048,576 bytes.
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] {
    auto text = vd::build_diagram_product_compact(p);
    // If the build fails, its error text is passed on. It does not parse as a product, so
    // `read_back` reports it and the size check below ends the test.
    built = text ? std::move(text).value() : text.error();
  });
  const auto product = read_back(built);
  ASSERT_EQ(product.projection.nodes.size(), kDepth);
  ASSERT_EQ(product.projection.edges.size(), kDepth - 1);
  // Nodes stand in key order; each owner is the node of the key before.
  std::size_t chained = 0;
  // Adds 1 for each node that has an owner. Only p0 has none, which gives 1,999 of 2,000.
  for (const auto& n : product.projection.nodes) chained += n.owner.has_value();
  EXPECT_EQ(chained, kDepth - 1);
}

// A 300 by 300 relationship matrix with an edge in every cell: 90,000
// cells, each finding its edge through the index.
TEST(ProductScale, LargeRelationshipMatrix) {
  auto p = publication(ga::DiagramViewKind::GridView);
  constexpr std::size_t kSide = 300;
  for (std::size_t i = 0; i < kSide; ++i) {
    p.nodes.push_back(node("r" + std::to_string(i), {"M", "r" + std::to_string(i)}));
    p.metadata.grid_rows.push_back(path({"M", "r" + std::to_string(i)}));
    p.metadata.columns.push_back(path({"M", "r" + std::to_string(i)}));
  }
  for (std::size_t i = 0; i < kSide; ++i) {
    for (std::size_t j = 0; j < kSide; ++j) {
      ga::DiagramGridCell cell;
      cell.row = path({"M", "r" + std::to_string(i)});
      cell.column = path({"M", "r" + std::to_string(j)});
      // Equals the origin that `edge` sets, the path of its source. With another origin the cell
      // would find no edge and the build would fail.
      cell.origin = cell.row;
      p.metadata.cells.push_back(cell);
      p.edges.push_back(edge({"M", "r" + std::to_string(i)}, {"M", "r" + std::to_string(j)}));
    }
  }
  p.metadata.layout = ga::DiagramGridLayout::RelationshipMatrix;
  // The time covers the build alone, not the making of the 90,000 cells and edges or the reading
  // back. A steady clock is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  auto built = vd::build_diagram_product_compact(p);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(built) << built.error();
  const auto product = read_back(*built);
  EXPECT_EQ(product.projection.nodes.size(), kSide);
  EXPECT_EQ(product.projection.edges.size(), kSide * kSide);
  // A scan of the edges per cell would take 27 million comparisons of
  // occurrence paths; the index answers well inside this bound even under
  // the sanitizers.
  EXPECT_LT(seconds, 20.0);
}

// Twenty builds give the same bytes, on all CPUs and pinned to one.
TEST(ProductBuild, RepeatedBuildsAndOneCpuGiveTheSameBytes) {
  auto p = two_parts(ga::DiagramViewKind::InterconnectionView);
  for (int i = 0; i < 100; ++i) {
    p.nodes.push_back(node("m" + std::to_string(i), {"A", "m" + std::to_string(i)}));
    p.nodes.back().owner = path({"A"});
    // 7 and 100 have no common factor, so each `m` node is the target of exactly one edge: 15 goes
    // to 105 % 100 = 5. Nodes 0 and 50 point at themselves, so self-edges are covered too.
    p.edges.push_back(edge({"A", "m" + std::to_string(i)}, {"A", "m" + std::to_string((i * 7) % 100)}));
  }
  auto first = vd::build_diagram_product(p);
  ASSERT_TRUE(first) << first.error();
  for (int run = 0; run < 20; ++run) EXPECT_EQ(vd::build_diagram_product(p).value(), *first) << run;
  std::string pinned;
  // The pinned build has a thread of its own, so the test's thread is not the one kept to one
  // core. The thread is joined at once, which makes it sound to capture by reference and to read
  // `pinned` afterwards.
  std::thread([&] {
    const velmar::testing::OnOneCore one_core;
    EXPECT_TRUE(one_core.kept()) << "the build's thread could not be kept to one core";
    auto built = vd::build_diagram_product(p);
    pinned = built ? std::move(built).value() : built.error();
  }).join();
  EXPECT_EQ(pinned, *first);
}

}  // namespace
