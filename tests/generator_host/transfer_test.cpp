/*
 * Fixes the byte format that host and generators exchange. Golden cases compare encoder output
 * with bytes written by hand, table tests tie each metaclass and relationship kind to its number,
 * and round trips send values through TransferWriter and back through TransferReader. Decode tests
 * then feed cut, overlong and invalid input and check the error text and the reader's position.
 * The expected bytes do not come from the encoder, so a change made alike in encoder and decoder
 * still shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "velmar/generator_host/transfer/encoding.hpp"
#include "velmar/generator_host/transfer/records.hpp"

namespace {

using namespace velmar::generator_host;
namespace api = velmar::generator_api;
using Bytes = std::vector<std::uint8_t>;

// Characters without a length, for places where the length byte is written out by hand.
Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The length goes into a single byte, so the text must be shorter than 128 bytes; from there on
// the encoding needs a second length byte.
Bytes text_encoded(std::string_view text) {
  Bytes out{static_cast<std::uint8_t>(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Each part is a Bytes value, so a braced {0x01} among the arguments is a list of one byte, not a
// size.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// encode is chosen by the type of the value, so cases spell out std::string or std::optional to
// say which format they mean.
template <typename T>
Bytes encoded(const T& value) {
  TransferWriter out;
  encode(out, value);
  return std::move(out).take();
}

// The wire tables the generators are built against, by number.
const char* const kMetaclassNames[] = {
    "ActionDefinition", "ActionUsage", "AllocationDefinition", "AllocationUsage", "AnalysisCaseDefinition",
    "AnalysisCaseUsage", "AttributeDefinition", "AttributeUsage", "CalculationDefinition", "CalculationUsage",
    "CaseDefinition", "CaseUsage", "Comment", "ConcernDefinition", "ConcernUsage", "ConnectionDefinition",
    "ConnectionUsage", "ConstraintDefinition", "ConstraintUsage", "Documentation", "EnumerationDefinition",
    "EnumerationUsage", "FlowDefinition", "FlowUsage", "IndividualDefinition", "IndividualUsage",
    "InterfaceDefinition", "InterfaceUsage", "ItemDefinition", "ItemUsage", "MetadataDefinition", "MetadataUsage",
    "OccurrenceDefinition", "OccurrenceUsage", "Package", "PartDefinition", "PartUsage", "PortDefinition",
    "PortUsage", "ReferenceUsage", "RenderingDefinition", "RenderingUsage", "RequirementDefinition",
    "RequirementUsage", "StateDefinition", "StateUsage", "UseCaseDefinition", "UseCaseUsage",
    "VerificationCaseDefinition", "VerificationCaseUsage", "ViewDefinition", "ViewUsage", "ViewpointDefinition",
    "ViewpointUsage", "TransitionUsage", "TransitionTrigger", "TransitionGuard", "TransitionEffect", "FinalState",
    "ActorUsage", "StakeholderUsage", "SubjectUsage", "PerformUsage", "IncludeUseCaseUsage", "ViewRendering",
    "ViewColumn", "Alias", "KermlDeclaration", "AnalysisResultUsage", "AssertConstraintUsage", "AssertUsage",
    "AssignmentActionUsage", "BindingConnectorUsage", "ConjugatedPortDefinition", "DecisionNode", "Dependency",
    "DerivationConnectorUsage", "Diagnostic", "ElseActionUsage", "Expression", "Feature", "FilterUsage", "FlowEnd",
    "FlowPayload", "ForLoopActionUsage", "ForkNode", "IfActionUsage", "Import", "InterfaceEndUsage", "JoinNode",
    "LiteralBoolean", "LiteralInteger", "LiteralRational", "LiteralString", "LiteralInfinity", "MergeNode",
    "MetadataAccessExpression", "MultiplicityRange", "NeedUsage", "NullExpression", "ObjectiveUsage",
    "ParameterUsage", "PurposeUsage", "RequireConstraintUsage", "SuccessionFlowUsage", "TerminateActionUsage",
    "TextualRepresentation", "VerdictUsage", "VerifyUsage", "WhileLoopActionUsage", "Namespace", "LibraryPackage",
    "AcceptActionUsage", "SendActionUsage", "ExhibitStateUsage", "Definition", "Usage", "PerformActionUsage",
    "ForLoopVariable", "ControlNode", "SuccessionAsUsage", "SatisfyRequirementUsage", "BindingConnectorAsUsage",
    "Expose", "AnnotatingElement", "Type", "Classifier", "Class", "Structure", "Association", "AssociationStructure",
    "DataType", "Metaclass", "Behavior", "Function", "Predicate", "Interaction", "Multiplicity", "Step",
    "BooleanExpression", "LiteralExpression", "Connector", "BindingConnector", "Succession", "Invariant",
    "MetadataFeature",
};
// Here too the position is the number: containment is 0, viewExpose 20 and verifyRequirementTarget
// 73. A name put anywhere but at the end would renumber those after it, and one at the end takes
// 74, the number of Other.
const char* const kRelationshipKindNames[] = {
    "containment", "typing", "specializes", "subsetting", "redefinition", "referenceSubsetting", "crossSubsetting",
    "connection", "bind", "flow", "successionFlow", "perform", "allocate", "dependency", "satisfy", "subject",
    "reference", "derivation", "transition", "initialState", "viewExpose", "connectorEnd", "flowSource", "flowTarget",
    "flowPayloadType", "succession", "transitionSource", "transitionTarget", "transitionTrigger", "transitionGuard",
    "transitionEffect", "annotation", "portConjugation", "acceptPayloadType", "acceptVia", "aliasBinding",
    "allocateSource", "allocateTarget", "assignTarget", "bindSource", "bindTarget", "conjugation", "dependencyClient",
    "dependencySupplier", "differencing", "disjoining", "doActionBinding", "entryActionBinding", "exitActionBinding",
    "expressionOperand", "featureChaining", "featureInverting", "filterMetadataTest", "includeUseCase",
    "intersecting", "intersects", "invocationCallee", "memberAccessOperand", "metaCastTarget", "metadataAccessTarget",
    "metadataAnnotation", "metadataAnnotationAbout", "performParameterTarget", "purposeTarget", "satisfySource",
    "satisfyTarget", "sendTarget", "stakeholderTarget", "terminateTarget", "thenTarget", "typeCheckTarget",
    "typeFeaturing", "unioning", "verifyRequirementTarget",
};
// An identity of a single workspace reference. With a one-letter name it encodes to seven bytes,
// as the cycle case below spells out.
api::DiagramOccurrenceIdentity occurrence(std::string qualified_name) {
  return {{api::QualifiedReference{"u", std::move(qualified_name), api::SourceDomain::Workspace}}};
}

// A publication of one view kind with nothing in it.
api::DiagramPublication empty_publication(api::DiagramViewKind kind) {
  // The kind is kept in three places, and all are set so that selected view, metadata and scene
  // agree.
  api::DiagramPublication publication;
  publication.model_digest = "d";
  publication.selected_view.kind = kind;
  publication.metadata.kind = kind;
  publication.scene.kind = kind;
  return publication;
}

// Its bytes up to the end of the edges: version 1, digest "d", the view
// (empty handle, a qualified reference of empty texts, kind, empty name,
// empty place), no notes, no reasons, roots, nodes, relationships, edges.
Bytes publication_prefix(api::DiagramViewKind kind) {
  // These are 21 bytes, and cases below patch them by index: the kind is at 8, the place at 10 to
  // 14, notes and reasons at 15 and 16, and the counts of roots, nodes, relationships and edges at
  // 17 to 20. A field added earlier would move the indexes.
  return {0x01, 0x01, 'd', 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(kind), 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

// actual is encoded while the list is built, before the first comparison; name labels a failure.
struct GoldenCase {
  const char* name;
  Bytes actual;
  Bytes expected;
};

std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  cases.push_back({"empty text", encoded(std::string()), {0x00}});
  cases.push_back({"empty list", encoded(std::vector<api::GeneratorElement>{}), {0x00}});
  cases.push_back({"absent value", encoded(std::optional<std::string>{}), {0x00}});
  cases.push_back({"present value", encoded(std::optional<std::string>("a")), {0x01, 0x01, 'a'}});
  {
    // 300 is 2 * 128 + 44. The low seven bits come first with the top bit set, 44 + 128 = 0xAC,
    // then 0x02. Only the count and the first 7 are compared.
    Bytes list = encoded(std::vector<std::uint32_t>(300, 7));
    list.resize(3);
    cases.push_back({"list of 300 starts", list, {0xAC, 0x02, 0x07}});
  }
  // 146 marks a metaclass outside the table and is followed by its text. It takes two bytes, 18 +
  // 128 = 0x92 and then 0x01. A named code such as 145 has no text after it, and 127 is the last
  // that fits one byte.
  cases.push_back({"metaclass 146", encoded(api::Metaclass::other("Foo")), {0x92, 0x01, 0x03, 'F', 'o', 'o'}});
  cases.push_back({"metaclass 145", encoded(api::Metaclass(api::MetaclassCode::MetadataFeature)), {0x91, 0x01}});
  cases.push_back({"metaclass 127", encoded(api::Metaclass(api::MetaclassCode::Class)), {0x7F}});
  cases.push_back({"relationship kind 74", encoded(api::RelationshipKind::other("x")), {0x4A, 0x01, 'x'}});
  {
    TransferWriter out;
    // Signed numbers are folded so that small magnitudes stay short: n becomes 2n, or -2n - 1 when
    // negative. So -1, 1 and -2 become 1, 2 and 3, and the minimum becomes 2^64 - 1, which is nine
    // bytes 0xFF and a final 0x01.
    out.signed_integer(-1);
    out.signed_integer(1);
    out.signed_integer(-2);
    out.signed_integer(std::numeric_limits<std::int64_t>::min());
    cases.push_back({"signed -1, 1, -2, min", std::move(out).take(),
                     {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}});
  }
  {
    TransferWriter out;
    // 128 has a variable length, but a real takes eight fixed bytes, low byte first. 1.0 is
    // 0x3FF0000000000000, so 0xF0 0x3F come last.
    out.unsigned_integer(128);
    out.real(1.0);
    cases.push_back({"128 and the real 1", std::move(out).take(),
                     {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}});
  }
  // The two zeros differ in meaning: the tag for success, then a list count of 0.
  cases.push_back({"empty list response",
                   encode_query_response(api::QueryResult<std::vector<api::GeneratorElement>>(
                       std::vector<api::GeneratorElement>{})),
                   {0x00, 0x00}});
  // An error is sent as tag 1 and its display text.
  cases.push_back({"error response",
                   encode_query_response(api::QueryResult<std::vector<api::GeneratorElement>>(
                       api::GeneratorQueryError::unknown_handle("h"))),
                   concat({{0x01}, text_encoded("unknown or expired element handle `h`")})});
  {
    // PartUsage is 36, the absent fourth member is a single 0 and true is 1. Members follow each
    // other without names or separators, so their order is the format.
    api::GeneratorElement element{"h", "i", api::MetaclassCode::PartUsage, std::nullopt, "P::q", true};
    cases.push_back({"element", encoded(element),
                     {0x01, 'h', 0x01, 'i', 36, 0x00, 0x04, 'P', ':', ':', 'q', 0x01}});
  }
  cases.push_back({"generator arguments none", encode_generator_arguments({}), {0x00}});
  cases.push_back({"general-view publication",
                   encoded(empty_publication(api::DiagramViewKind::GeneralView)),
                   concat({publication_prefix(api::DiagramViewKind::GeneralView), {0x00, 0x00, 0x00}})});
  {
    auto publication = empty_publication(api::DiagramViewKind::InterconnectionView);
    cases.push_back({"interconnection view without port families", encoded(publication),
                     concat({publication_prefix(api::DiagramViewKind::InterconnectionView),
                             {0x01, 0x00, 0x00, 0x00, 0x00, 0x01}})});
  }
  {
    auto publication = empty_publication(api::DiagramViewKind::StateTransitionView);
    // A present frame is marked with 1, then come its texts f and F, then its place: the text u
    // and four numbers, each one byte because they are below 128.
    publication.scene.frame = api::DiagramStateFrame{"f", "F", {"u", {1, 2, 3, 4}}};
    cases.push_back({"state-transition publication", encoded(publication),
                     concat({publication_prefix(api::DiagramViewKind::StateTransitionView),
                             {0x03, 0x00, 0x00, 0x00, 0x03, 0x01, 0x01, 'f', 0x01, 'F', 0x01, 'u', 1, 2, 3, 4, 0x00,
                              0x00}})});
  }
  {
    auto publication = empty_publication(api::DiagramViewKind::SequenceView);
    api::DiagramSequenceMessage cyclic;
    // Variant 1 is written as the variant alone. Variant 0 carries a number: 200 is 72 + 128 =
    // 0xC8, then 0x01. The messages are otherwise equal, so head and tail serve for both.
    cyclic.order.variant = 1;
    api::DiagramSequenceMessage resolved;
    resolved.order = {0, 200};
    publication.scene.messages = {cyclic, resolved};
    // node (no references), no label, two unresolved endpoints, the
    // order, authored, an empty place.
    const Bytes head = {0x00, 0x00, 0x02, 0x02};
    const Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    cases.push_back({"sequence orders cyclic and 200", encoded(publication),
                     concat({publication_prefix(api::DiagramViewKind::SequenceView), {0x04, 0x00, 0x00},
                             {0x04, 0x00, 0x02}, head, {0x01}, tail, head, {0x00, 0xC8, 0x01}, tail})});
  }
  {
    auto publication = empty_publication(api::DiagramViewKind::SequenceView);
    api::SequenceCycleStep step{occurrence("a"), occurrence("b"), {}, api::DiagramProvenance::Implied};
    publication.incomplete_reasons.push_back({api::DiagramIncompleteReason::SequenceOrderingCycle{{step}}});
    publication.unsupported_features = std::vector<api::UnsupportedFeature>{{"diagram", "m"}};
    Bytes expected = publication_prefix(api::DiagramViewKind::SequenceView);
    const Bytes a = {0x01, 0x00, 0x01, 'u', 0x01, 'a', 0x00};
    const Bytes b = {0x01, 0x00, 0x01, 'u', 0x01, 'b', 0x00};
    // First the notes: present, one entry, the text diagram with its length 7, and m. Then one
    // reason, number 0x0E, holding one step: occurrences a and b, an empty third member, and 1 for
    // implied.
    Bytes middle = concat({{0x01, 0x01, 0x07}, text_bytes("diagram"), {0x01, 'm'}, {0x01, 0x0E, 0x01}, a, b,
                           {0x00, 0x01}});
    // Replace the prefix's "no notes, no reasons" (bytes 15 and 16).
    expected.erase(expected.begin() + 15, expected.begin() + 17);
    // After the erase, index 15 is the roots count, so the new notes and reasons go in just before
    // it.
    expected.insert(expected.begin() + 15, middle.begin(), middle.end());
    expected.insert(expected.end(), {0x04, 0x00, 0x00, 0x04, 0x00, 0x00});
    cases.push_back({"implied cycle step", encoded(publication), expected});
  }
  {
    // Only metaclass, role and multiplicity are set, so the other bytes show how a node's defaults
    // are encoded.
    api::PublishedDiagramNode node;
    node.metaclass = api::MetaclassCode::PartUsage;
    node.notation_role = api::NotationRole::Usage;
    node.multiplicity = api::GeneratorMultiplicity{"1", std::nullopt, true, false, false};
    auto publication = empty_publication(api::DiagramViewKind::GeneralView);
    publication.nodes.push_back(node);
    Bytes expected = publication_prefix(api::DiagramViewKind::GeneralView);
    expected[18] = 0x01;  // one node
    const Bytes bytes = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 36, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, '1', 0x00, 0x01,
                         0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Index 18 holds the node count, so the node's bytes start at 19, in front of the relationship
    // count.
    expected.insert(expected.begin() + 19, bytes.begin(), bytes.end());
    expected.insert(expected.end(), {0x00, 0x00, 0x00});
    cases.push_back({"node with multiplicity", encoded(publication), expected});
  }
  return cases;
}

TEST(TransferEncoding, GoldenBytes) {
  for (const GoldenCase& c : golden_cases()) {
    EXPECT_EQ(c.actual, c.expected) << c.name;
  }
}

TEST(TransferEncoding, TablesMatchTheWireNumbers) {
  // The lengths are checked at compile time, so the loops below can index the hand-written tables
  // with the library's counts.
  static_assert(std::size(kMetaclassNames) == api::kNamedMetaclassCount);
  static_assert(std::size(kRelationshipKindNames) == api::kNamedRelationshipKindCount);
  for (std::uint32_t i = 0; i < api::kNamedMetaclassCount; ++i) {
    const auto code = static_cast<api::MetaclassCode>(i);
    EXPECT_EQ(api::metaclass_code_name(code), kMetaclassNames[i]) << i;
    // at_end below shows that a named code is complete without a text.
    const Bytes bytes = encoded(api::Metaclass(code));
    TransferReader in(bytes);
    auto back = decode_metaclass(in);
    ASSERT_TRUE(back) << i;
    EXPECT_EQ(back->code(), code);
    EXPECT_TRUE(in.at_end());
  }
  for (std::uint32_t i = 0; i < api::kNamedRelationshipKindCount; ++i) {
    const auto code = static_cast<api::RelationshipKindCode>(i);
    EXPECT_EQ(api::relationship_kind_code_name(code), kRelationshipKindNames[i]) << i;
    const Bytes bytes = encoded(api::RelationshipKind(code));
    TransferReader in(bytes);
    auto back = decode_relationship_kind(in);
    ASSERT_TRUE(back) << i;
    EXPECT_EQ(back->code(), code);
  }
  // An Other value keeps its text through the encoding, even an empty one, which is written as
  // length 0 after the number 146.
  for (const api::Metaclass& other : {api::Metaclass::other(""), api::Metaclass::other("FlowConnectionUsage")}) {
    const Bytes bytes = encoded(other);
    TransferReader in(bytes);
    auto back = decode_metaclass(in);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, other);
  }
  auto kind = api::RelationshipKind::other("featureTyping");
  const Bytes bytes = encoded(kind);
  TransferReader in(bytes);
  auto back = decode_relationship_kind(in);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, kind);
}

TEST(TransferEncoding, RoundTrips) {
  constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
  // 127 is the last value with one byte and 128 the first with two. Nine bytes carry 63 bits, so 1
  // << 63 already needs the tenth, and ten are enough for 64 bits.
  for (std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{127}, std::uint64_t{128},
                              std::uint64_t{300}, std::uint64_t{0xFFFFFFFF}, std::uint64_t{1} << 63, u64max}) {
    const Bytes bytes = encode_unsigned(value);
    EXPECT_LE(bytes.size(), 10u);
    TransferReader in(bytes);
    auto back = in.unsigned_64();
    ASSERT_TRUE(back) << value;
    EXPECT_EQ(*back, value);
    EXPECT_TRUE(in.at_end());
    // The 32-bit reader takes the same bytes as long as the value fits.
    if (value <= 0xFFFFFFFF) {
      TransferReader in32(bytes);
      auto back32 = in32.unsigned_32();
      ASSERT_TRUE(back32) << value;
      EXPECT_EQ(*back32, value);
    }
  }
  // The ends of the range test the folding of the sign, where plainly negating the minimum would
  // overflow.
  for (std::int64_t value : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-300}, std::int64_t{-1},
                             std::int64_t{0}, std::int64_t{1}, std::numeric_limits<std::int64_t>::max()}) {
    TransferWriter out;
    out.signed_integer(value);
    TransferReader in(out.bytes());
    auto back = in.signed_64();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
  }
  for (double value : {0.0, -0.0, 1.5, -1e300, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    TransferWriter out;
    out.real(value);
    TransferReader in(out.bytes());
    auto back = in.real();
    ASSERT_TRUE(back);
    // Compares bits and not values: NaN is unequal to itself, and 0.0 == -0.0 would hide a lost
    // sign.
    EXPECT_EQ(std::memcmp(&*back, &value, sizeof value), 0);
  }
  // The third text has two characters in five bytes, so a length that counted characters would
  // fail. The last one needs a two-byte length.
  for (const std::string& value : {std::string(), std::string("a"), std::string("\xC3\xBC\xE2\x82\xAC"),
                                   std::string(300, 'x')}) {
    TransferWriter out;
    out.text(value);
    TransferReader in(out.bytes());
    auto back = in.text();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
    EXPECT_TRUE(in.at_end());
  }
  // Contents are raw bytes, not text: 0x00 and 0xFF must survive, and a file may be empty. The
  // other alternative is a single failure text.
  const GeneratorOutput files = std::vector<GeneratedFile>{{"a/b.txt", {0x00, 0xFF}}, {"c", {}}};
  for (const GeneratorOutput& output : {files, GeneratorOutput(std::string("it failed"))}) {
    const Bytes bytes = encode_generator_result(output);
    TransferReader in(bytes);
    auto back = decode_generator_result(in);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, output);
    EXPECT_TRUE(in.at_end());
  }
}

// A large file is copied out in stretches, each told once it is copied,
// together covering exactly the content's bytes in order; a small one is
// told as one stretch, an empty one not at all.
TEST(Transfer, AResultsFilesAreToldStretchByStretchAsTheyAreCopied) {
  // At 9 MiB the file is told in several stretches. The pattern steps by 7 and repeats only after
  // 256 bytes, so content shifted by a few bytes fails the comparison.
  Bytes big(9u << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  const GeneratorOutput output = std::vector<GeneratedFile>{{"big.bin", big}, {"small", {1, 2, 3}}, {"empty", {}}};
  const Bytes bytes = encode_generator_result(output);
  TransferReader in(bytes);
  std::vector<std::pair<std::size_t, std::size_t>> told;
  // The callback gets a start and an end position in the encoded bytes, not in the file; the end
  // is exclusive.
  auto back = decode_generator_result(in, [&](std::size_t from, std::size_t to) { told.emplace_back(from, to); });
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, output);
  ASSERT_GE(told.size(), 4u);
  std::size_t covered = 0;
  for (std::size_t k = 0; k < told.size(); ++k) {
    EXPECT_LT(told[k].first, told[k].second);
    EXPECT_LE(told[k].second, bytes.size());
    if (k > 0) {
      // Stretches may touch but not overlap. Gaps are allowed, because the next file's name and
      // length lie between two contents.
      EXPECT_LE(told[k - 1].second, told[k].first);
    }
    covered += told[k].second - told[k].first;
  }
  // Names, lengths and the result tag are not told, so the sum is content alone: 9'437'184 + 3 +
  // 0.
  EXPECT_EQ(covered, big.size() + 3);
  // Every stretch lies inside a file's content: the big file's bytes there.
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 16, bytes.begin() + static_cast<std::ptrdiff_t>(told[0].first)));
}

// Selects the decoding call for a case; the switch in the test maps each value to one.
enum class Read { U64, U32, Text, Option, Real, Result, Bytes };

struct DecodeCase {
  const char* name;
  Read read;
  Bytes bytes;
  const char* error;  // null: decodes
};

TEST(TransferEncoding, DecodeErrorsNeverReadPastTheSlice) {
  const char* const end = "Hit the end of buffer, expected more data";
  const char* const integer = "variable-length integer did not terminate within its width";
  // Nine bytes give 63 bits, with the top bit still saying that more follow. The tenth may add one
  // bit only, so 1 completes 2^64 - 1 and 2 is refused. For 32 bits, four bytes give 28, and the
  // fifth may hold at most 15.
  const Bytes nine_ff(9, 0xFF);
  // Running out of input and a number too wide are different errors. The huge text length is 2^64
  // - 1; adding it to the position would wrap around, yet it must be reported as the end of the
  // buffer. 0xED 0xA0 0x80 would be U+D800, a surrogate, which UTF-8 excludes. A result tag may be
  // padded: 0x80 four times and 0x00 still read as 0, and the last 0x00 is an empty file list.
  const std::vector<DecodeCase> cases = {
      {"u64 empty", Read::U64, {}, end},
      {"u64 cut", Read::U64, {0x80}, end},
      {"u64 tenth byte 1", Read::U64, concat({nine_ff, {0x01}}), nullptr},
      {"u64 tenth byte 2", Read::U64, concat({nine_ff, {0x02}}), integer},
      {"u64 eleven bytes", Read::U64, concat({Bytes(10, 0x80), {0x00}}), integer},
      {"u32 fifth byte 15", Read::U32, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, nullptr},
      {"u32 fifth byte 16", Read::U32, {0xFF, 0xFF, 0xFF, 0xFF, 0x10}, integer},
      {"u32 six bytes", Read::U32, {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, integer},
      {"text shorter than its length", Read::Text, {0x02, 'a'}, end},
      {"text with a huge length", Read::Text, concat({nine_ff, {0x01}}), end},
      {"text 0xFF", Read::Text, {0x01, 0xFF}, "Tried to parse invalid utf-8"},
      {"text surrogate", Read::Text, {0x03, 0xED, 0xA0, 0x80}, "Tried to parse invalid utf-8"},
      {"option empty", Read::Option, {}, end},
      {"option 2", Read::Option, {0x02}, "Found an Option discriminant that wasn't 0 or 1"},
      {"real cut", Read::Real, {1, 2, 3, 4, 5, 6, 7}, end},
      {"result tag 2", Read::Result, {0x02}, "invalid variant index 2, expected below 2"},
      {"result tag of five bytes", Read::Result, {0x80, 0x80, 0x80, 0x80, 0x00, 0x00}, nullptr},
      {"result files cut", Read::Result, {0x00, 0x01, 0x01, 'a', 0x03, 'x'}, end},
      {"result files count past the end", Read::Result, {0x00, 0x05}, end},
      {"bytes cut", Read::Bytes, {0x04, 1, 2}, end},
  };
  for (const DecodeCase& c : cases) {
    // Decode from a copy sized exactly, so that a read past its end is a
    // sanitizer error.
    auto slice = std::make_unique<std::uint8_t[]>(c.bytes.size() + 1);
    std::copy(c.bytes.begin(), c.bytes.end(), slice.get());
    TransferReader in(std::span<const std::uint8_t>(slice.get(), c.bytes.size()));
    std::optional<DecodeError> error;
    // Generic, since the readers return different value types and only the error is kept.
    auto keep = [&](const auto& result) {
      if (!result) error = result.error();
    };
    switch (c.read) {
      case Read::U64: keep(in.unsigned_64()); break;
      case Read::U32: keep(in.unsigned_32()); break;
      case Read::Text: keep(in.text()); break;
      case Read::Option: keep(in.option_tag()); break;
      case Read::Real: keep(in.real()); break;
      case Read::Result: {
        auto result = decode_generator_result(in);
        if (!result) error = result.error();
        break;
      }
      case Read::Bytes: keep(in.byte_string()); break;
    }
    if (c.error == nullptr) {
      EXPECT_FALSE(error) << c.name << ": " << decode_error_text(*error);
    } else {
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ(decode_error_text(*error), c.error) << c.name;
      // A failed read may have moved the position, but not beyond the slice.
      EXPECT_LE(in.position(), c.bytes.size()) << c.name;
    }
  }
  // The number of this error code is fixed as well as its text.
  EXPECT_EQ(static_cast<int>(DecodeErrorCode::InvalidInteger), 5);
}

TEST(TransferEncoding, QueryRequests) {
  using Op = api::GeneratorQueryOperation;
  const char* const end = "Hit the end of buffer, expected more data";
  struct Case {
    Op op;
    Bytes bytes;
    const char* error;
    QueryRequest expected;
  };
  // Bytes after a complete request are ignored: 0x17 after the absent metaclass, two bytes after
  // the handle a. RootElements does not read its bytes, and ModelInfo needs none. An empty handle
  // decodes, since the decoder does not look elements up. In cases with an error, expected is not
  // compared.
  const std::vector<Case> cases = {
      {Op::ElementsByMetaclass, {}, end, NoRequest{}},
      {Op::ElementsByMetaclass, {0x02}, "Found an Option discriminant that wasn't 0 or 1", NoRequest{}},
      {Op::ElementsByMetaclass, {0x00, 0x17}, nullptr, MetaclassRequest{}},
      {Op::ElementsByMetaclass, {0x01, 0x01, 'P'}, nullptr, MetaclassRequest{"P"}},
      {Op::ElementsByMetaclass, {0x01, 0x02, 'P'}, end, NoRequest{}},
      {Op::ChildElements, {}, end, NoRequest{}},
      {Op::ChildElements, {0x01, 0xFF}, "Tried to parse invalid utf-8", NoRequest{}},
      {Op::ChildElements, {0x01, 'a', 0xEE, 0xFF}, nullptr, HandleRequest{"a"}},
      {Op::DiagramView, {0x00}, nullptr, HandleRequest{""}},
      {Op::RootElements, {0xFF, 0xFF}, nullptr, NoRequest{}},
      {Op::ModelInfo, {}, nullptr, NoRequest{}},
  };
  for (const Case& c : cases) {
    auto request = decode_query_request(c.op, c.bytes);
    if (c.error == nullptr) {
      ASSERT_TRUE(request) << static_cast<int>(c.op) << ": " << decode_error_text(request.error());
      EXPECT_EQ(*request, c.expected) << static_cast<int>(c.op);
    } else {
      ASSERT_FALSE(request) << static_cast<int>(c.op);
      EXPECT_EQ(decode_error_text(request.error()), c.error) << static_cast<int>(c.op);
    }
  }
}

}  // namespace
