/*
 * Checks how stored documents, whose rows index their own elements, references and texts from 0,
 * are joined into one model by moving those indexes past the rows already there. Helpers build the
 * stored documents and models that hold only document rows; the tests then join one document at a
 * time, a list of jobs, or jobs onto a finished base, copying the rows or taking them. A join
 * needs the document row for its index first, and finishing comes after the last join. Paths that
 * should agree are compared table by table. Later tests cover LayeredRows, the table type that
 * lets a build read shared base rows in place, and the sorting done when finishing onto a base.
 */
#include <gtest/gtest.h>

#include "lower_digest.hpp"
#include "lower_tables.hpp"
#include "lower_test_support.hpp"
#include "lower/expressions.hpp"
#include "lower/helpers.hpp"
#include "lower/join.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

using testing::Lowering;

// A stored document with a row in every table whose index fields name local
// elements 0..3, references 0..1 and local texts.
LoweredDocument full_document(std::shared_ptr<const syntax::ParsedSource>* keep = nullptr) {
  Lowering l("part p : A :> b; attribute v = 1 + x;");
  // The Lowering object dies on return, so a caller that passes keep gets its own share of the
  // parsed source and can hold it for as long as it uses the document.
  if (keep != nullptr) *keep = l.source;
  LoweredModel& m = l.model;
  const TextId name = m.texts.intern("p").value();
  const TextId shorter = m.texts.intern("s").value();
  ElementDetail root_detail;
  root_detail.short_name = shorter;
  const ElementIdx e0 =
      create_named_element(m, 0, std::nullopt, ElementKind::PartDef, NameValue::interned(name), Span{}, ElementDetail(root_detail))
          .value();
  const ElementIdx e1 = create_element(m, 0, e0, ElementKind::Part, std::nullopt, Span{}, {}).value();
  const ElementIdx e2 = create_element(m, 0, e0, ElementKind::KermlExpression, std::nullopt, Span{}, {}).value();
  // The end e3 under e0 gives the document an ownership link that no line here pushes. The
  // translation test finds it ahead of the two links pushed below, as {0, eb + 3, 0, eb}.
  ElementDetail end;
  end.is_end = true;
  const ElementIdx e3 = create_element(m, 0, e0, ElementKind::KermlEnd, std::nullopt, Span{}, ElementDetail(end)).value();
  const ReferenceIdx r0 = record_qualified_reference(m, 0, e1, l.reference("A"), ReferenceKind::FeatureTyping).value();
  const ReferenceIdx r1 = record_qualified_reference(m, 0, e2, l.reference("x"), ReferenceKind::ExpressionOperand).value();
  ElementDetail& d = m.tables.details.edit(e1);
  // Nearly all optional detail fields go on e1, so a single joined row shows which kind of
  // translation each one gets: name through the text pool, e2 and e3 by the element shift, r1 by
  // the reference shift.
  d.edit_rare().implied_name = name;
  d.edit_rare().default_source = e3;
  d.edit_rare().then_source = ThenSource{0, e2};
  d.edit_rare().texts.edit().trigger_text = "after 5 [s]";
  d.edit_rare().cross_feature = std::make_pair(e2, e3);
  d.edit_rare().rendered_reference = r1;
  d.result_feature = e2;
  d.edit_rare().first_member = std::make_pair(e3, e3);
  d.multiplicity = ValueBox<LoweredMultiplicityRange>(LoweredMultiplicityRange{});
  // With 2 in front instead of 0, the pair must come through a join as {2, 3}. The 3 would also
  // pass as an element of this document, so only the compared value can reveal a wrong shift.
  m.tables.details.edit(e2).edit_rare().then_source = ThenSource{2, 3};
  // One step of each kind: the index in the middle moves with the elements for the first and with
  // the references for the second, while the trailing 9 and 4 stay as they are.
  m.tables.references.edit(r0).steps = {{StepKind::Element, e3, 9}, {StepKind::Reference, r1, 4}};
  // A gtest ASSERT macro returns from a void function, so a helper that returns a value has to use
  // EXPECT here.
  EXPECT_TRUE(record_membership(m, e1, 1, 0, Span{}).ok());
  m.tables.reference_pairs.push_back({Span{}, r0, r1, 7});
  m.tables.textual_annotations.push_back({name, shorter, Span{}, e3, name, AnnotationKind::Documentation});
  m.tables.feature_values.push_back({Span{}, e1, e2, e3, true, false, true, false});
  m.tables.operand_lists.push_back({e2, e3, true});
  m.tables.operand_entries.push_back({e2, e1, e3, 0});
  m.tables.body_expressions.push_back({e2, e3});
  m.tables.chain_features.push_back({e0, e1, e2, e3, e1});
  m.tables.name_expressions.push_back({e3, e2});
  m.tables.annotation_links.push_back({e1, e0, 2});
  record_skipped_member(m, 0, Span{}, UnsupportedMemberContext::ViewDefinition);
  record_recovered_member(m, 0, Span{});
  LoweredExpression expression;
  expression.expression = share_expression(l.value());
  retain_expression(m, e2, expression);
  m.tables.quantity_units.push_back({1, 0, Span{}, e1, 0, 0, shorter});
  FilterCondition filter;
  filter.expression = expression;
  // The expression inside the filter carries an element index of its own, set apart from the
  // filter's owner, so a join that moved only one of the two would be noticed.
  filter.expression.element = e3;
  filter.owner = e0;
  std::uint32_t atoms = 0;
  filter.formula = filter_formula(l.value(), atoms);
  m.tables.filter_conditions.push_back(filter);
  m.tables.invocations.push_back({Span{}, e2, 0, r1, 2});
  m.tables.triggers.push_back({1, 0, {0, 0}, r1, e2});
  // The first field decides how the fourth is read. After 1, as in the row above, r1 is moved as a
  // reference; after 0 the 77 must survive untouched, though it lies far past the two references
  // and four elements.
  m.tables.triggers.push_back({0, 3, {0, 0}, 77, e1});
  m.tables.expression_checks.push_back({e2, true});
  m.tables.assignments.push_back({r0, e0, e1, e2, e3});
  // An assignment without a reference must stay without one; the element fields run in the reverse
  // order of the row above, so swapped columns would not cancel out.
  m.tables.assignments.push_back({std::nullopt, e3, e2, e1, e0});
  m.tables.ownership_links.push_back({1, r1, 0, e1});
  // The kinds differ in what their two middle fields mean. For kind 1 the first is a reference and
  // the 0 after it is kept; for kind 2 the first is an element and the second a reference. The
  // last field is the owning element for both.
  m.tables.ownership_links.push_back({2, e2, r0, e1});
  // m refers to l.model, so this move empties the model inside l; it has to be the last use of
  // either name.
  return freeze_lowered_document(std::move(m));
}

// A smaller document to go before it.
LoweredDocument prefix_document() {
  // Two elements but one reference: each copy joined in front moves element indexes by 2 and
  // reference indexes by 1, so using one shift in place of the other gives a wrong number.
  Lowering l("part q : B;");
  const TextId name = l.model.texts.intern("q").value();
  const ElementIdx q = create_element(l.model, 0, std::nullopt, ElementKind::Part, name, Span{}, {}).value();
  (void)create_element(l.model, 0, q, ElementKind::Part, std::nullopt, Span{}, {});
  (void)record_qualified_reference(l.model, 0, q, l.reference("B"), ReferenceKind::FeatureTyping);
  return freeze_lowered_document(std::move(l.model));
}

// Joins refuse an index without a document row, so the rows are inserted up front. The numbered
// URIs also matter for joining onto a base, where two models made here agree on their first
// documents.
LoweredModel model_with_documents(std::size_t count) {
  LoweredModel model;
  for (std::size_t i = 0; i < count; ++i) {
    (void)insert_document_row(model, "file:///d" + std::to_string(i), 0, 0, empty_text_digest(), nullptr, {});
  }
  return model;
}

TEST(Join, IndexFieldsAreTranslated) {
  std::shared_ptr<const syntax::ParsedSource> source;
  // Declared before the macro because ASSERT_NO_FATAL_FAILURE runs its statement in a block of its
  // own. The source stays alive until the test ends.
  LoweredDocument stored;
  ASSERT_NO_FATAL_FAILURE(stored = full_document(&source));
  const LoweredDocument before = stored;
  const LoweredDocument prefix = prefix_document();

  // At 0 nothing lies in front and indexes keep their values. At 3, three prefix documents give eb
  // = 6 and rb = 3, so e3 becomes 9 and r1 becomes 4.
  for (const DocumentIdx at : {0u, 3u}) {
    LoweredModel model = model_with_documents(at + 1);
    for (DocumentIdx i = 0; i < at; ++i) ASSERT_TRUE(join_lowered_document(model, i, prefix).ok());
    // Both shifts are read before the join under test, since that join grows the same tables.
    const std::uint32_t eb = model.element_count();
    const auto rb = static_cast<std::uint32_t>(model.tables.references.size());
    EXPECT_EQ(eb, at * 2);
    ASSERT_TRUE(join_lowered_document(model, at, stored).ok());
    EXPECT_EQ(stored, before) << "the stored document changed";
    const LoweredTables& t = model.tables;
    const auto text = [&](TextId id) { return std::string(model.texts.text(id).value_or("<none>")); };

    ASSERT_EQ(t.elements.size(), eb + 4);
    EXPECT_EQ(t.elements[eb].owner, std::nullopt);
    EXPECT_EQ(text(t.elements[eb].name), "p");
    for (std::uint32_t i = 1; i < 4; ++i) {
      EXPECT_EQ(t.elements[eb + i].owner, eb);
      // Elements made without a name hold 0 in this field, and it must stay 0 instead of being
      // looked up in the pool like the name of the first element.
      EXPECT_EQ(t.elements[eb + i].name, 0u);
    }
    // Document fields are set to the index being joined. The stored rows carry document 0, so at 3
    // a field that was merely copied would show.
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(t.elements[eb + i].document, at);
    const ElementDetail& d = t.details[eb + 1];
    EXPECT_EQ(text(*t.details[eb].short_name), "s");
    EXPECT_EQ(text(*d.rare().implied_name), "p");
    EXPECT_EQ(d.rare().default_source, eb + 3);
    EXPECT_EQ(d.rare().then_source, (ThenSource{0, eb + 2}));
    EXPECT_EQ(t.details[eb + 2].rare().then_source, (ThenSource{2, 3}));
    EXPECT_EQ(d.rare().cross_feature, std::make_pair(eb + 2, eb + 3));
    EXPECT_EQ(d.rare().rendered_reference, rb + 1);
    EXPECT_EQ(d.result_feature, eb + 2);
    EXPECT_EQ(d.rare().first_member, std::make_pair(eb + 3, eb + 3));
    EXPECT_TRUE(d.multiplicity);
    // The joined row keeps its multiplicity at an address of its own, apart from the one in the
    // copy set aside earlier; the texts are checked the same way below.
    EXPECT_NE(d.multiplicity.get(), before.tables.details[1].multiplicity.get());
    EXPECT_EQ(d.trigger_text(), std::optional<std::string>("after 5 [s]"));
    EXPECT_NE(&d.rare().texts.read(), &before.tables.details[1].rare().texts.read());

    EXPECT_EQ(t.memberships.back().member, eb + 1);
    const ReferenceRow& r0 = t.references[rb];
    const ReferenceRow& r1 = t.references[rb + 1];
    EXPECT_EQ(r0.element, eb + 1);
    EXPECT_EQ(r0.document, at);
    // Paths and texts are found through the pools rather than by a fixed shift, so the spelling is
    // compared and not the id.
    EXPECT_EQ(text(model.paths.path(r0.path)->segments[0]), "A");
    EXPECT_EQ(r0.steps, (std::vector<ReferenceStep>{{StepKind::Element, eb + 3, 9}, {StepKind::Reference, rb + 1, 4}}));
    EXPECT_EQ(text(*r1.operand_text), "x");
    EXPECT_EQ(t.reference_pairs.back(), (ReferencePair{Span{}, rb, rb + 1, 7}));
    const TextualAnnotation& a = t.textual_annotations.back();
    EXPECT_EQ(text(*a.locale), "p");
    EXPECT_EQ(text(*a.language), "s");
    EXPECT_EQ(a.element, eb + 3);
    EXPECT_EQ(text(a.body), "p");
    EXPECT_EQ(a.kind, AnnotationKind::Documentation);
    EXPECT_EQ(t.feature_values.back(), (FeatureValueRow{Span{}, eb + 1, eb + 2, eb + 3, true, false, true, false}));
    EXPECT_EQ(t.operand_lists.back(), (OperandList{eb + 2, eb + 3, true}));
    EXPECT_EQ(t.operand_entries.back(), (OperandEntry{eb + 2, eb + 1, eb + 3, 0}));
    EXPECT_EQ(t.body_expressions.back(), (ExpressionPair{eb + 2, eb + 3}));
    EXPECT_EQ(t.chain_features.back(), (ChainFeatures{eb, eb + 1, eb + 2, eb + 3, eb + 1}));
    EXPECT_EQ(t.name_expressions.back(), (ExpressionPair{eb + 3, eb + 2}));
    EXPECT_EQ(t.annotation_links.back(), (AnnotationLink{eb + 1, eb, 2}));
    EXPECT_EQ(t.skipped_members.back().document, at);
    EXPECT_EQ(t.recovered_member_spans.back().document, at);
    EXPECT_EQ(t.retained_expressions.back().element, eb + 2);
    EXPECT_EQ(t.retained_expressions.back().document, at);
    // The pointers are followed, so this compares the expressions by value and says nothing about
    // whether the two tables share one object.
    EXPECT_EQ(*t.retained_expressions.back().expression, *before.tables.retained_expressions[0].expression);
    EXPECT_EQ(t.quantity_units.back().element, eb + 1);
    EXPECT_EQ(t.quantity_units.back().document, at);
    EXPECT_EQ(text(t.quantity_units.back().unit_text), "s");
    const FilterCondition& f = t.filter_conditions.back();
    EXPECT_EQ(f.owner, eb);
    EXPECT_EQ(f.document, at);
    EXPECT_EQ(f.expression.document, at);
    EXPECT_EQ(f.expression.element, eb + 3);
    // The formula has to come through as stored, although the owner and the expression beside it
    // are both translated.
    EXPECT_EQ(f.formula, before.tables.filter_conditions[0].formula);
    EXPECT_EQ(t.invocations.back(), (InvocationRow{Span{}, eb + 2, at, rb + 1, 2}));
    // The same fourth field under both readings: with 1 in front r1 has moved by rb, with 0 in
    // front the 77 is still 77.
    EXPECT_EQ(t.triggers[t.triggers.size() - 2], (TriggerRow{1, 0, {0, 0}, rb + 1, eb + 2}));
    EXPECT_EQ(t.triggers.back(), (TriggerRow{0, 3, {0, 0}, 77, eb + 1}));
    EXPECT_EQ(t.expression_checks.back(), (ExpressionCheck{eb + 2, true}));
    EXPECT_EQ(t.assignments[t.assignments.size() - 2], (AssignmentRow{rb, eb, eb + 1, eb + 2, eb + 3}));
    EXPECT_EQ(t.assignments.back(), (AssignmentRow{std::nullopt, eb + 3, eb + 2, eb + 1, eb}));
    // Counted from the back because with document 3 the table may hold links of earlier documents.
    // The last three are the one that stems from e3 and the two pushed by hand.
    const std::size_t links = t.ownership_links.size();
    EXPECT_EQ(t.ownership_links[links - 3], (OwnershipLink{0, eb + 3, 0, eb}));
    EXPECT_EQ(t.ownership_links[links - 2], (OwnershipLink{1, rb + 1, 0, eb + 1}));
    EXPECT_EQ(t.ownership_links[links - 1], (OwnershipLink{2, eb + 2, rb, eb + 1}));
  }
}

TEST(Join, NamesAreSharedAcrossDocuments) {
  const LoweredDocument prefix = prefix_document();
  LoweredModel model = model_with_documents(2);
  ASSERT_TRUE(join_lowered_document(model, 0, prefix).ok());
  const std::uint32_t texts = model.texts.size();
  const std::uint32_t paths = model.paths.size();
  // The second join of the same document meets names and paths the pools already hold, so both
  // sizes must stay put while the rows still double.
  ASSERT_TRUE(join_lowered_document(model, 1, prefix).ok());
  EXPECT_EQ(model.texts.size(), texts);
  EXPECT_EQ(model.paths.size(), paths);
  EXPECT_EQ(model.tables.elements[0].name, model.tables.elements[2].name);
  EXPECT_EQ(model.tables.references[0].path, model.tables.references[1].path);
  // Element 3 is the second copy's child. Its stored owner 0 moves by the two elements of the
  // first copy, giving 2.
  EXPECT_EQ(model.tables.elements[3].owner, 2u);
}

// Texts are joined even when no row uses them, so a document with no elements still leaves its
// names in the model's pool.
TEST(Join, AnEmptyDocumentAddsOnlyItsNames) {
  LoweredModel local;
  (void)local.texts.intern("only");
  const LoweredDocument empty = freeze_lowered_document(std::move(local));
  LoweredModel model = model_with_documents(2);
  ASSERT_TRUE(join_lowered_document(model, 0, empty).ok());
  EXPECT_EQ(model.element_count(), 0u);
  EXPECT_EQ(model.texts.find("only"), 0u);
}

// Range checks are made against the document's own sizes. With two elements and one reference,
// owner 2 and reference 1 are the first values out of range.
TEST(Join, BrokenDocumentsAreRefused) {
  const LoweredDocument good = prefix_document();
  const struct {
    const char* what;
    // Lambdas without captures convert to plain function pointers, which lets the table hold them.
    // Details must match elements one to one, so both one fewer and one more is refused.
    void (*spoil)(LoweredDocument&);
  } cases[] = {
      {"a detail missing", [](LoweredDocument& d) { d.tables.details.pop_back(); }},
      {"a detail too many", [](LoweredDocument& d) { d.tables.details.emplace_back(); }},
      {"an owner past the elements", [](LoweredDocument& d) { d.tables.elements.edit(1).owner = 2; }},
      {"a name past the texts", [](LoweredDocument& d) { d.tables.elements.edit(0).name = 99; }},
      {"a path past the paths", [](LoweredDocument& d) { d.tables.references.edit(0).path = 5; }},
      {"a reference past the references", [](LoweredDocument& d) { d.tables.reference_pairs.push_back({Span{}, 0, 1, 0}); }},
      {"an end of unknown kind", [](LoweredDocument& d) { d.tables.ownership_links.push_back({3, 0, 0, 0}); }},
  };
  for (const auto& c : cases) {
    // Spoiling a fresh copy leaves the good document usable for the next case and for the last
    // check.
    LoweredDocument spoiled = good;
    c.spoil(spoiled);
    LoweredModel model = model_with_documents(1);
    EXPECT_EQ(join_lowered_document(model, 0, spoiled), LoweringError::InvalidIdentity) << c.what;
  }
  LoweredModel model = model_with_documents(1);
  // The document is sound this time; the index is not, since a model with one document row has
  // only index 0.
  EXPECT_EQ(join_lowered_document(model, 1, good), LoweringError::InvalidIdentity);
}

TEST(Join, OneOutcomePerJob) {
  const LoweredDocument prefix = prefix_document();
  LoweredDocument broken = prefix;
  broken.tables.details.pop_back();
  const LoweredDocument* documents[] = {&prefix, &prefix, &broken};
  const DocumentIdx indexes[] = {0, 1, 2};
  LoweredModel model = model_with_documents(3);
  // Two indexes for three documents: the lengths are compared before any join, so not a single row
  // is added.
  const JoinOutcome uneven = join_lowered_documents(model, std::span<const DocumentIdx>(indexes, 2), documents);
  EXPECT_EQ(uneven.status, LoweringError::InvalidIdentity);
  EXPECT_EQ(model.element_count(), 0u);
  const JoinOutcome outcome = join_lowered_documents(model, indexes, documents);
  EXPECT_EQ(outcome.status, LoweringError::InvalidIdentity);
  // The job is the position in the list, not the document index; the two merely coincide here.
  EXPECT_EQ(outcome.job, 2u);
  // Jobs before the failing one stay joined: two documents of two elements each make 4, and the
  // broken third adds none. A caller that wants all or nothing has to drop the model.
  EXPECT_EQ(model.element_count(), 4u);
  LoweredModel good = model_with_documents(2);
  EXPECT_TRUE(join_lowered_documents(good, std::span<const DocumentIdx>(indexes, 2),
                                     std::span<const LoweredDocument* const>(documents, 2))
                  .status.ok());
  EXPECT_EQ(good.element_count(), 4u);
}

TEST(Join, FinishAfterJoiningSortsEndsByOwner) {
  std::shared_ptr<const syntax::ParsedSource> source;
  LoweredDocument stored;
  ASSERT_NO_FATAL_FAILURE(stored = full_document(&source));
  LoweredModel model = model_with_documents(2);
  const LoweredDocument* both[] = {&stored, &stored};
  // Must come before the joins. It sizes the tables for all listed documents at once, and listing
  // the same document twice counts its rows twice: two times four details make 8.
  reserve_joined_rows(model, both);
  ASSERT_TRUE(join_lowered_document(model, 0, stored).ok());
  ASSERT_TRUE(join_lowered_document(model, 1, stored).ok());
  // Reserved once: no table grew past its rows.
  EXPECT_EQ(model.tables.details.capacity(), model.tables.details.size());
  EXPECT_EQ(model.tables.references.capacity(), model.tables.references.size());
  EXPECT_EQ(model.tables.ownership_links.capacity(), model.tables.ownership_links.size());
  const FinishedModel finished = lower_finish(std::move(model));
  const auto& links = finished.model.tables.ownership_links;
  ASSERT_EQ(links.size(), 6u);
  EXPECT_TRUE(std::is_sorted(links.begin(), links.end(),
                             [](const OwnershipLink& a, const OwnershipLink& b) { return a.owner < b.owner; }));
  // Element 5 is e1 of the second copy, 4 + 1, which owns the two links pushed by hand in that
  // copy.
  EXPECT_EQ(find_lowered_record(finished.model, 5).size(), 2u);
  EXPECT_EQ(finished.model.positions.size(), 2u);
}

// A finished model of `documents` joined under documents 0.. of a model of
// `count` documents.
FinishedModel finished_of(const std::vector<const LoweredDocument*>& documents) {
  // Documents take the indexes 0, 1 and so on in list order, so a base made from the first few
  // documents of a longer list has the same leading rows as the model made from the whole list.
  LoweredModel model = model_with_documents(documents.size());
  std::vector<DocumentIdx> indexes;
  for (std::size_t i = 0; i < documents.size(); ++i) indexes.push_back(static_cast<DocumentIdx>(i));
  EXPECT_TRUE(join_lowered_documents(model, indexes, documents).status.ok());
  return lower_finish(std::move(model));
}

TEST(Join, OntoAFinishedBaseAsFromScratch) {
  std::shared_ptr<const syntax::ParsedSource> source;
  LoweredDocument full;
  ASSERT_NO_FATAL_FAILURE(full = full_document(&source));
  const LoweredDocument prefix = prefix_document();
  // Base covers documents 0 and 1. Scratch repeats them and goes on with 2 and 3, so the later
  // join must end in the very same model, ids included.
  const FinishedModel base = finished_of({&full, &prefix});
  const FinishedModel scratch = finished_of({&full, &prefix, &prefix, &full});

  // The model needs rows for the base's two documents as well, with the same URIs in the same
  // places, although only 2 and 3 are joined now.
  LoweredModel model = model_with_documents(4);
  const DocumentIdx indexes[] = {2, 3};
  const LoweredDocument* later[] = {&prefix, &full};
  ASSERT_TRUE(join_onto_finished(model, base.model, indexes, later).status.ok());
  // Reserved once, for base's rows and the later documents'.
  EXPECT_EQ(model.tables.details.capacity(), model.tables.details.size());
  EXPECT_EQ(model.tables.ownership_links.capacity(), model.tables.ownership_links.size());
  // The finish gets the same base that was joined onto, because the result goes on reading rows
  // that belong to it.
  const FinishedModel onto = lower_finish_onto(std::move(model), base.model);
  // Base's rows and pools are read in place: the build holds only its own.
  ASSERT_NE(base.model.tables.details.base(), nullptr);
  EXPECT_TRUE(base.model.tables.details.own_rows().empty());
  EXPECT_EQ(sysml_resolution::testing::shares_library_rows(onto.model, base.model), std::nullopt);
  // Runs over the tables through member pointers. An empty base table would make the sharing check
  // meaningless for that table, which is why full_document has to put a row in each; a new table
  // needs one there too.
  lower::for_each_lowered_table([&](const char* name, auto member) {
    EXPECT_FALSE((base.model.tables.*member).empty()) << name << ": the base has no row to share";
    EXPECT_GT((onto.model.tables.*member).size(), (base.model.tables.*member).size()) << name;
  });
  // The later documents use only names the base holds: the pool adds none.
  EXPECT_EQ(onto.model.texts.size(), onto.model.texts.base_size());
  EXPECT_TRUE(onto.model.tables == scratch.model.tables);
  EXPECT_TRUE(onto.model.texts == scratch.model.texts);
  EXPECT_TRUE(onto.model.paths == scratch.model.paths);
  EXPECT_EQ(onto.model.positions, scratch.model.positions);
  EXPECT_EQ(testing::digest_of(onto.model), testing::digest_of(scratch.model));
}

TEST(Join, OntoAFinishedBaseRefusesWhatDoesNotStartWithIt) {
  const LoweredDocument prefix = prefix_document();
  const FinishedModel base = finished_of({&prefix});
  const LoweredDocument* later[] = {&prefix};
  // The index is a parameter, so its address gives a span of one that lives as long as the call.
  // Each refusal must name job 0, whatever the document index is.
  const auto refused = [&](LoweredModel& model, DocumentIdx index) {
    const JoinOutcome outcome = join_onto_finished(model, base.model, std::span<const DocumentIdx>(&index, 1), later);
    return outcome.status == LoweringError::InvalidIdentity && outcome.job == 0;
  };
  {
    // Base ids are used as they are, so the model's pools have to start empty. A text interned
    // beforehand would sit where the base's first text belongs.
    LoweredModel model = model_with_documents(2);
    (void)model.texts.intern("taken");
    EXPECT_TRUE(refused(model, 1)) << "a pooled text";
    EXPECT_EQ(model.element_count(), 0u);
  }
  {
    // Document 1 is joined first, so its rows occupy the positions from 0 that the base's rows
    // need.
    LoweredModel model = model_with_documents(2);
    ASSERT_TRUE(join_lowered_document(model, 1, prefix).ok());
    EXPECT_TRUE(refused(model, 1)) << "rows present";
  }
  {
    LoweredModel model;
    (void)insert_document_row(model, "file:///other", 0, 0, empty_text_digest(), nullptr, {});
    (void)insert_document_row(model, "file:///d1", 0, 0, empty_text_digest(), nullptr, {});
    EXPECT_TRUE(refused(model, 1)) << "another first document";
    EXPECT_EQ(model.element_count(), 0u);
  }
  {
    LoweredModel model = model_with_documents(2);
    // Index 0 has its rows in the base already; only indexes after the base's documents may be
    // joined.
    EXPECT_TRUE(refused(model, 0)) << "a document of the base joined again";
    EXPECT_EQ(model.element_count(), 0u);
  }
  {
    LoweredModel model = model_with_documents(2);
    LoweredDocument broken = prefix;
    broken.tables.details.pop_back();
    const LoweredDocument* spoiled[] = {&broken};
    const DocumentIdx index = 1;
    // Here the broken document has index 1 and is still reported as job 0, its place in the list.
    const JoinOutcome outcome = join_onto_finished(model, base.model, std::span<const DocumentIdx>(&index, 1), spoiled);
    EXPECT_EQ(outcome.status, LoweringError::InvalidIdentity) << "a broken later document";
    EXPECT_EQ(outcome.job, 0u);
  }
  LoweredModel model = model_with_documents(2);
  // Having nothing to add is no error: the model simply takes on the base's rows.
  EXPECT_TRUE(join_onto_finished(model, base.model, std::span<const DocumentIdx>(), {}).status.ok());
  EXPECT_EQ(model.element_count(), base.model.tables.elements.size());
}

// A table over a shared base reads both layers by one position; changing a
// base row copies the base first and leaves the shared rows as they were.
TEST(Join, LayeredRowsReadTheBaseInPlaceAndNeverWriteIt) {
  LayeredRows<int> library;
  for (int v : {1, 2, 3}) library.push_back(v);
  library.freeze();
  ASSERT_NE(library.base(), nullptr);
  const auto shared = library.base();

  LayeredRows<int> build = LayeredRows<int>::over(library);
  // Capacity counts both layers, so 6 leaves room for three own rows after the three of the base.
  build.reserve(6);
  build.push_back(4);
  build.emplace_back(5);
  EXPECT_EQ(build.base(), shared);
  EXPECT_EQ(build.size(), 5u);
  EXPECT_EQ(build.capacity(), 6u);
  EXPECT_EQ(std::vector<int>(build.begin(), build.end()), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(build[2], 3);
  EXPECT_EQ(build.back(), 5);
  // Position 4 is past the three base rows, so it lands on the second own row and needs no copy of
  // the base.
  build.edit(4) = 50;
  EXPECT_EQ(build.base(), shared) << "an own row changes in place";

  LayeredRows<int> flat;
  for (int v : {1, 2, 3, 4, 50}) flat.push_back(v);
  EXPECT_TRUE(build == flat) << "equal whatever the layers";
  // Freezing here must not merge the layers into a new list, or the rows would stop being shared
  // with the library.
  build.freeze();
  EXPECT_EQ(build.base(), shared) << "a layered table keeps its layers";

  const struct {
    const char* what;
    void (*change)(LayeredRows<int>&);
    std::vector<int> rows;
  } changes[] = {
      {"edit a base row", [](LayeredRows<int>& r) { r.edit(1) = 20; }, {1, 20, 3, 4, 50}},
      {"pop below the base", [](LayeredRows<int>& r) { r.pop_back(), r.pop_back(), r.pop_back(); }, {1, 2}},
      {"resize below the base", [](LayeredRows<int>& r) { r.resize(1); }, {1}},
  };
  // Each change starts from five rows, three of them shared. Three pops remove 50 and 4, which are
  // own rows, and then 3, which belongs to the base and forces the copy; the expected rows are {1,
  // 2}.
  for (const auto& c : changes) {
    LayeredRows<int> rows = LayeredRows<int>::over(build);
    c.change(rows);
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.end()), c.rows) << c.what;
    EXPECT_EQ(rows.base(), nullptr) << c.what;
    EXPECT_EQ(*shared, (std::vector<int>{1, 2, 3})) << c.what;
  }
}

// A table made over a shared list reads it in place: its own rows follow
// the list's, dropping them keeps the list, and only a change below it
// copies it in (the list itself never changes).
TEST(Join, LayeredRowsOverASharedListKeepItShared) {
  const auto shared = std::make_shared<const std::vector<int>>(std::vector<int>{1, 2, 3});
  LayeredRows<int> rows = LayeredRows<int>::over_base(shared);
  EXPECT_EQ(rows.base(), shared);
  EXPECT_EQ(rows.base_size(), 3u);
  // Resizing to exactly the base's size removes nothing and so must not copy the list.
  rows.resize(3);
  rows.append({4, 5});
  rows.edit(3) = 40;
  EXPECT_EQ(rows.base(), shared);
  EXPECT_EQ(std::vector<int>(rows.begin(), rows.end()), (std::vector<int>{1, 2, 3, 40, 5}));
  EXPECT_EQ(rows.own_rows(), (std::vector<int>{40, 5}));
  rows.resize(3);
  EXPECT_EQ(rows.base(), shared) << "dropping the own rows keeps the list";
  EXPECT_TRUE(rows.own_rows().empty());
  // Position 0 lies in the list, so this write first copies all three rows in and then changes the
  // copy.
  rows.edit(0) = 10;
  EXPECT_EQ(rows.base(), nullptr);
  EXPECT_EQ(std::vector<int>(rows.begin(), rows.end()), (std::vector<int>{10, 2, 3}));
  EXPECT_EQ(*shared, (std::vector<int>{1, 2, 3}));
  // A null list is accepted and reads as an empty table.
  EXPECT_TRUE(LayeredRows<int>::over_base(nullptr).empty());
}

// A base row replaced in place reads the replacement while the base stays
// shared and unchanged; tables over it keep the replacement, and a change
// that copies the base in takes it along.
TEST(Join, LayeredRowsReplaceABaseRowWithoutCopyingTheBase) {
  LayeredRows<int> library;
  for (int v : {1, 2, 3, 4}) library.push_back(v);
  library.freeze();
  const auto shared = library.base();

  LayeredRows<int> build = LayeredRows<int>::over(library);
  build.push_back(5);
  // The replacements are made out of order, 2 before 0 and then 2 again, yet replaced() must list
  // positions 0 and 2 once each, in ascending order, with the last value winning.
  build.replace(2, 30);
  build.replace(0, 10);
  build.replace(2, 31);  // replaced again
  // Position 4 is the table's own row, so it is overwritten directly and does not appear in
  // replaced().
  build.replace(4, 50);  // an own row
  EXPECT_EQ(build.base(), shared);
  EXPECT_EQ(*shared, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<int>(build.begin(), build.end()), (std::vector<int>{10, 2, 31, 4, 50}));
  ASSERT_EQ(build.replaced().size(), 2u);
  EXPECT_EQ(build.replaced()[0].first, 0u);
  EXPECT_EQ(build.replaced()[1].first, 2u);
  EXPECT_EQ(build.at(2), 31);

  LayeredRows<int> flat;
  for (int v : {10, 2, 31, 4, 50}) flat.push_back(v);
  EXPECT_TRUE(build == flat);
  LayeredRows<int> later = LayeredRows<int>::over(build);
  // A table made over a layered one takes the library's list as its base, not the table in
  // between, so layers do not pile up.
  EXPECT_EQ(later.base(), shared);
  EXPECT_EQ(std::vector<int>(later.begin(), later.end()), (std::vector<int>{10, 2, 31, 4, 50}));
  later.edit(1) = 20;  // copies the base in, with the replaced rows
  EXPECT_EQ(later.base(), nullptr);
  EXPECT_TRUE(later.replaced().empty());
  EXPECT_EQ(std::vector<int>(later.begin(), later.end()), (std::vector<int>{10, 20, 31, 4, 50}));
  EXPECT_EQ(*shared, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<int>(build.begin(), build.end()), (std::vector<int>{10, 2, 31, 4, 50}));
  // Assigning a plain list has to drop the old replacements; a leftover entry for position 0 would
  // make the next check read 10 instead of 7.
  build = std::vector<int>{7};
  EXPECT_TRUE(build.replaced().empty());
  EXPECT_EQ(build[0], 7);
}

// A run of base rows replaced in place (a stratum whose document moved):
// the table, a table over it and a view of either read the run where it
// lies and the base elsewhere, whole or in part; a later run must cover
// the one before; rows replaced one by one inside it are the run's; a
// change that copies the base in takes the run along.
TEST(Join, LayeredRowsReplaceARunOfBaseRowsWithoutCopyingTheBase) {
  LayeredRows<int> layer;
  for (int v : {0, 1, 2, 3, 4, 5, 6, 7}) layer.push_back(v);
  layer.freeze();
  const auto shared = layer.base();
  layer.replace(5, 55);
  // The run covers positions 3 to 5, so the 55 set at 5 just before is given up in favour of 50.
  layer.replace_run(3, {30, 40, 50});
  EXPECT_TRUE(layer.replaced().empty()) << "the run holds the row replaced within it";
  EXPECT_EQ(layer.base(), shared);
  EXPECT_EQ(*shared, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  const std::vector<int> read{0, 1, 2, 30, 40, 50, 6, 7};
  EXPECT_EQ(std::vector<int>(layer.begin(), layer.end()), read);

  LayeredRows<int> build = LayeredRows<int>::over(layer);
  build.push_back(8);
  std::vector<int> built = read;
  built.push_back(8);
  EXPECT_EQ(std::vector<int>(build.begin(), build.end()), built);
  const LayeredView<int> view(build);
  EXPECT_EQ(std::vector<int>(view.begin(), view.end()), built);
  EXPECT_FALSE(view.contiguous().has_value()) << "a base with a run is not one run";
  // Parts of the view: before, over, across and after the run.
  const struct {
    // With the run at 3 to 5 and the own row at 8, {2, 3} reads 2, 30, 40 across the run's start,
    // and {5, 4} reads 50, 6, 7, 8 through run, base and own rows.
    std::size_t offset;
    std::size_t count;
  } parts[] = {{0, 3}, {0, 4}, {2, 3}, {4, 1}, {4, 4}, {5, 4}, {6, 3}, {8, 1}, {1, 7}};
  for (const auto& part : parts) {
    const LayeredView<int> sub = view.subspan(part.offset, part.count);
    EXPECT_EQ(std::vector<int>(sub.begin(), sub.end()),
              std::vector<int>(built.begin() + static_cast<std::ptrdiff_t>(part.offset),
                               built.begin() + static_cast<std::ptrdiff_t>(part.offset + part.count)))
        << part.offset << "+" << part.count;
  }

  // Rows appended as they read, over the base, the run and the own rows,
  // from any row to any other (and with a row replaced one by one).
  LayeredRows<int> single = LayeredRows<int>::over(build);
  // Position 1 lies outside the run, so this table has a single replaced row and a run at the same
  // time, and a copied range has to honour both.
  single.replace(1, 11);
  std::vector<int> singly = built;
  singly[1] = 11;
  for (const auto& [table, rows] : {std::pair{&build, &built}, std::pair{&single, &singly}}) {
    for (std::size_t from = 0; from <= rows->size(); ++from) {
      // The end goes one past the table on purpose of the bound: a `to` of 10 on nine rows must
      // stop at row 9, which is why the expected range takes the smaller value.
      for (std::size_t to = from; to <= rows->size() + 1; ++to) {
        // The -7 stands for what the caller already has in the list; appending must leave it in
        // front.
        std::vector<int> out{-7};
        table->append_rows(out, from, to);
        std::vector<int> expected{-7};
        expected.insert(expected.end(), rows->begin() + static_cast<std::ptrdiff_t>(from),
                        rows->begin() + static_cast<std::ptrdiff_t>(std::min(to, rows->size())));
        EXPECT_EQ(out, expected) << from << ".." << to;
      }
    }
  }

  // A later run covers the one before (it is replaced whole); one that does
  // not, or leaves the base, is refused.
  EXPECT_THROW(layer.replace_run(4, {41, 51}), std::logic_error);
  // Positions 6 to 8 leave a base that ends at 7, and they miss the present run as well. The
  // comparison with read further down shows that neither refused call changed the layer.
  EXPECT_THROW(layer.replace_run(6, {60, 70, 80}), std::logic_error);
  LayeredRows<int> moved = LayeredRows<int>::over(layer);
  moved.replace_run(2, {20, 31, 41, 51});
  EXPECT_EQ(std::vector<int>(moved.begin(), moved.end()), (std::vector<int>{0, 1, 20, 31, 41, 51, 6, 7}));
  EXPECT_EQ(std::vector<int>(layer.begin(), layer.end()), read) << "the table it was made over is unchanged";
  // Position 4 falls in the new run, which starts at 2, so the value goes into the run and must
  // still be there once the copy below has been made.
  moved.replace(4, 44);
  EXPECT_EQ(moved[4], 44);
  moved.edit(0) = -1;  // copies the base in, with the run and the replaced row
  EXPECT_EQ(moved.base(), nullptr);
  EXPECT_EQ(moved.replaced_run(), nullptr);
  EXPECT_EQ(std::vector<int>(moved.begin(), moved.end()), (std::vector<int>{-1, 1, 20, 31, 44, 51, 6, 7}));
  EXPECT_EQ(*shared, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Rows after the base's that do not all come after them (no join makes
// such rows) are sorted with the base's: the finish of the same rows.
TEST(Join, FinishOntoABaseSortsLaterRowsThatReachBack) {
  // The base's checks end at element 3 and its links at owner 4; whether later rows reach back is
  // measured against these two values.
  FrozenLoweredModel base;
  base.tables.expression_checks = {{1, false}, {3, true}};
  base.tables.ownership_links = {{end_kind::kElement, 1, 0, 2}, {end_kind::kElement, 2, 0, 4}};
  // Both models get the same rows in the same order, the base's first, because finishing onto a
  // base expects the tables to begin with them.
  const auto fill = [&](LoweredModel& model, std::vector<ExpressionCheck> checks, std::vector<OwnershipLink> links) {
    model.tables.expression_checks = base.tables.expression_checks;
    model.tables.expression_checks.append(checks);
    model.tables.ownership_links = base.tables.ownership_links;
    model.tables.ownership_links.append(links);
  };
  const struct {
    const char* what;
    std::vector<ExpressionCheck> checks;
    // The cases differ in where the added rows fall: all past the base but unsorted and with
    // repeats, level with its last row, before it, or absent. Owner 6 occurs twice in the first,
    // so the order of equal owners has to agree too.
    std::vector<OwnershipLink> links;
  } cases[] = {
      {"after",
       {{7, true}, {5, false}, {7, true}, {5, true}},
       {{end_kind::kElement, 9, 0, 6}, {end_kind::kElement, 8, 0, 5}, {end_kind::kElement, 7, 0, 6}}},
      {"equal at the seam", {{3, true}, {4, false}}, {{end_kind::kElement, 5, 0, 4}, {end_kind::kElement, 6, 0, 3}}},
      {"before", {{0, true}, {2, false}, {3, true}}, {{end_kind::kElement, 5, 0, 1}, {end_kind::kElement, 6, 0, 4}}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    LoweredModel onto;
    LoweredModel scratch;
    fill(onto, c.checks, c.links);
    fill(scratch, c.checks, c.links);
    const FinishedModel a = lower_finish_onto(std::move(onto), base);
    // The plain finish sorts the whole table and serves as the reference; comparing full rows
    // catches a lost or doubled row as well as a wrong order.
    const FinishedModel b = lower_finish(std::move(scratch));
    EXPECT_EQ(a.model.tables.expression_checks, b.model.tables.expression_checks) << c.what;
    EXPECT_EQ(a.model.tables.ownership_links, b.model.tables.ownership_links) << c.what;
  }
}

// Whether every table of `document` is empty.
bool without_rows(const LoweredDocument& document) {
  // Only tables are looked at, so a document that still holds texts or paths counts as being
  // without rows.
  bool empty = true;
  for_each_lowered_table([&](const char*, auto member) { empty = empty && (document.tables.*member).empty(); });
  return empty;
}

// Taking a document's rows joins what copying them joins, from scratch and
// onto a finished base, whichever documents are taken; a taken document is
// left without rows, one only read is left as it was, and a table with a
// shared base is copied, not written.
TEST(Join, TakenDocumentsJoinAsCopiedOnes) {
  std::shared_ptr<const syntax::ParsedSource> source;
  LoweredDocument full;
  ASSERT_NO_FATAL_FAILURE(full = full_document(&source));
  const LoweredDocument prefix = prefix_document();
  LoweredDocument shared = full;
  // Freezing moves the rows into a shared base without changing what they read as. The document
  // equals full, but its tables can no longer give their rows away.
  for_each_lowered_table([&](const char*, auto member) { (shared.tables.*member).freeze(); });
  const FinishedModel base = finished_of({&full, &prefix});
  const std::vector<const LoweredDocument*> originals = {&full, &prefix, &shared, &full};
  // The same indexes serve both ways of joining. Documents 0 and 1 are the base's in one and
  // simply have no rows in the other.
  const DocumentIdx indexes[] = {2, 3, 4, 5};

  for (const bool onto : {false, true}) {
    const auto join = [&](LoweredModel& model, std::span<const LoweredDocument* const> documents,
                          std::span<LoweredDocument* const> taken) {
      return onto ? join_onto_finished(model, base.model, indexes, documents, taken)
                  : join_lowered_documents(model, indexes, documents, taken);
    };
    LoweredModel copied = model_with_documents(6);
    ASSERT_TRUE(join(copied, originals, {}).status.ok());
    const FinishedModel expected =
        onto ? lower_finish_onto(std::move(copied), base.model) : lower_finish(std::move(copied));
    // Bit i says whether document i is taken. For 0b0110 these are the prefix and the shared
    // document: the prefix ends up empty, the shared one keeps its rows.
    for (const unsigned pattern : {0b0000u, 0b1111u, 0b0001u, 0b1000u, 0b0110u}) {
      const std::string what = (onto ? "onto a base, taken " : "from scratch, taken ") + std::to_string(pattern);
      std::vector<LoweredDocument> documents;
      // Fresh copies for each pattern, since taking empties them. All are pushed before the next
      // loop takes addresses, as a growing vector would move them.
      for (const LoweredDocument* original : originals) documents.push_back(*original);
      std::vector<const LoweredDocument*> views;
      std::vector<LoweredDocument*> taken;
      for (std::size_t i = 0; i < documents.size(); ++i) {
        views.push_back(&documents[i]);
        // A null entry keeps the list in step with the jobs and means that this document is only
        // read.
        taken.push_back(((pattern >> i) & 1u) != 0 ? &documents[i] : nullptr);
      }
      LoweredModel model = model_with_documents(6);
      ASSERT_TRUE(join(model, views, taken).status.ok()) << what;
      for (std::size_t i = 0; i < documents.size(); ++i) {
        // Being taken is not enough to be emptied: a document whose tables sit on a shared base
        // must come out equal to the original.
        const bool emptied = taken[i] != nullptr && originals[i] != &shared;
        if (emptied) {
          EXPECT_TRUE(without_rows(documents[i])) << what << ", document " << i;
        } else {
          EXPECT_EQ(documents[i], *originals[i]) << what << ", document " << i;
        }
      }
      const FinishedModel finished =
          onto ? lower_finish_onto(std::move(model), base.model) : lower_finish(std::move(model));
      EXPECT_TRUE(finished.model.tables == expected.model.tables) << what;
      EXPECT_TRUE(finished.model.texts == expected.model.texts) << what;
      EXPECT_TRUE(finished.model.paths == expected.model.paths) << what;
      EXPECT_EQ(testing::digest_of(finished.model), testing::digest_of(expected.model)) << what;
    }
  }
}

// A taken list that does not name the jobs' documents refuses the join
// before anything is joined; a taken document that fails fails as its copy
// does, at the same job and with the same rows joined before the failure.
TEST(Join, TakingRefusesOtherDocumentsAndFailsAsCopying) {
  const LoweredDocument prefix = prefix_document();
  LoweredDocument first = prefix;
  LoweredDocument second = prefix;
  const LoweredDocument* documents[] = {&first, &second};
  const DocumentIdx indexes[] = {0, 1};
  {
    LoweredDocument* one[] = {&first};
    // The taken list has to match the documents slot by slot. Here slot 0 names the second
    // document while the job reads the first; the list before it fails by being shorter than the
    // jobs.
    LoweredDocument* crossed[] = {&second, nullptr};
    for (const std::span<LoweredDocument* const> taken : {std::span<LoweredDocument* const>(one),
                                                          std::span<LoweredDocument* const>(crossed)}) {
      LoweredModel model = model_with_documents(2);
      const JoinOutcome outcome = join_lowered_documents(model, indexes, documents, taken);
      EXPECT_EQ(outcome.status, LoweringError::InvalidIdentity);
      EXPECT_EQ(outcome.job, 0u);
      EXPECT_EQ(model.element_count(), 0u);
      // Neither document may have lost its rows, which shows that the whole list is checked before
      // the first one is taken.
      EXPECT_EQ(first, prefix);
      EXPECT_EQ(second, prefix);
    }
  }
  const struct {
    const char* what;
    void (*spoil)(LoweredDocument&);
  } cases[] = {
      {"a detail missing", [](LoweredDocument& d) { d.tables.details.pop_back(); }},
      {"an owner past the elements", [](LoweredDocument& d) { d.tables.elements.edit(1).owner = 2; }},
      {"a path past the paths", [](LoweredDocument& d) { d.tables.references.edit(0).path = 5; }},
      {"an end of unknown kind", [](LoweredDocument& d) { d.tables.ownership_links.push_back({3, 0, 0, 0}); }},
  };
  for (const auto& c : cases) {
    LoweredDocument spoiled = prefix;
    c.spoil(spoiled);
    LoweredDocument good = prefix;
    LoweredDocument bad = spoiled;
    const LoweredDocument* copies[] = {&prefix, &spoiled};
    const LoweredDocument* views[] = {&good, &bad};
    // The sound document comes first, so its rows are already in the model when the second job is
    // refused.
    LoweredDocument* taken[] = {&good, &bad};
    LoweredModel copied = model_with_documents(2);
    LoweredModel model = model_with_documents(2);
    const JoinOutcome expected = join_lowered_documents(copied, indexes, copies);
    const JoinOutcome outcome = join_lowered_documents(model, indexes, views, taken);
    EXPECT_EQ(expected.status, LoweringError::InvalidIdentity) << c.what;
    EXPECT_EQ(outcome.status, expected.status) << c.what;
    EXPECT_EQ(outcome.job, expected.job) << c.what;
    // Equal tables mean that the partial result does not depend on how the rows came in. What the
    // taken documents hold after a failure is left open here.
    EXPECT_TRUE(model.tables == copied.tables) << c.what;
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower
