// Lowering over the public release: the helpers over every expression,
// every document (with the golden list of what stays unrepresented), every
// mutant of the parser's mutation test, the same build on one
// thread and on all cores; and nesting and expressions far deeper than any
// real ones on small threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "../support/stack_thread.hpp"
#include "../support/corpus_mutants.hpp"
#include "lower_digest.hpp"
#include "lower_test_support.hpp"
#include "release_corpus.hpp"
#include "../support/release_examples.hpp"
#include "lower/store.hpp"
#include "lower/document.hpp"
#include "lower/expressions.hpp"
#include "lower/helpers.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

namespace fs = std::filesystem;
using testing::Lowering;

using ::velmar::sysml_resolution::testing::release_files;
std::string read_file(const fs::path& path) { return ::velmar::sysml_resolution::testing::read_release_file(path); }

// Lowers, copies and shapes one expression; gives a failure text or "".
std::string exercise(Lowering& l, ElementIdx owner, const sysml_parser::ExpressionNode& node) {
  // Success is the empty string. Callers compare the result with "", so a failure prints the name
  // of the step that broke instead of a bare false.
  auto lowered = lower_expression(l.model, l.document, owner, node);
  if (!lowered.ok()) return std::string("lower_expression: ") + std::string(lowering_error_name(lowered.error()));
  // The result is an index into the model's element table. The element made for an expression must
  // carry exactly the span of the source node it came from.
  if (l.model.tables.elements[lowered.value()].span != node.span) return "expression span changed";
  const sysml_parser::ExprBox copy = copy_expression(node);
  // The comparison is between the pointed-to trees, not the boxes, so it checks that every part of
  // the source node was carried over.
  if (!(*copy == node)) return "copy differs from its source";
  std::uint32_t atoms = 0;
  // `atoms` is an in-out count that starts at zero. A formula without a root counts as a failure
  // even for an expression that is no filter by itself.
  const BooleanFormula formula = filter_formula(node, atoms);
  if (formula.root() == nullptr) return "no formula";
  std::vector<std::uint32_t> ids;
  collect_expression_references(node, ids);
  std::vector<ChainCast> casts;
  const sysml_parser::ExpressionNode* terminal = nullptr;
  // The vector is reused, so the references gathered above are dropped before the chain walk
  // appends its own. The walk's result is ignored because an arbitrary expression need not be a
  // member access chain; here it only has to finish.
  ids.clear();
  (void)collect_member_access_chain(node, ids, casts, terminal);
  return "";
}

TEST(ReleaseExpressions, EveryMultiplicityValueAndFilterLowers) {
  const auto files = release_files();
  ASSERT_FALSE(files.empty()) << "no release under " << VELMAR_SYSML_RELEASE_DIR;
  // With empty site lists the loops below would check nothing and still pass. These counts feed
  // the floors at the end of the test, which catch that.
  std::size_t multiplicities = 0, values = 0, filters = 0;
  LoweredModel build;
  for (const fs::path& path : files) {
    const auto dialect = path.extension() == ".kerml" ? sysml_parser::Dialect::KerML : sysml_parser::Dialect::SysML;
    // Each file gets its own scratch model, while `build` outlives the loop and collects all of
    // them.
    Lowering l(read_file(path), dialect);
    const std::string name = path.filename().string();
    const ElementIdx owner = l.make_owner(ElementKind::Part);
    for (const auto* m : l.sites.multiplicities) {
      ++multiplicities;
      // The range has one shape for both spellings. For `[2..5]` the lower detail has the span of
      // 2 and an upper detail exists. For `[5]` there is no written lower bound, so the lower
      // detail takes the span of 5 and the upper detail stays empty.
      const LoweredMultiplicityRange range = lower_multiplicity_range(*m);
      EXPECT_EQ(range.span, m->span) << name;
      const auto& clause = m->payload;
      const auto& single = clause.lower ? **clause.lower : *clause.upper;
      EXPECT_EQ(range.lower_detail.span, single.span) << name;
      EXPECT_EQ(range.upper_detail.has_value(), clause.lower.has_value()) << name;
      // An absent lower bound becomes a null entry in this list, which the check inside the loop
      // passes over.
      for (const auto* bound : {clause.lower ? clause.lower->get() : nullptr, clause.upper.get()}) {
        if (bound != nullptr) {
          EXPECT_EQ(exercise(l, owner, *bound), "") << name;
        }
      }
    }
    for (const auto* v : l.sites.values) {
      ++values;
      EXPECT_EQ(exercise(l, owner, *v->payload.value), "") << name;
      // The same value was just lowered as a plain expression. This lowers it again through the
      // feature value entry point, so both routes run on every site.
      auto value = lower_feature_value(l.model, l.document, owner, *v);
      EXPECT_TRUE(value.ok()) << name;
    }
    for (const auto* f : l.sites.filters) {
      ++filters;
      EXPECT_EQ(exercise(l, owner, *f), "") << name;
    }
    EXPECT_TRUE(l.model.pending_membership.kind == 255) << name;
    // The scratch model freezes and joins like a lowered document.
    const LoweredDocument document = freeze_lowered_document(std::move(l.model));
    // Only the model was moved out of `l`, so its source can still be handed to the row. The row
    // has to exist before the join, which takes its index.
    const auto index = insert_document_row(build, path.string(), 0, static_cast<std::uint8_t>(dialect),
                                           empty_text_digest(), l.source, {});
    ASSERT_TRUE(index.ok());
    ASSERT_TRUE(join_lowered_document(build, index.value(), document).ok()) << name;
  }
  const FinishedModel finished = lower_finish(std::move(build));
  // Finishing consumes `build`. The finished model must hold one position entry for each joined
  // file.
  EXPECT_EQ(finished.model.positions.size(), files.size());
  // Every release file states multiplicities, values and filters somewhere.
  EXPECT_GT(multiplicities, 1000u);
  EXPECT_GT(values, 1000u);
  EXPECT_GT(filters, 10u);
  std::cout << files.size() << " files: " << multiplicities << " multiplicities, " << values << " feature values, "
            << filters << " filter conditions; " << finished.model.tables.elements.size() << " elements\n";
}

// Runs `work` on a thread with a stack of `size` bytes (2 MiB by default).
void on_small_stack(const std::function<void()>& work, std::size_t size = 2u << 20) {
  // The default of 2u << 20 is 2,097,152 bytes. The depth tests further down pass 1u << 20, half
  // of that.
  velmar::testing::run_on_thread_with_stack(size, work);
}

// Parsing runs on the test's own stack; lowering, comparing, copying and dropping run on the small
// one. With 100,000 terms in 2 MiB there are about 20 bytes of stack per term, less than a call
// frame needs, so one level of recursion per term in any of these steps would overflow.
TEST(DeepExpressions, HundredThousandTermsOnASmallStack) {
  constexpr int kTerms = 100000;
  std::string sum = "part p[n";
  std::string conjunction = "package P { filter @M";
  std::string chain = "attribute c = a";
  // The loop starts at 1 because each text already holds its first term. The sum becomes `n` and
  // 99,999 ones, the filter 100,000 times `@M`, and the chain `a` followed by 99,999 times `.b`.
  for (int i = 1; i < kTerms; ++i) {
    sum += " + 1";
    conjunction += " and @M";
    chain += ".b";
  }
  sum += "];";
  conjunction += "; }";
  chain += ";";
  Lowering sums(sum);
  Lowering filters(conjunction);
  Lowering chains(chain);
  // The code on the small stack indexes element 0 of these lists without a check, so a wrong count
  // has to stop the test here.
  ASSERT_EQ(sums.sites.multiplicities.size(), 1u);
  ASSERT_EQ(filters.sites.filters.size(), 1u);
  ASSERT_EQ(chains.sites.values.size(), 1u);

  on_small_stack([&] {
    const LoweredMultiplicityRange range = lower_multiplicity_range(*sums.sites.multiplicities[0]);
    EXPECT_EQ(range.lower_detail.shape, reference_shape::kArithmetic);
    // Of the 100,000 operands only `n` is a name; the literal ones add no reference.
    EXPECT_EQ(range.lower_detail.references.size(), 1u);
    // A single written bound is stored as the upper one, which is why the sum is read from there
    // although its description is in `lower_detail`.
    const auto& bound = *sums.sites.multiplicities[0]->payload.upper;
    EXPECT_EQ(exercise(sums, sums.make_owner(), bound), "");

    const auto& condition = *filters.sites.filters[0];
    std::uint32_t atoms = 0;
    const BooleanFormula formula = filter_formula(condition, atoms);
    EXPECT_EQ(atoms, static_cast<std::uint32_t>(kTerms));
    // Each `and` joins two operands, so n atoms need n - 1 inner nodes: `@M and @M and @M` gives 3
    // + 2 = 5, and 100,000 atoms give 199,999.
    EXPECT_EQ(formula.nodes.size(), 2u * kTerms - 1);
    // The copy is made, compared and destroyed on this stack, so those operations must also cope
    // with the depth.
    const BooleanFormula copied = formula;
    EXPECT_EQ(copied, formula);
    EXPECT_EQ(exercise(filters, filters.make_owner(), condition), "");

    const auto& value = chains.value();
    EXPECT_EQ(exercise(chains, chains.make_owner(), value), "");
    std::vector<std::uint32_t> ids;
    std::vector<ChainCast> casts;
    const sysml_parser::ExpressionNode* terminal = nullptr;
    // Here the result matters: the whole value is one chain, so the walk must succeed and give one
    // id per written name, `a` included.
    EXPECT_TRUE(collect_member_access_chain(value, ids, casts, terminal));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kTerms));
    const ElementIdx owner = chains.make_owner();
    auto reference =
        lower_reference_expression(chains.model, chains.document, owner, ReferenceKind::MemberAccessOperand, value);
    // Two layers are checked in turn: first that lowering did not fail, then that it produced a
    // reference at all. The line after them dereferences both.
    ASSERT_TRUE(reference.ok());
    ASSERT_TRUE(reference.value());
    // This refers into the model's reference table, so it must be read before the model is moved
    // into the frozen document below.
    const ReferenceRow& row = chains.model.tables.references[*reference.value()];
    EXPECT_EQ(chains.model.paths.path(row.path)->segments.size(), static_cast<std::size_t>(kTerms));
    {
      // Copies made and dropped here, on the small stack.
      const sysml_parser::ExprBox copy = copy_expression(value);
      const SharedExpression shared = share_expression(bound);
      EXPECT_TRUE(*copy == value);
    }
    const LoweredDocument document = freeze_lowered_document(std::move(chains.model));
    LoweredModel build;
    (void)insert_document_row(build, "deep", 0, 0, empty_text_digest(), chains.source, {});
    // Index 0 is the row just inserted, the first one in an empty model.
    EXPECT_TRUE(join_lowered_document(build, 0, document).ok());
    const FinishedModel finished = lower_finish(std::move(build));
    // A chain is one reference whose path has 100,000 segments, not one reference per name.
    // Lowering the same value in `exercise` must not have added a row either.
    EXPECT_EQ(finished.model.tables.references.size(), 1u);
  });
}


// ---------------------------------------------------------------------------
// Whole documents

sysml_parser::Dialect dialect_of(const fs::path& path) { return ::velmar::sysml_resolution::testing::release_dialect(path); }

// The members and expression forms of the release that lowering does not
// represent, with the rule that leaves each unrepresented. Every other
// member of every release file is lowered.
struct GoldenUnsupported {
  // Relative to the release directory and with forward slashes, since it is looked up by the
  // `generic_string()` of each file's relative path.
  const char* path;
  // The line on which the skipped member's span starts. Together with the code it identifies the
  // entry within its file.
  std::uint32_t line;
  UnsupportedMemberContext code;
  // Printed in the test's summary and not compared with anything.
  const char* reason;
};
// Each entry accounts for exactly one skipped member. Two members skipped on the same line with
// the same code would need two equal entries, because a match uses its entry up.
const GoldenUnsupported kGoldenUnsupported[] = {
    {"kerml/src/examples/Simple Tests/Classifications.kerml", 5, UnsupportedMemberContext::Package,
     "`all T`: an extent expression is no form the model represents"},
    {"kerml/src/examples/Simple Tests/Filtering.kerml", 26, UnsupportedMemberContext::Package,
     "`(as T).x` in a filter: a cast without operand is no chain base"},
    {"kerml/src/examples/Simple Tests/Filtering.kerml", 27, UnsupportedMemberContext::Package,
     "`(as T).x` in a filter: a cast without operand is no chain base"},
    {"kerml/src/examples/Simple Tests/Filtering.kerml", 35, UnsupportedMemberContext::Package,
     "`(as T).x` in a filter: a cast without operand is no chain base"},
    {"kerml/src/examples/Simple Tests/Filtering.kerml", 36, UnsupportedMemberContext::Package,
     "`(as T).x` in a filter: a cast without operand is no chain base"},
    {"sysml/src/examples/Vehicle Example/SysML v2 Spec Annex A SimpleVehicleModel.sysml", 1539,
     UnsupportedMemberContext::Package, "`(as T).x` in a filter: a cast without operand is no chain base"},
    {"sysml/src/training/40. Filtering/Filtering Example-1.sysml", 35, UnsupportedMemberContext::Package,
     "`(as T).x` in a filter: a cast without operand is no chain base"},
    {"sysml/src/training/40. Filtering/Filtering Example-2.sysml", 33, UnsupportedMemberContext::Package,
     "`(as T).x` in a filter: a cast without operand is no chain base"},
};

// Lowers one release document into its own model.
struct LoweredRelease {
  // Kept next to the model so that a failed check can quote the text of the member concerned.
  SharedParsedSource source;
  LoweredModel model;
  Status status;
};
LoweredRelease lower_release_file(const fs::path& path) {
  LoweredRelease r;
  r.source = syntax::ParsedSource::parse(read_file(path), dialect_of(path));
  // Lowering writes into an existing document row, so the row is inserted first. Its result is
  // unwrapped without a check; the outcome of the lowering itself goes into `status` for the
  // caller to test.
  const DocumentIdx document =
      insert_document_row(r.model, path.string(), 0, r.source->dialect_byte(), empty_text_digest(), r.source, {})
          .value();
  r.status = lower_document(r.model, document);
  return r;
}

TEST(ReleaseLowering, EveryDocumentLowers) {
  const auto files = release_files();
  ASSERT_FALSE(files.empty()) << "no release under " << VELMAR_SYSML_RELEASE_DIR;
  // Golden entries by file: (line, code), each to be met once.
  std::map<std::string, std::vector<std::pair<std::uint32_t, UnsupportedMemberContext>>> golden;
  for (const GoldenUnsupported& g : kGoldenUnsupported) golden[g.path].emplace_back(g.line, g.code);
  std::size_t unsupported = 0, elements = 0, bounds = 0, rare = 0;
  for (const fs::path& path : files) {
    const std::string name = fs::relative(path, VELMAR_SYSML_RELEASE_DIR).generic_string();
    LoweredRelease r = lower_release_file(path);
    EXPECT_TRUE(r.status.ok()) << name << ": status " << int(r.status.code());
    const LoweredTables& t = r.model.tables;
    elements += t.elements.size();
    // No file of the release may need recovered members, and once a document is done no annotation
    // or membership may still wait for the element it belongs to.
    EXPECT_TRUE(t.recovered_member_spans.empty()) << name;
    EXPECT_TRUE(r.model.pending_annotations.empty()) << name;
    EXPECT_FALSE(r.model.pending_membership.pending()) << name;
    // A copy, because matched entries are erased from it. For a file without golden entries the
    // lookup yields an empty list, so any skipped member there fails.
    auto expected = golden[name];
    for (const SkippedMember& m : t.skipped_members) {
      ++unsupported;
      const auto it = std::find(expected.begin(), expected.end(), std::make_pair(m.span.line, m.reason));
      EXPECT_TRUE(it != expected.end()) << name << ": unsupported at line " << m.span.line << " code "
                                        << int(m.reason) << ": "
                                        << r.source->text().substr(m.span.offset, std::min<std::size_t>(m.span.len, 80));
      if (it != expected.end()) expected.erase(it);
    }
    EXPECT_TRUE(expected.empty()) << name << ": " << expected.size() << " golden entries not met";
    // Every bound element of a range keeps its expression, unless it is `*`.
    std::vector<bool> retained(t.elements.size(), false);
    // Turns the list of retained expressions into flags by element index, so the loop below can
    // look each bound up directly.
    for (const LoweredExpression& e : t.retained_expressions) retained[e.element] = true;
    for (std::size_t e = 0; e < t.elements.size(); ++e) {
      const ElementRow& row = t.elements[e];
      // A bound is recognised by its owner: it is an element directly owned by a multiplicity
      // range. Elements without an owner are passed over before the owner is dereferenced.
      if (!row.owner || t.elements[*row.owner].kind != ElementKind::KermlMultiplicityRange) continue;
      ++bounds;
      EXPECT_TRUE(t.details[e].bound_marker.has_value()) << name;
      if (row.kind != ElementKind::KermlLiteralInfinity) {
        EXPECT_TRUE(retained[e]) << name << ": bound at line " << row.span.line;
      }
    }
    // A detail boxes its rare values only where one was written.
    for (std::size_t e = 0; e < t.details.size(); ++e) {
      if (!t.details[e].rare_box.boxed()) continue;
      ++rare;
      // A box whose content equals a default record holds nothing and should not have been
      // allocated.
      EXPECT_FALSE(t.details[e].rare() == RareDetail{}) << name << ": empty box at line " << t.elements[e].span.line;
    }
  }
  std::printf("lowering corpus: %zu files, %zu unsupported\n", files.size(), unsupported);
  for (const GoldenUnsupported& g : kGoldenUnsupported) {
    std::printf("  %s:%u code %u: %s\n", g.path, g.line, unsigned(g.code), g.reason);
  }
  std::printf("%zu elements, %zu multiplicity bounds, %zu rare detail records\n", elements, bounds, rare);
  // The loop above looks only at files that exist. An entry whose file is gone from the release is
  // never looked up there, and shows here as a count that is too low.
  EXPECT_EQ(unsupported, std::size(kGoldenUnsupported));
  EXPECT_GT(bounds, 500u);
  // The rare record stays rare: what keeps every other detail small.
  EXPECT_LT(rare * 10, elements);
}

// Lowers `files` into frozen documents on `threads` threads.
std::vector<LoweredDocument> lower_files(const std::vector<fs::path>& files,
                                         const std::vector<SharedParsedSource>& sources, unsigned threads) {
  // One slot per file, sized up front. Each worker writes only the slot whose index it took, so
  // the slots need no lock, and the result is in file order whichever thread finishes first.
  std::vector<std::optional<LoweredDocument>> out(files.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // The atomic increment hands each index to one thread. A thread stops when it draws an index
    // past the end.
    for (std::size_t i = next++; i < files.size(); i = next++) {
      auto lowered = parse_and_lower_document(sources[i], sources[i]->dialect_byte());
      // A failure leaves the slot empty. It is reported after the threads are joined, from the
      // calling thread.
      if (lowered.ok()) out[i] = std::move(lowered).value();
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too: 4 threads means 3 started here, and 1 means
  // none, which gives a truly single-threaded run.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  std::vector<LoweredDocument> documents;
  for (auto& d : out) {
    EXPECT_TRUE(d.has_value());
    // A failed document is left out, which shortens the result and shifts what follows it.
    // Documents are paired with sources by index later, so the thread comparison checks the sizes
    // before it joins.
    if (d) documents.push_back(std::move(*d));
  }
  return documents;
}

FinishedModel join_release(const std::vector<const LoweredDocument*>& documents,
                           const std::vector<SharedParsedSource>& sources) {
  // `documents[i]` must have been lowered from `sources[i]`. The URI is made from the position
  // alone, so two joins over the same list get identical rows and their digests can be compared.
  LoweredModel build;
  std::vector<DocumentIdx> indexes;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    indexes.push_back(insert_document_row(build, "file:///" + std::to_string(i), 0, sources[i]->dialect_byte(),
                                          empty_text_digest(), sources[i], {})
                          .value());
  }
  EXPECT_TRUE(join_lowered_documents(build, indexes, documents).status.ok());
  return lower_finish(std::move(build));
}
FinishedModel join_release(const std::vector<LoweredDocument>& documents,
                           const std::vector<SharedParsedSource>& sources) {
  std::vector<const LoweredDocument*> views;
  // These point into the caller's vector, which must stay alive and unchanged during the join.
  // Nothing is moved out, so the same documents can be joined again.
  for (const LoweredDocument& d : documents) views.push_back(&d);
  return join_release(views, sources);
}

std::vector<SharedParsedSource> parse_release(const std::vector<fs::path>& files) {
  std::vector<SharedParsedSource> sources;
  for (const fs::path& path : files) sources.push_back(syntax::ParsedSource::parse(read_file(path), dialect_of(path)));
  return sources;
}

TEST(ReleaseLowering, OneThreadAndAllCoresGiveTheSameModel) {
  const auto files = release_files();
  const std::vector<SharedParsedSource> sources = parse_release(files);
  // `hardware_concurrency()` may return 0 when the count is unknown. The floor of 2 keeps this run
  // multi-threaded in any case.
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const std::vector<LoweredDocument> single = lower_files(files, sources, 1);
  const std::vector<LoweredDocument> parallel = lower_files(files, sources, cores);
  ASSERT_EQ(single.size(), files.size());
  ASSERT_EQ(parallel.size(), files.size());
  const FinishedModel a = join_release(single, sources);
  const FinishedModel b = join_release(parallel, sources);
  const std::uint64_t digest = testing::digest_of(a.model);
  EXPECT_EQ(digest, testing::digest_of(b.model));
  // The digest gives one short value to compare and print; the full comparisons of tables, texts
  // and paths do not depend on what the digest covers.
  EXPECT_TRUE(a.model.tables == b.model.tables);
  EXPECT_TRUE(a.model.texts == b.model.texts && a.model.paths == b.model.paths);
  std::printf("%zu elements, %zu references on 1 and %u threads; digest %016llx\n", a.model.tables.elements.size(),
              a.model.tables.references.size(), cores, static_cast<unsigned long long>(digest));
}

// Two builds through one store: the first lowers every document, the second
// reuses every one; both give the model of lowering each document anew.
TEST(ReleaseLowering, ASecondBuildThroughTheStoreReusesEveryDocument) {
  const auto files = release_files();
  const std::vector<SharedParsedSource> sources = parse_release(files);
  // The reference value: every document lowered anew, without the store.
  const std::uint64_t fresh = testing::digest_of(join_release(lower_files(files, sources, 1), sources).model);
  LoweringStore store;
  // Each file is its own store entry: the key's digest carries its index.
  const auto key_of = [](std::size_t i) {
    ContentDigest digest{};
    // Writes the index with its lowest byte first: 258 becomes the bytes 2, 1 and then zeros.
    // Files with equal text therefore still get different keys, which the check of the store's
    // size relies on.
    for (std::size_t b = 0; b < sizeof(i); ++b) digest[b] = static_cast<std::uint8_t>(i >> (8 * b));
    return digest;
  };
  std::vector<std::shared_ptr<const LoweredDocument>> first_build;
  for (int build = 0; build < 2; ++build) {
    // The pass lives for one round and the store for both, so whatever the second round reuses has
    // to come from the store.
    LoweringPass pass(store);
    std::vector<std::shared_ptr<const LoweredDocument>> kept;
    std::vector<const LoweredDocument*> documents;
    std::size_t reused = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto stored = pass.lower_or_reuse(sources[i]->dialect_byte(), key_of(i), sources[i]);
      ASSERT_TRUE(stored.ok()) << files[i];
      reused += stored.value().reused ? 1 : 0;
      documents.push_back(stored.value().document.get());
      // `documents` holds raw pointers for the join. This vector shares ownership, so they stay
      // valid until the join is done.
      kept.push_back(stored.value().document);
    }
    pass.complete();
    EXPECT_EQ(reused, build == 0 ? 0 : files.size());
    EXPECT_EQ(store.size(), files.size());
    EXPECT_EQ(testing::digest_of(join_release(documents, sources).model), fresh) << "build " << build;
    if (build == 0) {
      first_build = kept;
    } else {
      // Comparing shared pointers compares addresses, so the second build must return the very
      // same objects and not equal copies. `first_build` keeps the first ones alive, so a new
      // object cannot happen to get an old address.
      EXPECT_TRUE(kept == first_build);
    }
  }
}

// The standard library joined and finished once, then workspaces joined
// onto it (the join of a build on a held library stratum): the whole
// release at once and the folders of the sweep, each the same model as
// joining every document from scratch.
TEST(ReleaseLowering, JoiningOntoTheFinishedLibraryGivesTheModelOfJoiningEverything) {
  namespace rt = ::velmar::sysml_resolution::testing;
  const rt::ReleaseCorpus& corpus = rt::shared_release();
  if (corpus.names.empty()) GTEST_SKIP() << "no release";
  const std::vector<rt::BuildInput> library = corpus.library_inputs();
  // The library comes first and the workspace files follow. The code below relies on this order:
  // input i at or past `library.size()` belongs to `folders[i - library.size()]`.
  std::vector<rt::BuildInput> inputs = library;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < corpus.names.size(); ++i) {
    // Files of kind 1 are not added here; the library inputs already stand at the front of the
    // list.
    if (corpus.kinds[i] == 1) continue;
    inputs.push_back(corpus.input(i));
    folders.push_back(fs::path(corpus.names[i]).parent_path().generic_string());
  }
  const auto lowered = rt::lower_documents(inputs, std::max(2u, std::thread::hardware_concurrency()));
  std::vector<const LoweredDocument*> views;
  // A document that failed to lower becomes a null entry instead of being dropped, so views and
  // inputs keep the same indexes.
  for (const auto& document : lowered) views.push_back(document ? &*document : nullptr);
  const FinishedModel base = rt::join_inputs(
      library, std::vector<const LoweredDocument*>(views.begin(), views.begin() + static_cast<long>(library.size())));
  // A second join of the same library. `base` is passed to every comparison below, and this
  // untouched twin is what it is held against at the end.
  const FinishedModel base_before = rt::join_inputs(
      library, std::vector<const LoweredDocument*>(views.begin(), views.begin() + static_cast<long>(library.size())));

  // The workspace files `selected` (positions after the library's) on the
  // library, joined from scratch and onto the finished library.
  const auto compare = [&](const std::vector<std::size_t>& selected, const std::string& what) {
    std::vector<rt::BuildInput> all = library;
    std::vector<const LoweredDocument*> all_views(views.begin(), views.begin() + static_cast<long>(library.size()));
    for (const std::size_t i : selected) {
      all.push_back(inputs[i]);
      all_views.push_back(views[i]);
    }
    const FinishedModel scratch = rt::join_inputs(all, all_views);

    LoweredModel build;
    std::vector<DocumentIdx> indexes;
    std::vector<const LoweredDocument*> later;
    // Rows are inserted for all documents, the library's included, so that every document has the
    // same position as in the join from scratch. Only the later ones are handed to the join; the
    // library's content comes from `base`. With 100 library files and 3 selected, rows 0 to 102
    // are made and 100 to 102 are joined.
    for (std::size_t d = 0; d < all.size(); ++d) {
      const DocumentIdx index = insert_document_row(build, all[d].uri, all[d].kind, all[d].source->dialect_byte(),
                                                    empty_text_digest(), all[d].source, {})
                                    .value();
      if (d < library.size()) continue;
      indexes.push_back(index);
      later.push_back(all_views[d]);
    }
    const JoinOutcome joined = join_onto_finished(build, base.model, indexes, later);
    // An ASSERT in this lambda leaves only the lambda, so the remaining selections are still
    // compared after a failure.
    ASSERT_TRUE(joined.status.ok()) << what;
    const FinishedModel onto = lower_finish_onto(std::move(build), base.model);

    // The digest shows that something differs; the comparisons after it show whether it is the
    // tables, texts, paths, positions or document identities.
    EXPECT_EQ(testing::digest_of(onto.model), testing::digest_of(scratch.model)) << what;
    EXPECT_TRUE(onto.model.tables == scratch.model.tables) << what;
    EXPECT_TRUE(onto.model.texts == scratch.model.texts) << what;
    EXPECT_TRUE(onto.model.paths == scratch.model.paths) << what;
    EXPECT_EQ(onto.model.positions, scratch.model.positions) << what;
    ASSERT_EQ(onto.documents.size(), scratch.documents.size()) << what;
    for (std::size_t d = 0; d < onto.documents.size(); ++d) {
      EXPECT_EQ(onto.documents[d].identity, scratch.documents[d].identity) << what;
    }
    // Every text and path id of the library is the library's.
    for (TextId t = 0; t < base.model.texts.size(); ++t) ASSERT_EQ(onto.model.texts.text(t), base.model.texts.text(t));
    for (PathId p = 0; p < base.model.paths.size(); ++p) {
      ASSERT_TRUE(onto.model.paths.path(p).has_value());
      // Compared by content: the segments at each library path id must be unchanged after the
      // workspace's paths are added, so that an id taken from the finished library still means the
      // same.
      ASSERT_TRUE(std::ranges::equal(onto.model.paths.path(p)->segments, base.model.paths.path(p)->segments));
    }
  };

  std::vector<std::size_t> workspace;
  for (std::size_t i = library.size(); i < inputs.size(); ++i) workspace.push_back(i);
  compare(workspace, "the whole release");
  std::map<std::string, std::vector<std::size_t>> by_folder;
  for (std::size_t i = library.size(); i < inputs.size(); ++i) by_folder[folders[i - library.size()]].push_back(i);
  int swept = 0;
  for (const auto& [folder, files] : by_folder) {
    // Only folders picked for the sweep are joined separately. The files of the others have
    // already been covered by the comparison of the whole release.
    if (!::velmar::testing::in_release_sweep(folder)) continue;
    compare(files, folder);
    ++swept;
  }
  // Guards against a selection that matches no folder, with which the loop would pass without
  // comparing anything.
  EXPECT_GE(swept, 4);
  // The edge case of a join with nothing to add: finishing onto the library must give the
  // library's own model.
  compare({}, "no workspace file");
  // The base was only read.
  EXPECT_TRUE(base.model.tables == base_before.model.tables);
  EXPECT_TRUE(base.model.texts == base_before.model.texts && base.model.paths == base_before.model.paths);
}

TEST(ReleaseLowering, EveryMutantLowers) {
  std::size_t mutants = 0;
  for (const fs::path& path : release_files()) {
    const std::string name = fs::relative(path, VELMAR_SYSML_RELEASE_DIR).generic_string();
    for (const auto& [what, text] : velmar::testing::mutants_of(read_file(path), dialect_of(path))) {
      auto lowered = parse_and_lower_document(syntax::ParsedSource::parse(text, dialect_of(path)),
                                              static_cast<std::uint8_t>(dialect_of(path)));
      // Broken input may lead to skipped or recovered members but not to an error. gtest evaluates
      // the streamed text only when the check fails, so `error()` is not called on a successful
      // result.
      EXPECT_TRUE(lowered.ok()) << name << " (" << what << "): " << lowering_error_name(lowered.error());
      ++mutants;
    }
  }
  std::printf("mutants lowered: %zu\n", mutants);
  EXPECT_GT(mutants, 500u);
}

// ---------------------------------------------------------------------------
// Depth

// A body of each kind nested to the parser's limit, lowered on a 1 MiB
// thread.
TEST(DeepLowering, NestedBodiesOfEveryKindOnASmallStack) {
  constexpr int kDepth = static_cast<int>(sysml_parser::max_nesting_depth);
  struct Nesting {
    const char* kind;
    const char* open;  // one level, "{" included
    const char* inner;
    bool kerml = false;
    bool in_package = false;  // annotations need an owner
  };
  const Nesting nestings[] = {
      {"package", "package p {", "part x[1];"},
      {"part definition", "part def d {", "part x[1];"},
      {"part usage", "part p {", "part x[1];"},
      {"reference usage", "ref r {", "ref x[1];"},
      {"attribute", "attribute a {", "attribute x[1];"},
      {"item", "item i {", "item x[1];"},
      {"occurrence", "occurrence o {", "occurrence x[1];"},
      {"port", "port p {", "port x[1];"},
      {"interface usage", "interface i {", "attribute x[1];"},
      {"extended usage", "#M u {", "part x[1];"},
      {"metadata", "@M { a {", "b = 1;", false, true},
      {"enumerated value", "enum def E { v {", "part x[1];"},
      {"namespace", "namespace n {", "feature x[1];", true},
      {"classifier", "class c {", "feature x[1];", true},
      {"feature", "feature f {", "feature x[1];", true},
  };
  for (const Nesting& n : nestings) {
    std::string text = n.in_package ? "package w {" : "";
    // Two-brace levels count twice.
    const int braces_per_level = std::string_view(n.open).find('{') != std::string_view(n.open).rfind('{') ? 2 : 1;
    // Fits as many levels as the limit allows, less one for the wrapping package. If the limit
    // were 100, `@M { a {` would get (100 - 1) / 2 = 49 levels and 98 + 1 = 99 closing braces, and
    // `part p {` would get 100 of each.
    const int levels = (kDepth - (n.in_package ? 1 : 0)) / braces_per_level;
    for (int i = 0; i < levels; ++i) text += n.open;
    text += n.inner;
    for (int i = 0; i < levels * braces_per_level + (n.in_package ? 1 : 0); ++i) text += "}";
    const auto source = syntax::ParsedSource::parse(text, n.kerml ? sysml_parser::Dialect::KerML
                                                                  : sysml_parser::Dialect::SysML);
    // A diagnostic would mean that the parser rejected the text or stopped at its limit, and the
    // lowering would then run on a shallower tree than intended.
    EXPECT_TRUE(source->output().diagnostics.empty()) << n.kind;
    on_small_stack(
        [&] {
          auto lowered = parse_and_lower_document(source, source->dialect_byte());
          ASSERT_TRUE(lowered.ok()) << n.kind;
          // A lower bound: every level must have produced at least one element. A level with two
          // braces still counts once.
          EXPECT_GE(lowered.value().tables.elements.size(), static_cast<std::size_t>(levels)) << n.kind;
        },
        1u << 20);
  }
}

TEST(DeepLowering, HundredThousandTermValueOnASmallStack) {
  constexpr int kTerms = 100000;
  std::string value = "part p[n";
  std::string bound;
  for (int i = 1; i < kTerms; ++i) bound += " + x";
  // The same 99,999 terms ` + x` are used twice: after `n` in the multiplicity and after the
  // literal 1 in the attribute's value.
  value += bound + "] { attribute a = 1" + bound + "; }";
  const auto source = syntax::ParsedSource::parse(value, sysml_parser::Dialect::SysML);
  ASSERT_TRUE(source->output().diagnostics.empty());
  on_small_stack(
      [&] {
        auto lowered = parse_and_lower_document(source, 0);
        ASSERT_TRUE(lowered.ok());
        const LoweredTables& t = lowered.value().tables;
        // The value's references, and the bound's, one per name.
        std::size_t operands = 0;
        for (const ReferenceRow& r : t.references) operands += r.kind == ReferenceKind::ExpressionOperand ? 1 : 0;
        // The multiplicity has 99,999 times `x` and the name `n`, the value 99,999 times `x` and a
        // literal that is no reference: 199,999 in all.
        EXPECT_EQ(operands, 2u * (kTerms - 1) + 1);
        // One for the bound and one for the value. An expression is retained as a whole, not once
        // per term.
        EXPECT_EQ(t.retained_expressions.size(), 2u);
      },
      1u << 20);
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower
