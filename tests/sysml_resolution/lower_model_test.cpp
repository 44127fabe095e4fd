/*
 * Checks how parsed text becomes rows of a lowered model, and how that model is then frozen and
 * read. Most tests let a Lowering parse a short text and then call the recording functions
 * directly on its model, whose tables, text and path interners and counters those calls share.
 * Where a call is refused, tests compare table sizes as well as the error, because a refused
 * request must not leave half its rows behind. Later tests pass a model by move to lower_finish,
 * which sorts tables and builds the line positions, and look rows up in the result. The interners
 * are also tested alone, since the rows hold their ids and not the texts.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lower_test_support.hpp"
#include "lower/helpers.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

using testing::Lowering;

Span span_at(std::uint64_t offset, std::uint64_t len = 1) { return Span{offset, 1, offset + 1, len}; }

// The value returned is the row's index in documents, so the first row is 0 and the second is 1.
// Giving an identity again is an error even when every other argument is the same; the existing
// row is not handed back.
TEST(LoweredDocuments, IdentitiesAreUnique) {
  LoweredModel model;
  EXPECT_EQ(insert_document_row(model, "", 0, 0, empty_text_digest(), nullptr, {}).value(), 0u);
  EXPECT_EQ(insert_document_row(model, "", 0, 0, empty_text_digest(), nullptr, {}).error(),
            LoweringError::DuplicateDocumentIdentity);
  EXPECT_EQ(insert_document_row(model, "file:///a.sysml", 1, 0, empty_text_digest(), nullptr, {}).value(), 1u);
  EXPECT_EQ(insert_document_row(model, "file:///a.sysml", 1, 0, empty_text_digest(), nullptr, {}).error(),
            LoweringError::DuplicateDocumentIdentity);
  // Four inserts were tried and two were refused, so a size of 2 shows that a duplicate appends no
  // row.
  EXPECT_EQ(model.documents.size(), 2u);
  EXPECT_EQ(model.documents[1].source_domain, 1);
}

// The series of ordinals is chosen by owner, kind and name state together. Under one owner the
// absent-named parts get 0 and 1, the attribute starts again at 0, and so does the synthetic-named
// part although two parts came before it. An element with an interned name takes no ordinal.
TEST(Recording, AnonymousOrdinalsPerOwnerKindAndNameState) {
  Lowering l("package P;");
  const ElementIdx owner = l.make_owner(ElementKind::PartDef);
  const auto make = [&](ElementKind kind, NameValue name) {
    return create_named_element(l.model, l.document, owner, kind, name, Span{}, {}).value();
  };
  const ElementIdx a = make(ElementKind::Part, NameValue::absent());
  const ElementIdx b = make(ElementKind::Part, NameValue::absent());
  const ElementIdx c = make(ElementKind::Attribute, NameValue::absent());
  const ElementIdx d = make(ElementKind::Part, NameValue::synthetic());
  const TextId name = l.model.texts.intern("named").value();
  const ElementIdx e = make(ElementKind::Part, NameValue::interned(name));
  const auto& rows = l.model.tables.elements;
  EXPECT_EQ(rows[a].anonymous_ordinal, 0u);
  EXPECT_EQ(rows[b].anonymous_ordinal, 1u);
  EXPECT_EQ(rows[c].anonymous_ordinal, 0u);
  EXPECT_EQ(rows[d].anonymous_ordinal, 0u);
  EXPECT_EQ(rows[d].name_state, NameState::Synthetic);
  EXPECT_FALSE(rows[e].anonymous_ordinal.has_value());
  EXPECT_EQ(rows[e].name, name);
  // The unnamed owner (no owner of its own) has its own series.
  EXPECT_EQ(rows[owner].anonymous_ordinal, 0u);
}

// The counters behind ordinals and sequences: one count per element (or
// none) and key, whatever the order keys are first taken in and however far
// apart the elements are.
TEST(Recording, ElementCountersKeepOneCountPerElementAndKey) {
  ElementCounters<ReferenceKind> counters;
  EXPECT_TRUE(counters.empty());
  // A lookup in an empty set answers with no value and not with a count of zero, so a caller can
  // tell a key never used from one in use.
  EXPECT_EQ(counters.find(3, ReferenceKind::FeatureTyping), std::nullopt);
  constexpr auto typing = ReferenceKind::FeatureTyping;
  constexpr auto subsetting = ReferenceKind::Subsetting;
  // Each step names a key and the count expected just before that step raises it. The keys are
  // interleaved on purpose: element 3 with typing is met at steps 1, 4 and 10 and must read 0, 1
  // and 2, whatever the other keys did in between.
  const struct {
    std::optional<ElementIdx> element;
    ReferenceKind kind;
    std::uint32_t before;
  } steps[] = {
      {3, typing, 0},    {std::nullopt, typing, 0}, {3, subsetting, 0}, {3, typing, 1},
      {1000, typing, 0}, {std::nullopt, typing, 1}, {3, subsetting, 1}, {0, typing, 0},
      {1000, typing, 1}, {3, typing, 2},
  };
  for (const auto& step : steps) {
    // The call to at yields a reference to the count, made as zero on first use. The postfix
    // increment compares the old value and leaves the new one stored, so this one line both checks
    // and advances the counter.
    EXPECT_EQ(counters.at(step.element, step.kind)++, step.before)
        << step.element.value_or(UINT32_MAX) << " " << static_cast<int>(step.kind);
  }
  // Ten steps touch five distinct keys: element 3 with each of the two kinds, and typing for
  // element 1000, for element 0 and for no element.
  EXPECT_EQ(counters.size(), 5u);
  EXPECT_EQ(counters.find(3, typing), 3u);
  EXPECT_EQ(counters.find(3, subsetting), 2u);
  EXPECT_EQ(counters.find(std::nullopt, typing), 2u);
  EXPECT_EQ(counters.find(1000, typing), 2u);
  EXPECT_EQ(counters.find(0, typing), 1u);
  // Keys near the used ones must stay absent: no element with the other kind, element 4 between
  // the used 3 and 1000, and element 5000 beyond the greatest. A store that fills gaps up to its
  // highest element must still report these as never counted.
  EXPECT_EQ(counters.find(std::nullopt, subsetting), std::nullopt);
  EXPECT_EQ(counters.find(4, typing), std::nullopt);
  EXPECT_EQ(counters.find(5000, typing), std::nullopt);
}

TEST(Recording, CreationChecksIndexesFirst) {
  Lowering l("package P;");
  const ElementIdx owner = l.make_owner();
  // Indexes run from zero, so the current count is the smallest index that is not an element,
  // which makes it the tightest value for the owner check. The same trick is used below with the
  // size of the text interner.
  const std::uint32_t count = l.model.element_count();
  EXPECT_EQ(create_element(l.model, l.document, count, ElementKind::Part, std::nullopt, Span{}, {}).error(),
            LoweringError::InvalidIdentity);
  // The model holds the one document that the fixture put in, at index 0, so 1 is the first
  // document index out of range.
  EXPECT_EQ(create_element(l.model, 1, owner, ElementKind::Part, std::nullopt, Span{}, {}).error(),
            LoweringError::InvalidIdentity);
  EXPECT_EQ(create_element(l.model, l.document, owner, ElementKind::Part, l.model.texts.size(), Span{}, {}).error(),
            LoweringError::InvalidIdentity);
  ElementDetail bad_short;
  // A short name is a text id inside the detail, so it has to be checked as the name argument is,
  // before any row is written.
  bad_short.short_name = l.model.texts.size();
  EXPECT_EQ(create_element(l.model, l.document, owner, ElementKind::Part, std::nullopt, Span{}, ElementDetail(bad_short)).error(),
            LoweringError::InvalidIdentity);
  // Elements and details are parallel tables read with the same index. A refused creation must
  // leave both at the old length, or later details would belong to the wrong elements.
  EXPECT_EQ(l.model.element_count(), count);
  EXPECT_EQ(l.model.tables.details.size(), count);
  // The single counter is the one the unnamed owner took when it was made. A second one here would
  // mean that a refused element had used up an ordinal.
  EXPECT_TRUE(l.model.anonymous_counters.size() == 1u);
}

// Rows hold spans in 32-bit fields (lowering refuses a text of 4 GiB or
// more): every value up to the largest a lowered text can give is stored as
// the parser gave it, in the element, membership, reference and value rows
// alike; a hand-made value beyond saturates rather than wrapping round.
TEST(Recording, SpansAreStoredAsTheParserGaveThem) {
  constexpr std::uint64_t kTop = UINT32_MAX;
  struct Case {
    Span given;
    Span stored;
  };
  // The third and fourth cases end exactly at 4294967295, one by a large offset and one by a large
  // length. In the last, the offset 12345678901, the column and the length are too wide and are
  // each cut to 4294967295, while the line number 7 fits and stays.
  const std::vector<Case> cases = {
      {Span{}, Span{}},
      {Span{1234567890, 7, 99, 3}, Span{1234567890, 7, 99, 3}},
      {Span{kTop - 1, UINT32_MAX, kTop - 1, 1}, Span{kTop - 1, UINT32_MAX, kTop - 1, 1}},
      {Span{0, 1, 1, kTop}, Span{0, 1, 1, kTop}},
      {Span{12345678901ULL, 7, kTop + 5, kTop + 1}, Span{kTop, 7, kTop, kTop}},
  };
  for (const Case& c : cases) {
    // A fresh model for each case keeps the rows of one span from being mistaken for those of
    // another.
    Lowering l("package P;");
    const ElementIdx e =
        create_element(l.model, l.document, std::nullopt, ElementKind::Package, std::nullopt, c.given, {}).value();
    ASSERT_TRUE(record_membership(l.model, e, membership_kind::kOwned, 0, c.given).ok());
    const RowSpan row = l.model.tables.elements[e].span;
    EXPECT_EQ(row, c.stored) << c.given.offset;
    EXPECT_EQ(Span(row), c.stored) << c.given.offset;
    // In the saturated case both the offset and the length are 4294967295. Adding them in 32 bits
    // would wrap to 4294967294, so the end has to be formed in a wider type to agree with that of
    // the 64-bit span.
    EXPECT_EQ(row.end(), c.stored.end()) << c.given.offset;
    EXPECT_EQ(l.model.tables.memberships.back().span, c.stored) << c.given.offset;
    EXPECT_EQ(RowSpan(c.stored), row) << c.given.offset;
  }
}

TEST(Recording, FeaturePositionsCountFeatureMembers) {
  Lowering l("package P;");
  const ElementIdx owner = l.make_owner();
  std::vector<ElementIdx> members;
  for (int i = 0; i < 5; ++i) members.push_back(l.make_owner());
  // The members were made without an owner, so it is written into their rows before their
  // memberships are recorded. All five then belong to one owner and share one series of positions.
  for (ElementIdx m : members) l.model.tables.elements.edit(m).owner = owner;
  const std::uint8_t kinds[] = {1, 0, 1, 0, 1};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(record_membership(l.model, members[i], kinds[i], 0, Span{}).ok());
  const auto& details = l.model.tables.details;
  // Positions start at 1, unlike the anonymous ordinals and reference sequences, which start at 0.
  // The kinds 1, 0, 1, 0, 1 give 1, none, 2, none, 3: a member that is not a feature gets no
  // position and leaves no gap.
  EXPECT_EQ(details[members[0]].feature_position, 1u);
  EXPECT_FALSE(details[members[1]].feature_position.has_value());
  EXPECT_EQ(details[members[2]].feature_position, 2u);
  EXPECT_EQ(details[members[4]].feature_position, 3u);
  EXPECT_EQ(record_membership(l.model, l.model.element_count(), 0, 0, Span{}), LoweringError::InvalidIdentity);
}

TEST(Recording, APendingOverrideIsConsumedOnce) {
  Lowering l("package P;");
  const ElementIdx owner = l.make_owner();
  const ElementIdx a = create_element(l.model, l.document, owner, ElementKind::Part, std::nullopt, Span{}, {}).value();
  const ElementIdx b = create_element(l.model, l.document, owner, ElementKind::Part, std::nullopt, Span{}, {}).value();
  // The override waits in the model and names no element. Whichever membership is recorded next
  // takes it, so the caller has to set it directly before the record it is meant for.
  ASSERT_TRUE(set_pending_membership(l.model, 0, 2, membership_role::kVariant, 0, span_at(40)).ok());
  // The role 14 is not accepted. The failed call must also leave the override already waiting
  // untouched, which the first entry below confirms by still carrying span 40 and the variant
  // role.
  EXPECT_EQ(set_pending_membership(l.model, 1, 0, 14, 0, Span{}), LoweringError::InvalidMembership);
  // The member b was created after a but is recorded first, so the override goes by the order of
  // recording and not by element index.
  ASSERT_TRUE(record_membership(l.model, b, 1, 0, span_at(3)).ok());
  ASSERT_TRUE(record_membership(l.model, a, 1, 0, span_at(5)).ok());
  const auto& entries = l.model.tables.memberships;
  // The override replaces the kind, the role and the span passed for b: kind 1 and offset 3 are
  // gone, while the member itself stays b. The next entry has the caller's own kind 1 and offset
  // 5, which shows that the override was used up.
  EXPECT_EQ(entries[0], (MembershipEntry{span_at(40), b, membership_role::kVariant, 0, 0, 2}));
  EXPECT_EQ(entries[1], (MembershipEntry{span_at(5), a, membership_role::kNone, 0, 1, 0}));
  // The override made b an owned member: no feature position.
  EXPECT_FALSE(l.model.tables.details[b].feature_position.has_value());
  // Since b took no position, a is the first feature of the owner and gets 1, although it was
  // recorded second.
  EXPECT_EQ(l.model.tables.details[a].feature_position, 1u);
}

TEST(Recording, ImplicitMultiplicityOfIndividualDefinitions) {
  Lowering l("package P;");
  ElementDetail individual;
  individual.is_individual = true;
  const ElementIdx part_def =
      create_named_element(l.model, l.document, std::nullopt, ElementKind::PartDef, {}, span_at(4), ElementDetail(individual)).value();
  // One call appended two rows: the definition, and directly after it the multiplicity it implies.
  // Code that takes the last element for the one just created would be wrong here; the returned
  // index is the one to use.
  ASSERT_EQ(l.model.element_count(), part_def + 2);
  const ElementRow& multiplicity = l.model.tables.elements[part_def + 1];
  EXPECT_EQ(multiplicity.kind, ElementKind::KermlMultiplicity);
  EXPECT_EQ(multiplicity.owner, part_def);
  EXPECT_EQ(multiplicity.span, span_at(4));
  // Only the implied multiplicity is given a membership here. The definition's own membership is
  // not recorded by creating it.
  ASSERT_EQ(l.model.tables.memberships.size(), 1u);
  EXPECT_EQ(l.model.tables.memberships[0].member, part_def + 1);

  // None of the next three calls adds a multiplicity: an attribute definition and a part have the
  // wrong kind, and create_element appends the bare row even for an individual part definition.
  // Three calls therefore add exactly three elements.
  const std::uint32_t before = l.model.element_count();
  (void)create_named_element(l.model, l.document, std::nullopt, ElementKind::AttributeDef, {}, Span{}, ElementDetail(individual));
  (void)create_named_element(l.model, l.document, std::nullopt, ElementKind::Part, {}, Span{}, ElementDetail(individual));
  (void)create_element(l.model, l.document, std::nullopt, ElementKind::PartDef, std::nullopt, Span{}, ElementDetail(individual));
  EXPECT_EQ(l.model.element_count(), before + 3);
}

TEST(Recording, EndsGetOwnershipLinksAndCountInTheirOwner) {
  Lowering l("package P;");
  ElementDetail counting;
  // The owner's end count is present and zero before any end is made, so each end that follows has
  // a number to raise. A detail left alone holds no count at all.
  counting.edit_rare().end_count = 0;
  const ElementIdx owner =
      create_element(l.model, l.document, std::nullopt, ElementKind::Connection, std::nullopt, Span{}, ElementDetail(counting)).value();
  ElementDetail end;
  end.is_end = true;
  // A child counts as an end in either of two ways, by the is_end flag or by an end ordinal. The
  // children a and b each use one of them, and a third child with neither is made to show that it
  // is not counted.
  ElementDetail ordinal;
  ordinal.edit_rare().end_ordinal = 1;
  const ElementIdx a = create_element(l.model, l.document, owner, ElementKind::Part, std::nullopt, Span{}, ElementDetail(end)).value();
  const ElementIdx b = create_element(l.model, l.document, owner, ElementKind::Part, std::nullopt, Span{}, ElementDetail(ordinal)).value();
  (void)create_element(l.model, l.document, owner, ElementKind::Part, std::nullopt, Span{}, {});
  EXPECT_EQ(l.model.tables.details[owner].rare().end_count, 2u);
  // Both ends got a link to the owner and the plain child did not. The links stand in the order in
  // which the ends were created.
  ASSERT_EQ(l.model.tables.ownership_links.size(), 2u);
  EXPECT_EQ(l.model.tables.ownership_links[0], (OwnershipLink{0, a, 0, owner}));
  EXPECT_EQ(l.model.tables.ownership_links[1], (OwnershipLink{0, b, 0, owner}));
}

TEST(Recording, ReferenceSequencesPerElementAndKind) {
  Lowering l("part p : A, B :> C;");
  const ElementIdx e = l.make_owner();
  // The fixture looks up the parsed qualified name written as the given text and returns its index
  // in the parse output, which is what the recording call expects. A name can thus only be used
  // here if it occurs in the text given to the fixture.
  const auto record = [&](std::string_view name, ReferenceKind kind) {
    return record_qualified_reference(l.model, l.document, e, l.reference(name), kind).value();
  };
  const ReferenceIdx a = record("A", ReferenceKind::FeatureTyping);
  const ReferenceIdx b = record("B", ReferenceKind::FeatureTyping);
  const ReferenceIdx c = record("C", ReferenceKind::Subsetting);
  const auto& rows = l.model.tables.references;
  // A and B are both typings of the same element and get 0 and 1. C is a subsetting, so its own
  // series starts at 0 although two references came before it.
  EXPECT_EQ(rows[a].sequence, 0u);
  EXPECT_EQ(rows[b].sequence, 1u);
  EXPECT_EQ(rows[c].sequence, 0u);
  EXPECT_EQ(rows[a].caller_bytes, kDefaultCallerBytes);
  EXPECT_FALSE(rows[a].import_descriptor.has_value());
  EXPECT_FALSE(rows[a].operand_text.has_value());
  // A reference row stores a path id, the path stores text ids, and the text interner gives the
  // spelling, so three steps lead back to the name.
  const auto path = l.model.paths.path(rows[b].path);
  ASSERT_TRUE(path);
  ASSERT_EQ(path->segments.size(), 1u);
  EXPECT_EQ(l.model.texts.text(path->segments[0]), "B");
}

TEST(Recording, ReferenceFailuresAppendNothing) {
  Lowering l("attribute x = \"\xC3\xA9t\xC3\xA9\" + y;");
  const ElementIdx e = l.make_owner();
  const std::uint32_t y = l.reference("y");
  // The lookup answers UINT32_MAX for a name it does not find. Without this check such an index
  // would make the refusals below come true for the wrong reason.
  ASSERT_NE(y, UINT32_MAX);
  ReferenceRequest request;
  request.element = e;
  request.document = l.document;
  request.qualified_reference = y;
  request.kind = ReferenceKind::ExpressionOperand;
  // A span that ends inside the first "\xC3\xA9".
  request.span = Span{15, 1, 16, 1};
  EXPECT_EQ(record_reference(l.model, request).error(), LoweringError::InvalidParserReference);
  EXPECT_TRUE(l.model.tables.references.empty());
  // The refusal comes before the sequence counter is touched. Otherwise the next accepted
  // reference would start at 1 and leave a hole in the series.
  EXPECT_TRUE(l.model.reference_counters.empty());

  // The name's real span is put back so that the next refusal can only come from the element
  // index. Each later step likewise spoils one field and restores the one before.
  request.span = l.model.documents[0].parsed_source->output().qualified_names[y].span;
  request.element = l.model.element_count();
  EXPECT_EQ(record_reference(l.model, request).error(), LoweringError::InvalidParserReference);
  request.element = e;
  request.qualified_reference = 9999;
  EXPECT_EQ(record_reference(l.model, request).error(), LoweringError::InvalidParserReference);
  request.qualified_reference = y;
  const ReferenceIdx ok = record_reference(l.model, request).value();
  // For an expression operand the row also keeps the source text under its span. The typings
  // recorded in the sequence test have no such text.
  EXPECT_EQ(l.model.texts.text(*l.model.tables.references[ok].operand_text), "y");
}

TEST(Recording, FeatureChainSegmentsAreMarked) {
  Lowering l("part p :> a.b.c;");
  const ElementIdx e = l.make_owner();
  const ReferenceIdx r =
      record_qualified_reference(l.model, l.document, e, l.reference("a.b.c"), ReferenceKind::Subsetting).value();
  const ReferenceRow& row = l.model.tables.references[r];
  ASSERT_TRUE(row.segment_marks.has_value());
  // The marks are indexes into the path's segments. For a.b.c they are 1 and 2, the segments b and
  // c that follow a dot; segment 0 starts the chain and is never marked.
  EXPECT_EQ(*row.segment_marks, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(l.model.paths.path(row.path)->segments.size(), 3u);
}

TEST(Recording, ExpressionValueChecks) {
  // (expression text, whether a check row is appended, its flag when the
  // element is an expression element written at the node's span)
  const struct {
    const char* text;
    bool recorded_for_part;
    bool recorded_for_expression;
  } cases[] = {
      {"1", false, false},        {"1.5", false, false},     {"\"s\"", false, false},
      {"true", false, false},     {"f(1)", false, false},    {"null", false, false},
      {"(x)", false, false},      {"x", true, false},        {"a.b", true, false},
      {"x + 1", true, true},      {"x.metadata", false, false}, {"(1, 2)", true, true},
      {"y.metadata.z", true, false},
  };
  for (const auto& c : cases) {
    Lowering l(std::string("attribute a = ") + c.text + ";");
    const auto& node = l.value();
    const ElementIdx part = l.make_owner();
    record_expression_value_check(l.model, part, node);
    ASSERT_EQ(l.model.tables.expression_checks.size(), c.recorded_for_part ? 1u : 0u) << c.text;
    if (c.recorded_for_part) {
      EXPECT_FALSE(l.model.tables.expression_checks[0].span_match);
    }
    // Without this the second count would include the row made for the part.
    l.model.tables.expression_checks.clear();
    // The element is given the same span as the node and an expression kind, the two conditions
    // for span_match. It stands for the element that lowering makes out of the expression itself.
    const ElementIdx expression =
        create_element(l.model, l.document, std::nullopt, ElementKind::KermlExpression, std::nullopt, node.span, {})
            .value();
    record_expression_value_check(l.model, expression, node);
    ASSERT_EQ(l.model.tables.expression_checks.size(), c.recorded_for_expression ? 1u : 0u) << c.text;
    if (c.recorded_for_expression) {
      EXPECT_TRUE(l.model.tables.expression_checks[0].span_match) << c.text;
    }
  }
}

TEST(Recording, MetadataAnnotations) {
  Lowering l("part p { #Safety part q; }");
  const ElementIdx annotated = l.make_owner();
  const std::uint32_t safety = l.reference("Safety");
  // The span covers #Safety with its mark: the hash is at offset 9 and the whole is 7 bytes long.
  // The reference index points at the name alone.
  ASSERT_TRUE(lower_metadata_annotations(l.model, l.document, annotated, {{safety, span_at(9, 7)}}).ok());
  // The annotated element is row 0 and the metadata element made for the annotation is row 1,
  // which is why the link below starts with 1.
  ASSERT_EQ(l.model.element_count(), 2u);
  EXPECT_EQ(l.model.tables.elements[1].kind, ElementKind::Metadata);
  EXPECT_EQ(l.model.tables.annotation_links[0], (AnnotationLink{1, annotated, 0}));
  EXPECT_EQ(l.model.tables.references[0].kind, ReferenceKind::MetadataAnnotation);
  EXPECT_EQ(lower_metadata_annotations(l.model, l.document, annotated, {{9999, Span{}}}),
            LoweringError::InvalidParserReference);

  // The document's dialect decides the kind of element: the same call that gave Metadata above
  // gives KermlMetadataFeature for a KerML text. The name D is used here only because it is a
  // reference the parser has recorded.
  Lowering k("classifier C :> D;", sysml_parser::Dialect::KerML);
  const ElementIdx c = k.make_owner();
  ASSERT_TRUE(lower_metadata_annotations(k.model, k.document, c, {{k.reference("D"), Span{}}}).ok());
  EXPECT_EQ(k.model.tables.elements[1].kind, ElementKind::KermlMetadataFeature);
}

// A detail boxes its texts only when one is written; copies own their texts,
// and details compare as the texts they read, however they were filled.
TEST(Recording, DetailTextsAreBoxedWhereWritten) {
  ElementDetail plain;
  EXPECT_FALSE(plain.rare().texts.boxed());
  EXPECT_EQ(plain.label_text(), "");
  EXPECT_FALSE(plain.trigger_text());
  EXPECT_FALSE(plain.expression_text());

  ElementDetail emptied;
  // Asking for write access is what creates the box, even if nothing is put in it. Equality
  // therefore cannot compare boxes and has to compare the texts read through them.
  emptied.edit_rare().texts.edit().label_text.clear();
  EXPECT_TRUE(emptied.rare().texts.boxed());
  EXPECT_EQ(emptied, plain);

  ElementDetail guarded;
  guarded.edit_rare().label_tag = LabelTag::Guard;
  guarded.edit_rare().texts.edit().label_text = "x > 0";
  guarded.edit_rare().texts.edit().expression_text = "";
  // Copying a detail copies the box as well. If the two shared it, the edit on the next line would
  // also change the text of the guarded detail.
  ElementDetail copy = guarded;
  copy.edit_rare().texts.edit().label_text = "y > 0";
  EXPECT_EQ(guarded.label_text(), "x > 0");
  EXPECT_EQ(copy.label_text(), "y > 0");
  EXPECT_NE(copy, guarded);
  EXPECT_EQ(guarded.expression_text(), std::optional<std::string>(""));
  EXPECT_NE(guarded.rare().texts, plain.rare().texts);  // an empty text is not no text
}

// A reference's target list and segment marks are boxed only where filled;
// rows compare as the values they read, and copies own their boxes.
TEST(Recording, ReferenceListsAreBoxedWhereFilled) {
  const ReferenceRow plain;
  EXPECT_TRUE(plain.steps.empty());
  EXPECT_FALSE(plain.segment_marks.has_value());

  ReferenceRow emptied;
  emptied.steps = std::vector<ReferenceStep>{};
  EXPECT_EQ(emptied, plain);
  // A list of steps has no state apart from its contents: unboxed, boxed and empty are all the
  // same value. The segment marks below differ in this, since an empty list there is not equal to
  // none.
  emptied.steps.edit();  // boxed, still empty
  EXPECT_EQ(emptied, plain);

  ReferenceRow marked;
  marked.segment_marks = std::vector<std::uint32_t>{};
  EXPECT_NE(marked, plain);  // an empty mark list is not none
  marked.segment_marks.reset();
  EXPECT_EQ(marked, plain);

  ReferenceRow stepped;
  stepped.steps.push_back(ReferenceStep{StepKind::Reference, 4, 1});
  ReferenceRow copy = stepped;
  // The write goes through edit on the copy, and the original must still read 4 afterwards.
  copy.steps.edit()[0].id = 5;
  EXPECT_EQ(stepped.steps[0].id, 4u);
  EXPECT_NE(copy, stepped);
  // Converting to a span copies nothing, as the address check below shows. The view is thus only
  // good while the row lives and its list is not changed.
  const std::span<const ReferenceStep> view = stepped.steps;  // read in place
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view.data(), stepped.steps.read().data());
  EXPECT_EQ(stepped.steps, (std::vector<ReferenceStep>{{StepKind::Reference, 4, 1}}));
  stepped.steps.clear();
  EXPECT_EQ(stepped, plain);
}

// A detail keeps its flags in single bits and its optional indexes, counts
// and index pairs in the width of the value. Each flag is a bit of its own,
// each optional reads back every value up to one short of all bits set
// (through a copy and a table), and the all-bits value, which stands for
// absent, is refused rather than read back as absent.
TEST(Recording, PackedDetailFieldsKeepEveryValue) {
  // A flag stored as a bit has no address and cannot be reached by a pointer to member, so each
  // one is represented by a pair of functions that set and get it.
  struct Flag {
    const char* name;
    void (*set)(ElementDetail&, bool);
    bool (*get)(const ElementDetail&);
  };
// The field name serves twice: as text for failure messages and as the member used in two lambdas.
// They capture nothing, so they convert to plain function pointers.
#define VELMAR_DETAIL_FLAG(field) \
  Flag { #field, [](ElementDetail& d, bool v) { d.field = v; }, [](const ElementDetail& d) -> bool { return d.field; } }
  const std::vector<Flag> flags = {
      VELMAR_DETAIL_FLAG(is_abstract),     VELMAR_DETAIL_FLAG(is_variation), VELMAR_DETAIL_FLAG(is_individual),
      VELMAR_DETAIL_FLAG(is_derived),      VELMAR_DETAIL_FLAG(is_end),       VELMAR_DETAIL_FLAG(is_reference),
      VELMAR_DETAIL_FLAG(is_constant),     VELMAR_DETAIL_FLAG(is_event),     VELMAR_DETAIL_FLAG(is_standard),
      VELMAR_DETAIL_FLAG(is_all),          VELMAR_DETAIL_FLAG(is_sufficient), VELMAR_DETAIL_FLAG(is_composite),
      VELMAR_DETAIL_FLAG(is_portion),      VELMAR_DETAIL_FLAG(is_variable),  VELMAR_DETAIL_FLAG(is_member),
      VELMAR_DETAIL_FLAG(is_parallel),     VELMAR_DETAIL_FLAG(is_ordered),   VELMAR_DETAIL_FLAG(is_nonunique),
      VELMAR_DETAIL_FLAG(is_included),     VELMAR_DETAIL_FLAG(open_body),    VELMAR_DETAIL_FLAG(annotates_owner),
      VELMAR_DETAIL_FLAG(is_named_argument)};
#undef VELMAR_DETAIL_FLAG
  const ElementDetail plain;
  for (const Flag& flag : flags) {
    ElementDetail detail;
    flag.set(detail, true);
    const std::vector<ElementDetail> table{plain, detail};
    // With one flag set, every flag is read back and exactly that one may be true. Two flags
    // sharing a bit would show up here as a second true.
    for (const Flag& other : flags) EXPECT_EQ(other.get(table[1]), &other == &flag) << flag.name << " " << other.name;
    EXPECT_NE(table[1], plain) << flag.name;
    // Clearing the flag must bring back equality with an untouched detail, so that nothing of the
    // earlier write lingers in the packed bytes.
    ElementDetail cleared = table[1];
    flag.set(cleared, false);
    EXPECT_EQ(cleared, plain) << flag.name;
  }

  struct Index {
    const char* name;
    void (*set)(ElementDetail&, std::optional<std::uint32_t>);
    std::optional<std::uint32_t> (*get)(const ElementDetail&);
  };
#define VELMAR_DETAIL_INDEX(field)                                              \
  Index {                                                                       \
    #field, [](ElementDetail& d, std::optional<std::uint32_t> v) { d.field = v; }, \
        [](const ElementDetail& d) -> std::optional<std::uint32_t> { return d.field; } \
  }
  // The rare values, written through their box.
#define VELMAR_RARE_INDEX(field)                                                              \
  Index {                                                                                     \
    #field, [](ElementDetail& d, std::optional<std::uint32_t> v) { d.edit_rare().field = v; }, \
        [](const ElementDetail& d) -> std::optional<std::uint32_t> { return d.rare().field; }  \
  }
  const std::vector<Index> indexes = {
      VELMAR_DETAIL_INDEX(short_name),       VELMAR_RARE_INDEX(implied_name),
      VELMAR_RARE_INDEX(action_clause),      VELMAR_RARE_INDEX(default_source),
      VELMAR_RARE_INDEX(end_ordinal),        VELMAR_RARE_INDEX(end_count),
      VELMAR_RARE_INDEX(rendered_reference), VELMAR_DETAIL_INDEX(result_feature),
      VELMAR_DETAIL_INDEX(feature_position), VELMAR_DETAIL_INDEX(argument_position),
      VELMAR_RARE_INDEX(property)};
#undef VELMAR_RARE_INDEX
#undef VELMAR_DETAIL_INDEX
  // The largest index that can be stored is 4294967294, because the next value has all 32 bits set
  // and is the mark for absent.
  constexpr std::uint32_t kLast = UINT32_MAX - 1;
  for (const Index& index : indexes) {
    using Value = std::optional<std::uint32_t>;
    // Zero matters as much as the top value: it is a valid index and must not read back as absent.
    for (const Value value : {Value(), Value(0u), Value(1u), Value(kLast)}) {
      ElementDetail detail;
      index.set(detail, value);
      const std::vector<ElementDetail> table{detail, plain};
      EXPECT_EQ(index.get(table[0]), value) << index.name;
      for (const Index& other : indexes) {
        if (&other != &index) { EXPECT_EQ(other.get(table[0]), std::nullopt) << index.name << " " << other.name; }
      }
      // Writing no value keeps the detail equal to an untouched one, also for the rare fields,
      // where merely asking for write access has made a box.
      EXPECT_EQ(table[0] == plain, !value.has_value()) << index.name;
    }
    ElementDetail refused;
    EXPECT_THROW(index.set(refused, UINT32_MAX), std::length_error) << index.name;
    // The exception has to come before anything is stored, so the detail is still equal to a plain
    // one after the failed write.
    EXPECT_EQ(refused, plain) << index.name;
  }

  using Pair = std::pair<ElementIdx, ElementIdx>;
  // In a pair only both halves at UINT32_MAX together mean absent. One half may therefore hold
  // UINT32_MAX, which a single index may not, and the values here try it on either side.
  for (const Pair& value : {Pair{0, 0}, Pair{UINT32_MAX, 0}, Pair{0, UINT32_MAX}, Pair{kLast, UINT32_MAX}}) {
    ElementDetail detail;
    detail.edit_rare().cross_feature = value;
    // The second pair gets the halves the other way round, so a mix-up of first and second, or of
    // the two pairs, cannot pass unnoticed.
    detail.edit_rare().first_member = Pair{value.second, value.first};
    // The copy is taken by value before the temporary vector is destroyed at the end of the
    // statement; a reference to its front element would dangle.
    const ElementDetail copy = std::vector<ElementDetail>{detail}.front();
    ASSERT_TRUE(copy.rare().cross_feature.has_value());
    EXPECT_EQ(*copy.rare().cross_feature, value);
    ASSERT_TRUE(copy.rare().first_member);
    EXPECT_EQ(copy.rare().first_member->first, value.second);
    EXPECT_EQ(copy.rare().first_member->second, value.first);
    EXPECT_NE(copy, plain);
  }
  ElementDetail refused;
  const Pair absent_bits{UINT32_MAX, UINT32_MAX};
  EXPECT_THROW(refused.edit_rare().cross_feature = absent_bits, std::length_error);
  EXPECT_FALSE(refused.rare().cross_feature.has_value());
  EXPECT_EQ(std::optional<Pair>(refused.rare().first_member), std::nullopt);

  // The remaining byte fields keep their extreme values beside the packed ones.
  ElementDetail bytes;
  // A barrier and a direction of 255 have all eight bits set and are still ordinary values here.
  // The absent rule of the packed indexes does not extend to these fields.
  bytes.edit_rare().barrier = 255;
  bytes.else_flag = 0;
  bytes.trigger_kind = 0;
  bytes.direction = 255;
  bytes.constructor_marker = 1;
  bytes.is_abstract = true;
  bytes.is_named_argument = true;
  bytes.edit_rare().property = kLast;
  const ElementDetail kept = std::vector<ElementDetail>{bytes}.front();
  EXPECT_EQ(kept.rare().barrier, 255);
  EXPECT_EQ(kept.else_flag, 0);
  EXPECT_EQ(kept.trigger_kind, 0);
  EXPECT_EQ(kept.direction, 255);
  EXPECT_EQ(kept.constructor_marker, 1);
  EXPECT_TRUE(kept.is_abstract && kept.is_named_argument);
  EXPECT_EQ(kept.rare().property, kLast);
  EXPECT_EQ(kept, bytes);

  // The two-bit marks share bytes with the flags: each keeps every value it
  // is given (0, 1 and 2 for none) and leaves the others and the flags at
  // their defaults, through a copy in a table.
  struct Mark {
    const char* name;
    void (*set)(ElementDetail&, std::uint8_t);
    std::uint8_t (*get)(const ElementDetail&);
  };
#define VELMAR_DETAIL_MARK(field) \
  Mark { #field, [](ElementDetail& d, std::uint8_t v) { d.field = v; }, [](const ElementDetail& d) -> std::uint8_t { return d.field; } }
  const std::vector<Mark> marks = {VELMAR_DETAIL_MARK(portion_kind), VELMAR_DETAIL_MARK(negation),
                                   VELMAR_DETAIL_MARK(else_flag), VELMAR_DETAIL_MARK(argument_marker),
                                   VELMAR_DETAIL_MARK(constructor_marker)};
#undef VELMAR_DETAIL_MARK
  for (const Mark& mark : marks) {
    for (const std::uint8_t value : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
      ElementDetail detail;
      // One flag is set before the mark is written, so the checks see both kinds of damage: a
      // write that clears a neighbouring bit and one that sets it.
      detail.is_named_argument = true;
      mark.set(detail, value);
      const ElementDetail copy = std::vector<ElementDetail>{plain, detail}.back();
      EXPECT_EQ(mark.get(copy), value) << mark.name;
      for (const Mark& other : marks) {
        if (&other != &mark) { EXPECT_EQ(other.get(copy), other.get(plain)) << mark.name << " " << other.name; }
      }
      for (const Flag& flag : flags) {
        // The name is wrapped in a string_view because comparing a char pointer with a literal
        // would compare addresses and not letters.
        EXPECT_EQ(flag.get(copy), std::string_view(flag.name) == "is_named_argument") << mark.name << " " << flag.name;
      }
      EXPECT_EQ(copy.direction, plain.direction) << mark.name;
      EXPECT_EQ(copy.trigger_kind, plain.trigger_kind) << mark.name;
    }
  }
}

TEST(Interners, IdsAreDenseAndStable) {
  TextInterner texts;
  EXPECT_EQ(texts.intern("a").value(), 0u);
  EXPECT_EQ(texts.intern("").value(), 1u);
  EXPECT_EQ(texts.intern("bc").value(), 2u);
  // Interning a held text again must return the old id and add no bytes, so the byte count is
  // taken here and compared after the repeats.
  const std::size_t bytes = texts.bytes().size();
  EXPECT_EQ(texts.intern("a").value(), 0u);
  EXPECT_EQ(texts.intern("").value(), 1u);
  EXPECT_EQ(texts.bytes().size(), bytes);
  EXPECT_EQ(texts.text(3), std::nullopt);
  // Many texts: the index grows without losing any.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(texts.intern("t" + std::to_string(i)).value(), 3u + i);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(texts.find("t" + std::to_string(i)), 3u + i);
  // Freezing consumes the interner, which is not used again after this. The ids given before stay
  // valid in the pool.
  const TextPool pool = std::move(texts).freeze();
  EXPECT_EQ(pool.find("bc"), 2u);
  EXPECT_EQ(pool.find("t4999"), 5002u);
  EXPECT_EQ(pool.find("missing"), std::nullopt);
  EXPECT_EQ(pool.text(2), "bc");
  EXPECT_EQ(find_pool_text(pool, ""), 1u);

  PathInterner paths;
  // These text ids belong to no interner in this test. A path interner takes the numbers as they
  // are and does not check that such texts exist.
  const TextId ids[] = {4, 5};
  // The flag is part of a path's identity: the segments 4, 5 get id 0 with flag 0 and id 1 with
  // flag 1, and repeating the first gives 0 again. The shorter path 4 is new and gets 2.
  EXPECT_EQ(paths.intern(ids, 0).value(), 0u);
  EXPECT_EQ(paths.intern(ids, 1).value(), 1u);
  EXPECT_EQ(paths.intern(ids, 0).value(), 0u);
  EXPECT_EQ(paths.intern(std::span<const TextId>(ids, 1), 0).value(), 2u);
  // A path needs at least one segment.
  EXPECT_EQ(paths.intern({}, 0).error(), LoweringError::InvalidParserReference);
  const PathPool frozen = std::move(paths).freeze();
  EXPECT_EQ(frozen.path(1)->flag, 1);
  EXPECT_EQ(frozen.find(ids, 1), 1u);
  EXPECT_EQ(frozen.path(3), std::nullopt);
}

// A text replaced in place gives the pool an interning of the texts with
// that one written otherwise gives: the same ids, the same bytes, every text
// found, the old one no more. Many texts crowd the hash index, so taking one
// out moves others back along their probe runs.
TEST(Interners, AReplacedTextIsThePoolOfTheOtherText) {
  TextInterner seed;
  ASSERT_TRUE(seed.intern("base").ok());
  const TextPool base = std::move(seed).freeze().shared();
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) words.push_back("w" + std::to_string(i));
  // The first, a middle and the last word are replaced, so there are texts behind, on both sides
  // of, or only before the changed one.
  for (const std::size_t replaced : {std::size_t{0}, std::size_t{1234}, words.size() - 1}) {
    SCOPED_TRACE(replaced);
    // The words are two to five bytes long, and the replacements lie on either side of that. The
    // pool's bytes must therefore grow in one round and shrink in the other while every later text
    // stays readable.
    for (const std::string& written : {std::string(" a longer text than the word "), std::string()}) {
      TextInterner before(base);
      TextInterner after(base);
      for (std::size_t i = 0; i < words.size(); ++i) {
        ASSERT_TRUE(before.intern(words[i]).ok());
        // The second interner meets the new text at the very place of the old word, so its ids and
        // bytes are what the replacement has to reproduce.
        ASSERT_TRUE(after.intern(i == replaced ? written : words[i]).ok());
      }
      TextPool pool = std::move(before).freeze();
      const TextPool expected = std::move(after).freeze();
      // Ids go on from the base, which holds one text: word 0 has id 1 and word 1234 has id 1235.
      const TextId id = base.size() + static_cast<TextId>(replaced);
      ASSERT_TRUE(pool.replace_text(id, written));
      EXPECT_EQ(pool, expected);
      EXPECT_EQ(pool.bytes(), expected.bytes());
      EXPECT_EQ(pool.find(written), id);
      EXPECT_EQ(pool.find(words[replaced]), std::nullopt);
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != replaced) { ASSERT_EQ(pool.find(words[i]), base.size() + i) << words[i]; }
      }
      EXPECT_EQ(pool.find("base"), 0u);
      // A text held already, a text of the base and an id past the pool
      // are refused, the pool unchanged.
      EXPECT_FALSE(pool.replace_text(id, words[replaced == 0 ? 1 : 0]));
      EXPECT_FALSE(pool.replace_text(0, "other"));
      EXPECT_FALSE(pool.replace_text(pool.size(), "other"));
      EXPECT_EQ(pool, expected);
    }
  }
}

// Interners on one thread, one of them going on from a shared base, take
// turns with words in different orders: every interner gives its own dense
// ids in first-intern order, whatever the others gave the same words
// before, and a word of the base keeps its base id.
TEST(Interners, InterleavedInternersKeepTheirOwnIds) {
  std::vector<std::string> words;
  // The list holds 1500 distinct words, each twice. As 1500 is a multiple of 3, word i and word i
  // + 1500 agree on the suffix as well as on the number, so the second half of each pass only
  // repeats words.
  for (int i = 0; i < 3000; ++i) words.push_back("w" + std::to_string(i % 1500) + (i % 3 == 0 ? "" : "_x"));
  TextInterner seed;
  // The step of 7 gives the positions 0, 7 and so on to 1393, all below 1500, so the base gets 200
  // different words in an order unlike that of the list.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(seed.intern(words[static_cast<std::size_t>(i) * 7 % words.size()]).ok());
  const TextPool base = std::move(seed).freeze().shared();
  TextInterner plain;
  TextInterner reversed;
  TextInterner layered(base);
  // Per interner: the words it was given that its base does not hold, in
  // first-intern order.
  std::map<std::string, std::uint32_t> order_plain;
  std::map<std::string, std::uint32_t> order_reversed;
  std::map<std::string, std::uint32_t> order_layered;
  const auto expect_id = [](TextInterner& interner, std::map<std::string, std::uint32_t>& order, std::uint32_t first,
                            const TextPool* below, const std::string& word) {
    const auto id = interner.intern(word);
    ASSERT_TRUE(id.ok());
    // A word of the base keeps its base id and must not be entered in the expected order, or all
    // ids after it would be expected one too high.
    if (below != nullptr && below->find(word)) {
      EXPECT_EQ(id.value(), *below->find(word)) << word;
      return;
    }
    // The id argument is worked out before the insertion, so a new word gets the first own id plus
    // the number of words seen so far. If the word is there already, try_emplace changes nothing
    // and the earlier id is the one compared.
    const auto seen = order.try_emplace(word, first + static_cast<std::uint32_t>(order.size())).first;
    EXPECT_EQ(id.value(), seen->second) << word;
    EXPECT_EQ(interner.text(id.value()), word);
  };
  // In the second round no word is new to any of the interners, so all ids must come out as they
  // did in the first.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      expect_id(plain, order_plain, 0, nullptr, words[i]);
      expect_id(reversed, order_reversed, 0, nullptr, words[words.size() - 1 - i]);
      // Since 11 and 3000 have no common factor, stepping by 11 reaches every word of the list
      // once per round, in a third order.
      expect_id(layered, order_layered, base.size(), &base, words[(i * 11) % words.size()]);
    }
  }

  PathInterner one;
  PathInterner other;
  // Each turn adds two new paths to each interner, hence the ids 2a and 2a + 1. For a = 3 the path
  // 3, 4 with flag 0 is number 6 in one interner and number 7 in the other, so neither may pick up
  // the other's answer.
  for (TextId a = 0; a < 700; ++a) {
    const TextId forward[] = {a, a + 1};
    const TextId backward[] = {a + 1, a};
    EXPECT_EQ(one.intern(forward, 0).value(), 2 * a);
    EXPECT_EQ(other.intern(backward, 0).value(), 2 * a);
    EXPECT_EQ(one.intern(forward, 1).value(), 2 * a + 1);
    EXPECT_EQ(other.intern(forward, 0).value(), 2 * a + 1);
  }
  // A second pass after all the additions shows that the ids did not move as the interners grew.
  for (TextId a = 0; a < 700; ++a) {
    const TextId forward[] = {a, a + 1};
    EXPECT_EQ(one.intern(forward, 0).value(), 2 * a);
    EXPECT_EQ(other.intern(forward, 0).value(), 2 * a + 1);
    EXPECT_EQ(one.path(2 * a + 1)->flag, 1);
  }
}

// A document's texts interned into a build's pool through the hash tags of
// the document's pool: the ids equal those that hashing each text gives,
// whether the text lies in the build's base, in its own texts already or is
// new, and every text is found afterwards by hashing (so a tagged text sits
// where a hashed lookup looks, and no text is held twice).
TEST(Interners, TaggedInterningGivesTheIdsHashingGives) {
  TextInterner seed;
  for (const char* word : {"Base", "shared", "ScalarValues::Real"}) ASSERT_TRUE(seed.intern(word).ok());
  const TextPool base = std::move(seed).freeze().shared();

  TextInterner lowering;
  const std::vector<std::string> document_texts = {
      "shared", "", "own", "a rather long qualified name segment", "Base", "\xc3\xa9t\xc3\xa9", "earlier", "x"};
  for (const std::string& text : document_texts) ASSERT_TRUE(lowering.intern(text).ok());
  const TextPool document = std::move(lowering).freeze();
  // There is one tag for each of the document's own texts, in order of local id, so the loop below
  // can use the same index for the text and its tag.
  const std::vector<std::uint32_t> tags = document.own_tags();
  ASSERT_EQ(tags.size(), document.size());

  TextInterner tagged(base);
  TextInterner hashed(base);
  // Tags only mean something to an interner that hashes in the same way as the pool they come
  // from. This has to be asked before intern_tagged is used.
  ASSERT_TRUE(tagged.hashes_like(document));
  for (TextInterner* build : {&tagged, &hashed}) {
    // Both interners start from the same uneven state: after a base of three texts, earlier has id
    // 3 and a text the document lacks has id 4. The loop then meets all three cases: shared is
    // found in the base as 1, earlier as 3, and the first new text gets 5.
    ASSERT_EQ(build->intern("earlier").value(), base.size());
    ASSERT_EQ(build->intern("build only").value(), base.size() + 1);
  }
  for (TextId local = 0; local < document.size(); ++local) {
    const std::string_view text = *document.text(local);
    const auto id = tagged.intern_tagged(text, tags[local]);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(id.value(), hashed.intern(text).value()) << text;
  }
  EXPECT_EQ(tagged.size(), hashed.size());
  for (const std::string& text : document_texts) {
    EXPECT_EQ(tagged.find(text), hashed.find(text)) << text;
    // Interning by plain hashing must find the text that was put in by its tag. If it sat in
    // another slot, it would be added again and the size compared below would differ.
    EXPECT_EQ(tagged.intern(text).value(), *hashed.find(text)) << text;
  }
  EXPECT_EQ(tagged.size(), hashed.size());
}

TEST(Finish, AnEmptyBuild) {
  FinishedModel finished = lower_finish(LoweredModel());
  EXPECT_TRUE(finished.documents.empty());
  EXPECT_TRUE(finished.model.positions.empty());
  EXPECT_EQ(finished.model.tables, LoweredTables{});
  EXPECT_EQ(finished.model.texts.size(), 0u);
}

TEST(Finish, CanonicalOrders) {
  LoweredModel model;
  auto& checks = model.tables.expression_checks;
  // The six checks end up as four. They are sorted by element, with false before true for the same
  // element, and the three equal rows for 7 with true become one.
  checks = {{9, false}, {7, true}, {7, true}, {7, false}, {7, true}, {3, true}};
  // Owners 5, 2, 5, 2 inserted as A, B, C, D (told apart by `first`).
  model.tables.ownership_links = {{0, 'A', 0, 5}, {0, 'B', 0, 2}, {0, 'C', 0, 5}, {0, 'D', 0, 2}};
  // The owners run 7, 6, 5 in turn, ten links each, and the first field rises from 100 to 129. It
  // thus follows the order of insertion, also for owner 5, which already has the links A and C
  // with smaller values.
  for (int i = 0; i < 30; ++i) model.tables.ownership_links.push_back({0, 100u + i, 0, 7u - i % 3});
  const TextId text = model.texts.intern("name").value();
  const TextId ids[] = {text};
  const PathId path = model.paths.intern(ids, 1).value();
  const FinishedModel finished = lower_finish(std::move(model));
  EXPECT_EQ(finished.model.tables.expression_checks,
            (LayeredRows<ExpressionCheck>{{3, true}, {7, false}, {7, true}, {9, false}}));
  const auto& links = finished.model.tables.ownership_links;
  for (std::size_t i = 1; i < links.size(); ++i) {
    ASSERT_LE(links[i - 1].owner, links[i].owner);
    if (links[i - 1].owner == links[i].owner) {
      // Within one owner the links must keep their order of insertion, which in this data is the
      // same as a strictly rising first field.
      ASSERT_LT(links[i - 1].first, links[i].first);
    }
  }
  // The lookup returns the run of links with the given owner: B and D for 2, ten links for 6, and
  // nothing for 3, which owns none.
  const auto two = find_lowered_record(finished.model, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].first, std::uint32_t{'B'});
  EXPECT_EQ(two[1].first, std::uint32_t{'D'});
  EXPECT_EQ(find_lowered_record(finished.model, 5)[0].first, std::uint32_t{'A'});
  EXPECT_EQ(find_lowered_record(finished.model, 6).size(), 10u);
  EXPECT_TRUE(find_lowered_record(finished.model, 3).empty());
  // Text and path ids taken before lower_finish are used on the finished model unchanged; freezing
  // does not renumber them.
  EXPECT_EQ(string_pool_text(finished.model, text), "name");
  EXPECT_EQ(string_pool_text(finished.model, 1), std::nullopt);
  EXPECT_EQ(finished.model.paths.path(path)->segments[0], text);
}

TEST(Finish, PositionIndexesPerDocument) {
  LoweredModel model;
  auto source = syntax::ParsedSource::parse("package P;\npart x;\n", sysml_parser::Dialect::SysML);
  (void)insert_document_row(model, "file:///a.sysml", 1, 0, empty_text_digest(), source, {});
  const FinishedModel finished = lower_finish(std::move(model));
  ASSERT_EQ(finished.model.positions.size(), 1u);
  EXPECT_EQ(finished.model.positions[0].identity, "file:///a.sysml");
  EXPECT_EQ(finished.model.positions[0].source_domain, 1);
  // The first line is 11 bytes with its newline and the second is 8, so lines start at 0, 11 and
  // 19. The last is the empty line after the final newline.
  EXPECT_EQ(finished.model.positions[0].line_index->line_starts, (std::vector<std::uint32_t>{0, 11, 19}));
  EXPECT_EQ(finished.documents[0].identity, "file:///a.sysml");
}

// A model's positions read the line index of each document's parse, not a
// copy of it: a build joined onto a library or a layer does not copy their
// documents' line tables. The index outlives the parse's other holders; a
// document without a parse reads as an empty text; an index given in place
// of the parse's (a moved text) is the one read, and indexes compare by
// their lines.
TEST(Finish, PositionsShareTheLineIndexOfTheParse) {
  LoweredModel model;
  auto source = syntax::ParsedSource::parse("package P;\npart x;\n", sysml_parser::Dialect::SysML);
  // The address is kept only to be compared later, to tell sharing from an equal copy.
  const syntax::LineIndex* parsed = &source->line_index();
  (void)insert_document_row(model, "file:///a.sysml", 0, 0, empty_text_digest(), source, {});
  (void)insert_document_row(model, "file:///b.sysml", 0, 0, empty_text_digest(), nullptr, {});
  // This gives up the test's own hold on the parse, and clearing the finished documents below
  // gives up theirs. The index must still be readable after both.
  source.reset();
  FinishedModel finished = lower_finish(std::move(model));
  ASSERT_EQ(finished.model.positions.size(), 2u);
  finished.documents.clear();
  DocumentPositionIndex& a = finished.model.positions[0];
  EXPECT_EQ(&a.line_index.get(), parsed);
  EXPECT_EQ(a.line_index->line_starts, (std::vector<std::uint32_t>{0, 11, 19}));
  const syntax::LineIndex& b = finished.model.positions[1].line_index;
  EXPECT_EQ(b.line_starts, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(b.text_len, 0u);

  const DocumentPositionIndex copy = a;
  EXPECT_EQ(&copy.line_index.get(), parsed);
  // Only this entry gets the new index. The copy made before still reads the one from the parse,
  // so replacing an index never writes into the shared one.
  a.line_index = syntax::build_line_index("package P;\n\npart x;\n");
  EXPECT_NE(&a.line_index.get(), parsed);
  EXPECT_EQ(a.line_index->line_starts, (std::vector<std::uint32_t>{0, 11, 12, 20}));
  EXPECT_EQ(copy.line_index->line_starts, (std::vector<std::uint32_t>{0, 11, 19}));
  EXPECT_FALSE(copy == a);
  // The lines are the same as those of the parse but the index is another object, so the equality
  // below comes from the contents.
  a.line_index = syntax::build_line_index("package P;\npart x;\n");
  EXPECT_TRUE(copy == a);
}

TEST(Lookups, MultiplicityAndValueLinks) {
  FrozenLoweredModel model;
  auto& elements = model.tables.elements.flatten();
  // Eight default rows are made and then filled in by hand. Rows 0 and 5 are left without an owner
  // and act as the owners of the others.
  elements.resize(8);
  const auto own = [&](ElementIdx e, ElementIdx owner, ElementKind kind, std::uint64_t offset) {
    elements[e].owner = owner;
    elements[e].kind = kind;
    elements[e].span.offset = offset;
  };
  own(1, 0, ElementKind::KermlMultiplicityRange, 20);
  own(2, 0, ElementKind::KermlMultiplicity, 10);
  own(3, 0, ElementKind::KermlMultiplicity, 10);
  own(4, 5, ElementKind::Part, 0);
  own(6, 5, ElementKind::KermlExpression, 0);
  own(7, 5, ElementKind::KermlExpression, 0);
  const auto multiplicities = element_multiplicity(model);
  // Of the three candidates under element 0, the one at offset 20 loses to those at 10, and of
  // those two the lower index, 2, is taken. The order of the rows alone would have given 1.
  EXPECT_EQ(multiplicities[0], 2u);
  EXPECT_EQ(multiplicities[5], std::nullopt);

  model.tables.memberships = {{Span{}, 6, membership_role::kResultExpression, 0, 1, 0},
                              {Span{}, 7, membership_role::kResultExpression, 0, 1, 0}};
  auto links = element_value_links(model);
  // Both 6 and 7 are result expressions under element 5, and the first of them is linked.
  EXPECT_EQ(links[5], 6u);
  // A feature value goes before a result expression, so element 5 now leads to 7 and not to 6, and
  // the second row for 5 does not replace the first. The row for element 99 lies beyond the eight
  // elements and is passed over without making the result longer.
  model.tables.feature_values = {{Span{}, 5, 7, 0}, {Span{}, 5, 4, 0}, {Span{}, 99, 1, 0}};
  links = element_value_links(model);
  EXPECT_EQ(links[5], 7u);
  EXPECT_EQ(links.size(), 8u);
}

TEST(LineIndexes, PositionsInUtf16) {
  // The second line holds a two-byte letter at offsets 3 and 4, x at 5, a four-byte character at 6
  // to 9 and y at 10. The third line starts at 12, which is also the end of the text.
  const std::string text = "ab\n\xC3\xA9x\xF0\x9F\x98\x80y\n";
  const syntax::LineIndex index = syntax::build_line_index(text);
  EXPECT_EQ(index.line_starts, (std::vector<std::uint32_t>{0, 3, 12}));
  EXPECT_EQ(syntax::position_of_offset(index, 5), (syntax::EditorPosition{1, 1}));
  // Columns count UTF-16 units: one for the letter, one for x and two for the four-byte character
  // put y at column 4, although it is seven bytes into the line.
  EXPECT_EQ(syntax::position_of_offset(index, 10), (syntax::EditorPosition{1, 4}));
  // Offset 4 is the second byte of the letter and has no position. Offset 12, the end of the text,
  // does have one, and 13 is past it.
  EXPECT_EQ(syntax::position_of_offset(index, 4), std::nullopt);
  EXPECT_EQ(syntax::position_of_offset(index, 12), (syntax::EditorPosition{2, 0}));
  EXPECT_EQ(syntax::position_of_offset(index, 13), std::nullopt);
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower

namespace velmar::sysml_resolution::lower {
namespace {

using testing::Lowering;

// Takes the first place where the text occurs, so it has to occur in the source and its first hit
// has to be the one meant. The line is fixed at 1, which fits sources written on a single line.
Span span_of(const Lowering& l, std::string_view text) {
  const std::size_t at = l.source->text().find(text);
  return Span{at, 1, at + 1, text.size()};
}

TEST(SideTables, Documentation) {
  Lowering l("part p { doc <d1> note locale \"en_US\" /* Hello, world */ }");
  const ElementIdx owner = l.make_owner();
  DocumentationInput doc;
  doc.span = span_of(l, "doc <d1> note locale \"en_US\" /* Hello, world */");
  doc.name = sysml_parser::NameToken{span_of(l, "note"), false};
  doc.short_name = sysml_parser::NameToken{span_of(l, "d1"), false};
  doc.locale = span_of(l, "\"en_US\"");
  doc.body = span_of(l, "/* Hello, world */");
  // The returned id is that of the body as written, comment marks included. The locale is kept raw
  // in the same way, with its quotes.
  const TextId body = lower_documentation(l.model, l.document, owner, doc).value();
  EXPECT_EQ(l.model.texts.text(body), "/* Hello, world */");
  ASSERT_EQ(l.model.tables.textual_annotations.size(), 1u);
  const TextualAnnotation& a = l.model.tables.textual_annotations[0];
  EXPECT_EQ(a.kind, AnnotationKind::Documentation);
  EXPECT_EQ(a.span, doc.span);
  EXPECT_FALSE(a.language.has_value());
  EXPECT_EQ(l.model.texts.text(*a.locale), "\"en_US\"");
  const ElementRow& row = l.model.tables.elements[a.element];
  EXPECT_EQ(row.kind, ElementKind::Documentation);
  EXPECT_EQ(row.owner, owner);
  EXPECT_EQ(l.model.texts.text(row.name), "note");
  EXPECT_EQ(l.model.texts.text(*l.model.tables.details[a.element].short_name), "d1");
  EXPECT_EQ(l.model.tables.memberships.back().member, a.element);

  // The start is the very end of the source, so five more bytes reach past it. The call must fail
  // before it appends an annotation, which the count taken on the next line shows.
  doc.body = Span{l.source->text().size(), 1, 1, 5};
  const std::uint32_t annotations = static_cast<std::uint32_t>(l.model.tables.textual_annotations.size());
  EXPECT_EQ(lower_documentation(l.model, l.document, owner, doc).error(), LoweringError::InvalidParserReference);
  EXPECT_EQ(l.model.tables.textual_annotations.size(), annotations);
}

TEST(SideTables, FeatureValues) {
  // The flags come from how the value is written: an equals sign is an operator, := is one and
  // also marks an initial value, default may stand with or without an operator, and braces make
  // the value a body.
  const struct {
    const char* text;
    bool is_default, is_initial, has_operator, is_body;
  } cases[] = {
      {"attribute a = 1;", false, false, true, false},
      {"attribute a := x;", false, true, true, false},
      {"attribute a default = 2;", true, false, true, false},
      {"attribute a default 3;", true, false, false, false},
      {"calc c { in x; x } attribute a = { 1 };", false, false, true, true},
  };
  for (const auto& c : cases) {
    Lowering l(c.text);
    ASSERT_FALSE(l.sites.values.empty()) << c.text;
    // The last clause is the attribute's own, also in the text where a calc stands before it.
    const auto& clause = *l.sites.values.back();
    // The feature is made by hand, so the tables hold nothing but what the lowering of the value
    // adds. That is why the memberships can be checked by fixed index below.
    const ElementIdx feature = l.make_owner(ElementKind::Attribute);
    const ExpressionElements made = lower_feature_value(l.model, l.document, feature, clause).value();
    ASSERT_EQ(l.model.tables.feature_values.size(), 1u) << c.text;
    const FeatureValueRow& row = l.model.tables.feature_values[0];
    EXPECT_EQ(row, (FeatureValueRow{clause.span, feature, made.expression, made.result, c.is_default, c.is_initial,
                                    c.has_operator, c.is_body}))
        << c.text;
    EXPECT_EQ(l.model.tables.elements[made.expression].owner, feature);
    // The value expression is an owned member, its result a feature member.
    EXPECT_EQ(l.model.tables.memberships[0].kind, membership_kind::kOwned) << c.text;
    EXPECT_EQ(l.model.tables.memberships[0].role, membership_role::kNone) << c.text;
    EXPECT_EQ(l.model.tables.memberships[1].kind, membership_kind::kFeature) << c.text;
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower
