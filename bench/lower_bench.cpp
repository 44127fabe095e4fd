// Lowering throughput on the public SysML v2 release, parsed beforehand:
// documents lowered per second (source MB/s) on one thread and on all cores
// (the data-parallel pool, one document per task), the join of every
// document plus `lower_finish` (ns per element), the join and freeze of the
// standard library's stored documents alone (what a build without a held
// stratum pays for the library), a one-file workspace joined with the
// library's documents against the same file joined onto the library's
// finished lowering (what a build on a held stratum pays), release names
// interned per second, the size of the frozen build
// model per source byte, and long action bodies (`then` members, `if`
// actions) lowered per member at two sizes.
//
// Model bytes are counted from the tables' rows and what the rows own
// (vectors, texts, boxed multiplicities, expression trees by node), plus
// the text and path pools; allocator overhead is not counted.

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "velmar/sysml_parser/source_access.hpp"
#include "velmar/sysml_parser/walk.hpp"
#include "lower/document.hpp"
#include "lower/member_reuse.hpp"
#include "lower/model.hpp"
#include "velmar/sysml_parser/reparse.hpp"
#include "velmar/sysml_source/source_identity.hpp"
#include "../tests/support/release_examples.hpp"

namespace {

namespace fs = std::filesystem;
namespace lower = velmar::sysml_resolution::lower;
namespace sp = velmar::sysml_parser;
using velmar::sysml_resolution::syntax::ParsedSource;

struct PreparedRelease {
  std::vector<std::shared_ptr<const ParsedSource>> sources;
  std::vector<std::shared_ptr<const lower::LoweredDocument>> documents;
  std::vector<const lower::LoweredDocument*> views;
  std::vector<std::string> names;  // every qualified-name segment text, as written
  std::vector<std::size_t> library;  // the documents of the standard library (sysml.library)
  std::size_t source_bytes = 0;
  std::size_t elements = 0;
};

const PreparedRelease& release() {
  static const PreparedRelease prepared = [] {
    PreparedRelease r;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(VELMAR_SYSML_RELEASE_DIR)) {
      const auto ext = entry.path().extension();
      if (entry.is_regular_file() && (ext == ".sysml" || ext == ".kerml")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    const fs::path library_root = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library";
    for (const fs::path& path : files) {
      const auto relative = path.lexically_relative(library_root);
      if (!relative.empty() && *relative.begin() != "..") r.library.push_back(r.sources.size());
      std::ifstream in(path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      const auto dialect = path.extension() == ".kerml" ? sp::Dialect::KerML : sp::Dialect::SysML;
      auto source = ParsedSource::parse(text.str(), dialect);
      r.source_bytes += source->text().size();
      const auto& output = source->output();
      for (std::uint32_t id = 0; id < output.qualified_names.size(); ++id) {
        const auto view = sp::qualified_reference_at(output, id);
        if (!view) continue;
        for (const auto& segment : view->segments) {
          r.names.emplace_back(source->text().substr(segment.span.offset, segment.span.len));
        }
      }
      auto lowered = lower::parse_and_lower_document(source, source->dialect_byte());
      if (!lowered.ok()) std::abort();
      auto document = std::make_shared<const lower::LoweredDocument>(std::move(lowered).value());
      r.elements += document->tables.elements.size();
      r.views.push_back(document.get());
      r.documents.push_back(std::move(document));
      r.sources.push_back(std::move(source));
    }
    return r;
  }();
  return prepared;
}

void set_throughput(benchmark::State& state, const PreparedRelease& r) {
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(r.source_bytes) * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["documents"] = static_cast<double>(r.sources.size());
}

void BM_LowerOneThread(benchmark::State& state) {
  const PreparedRelease& r = release();
  for (auto _ : state) {
    for (const auto& source : r.sources) {
      auto lowered = lower::parse_and_lower_document(source, source->dialect_byte());
      benchmark::DoNotOptimize(&lowered.value().tables.elements);
    }
  }
  set_throughput(state, r);
}
BENCHMARK(BM_LowerOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LowerAllCores(benchmark::State& state) {
  const PreparedRelease& r = release();
  for (auto _ : state) {
    tbb::parallel_for(std::size_t{0}, r.sources.size(), [&](std::size_t i) {
      auto lowered = lower::parse_and_lower_document(r.sources[i], r.sources[i]->dialect_byte());
      benchmark::DoNotOptimize(&lowered.value().tables.elements);
    });
  }
  set_throughput(state, r);
}
BENCHMARK(BM_LowerAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

// Joins the stored documents `selected` (indexes into the release) into one
// build and freezes it.
lower::FinishedModel join_documents(const PreparedRelease& r, const std::vector<std::size_t>& selected) {
  lower::LoweredModel build;
  std::vector<lower::DocumentIdx> indexes;
  std::vector<const lower::LoweredDocument*> views;
  indexes.reserve(selected.size());
  views.reserve(selected.size());
  for (const std::size_t i : selected) {
    indexes.push_back(lower::insert_document_row(build, "file:///" + std::to_string(i), 0,
                                                 r.sources[i]->dialect_byte(), lower::empty_text_digest(),
                                                 r.sources[i], {})
                          .value());
    views.push_back(r.views[i]);
  }
  if (!lower::join_lowered_documents(build, indexes, views).status.ok()) std::abort();
  return lower::lower_finish(std::move(build));
}

lower::FinishedModel join_release(const PreparedRelease& r) {
  std::vector<std::size_t> all(r.documents.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return join_documents(r, all);
}

// Counts the nodes of an expression tree (every expression hands its span
// to the walk once; the few other spans of a tree are counted too).
class NodeCounter final : public sp::SyntaxVisitor {
 public:
  void visit_span(const sp::Span& /*span*/) override { ++count; }
  std::size_t count = 0;
};

template <class T>
std::size_t table_bytes(const std::vector<T>& table) {
  return table.capacity() * sizeof(T);
}
template <class T>
std::size_t table_bytes(const lower::LayeredRows<T>& table) {
  return table.capacity() * sizeof(T);
}

std::size_t model_bytes(const lower::FrozenLoweredModel& model) {
  const lower::LoweredTables& t = model.tables;
  std::size_t bytes = table_bytes(t.elements) + table_bytes(t.details) + table_bytes(t.memberships) +
                      table_bytes(t.references) + table_bytes(t.reference_pairs) +
                      table_bytes(t.textual_annotations) + table_bytes(t.feature_values) +
                      table_bytes(t.operand_lists) + table_bytes(t.operand_entries) +
                      table_bytes(t.body_expressions) + table_bytes(t.chain_features) +
                      table_bytes(t.name_expressions) + table_bytes(t.annotation_links) +
                      table_bytes(t.skipped_members) + table_bytes(t.recovered_member_spans) +
                      table_bytes(t.retained_expressions) + table_bytes(t.quantity_units) +
                      table_bytes(t.filter_conditions) + table_bytes(t.invocations) + table_bytes(t.triggers) +
                      table_bytes(t.expression_checks) + table_bytes(t.assignments) +
                      table_bytes(t.ownership_links);
  for (const lower::ElementDetail& d : t.details) {
    if (d.rare_box.boxed()) bytes += sizeof(lower::RareDetail);
    if (d.rare().texts.boxed()) {
      const lower::DetailTexts& texts = d.rare().texts.read();
      bytes += sizeof(lower::DetailTexts) + texts.label_text.capacity() +
               (texts.trigger_text ? texts.trigger_text->capacity() : 0) +
               (texts.expression_text ? texts.expression_text->capacity() : 0);
    }
    if (d.multiplicity) {
      bytes += sizeof(lower::LoweredMultiplicityRange) +
               d.multiplicity->lower_detail.references.capacity() * sizeof(std::uint32_t);
    }
    if (d.rare().end_multiplicities) bytes += sizeof(lower::MultiplicityPair);
  }
  for (const lower::ReferenceRow& r : t.references) {
    if (!r.steps.empty()) bytes += sizeof(std::vector<lower::ReferenceStep>);
    if (r.segment_marks) bytes += sizeof(std::vector<std::uint32_t>);
    bytes += r.steps.read().capacity() * sizeof(lower::ReferenceStep) +
             (r.segment_marks ? r.segment_marks->capacity() * sizeof(std::uint32_t) : 0);
  }
  for (const lower::FilterCondition& f : t.filter_conditions) bytes += f.formula.nodes.capacity() * sizeof(lower::FormulaNode);
  NodeCounter nodes;
  for (const lower::LoweredExpression& e : t.retained_expressions) {
    if (e.expression) nodes.visit_Expression(*e.expression);
  }
  for (const lower::FilterCondition& f : t.filter_conditions) {
    if (f.expression.expression) nodes.visit_Expression(*f.expression.expression);
  }
  bytes += nodes.count * sizeof(sp::ExpressionNode);
  bytes += model.texts.bytes().capacity() + model.texts.entries().capacity() * sizeof(lower::TextEntry) +
           model.paths.values().capacity() * sizeof(lower::TextId) +
           model.paths.entries().capacity() * sizeof(lower::PathEntry);
  return bytes;
}

void BM_JoinAndFinish(benchmark::State& state) {
  const PreparedRelease& r = release();
  std::size_t bytes = 0;
  for (auto _ : state) {
    lower::FinishedModel finished = join_release(r);
    benchmark::DoNotOptimize(&finished.model.tables.elements);
    if (bytes == 0) {
      state.PauseTiming();
      bytes = model_bytes(finished.model);
      state.ResumeTiming();
    }
  }
  state.counters["elements"] = static_cast<double>(r.elements);
  state.counters["ns_per_element"] = benchmark::Counter(static_cast<double>(r.elements) * 1e-9,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
  state.counters["model_bytes_per_source_byte"] =
      static_cast<double>(bytes) / static_cast<double>(std::max<std::size_t>(r.source_bytes, 1));
}
BENCHMARK(BM_JoinAndFinish)->Unit(benchmark::kMillisecond);

void BM_JoinAndFinishStandardLibrary(benchmark::State& state) {
  const PreparedRelease& r = release();
  std::size_t elements = 0;
  for (const std::size_t i : r.library) elements += r.documents[i]->tables.elements.size();
  for (auto _ : state) {
    lower::FinishedModel finished = join_documents(r, r.library);
    benchmark::DoNotOptimize(&finished.model.tables.elements);
  }
  state.counters["documents"] = static_cast<double>(r.library.size());
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_JoinAndFinishStandardLibrary)->Unit(benchmark::kMillisecond);

// A one-file workspace on the standard library, as a build on a held
// library stratum joins it: every document joined (what builds did before
// the stratum kept its finished lowering), and the file alone joined onto a
// copy of the library's finished lowering and finished (the time of the
// join and the finish; registering the documents and dropping the model are
// not counted).
std::size_t workspace_file(const PreparedRelease& r) {
  for (std::size_t i = 0; i < r.sources.size(); ++i) {
    if (std::find(r.library.begin(), r.library.end(), i) == r.library.end()) return i;
  }
  return r.sources.size();
}

// The library's documents, then the workspace file (if any), registered in
// a fresh build model.
lower::LoweredModel library_and_file_rows(const PreparedRelease& r, std::optional<std::size_t> file) {
  lower::LoweredModel build;
  for (const std::size_t i : r.library) {
    (void)lower::insert_document_row(build, "file:///" + std::to_string(i), 1, r.sources[i]->dialect_byte(),
                                     lower::empty_text_digest(), r.sources[i], {});
  }
  if (file) {
    (void)lower::insert_document_row(build, "file:///" + std::to_string(*file), 0, r.sources[*file]->dialect_byte(),
                                     lower::empty_text_digest(), r.sources[*file], {});
  }
  return build;
}

// Times `join(build)` and `finish(build)` on a fresh registration per
// iteration (registering and dropping the model are not counted).
template <class Join, class Finish>
void timed_join(benchmark::State& state, Join join, Finish finish) {
  const PreparedRelease& r = release();
  const std::size_t file = workspace_file(r);
  double join_ms = 0;
  double finish_ms = 0;
  for (auto _ : state) {
    lower::LoweredModel build = library_and_file_rows(r, file);
    const auto start = std::chrono::steady_clock::now();
    if (!join(build, file)) std::abort();
    const auto joined = std::chrono::steady_clock::now();
    lower::FinishedModel finished = finish(std::move(build));
    const auto done = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(&finished.model.tables.elements);
    state.SetIterationTime(std::chrono::duration<double>(done - start).count());
    join_ms += std::chrono::duration<double, std::milli>(joined - start).count();
    finish_ms += std::chrono::duration<double, std::milli>(done - joined).count();
  }
  const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["join_ms"] = join_ms / n;
  state.counters["finish_ms"] = finish_ms / n;
}

void BM_JoinLibraryAndOneFile(benchmark::State& state) {
  const PreparedRelease& r = release();
  timed_join(
      state,
      [&](lower::LoweredModel& build, std::size_t file) {
        std::vector<lower::DocumentIdx> indexes;
        std::vector<const lower::LoweredDocument*> views;
        for (const std::size_t i : r.library) {
          indexes.push_back(static_cast<lower::DocumentIdx>(indexes.size()));
          views.push_back(r.views[i]);
        }
        indexes.push_back(static_cast<lower::DocumentIdx>(indexes.size()));
        views.push_back(r.views[file]);
        return lower::join_lowered_documents(build, indexes, views).status.ok();
      },
      [](lower::LoweredModel&& build) { return lower::lower_finish(std::move(build)); });
}
BENCHMARK(BM_JoinLibraryAndOneFile)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JoinOneFileOntoLibrary(benchmark::State& state) {
  const PreparedRelease& r = release();
  lower::LoweredModel rows = library_and_file_rows(r, std::nullopt);
  std::vector<lower::DocumentIdx> indexes;
  for (std::size_t i = 0; i < r.library.size(); ++i) indexes.push_back(static_cast<lower::DocumentIdx>(i));
  std::vector<const lower::LoweredDocument*> views;
  for (const std::size_t i : r.library) views.push_back(r.views[i]);
  if (!lower::join_lowered_documents(rows, indexes, views).status.ok()) std::abort();
  const lower::FinishedModel library = lower::lower_finish(std::move(rows));
  timed_join(
      state,
      [&](lower::LoweredModel& build, std::size_t file) {
        const auto index = static_cast<lower::DocumentIdx>(r.library.size());
        const lower::LoweredDocument* view = r.views[file];
        return lower::join_onto_finished(build, library.model, std::span(&index, 1), std::span(&view, 1)).status.ok();
      },
      [&](lower::LoweredModel&& build) { return lower::lower_finish_onto(std::move(build), library.model); });
}
BENCHMARK(BM_JoinOneFileOntoLibrary)->UseManualTime()->Unit(benchmark::kMillisecond);

// One action followed by `n` copies of `member` in an action definition.
std::shared_ptr<const ParsedSource> long_action_body(const char* member, std::int64_t n) {
  std::string text = "action def A { action a; ";
  for (std::int64_t i = 0; i < n; ++i) text += member;
  text += "}";
  return ParsedSource::parse(std::move(text), sp::Dialect::SysML);
}

void lower_long_body(benchmark::State& state, const char* member) {
  const auto source = long_action_body(member, state.range(0));
  if (!source->output().diagnostics.empty()) std::abort();
  for (auto _ : state) {
    auto lowered = lower::parse_and_lower_document(source, source->dialect_byte());
    benchmark::DoNotOptimize(&lowered.value().tables.elements);
  }
  state.counters["ns_per_member"] = benchmark::Counter(static_cast<double>(state.range(0)) * 1e-9,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
void BM_LowerThenMembers(benchmark::State& state) { lower_long_body(state, "then a; "); }
BENCHMARK(BM_LowerThenMembers)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
void BM_LowerIfActions(benchmark::State& state) { lower_long_body(state, "if c { action b; } "); }
BENCHMARK(BM_LowerIfActions)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// `attribute x = f(f(...f(1)...));` nested `n` deep: per level an
// invocation, its argument and its result feature and one reference. Kept:
// the lowering the store keeps (its tables trimmed); joined: the lowering a
// build joins and drops (the tables keep their spare room).
std::shared_ptr<const ParsedSource> deep_invocation(std::int64_t n) {
  std::string text = "package P { attribute x = ";
  for (std::int64_t i = 0; i < n; ++i) text += "f(";
  text += "1";
  text.append(static_cast<std::size_t>(n), ')');
  text += "; }";
  return ParsedSource::parse(std::move(text), sp::Dialect::SysML);
}

template <class Lower>
void lower_deep_invocation(benchmark::State& state, Lower lower) {
  const auto source = deep_invocation(state.range(0));
  if (!source->output().diagnostics.empty()) std::abort();
  for (auto _ : state) {
    auto lowered = lower(source, source->dialect_byte());
    benchmark::DoNotOptimize(&lowered.value().tables.elements);
  }
  state.counters["ns_per_level"] = benchmark::Counter(static_cast<double>(state.range(0)) * 1e-9,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
void BM_LowerDeepInvocationKept(benchmark::State& state) {
  lower_deep_invocation(state, lower::parse_and_lower_document);
}
BENCHMARK(BM_LowerDeepInvocationKept)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
void BM_LowerDeepInvocationJoined(benchmark::State& state) {
  lower_deep_invocation(state, [](const std::shared_ptr<const ParsedSource>& source, std::uint8_t dialect) {
    return lower::lower_document_for_join(source, dialect);
  });
}
BENCHMARK(BM_LowerDeepInvocationJoined)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_InternReleaseNames(benchmark::State& state) {
  const PreparedRelease& r = release();
  for (auto _ : state) {
    lower::TextInterner texts;
    for (const std::string& name : r.names) benchmark::DoNotOptimize(texts.intern(name).value());
  }
  state.counters["texts"] = static_cast<double>(r.names.size());
  state.counters["texts_per_second"] =
      benchmark::Counter(static_cast<double>(r.names.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_InternReleaseNames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// A letter typed into a declared name in the middle of a file of one
// package (the Vehicle Example's file six times over inside one package,
// about 9,500 lines), and taken away again: the whole laid-out lowering of
// the new text against the lowering of the changed member alone from the
// lowering before (`member_share` the share of keystrokes it served).
namespace member_relowering {

std::string one_package_text() {
  std::ifstream in(velmar::testing::release_vehicle_model_file(VELMAR_SYSML_RELEASE_DIR), std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  const std::string vehicle = read.str();
  std::string text = "package VehicleModels {\n";
  for (int k = 0; k < 6; ++k) {
    std::string copy = vehicle;
    const std::string name = "package SimpleVehicleModel";
    if (const std::size_t at = copy.find(name); at != std::string::npos) copy.insert(at + name.size(), "_" + std::to_string(k));
    text += copy;
    if (!text.ends_with('\n')) text += '\n';
  }
  return text + "}\n";
}

struct Keystroke {
  std::shared_ptr<const ParsedSource> typed;
  std::shared_ptr<const ParsedSource> back;
};

// Texts with a letter typed after the first letter of a name declared by
// `part def ` or `attribute ` in the middle third, parsed from the text
// before as the editor's syntax memo parses them.
std::vector<Keystroke> keystrokes(const std::shared_ptr<const ParsedSource>& base) {
  const std::string text(base->text());
  std::vector<Keystroke> made;
  for (std::size_t at = text.size() / 3; at < 2 * text.size() / 3 && made.size() < 40;) {
    const std::size_t found = text.find("part def ", at);
    if (found == std::string::npos) break;
    at = found + 9;
    std::string typed = text;
    typed.insert(at + 1, "q");
    auto reparsed = sp::reparse_changed_root(base->output(), sp::SourceText(typed));
    if (!reparsed) continue;
    auto change = velmar::sysml_resolution::syntax::root_change_between(base->output(), base->digest(), *reparsed);
    if (!change) continue;
    auto source = ParsedSource::from_reparse(std::move(*reparsed),
                                             velmar::sysml_source::source_content_identity(typed).bytes, *change);
    made.push_back({source, base});
  }
  return made;
}

void run(benchmark::State& state, bool member) {
  const auto base = ParsedSource::parse(one_package_text(), sp::Dialect::SysML);
  auto before = lower::lower_document_laid_out(base, 0);
  if (!before.ok()) std::abort();
  const auto typed = keystrokes(base);
  if (typed.empty()) std::abort();
  std::size_t served = 0;
  std::size_t tried = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const Keystroke& k = typed[i++ % typed.size()];
    const auto& change = *k.typed->root_change();
    if (member) {
      auto made = lower::relower_changed_member(before.value().document, before.value().layout, k.typed, 0, change);
      ++tried;
      if (made.ok() && made.value()) ++served;
      benchmark::DoNotOptimize(made);
    } else {
      auto made = lower::lower_document_laid_out(k.typed, 0);
      benchmark::DoNotOptimize(made);
    }
  }
  if (member) state.counters["member_share"] = tried == 0 ? 0.0 : static_cast<double>(served) / tried;
}

}  // namespace member_relowering

void BM_LowerOnePackageWhole(benchmark::State& state) { member_relowering::run(state, false); }
BENCHMARK(BM_LowerOnePackageWhole)->Unit(benchmark::kMillisecond);
void BM_LowerOnePackageChangedMember(benchmark::State& state) { member_relowering::run(state, true); }
BENCHMARK(BM_LowerOnePackageChangedMember)->Unit(benchmark::kMillisecond);
