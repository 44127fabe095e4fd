// The contextual evaluation of whole builds on the release's standard
// library: a feature's value read in a context that redefines what it
// names, siblings settled through the worklist, cycles, conflicting value
// elements, the valueless attributes a value was computed without, disabled
// evaluation, the library's entries read from the stratum, and the storage
// faults that fail the build.

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../support/stack_thread.hpp"
#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "publication_index/contextual.hpp"
#include "publication_index/publication_index.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "pipeline/pipeline.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_query {
namespace {

namespace pipeline = sysml_resolution::pipeline;
namespace evaluate = sysml_resolution::evaluate;
namespace lower = sysml_resolution::lower;
using sysml_resolution::index::PublicationIndex;
using sysml_source::SourceDocument;

// The library part the fixtures need (a build of the whole library would
// take most of the program's time).
const std::vector<SourceDocument>& library() {
  static const auto sources = sysml_resolution::testing::ReleaseSources::library_with(
      {"/Base.kerml", "/ScalarValues.kerml", "/BaseFunctions.kerml", "/DataFunctions.kerml", "/ScalarFunctions.kerml",
       "/NumericalFunctions.kerml", "/Attributes.sysml", "/Items.sysml", "/Parts.sysml"});
  return sources;
}

const SharedPublicationBuilder& builder() {
  static const auto shared = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
  return shared;
}

SemanticPublication build(std::string_view text, bool disabled = false, bool parallel = true) {
  std::vector<SourceDocument> sources = library();
  auto uri = sysml_source::Url::try_parse("file:///work/contexts.sysml");
  sources.push_back(sysml_source::new_source_document(*uri, text, sysml_source::SourceKind::Workspace));
  auto request = prepare_publication_build_request(builder(), sources, LibraryBaseline::Admitted, {}, nullptr);
  EXPECT_TRUE(request.ok());
  request.value().evaluation_disabled = disabled;
  request.value().parallel = parallel;
  auto built = pipeline::execute_build_request(std::move(request).value());
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().message);
  return std::move(built).value().publication;
}

// The workspace element with this qualified name ("P::car::fuel").
std::optional<lower::ElementIdx> element(const PublicationIndex& index, std::string_view path) {
  const auto& model = index.model;
  const auto& elements = model.tables.elements;
  for (std::uint32_t e = 0; e < elements.size(); ++e) {
    if (model.positions[elements[e].document].source_domain != 0) continue;
    std::string name;
    bool named = true;
    for (std::optional<lower::ElementIdx> at = e; at; at = elements[*at].owner) {
      const auto& row = elements[*at];
      if (row.name_state != lower::NameState::Interned) {
        named = false;
        break;
      }
      const auto text = model.texts.text(row.name);
      if (!text) {
        named = false;
        break;
      }
      name = name.empty() ? std::string(*text) : std::string(*text) + "::" + name;
    }
    if (named && name == path) return e;
  }
  return std::nullopt;
}

// The first attribute that the element owns (a redefinition written
// without a name of its own).
std::optional<lower::ElementIdx> owned_attribute(const PublicationIndex& index, std::string_view owner) {
  const auto o = element(index, owner);
  if (!o) return std::nullopt;
  const auto& elements = index.model.tables.elements;
  for (std::uint32_t e = 0; e < elements.size(); ++e) {
    if (elements[e].owner == o && elements[e].kind == lower::ElementKind::Attribute) return e;
  }
  return std::nullopt;
}

const evaluate::ContextualEvaluation* entry(const PublicationIndex& index, std::string_view context,
                                            std::string_view feature) {
  const auto c = element(index, context);
  const auto x = element(index, feature);
  EXPECT_TRUE(c && x) << context << " / " << feature;
  if (!c || !x) return nullptr;
  return index.contextual_evaluations().find({*c, *x});
}

std::string status_text(const evaluate::ContextualEvaluation* found) {
  if (found == nullptr) return "(no entry)";
  return std::string(
      evaluate::evaluation_status_text(found->status, static_cast<evaluate::EvaluationFailure>(found->reason)));
}

std::optional<std::int64_t> integer_of(const evaluate::ContextualEvaluation* found) {
  if (found == nullptr || !found->value || found->value->kind != evaluate::EvaluatedValue::Kind::Integer) {
    return std::nullopt;
  }
  return found->value->integer;
}

std::vector<std::string> dependency_names(const PublicationIndex& index, const evaluate::ContextualEvaluation* found) {
  std::vector<std::string> out;
  if (found == nullptr) return out;
  for (const auto& dependency : found->dependencies) {
    const auto text = dependency.name ? index.model.texts.text(*dependency.name) : std::nullopt;
    out.emplace_back(text ? *text : "(none)");
  }
  return out;
}

constexpr std::string_view kContexts = R"(package P {
  part def Vehicle {
    attribute total = mid * 2;
    attribute mid = dry + fuel;
    attribute dry = 10;
    attribute fuel = 5;
    attribute x = y;
    attribute y = x;
    attribute open;
    attribute w = open + 1;
    attribute v = zeta + alpha + dry;
    attribute zeta;
    attribute alpha;
    attribute big = NumericalFunctions::max(dry, fuel);
    attribute half = dry / 0;
  }
  part car : Vehicle {
    attribute :>> fuel = 7;
  }
  part bike : Vehicle {
    attribute :>> dry = 2;
    attribute :>> open = 4;
  }
}
)";

// The publication's contextual evaluations made again in an arena of
// `threads` threads.
sysml_resolution::index::Indexed<evaluate::ContextualEvaluationTable> evaluate_in_arena(
    const SemanticPublication& publication, int threads) {
  std::optional<sysml_resolution::index::Indexed<evaluate::ContextualEvaluationTable>> table;
  tbb::task_arena arena(threads);
  arena.execute(
      [&] { table.emplace(evaluate::evaluate_index(publication.index(), publication.parsed_documents, {})); });
  return std::move(*table);
}

TEST(ContextualEvaluation, ValuesReadInTheirContexts) {
  const SemanticPublication publication = build(kContexts);
  const PublicationIndex& index = publication.index();
  ASSERT_TRUE(index.has_evaluated_values);
  struct Row {
    std::string_view context;
    std::string_view feature;
    std::string_view status;
    std::optional<std::int64_t> value;
  };
  const Row rows[] = {
      // The definition's own context: its own values.
      {"P::Vehicle", "P::Vehicle::dry", "literal", 10},
      {"P::Vehicle", "P::Vehicle::mid", "evaluated", 15},
      // Written before the sibling it names: settled through the worklist.
      {"P::Vehicle", "P::Vehicle::total", "evaluated", 30},
      {"P::Vehicle", "P::Vehicle::x", "cyclic", std::nullopt},
      {"P::Vehicle", "P::Vehicle::y", "cyclic", std::nullopt},
      {"P::Vehicle", "P::Vehicle::big", "evaluated", 10},
      {"P::Vehicle", "P::Vehicle::half", "division-by-zero", std::nullopt},
      {"P::Vehicle", "P::Vehicle::w", "non-constant", std::nullopt},
      // In car, fuel is car's redefinition: mid and total follow it.
      {"P::car", "P::Vehicle::fuel", "literal", 7},
      {"P::car", "P::Vehicle::mid", "evaluated", 17},
      {"P::car", "P::Vehicle::total", "evaluated", 34},
      {"P::car", "P::Vehicle::x", "cyclic", std::nullopt},
      // In bike, dry is 2 and the open attribute has a value.
      {"P::bike", "P::Vehicle::mid", "evaluated", 7},
      {"P::bike", "P::Vehicle::total", "evaluated", 14},
      {"P::bike", "P::Vehicle::big", "evaluated", 5},
      {"P::bike", "P::Vehicle::w", "evaluated", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.context) + " / " + std::string(row.feature));
    const auto* found = entry(index, row.context, row.feature);
    EXPECT_EQ(status_text(found), row.status);
    EXPECT_EQ(integer_of(found), row.value);
  }
  // The element's own value is unchanged by its contexts.
  const auto fuel = element(index, "P::Vehicle::fuel");
  const auto car_fuel = owned_attribute(index, "P::car");
  ASSERT_TRUE(fuel && car_fuel);
  const auto* in_car = entry(index, "P::car", "P::Vehicle::fuel");
  ASSERT_NE(in_car, nullptr);
  EXPECT_EQ(in_car->evaluation_key, *car_fuel);
  EXPECT_EQ(in_car->value_element, *car_fuel);
  EXPECT_EQ(in_car->input, evaluate::ContextualInput::Expression);
  const auto* mid = entry(index, "P::car", "P::Vehicle::mid");
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(mid->value_element, *element(index, "P::Vehicle::mid"));
}

// A value naming valueless attribute usages lists them, ordered by name
// text; a value that settles lists none.
// Parts that add nothing to their definition read its values as the
// definition itself does, each under its own key, also when a part that
// redefines a value comes between them.
TEST(ContextualEvaluation, ContextsWithTheSameEntriesEvaluateAlike) {
  std::string text(kContexts);
  text.insert(text.rfind('}'), "  part van : Vehicle;\n  part cart : Vehicle { attribute :>> dry = 1; }\n"
                               "  part truck : Vehicle;\n");
  const SemanticPublication publication = build(text);
  const PublicationIndex& index = publication.index();
  const auto vehicle = element(index, "P::Vehicle");
  ASSERT_TRUE(vehicle);
  std::vector<std::pair<lower::ElementIdx, evaluate::ContextualEvaluation>> own;
  index.contextual_evaluations().for_each([&](const auto& key, const auto& value) {
    if (key.first == *vehicle) own.emplace_back(key.second, value);
  });
  ASSERT_GT(own.size(), 10u);
  for (const std::string_view context : {"P::van", "P::truck"}) {
    SCOPED_TRACE(context);
    const auto c = element(index, context);
    ASSERT_TRUE(c);
    std::size_t count = 0;
    index.contextual_evaluations().for_each([&](const auto& key, const auto&) { count += key.first == *c ? 1 : 0; });
    EXPECT_EQ(count, own.size());
    for (const auto& [x, value] : own) {
      const evaluate::ContextualEvaluation* found = index.contextual_evaluations().find({*c, x});
      ASSERT_NE(found, nullptr) << x;
      EXPECT_TRUE(*found == value) << x;
    }
  }
  EXPECT_EQ(integer_of(entry(index, "P::van", "P::Vehicle::total")), 30);
  EXPECT_EQ(integer_of(entry(index, "P::cart", "P::Vehicle::total")), 12);
  EXPECT_EQ(integer_of(entry(index, "P::truck", "P::Vehicle::mid")), 15);
}

TEST(ContextualEvaluation, ValuelessAttributesAreListed) {
  const SemanticPublication publication = build(kContexts);
  const PublicationIndex& index = publication.index();
  const auto* v = entry(index, "P::Vehicle", "P::Vehicle::v");
  EXPECT_EQ(status_text(v), "non-constant");
  EXPECT_EQ(dependency_names(index, v), (std::vector<std::string>{"alpha", "zeta"}));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->dependencies.front().element, *element(index, "P::Vehicle::alpha"));
  const auto* w = entry(index, "P::Vehicle", "P::Vehicle::w");
  EXPECT_EQ(dependency_names(index, w), std::vector<std::string>{"open"});
  // Through a feature of the context, its dependencies carry over.
  EXPECT_TRUE(entry(index, "P::bike", "P::Vehicle::w")->dependencies.empty());
  EXPECT_TRUE(entry(index, "P::Vehicle", "P::Vehicle::mid")->dependencies.empty());
}

// The valueless attributes come in name order however many a value names:
// a few (put in order in place) or many (sorted), named in any order.
TEST(ContextualEvaluation, ValuelessAttributesComeInNameOrderAtEveryCount) {
  const SemanticPublication publication = build(R"(package P {
  part def Many {
    attribute k; attribute j; attribute i; attribute h; attribute g; attribute f;
    attribute e; attribute d; attribute c; attribute b; attribute a;
    attribute one = k + 1;
    attribute few = c + a + b + a;
    attribute eight = h + b + g + c + f + d + e + a;
    attribute all = f + k + j + a + i + h + g + e + d + c + b;
  }
}
)");
  const PublicationIndex& index = publication.index();
  struct Row {
    std::string_view feature;
    std::vector<std::string> names;
  };
  const Row rows[] = {
      {"P::Many::one", {"k"}},
      {"P::Many::few", {"a", "b", "c"}},
      {"P::Many::eight", {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {"P::Many::all", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.feature));
    const auto* found = entry(index, "P::Many", row.feature);
    EXPECT_EQ(status_text(found), "non-constant");
    EXPECT_EQ(dependency_names(index, found), row.names);
  }
}

// A member access names the feature of whatever its base denotes: read in
// a context that redefines that feature with this very value, it is not the
// context's own feature (which would make the value cyclic) but the element
// it names, as the value itself reads it.
TEST(ContextualEvaluation, AMemberAccessIsNotTheContextsFeature) {
  const SemanticPublication publication = build(R"(package M {
  part def Occ {
    attribute life = 1;
    part portion : Occ {
      attribute :>> life = (that as Occ).life;
    }
  }
}
)");
  const PublicationIndex& index = publication.index();
  const auto* found = entry(index, "M::Occ::portion", "M::Occ::life");
  EXPECT_EQ(status_text(found), "evaluated");
  EXPECT_EQ(integer_of(found), 1);
}

// A feature that two inherited features with values both give its value in
// a context is a conflict: each entry lists both value elements.
TEST(ContextualEvaluation, ConflictsListBothValueElements) {
  const SemanticPublication publication = build(R"(package Q {
  part def A { attribute m = 1; }
  part def B { attribute n = 2; }
  part both : A, B {
    attribute k :>> m, n;
  }
}
)");
  const PublicationIndex& index = publication.index();
  const auto m = element(index, "Q::A::m");
  const auto n = element(index, "Q::B::n");
  ASSERT_TRUE(m && n);
  for (const std::string_view feature : {"Q::A::m", "Q::B::n"}) {
    SCOPED_TRACE(feature);
    const auto* found = entry(index, "Q::both", feature);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->input, evaluate::ContextualInput::Conflict);
    EXPECT_EQ(found->conflicts, (std::vector<lower::ElementIdx>{*m, *n}));
  }
}

// Two entries of one context for one feature whose value elements differ:
// the pass itself finds the conflict, gives "unresolved-operand" and lists
// both, ascending.
TEST(ContextualEvaluation, TheSameFeatureWithTwoValueElements) {
  SemanticPublication publication = build(kContexts);
  PublicationIndex& index = publication.index();
  const auto car = element(index, "P::car");
  const auto dry = element(index, "P::Vehicle::dry");
  const auto fuel = element(index, "P::Vehicle::fuel");
  const auto car_fuel = owned_attribute(index, "P::car");
  ASSERT_TRUE(car && dry && fuel && car_fuel);
  // Let dry's entry in car stand for car's fuel too (the map is the
  // index's own, made when first read: it is changed in place).
  auto* dry_entry = const_cast<sysml_resolution::index::ContextualMap&>(index.contextual_map()).find({*car, *dry});
  ASSERT_NE(dry_entry, nullptr);
  dry_entry->overrider = *car_fuel;
  auto table = evaluate::evaluate_index(index, publication.parsed_documents, {});
  ASSERT_TRUE(table.ok());
  for (const lower::ElementIdx x : {*dry, *fuel}) {
    const auto* found = table.value().find({*car, x});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(status_text(found), "unresolved-operand");
    EXPECT_EQ(found->input, evaluate::ContextualInput::Conflict);
    EXPECT_EQ(found->conflicts, (std::vector<lower::ElementIdx>{*dry, *car_fuel}));
  }
}

// A reference past the model's references is a storage fault: the build
// would fail at stage Indexing.
TEST(ContextualEvaluation, AReferencePastTheTableFails) {
  SemanticPublication publication = build(kContexts);
  PublicationIndex& index = publication.index();
  const auto car = element(index, "P::car");
  const auto mid = element(index, "P::Vehicle::mid");
  ASSERT_TRUE(car && mid);
  auto* found = const_cast<sysml_resolution::index::ContextualMap&>(index.contextual_map()).find({*car, *mid});
  ASSERT_NE(found, nullptr);
  ASSERT_TRUE(found->expression.nodes);
  auto nodes = std::make_shared<sysml_resolution::index::ResolvedNodes>(*found->expression.nodes);
  ASSERT_FALSE(nodes->references.empty());
  nodes->references.front().reference = static_cast<lower::ReferenceIdx>(index.model.tables.references.size() + 3);
  found->expression.nodes = nodes;
  auto table = evaluate::evaluate_index(index, publication.parsed_documents, {});
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error(), sysml_resolution::index::StorageError::invalid());
}

TEST(ContextualEvaluation, DisabledEvaluationRunsNothing) {
  const SemanticPublication publication = build(kContexts, true);
  const PublicationIndex& index = publication.index();
  ASSERT_GT(index.contextual_evaluations().own().size(), 0u);
  for (const auto& [key, found] : index.contextual_evaluations().own()) {
    if (found.input != evaluate::ContextualInput::Expression) continue;
    EXPECT_TRUE(found.status == evaluate::EvaluationStatus::NotRun) << key.first << " " << key.second;
    EXPECT_FALSE(found.value.has_value());
  }
}

TEST(ContextualEvaluation, OneThreadAndAllCoresAgree) {
  const SemanticPublication parallel = build(kContexts);
  const SemanticPublication serial = build(kContexts, false, false);
  std::vector<std::pair<evaluate::ContextualEvaluationTable::Key, evaluate::ContextualEvaluation>> a;
  std::vector<std::pair<evaluate::ContextualEvaluationTable::Key, evaluate::ContextualEvaluation>> b;
  parallel.index().contextual_evaluations().for_each([&](const auto& key, const auto& value) { a.emplace_back(key, value); });
  serial.index().contextual_evaluations().for_each([&](const auto& key, const auto& value) { b.emplace_back(key, value); });
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(a == b);
}

// Every context of the build evaluated again without the library base (the
// library's contexts too, as the stratum's own build does): on several
// threads the contexts run in runs of their own, each with a pass of its
// own, and the entries and folds must be those of the one pass a single
// thread runs.
TEST(ContextualEvaluation, RunsOnThePoolGiveWhatOnePassGives) {
  // Many contexts: each definition's values read in the definition, in a
  // part that redefines what they name and in one that inherits them, and
  // one value reads a feature whose value is not constant.
  std::string text = "package Many {\n  attribute free : ScalarValues::Integer;\n";
  for (int i = 0; i < 400; ++i) {
    const std::string n = std::to_string(i);
    text += "  part def D" + n + " { attribute a = " + n + "; attribute b = a * 2; attribute c = b + a + free; }\n";
    text += "  part d" + n + " : D" + n + " { attribute :>> a = " + std::to_string(i + 1) + "; }\n";
    text += "  part e" + n + " : D" + n + ";\n";
  }
  text += "}\n";
  const SemanticPublication publication = build(text);
  const PublicationIndex& index = publication.index();
  const auto one = evaluate_in_arena(publication, 1);
  const auto many = evaluate_in_arena(publication, 8);
  ASSERT_TRUE(one.ok());
  ASSERT_TRUE(many.ok());
  const auto& a = one.value();
  const auto& b = many.value();
  // Enough contexts for several runs of 512 entries.
  EXPECT_GT(a.own().size(), 2048u);
  EXPECT_EQ(a.base(), nullptr);
  EXPECT_TRUE(a.own() == b.own());
  ASSERT_EQ(a.folds().size(), b.folds().size());
  for (auto x = a.folds().begin(), y = b.folds().begin(); x != a.folds().end(); ++x, ++y) {
    ASSERT_EQ(x->first, y->first);
    EXPECT_EQ(x->second.kind, y->second.kind) << x->first;
    EXPECT_TRUE(evaluate::outcome_equals(x->second.value, y->second.value)) << x->first;
    EXPECT_TRUE(x->second.tree == y->second.tree) << x->first;
  }
  // Both equal what the build's own evaluation gave.
  std::vector<std::pair<evaluate::ContextualEvaluationTable::Key, evaluate::ContextualEvaluation>> built;
  index.contextual_evaluations().for_each([&](const auto& key, const auto& value) { built.emplace_back(key, value); });
  EXPECT_TRUE(built == a.own());
}

// The whole standard library's contexts evaluated again without a base, on
// one thread (one pass, which reuses each inherited member's feature record
// across all the contexts it recurs in) and on the pool (runs with passes of
// their own, which reuse less): the tables agree entry by entry and with the
// stratum's own. In builds with assertions every reused record is also
// compared with a fresh reading of its entry.
TEST(ContextualEvaluationRelease, TheLibraryOnOneThreadAndOnThePoolAgree) {
  static const auto shared = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
  const std::vector<SourceDocument> sources = sysml_resolution::testing::ReleaseSources::load().library;
  ASSERT_FALSE(sources.empty());
  auto request = prepare_publication_build_request(shared, sources, LibraryBaseline::Admitted, {}, nullptr);
  ASSERT_TRUE(request.ok());
  auto built = pipeline::execute_build_request(std::move(request).value());
  ASSERT_TRUE(built.ok()) << built.error().message;
  const SemanticPublication& publication = built.value().publication;
  const PublicationIndex& index = publication.index();
  const auto one = evaluate_in_arena(publication, 1);
  const auto many = evaluate_in_arena(publication, 8);
  ASSERT_TRUE(one.ok());
  ASSERT_TRUE(many.ok());
  // Thousands of entries, most of them an inherited member in a subtype.
  EXPECT_GT(one.value().own().size(), 10000u);
  EXPECT_TRUE(one.value().own() == many.value().own());
  std::vector<std::pair<evaluate::ContextualEvaluationTable::Key, evaluate::ContextualEvaluation>> stratum;
  index.contextual_evaluations().for_each([&](const auto& key, const auto& value) { stratum.emplace_back(key, value); });
  EXPECT_TRUE(stratum == one.value().own());
}

// On the stratum the library's entries are the library index's, read in
// place; only the workspace's contexts are evaluated.
TEST(ContextualEvaluation, TheLibraryEntriesComeFromTheStratum) {
  const SemanticPublication publication = build(kContexts);
  const auto& table = publication.index().contextual_evaluations();
  ASSERT_NE(table.base(), nullptr);
  EXPECT_GT(table.base()->own().size(), 0u);
  const auto first_workspace = *element(publication.index(), "P");
  for (const auto& [key, found] : table.own()) EXPECT_GE(key.first, first_workspace);
  EXPECT_EQ(table.size(), table.base()->own().size() + table.own().size());
}

// 20,000 terms in a context would overflow the 2 MiB stack if any step
// recursed per term; the 100,000-term row is publication_bench's
// ContextualSumOnStratum.
TEST(ContextualEvaluation, ALongSumInAContextOnASmallStack) {
  (void)build("package Warm;");
  std::string text = "package Big {\n  part def D {\n    attribute a = 5;\n    attribute s = a";
  for (int i = 1; i < 20000; ++i) text += " + 1";
  text += ";\n  }\n  part d : D { attribute :>> a = 6; }\n}\n";
  SemanticPublication publication;
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] { publication = build(text); });
  EXPECT_EQ(integer_of(entry(publication.index(), "Big::D", "Big::D::s")), 5 + 19999);
  EXPECT_EQ(integer_of(entry(publication.index(), "Big::d", "Big::D::s")), 6 + 19999);
}

}  // namespace
}  // namespace velmar::sysml_query
