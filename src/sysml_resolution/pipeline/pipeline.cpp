#include "pipeline/pipeline.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "velmar/common/allocator.hpp"
#include "velmar/common/log.hpp"
#include "core/pass_collection.hpp"
#include "stratum/stratum.hpp"
#include "lower/document.hpp"
#include "lower/join.hpp"
#include "lower/member_reuse.hpp"
#include "lower/store.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"
#include "pipeline/document_failures.hpp"

namespace velmar::sysml_resolution::pipeline {

namespace {

using PipelineClock = std::chrono::steady_clock;

std::string_view dialect_name(std::uint8_t dialect) noexcept { return dialect == 1 ? "KerML" : "SysML"; }

bool token_cancelled(const CancellationToken* token) noexcept { return token != nullptr && token->is_cancelled(); }

// The stratum's finished library lowering, when the join may start from it:
// the stratum keeps one, and the lowering pass handed out, for each of the
// stratum's documents (registered first, in its order), the very stored
// lowering the library build joined (so the rows a join would give them are
// the base's rows). Else null, and every document is joined. The registered
// documents are the stratum's, in its order: their URIs are the base's when
// the stratum's are (`documents_match_lowering`, asked once per stratum).
const lower::FrozenLoweredModel* finished_library_base(const library::LibraryStratum* stratum,
                                                       std::span<const LoweringOutcome> outcomes,
                                                       std::span<const lower::DocumentRow> documents,
                                                       std::optional<lower::DocumentIdx> continued) {
  if (stratum == nullptr || !stratum->lowering || !stratum->lowering->model) return nullptr;
  const library::LibraryLowering& lowering = *stratum->lowering;
  const lower::FrozenLoweredModel& base = *lowering.model;
  const std::size_t count = stratum->documents.size();
  if (lowering.documents.size() != count || base.positions.size() != count || outcomes.size() < count ||
      documents.size() < count || !stratum->documents_match_lowering()) {
    return nullptr;
  }
#ifndef NDEBUG
  // In builds with checks, the registered documents are the base's by URI.
  for (std::size_t d = 0; d < count; ++d) {
    if (documents[d].identity != base.positions[d].identity) {
      throw index::InternalError("run_publication_pipeline: a stratum document registered under another URI");
    }
  }
#endif
  if (lowering.unstored) return &base;
  for (std::size_t d = 0; d < count; ++d) {
    // The continued document's job lowered its other root elements; its
    // layer rows are the base's.
    if (continued && d == *continued) continue;
    if (lowering.documents[d] == nullptr || lowering.documents[d] != outcomes[d].document) return nullptr;
  }
  return &base;
}

// Whether a one-shot build hands the pages its analysis steps free back to
// the system between steps. Resolution and indexing run passes on the
// pool's threads, whose heaps keep what those passes free, while the next
// step allocates on other heaps: in a large model that is tens of megabytes
// held unused at the peak. A build about the size of the standard library
// and a few files frees a few megabytes there, and handing those back costs
// more in faults when they are touched again (a quarter of the check's page
// faults) than it keeps off the peak (a megabyte or two). The pages lowering
// frees (the syntax trees) go back whatever the model's size: kept, they
// would raise the peak of a check on many threads by several megabytes.
bool releases_freed_pages_between_steps(const lower::LoweredTables& tables) noexcept {
  // About twice the references and elements of the standard library's
  // documents that a workspace of a few files reaches.
  constexpr std::size_t kReferences = 32'000;
  constexpr std::size_t kElements = 64'000;
  return tables.references.size() >= kReferences || tables.elements.size() >= kElements;
}

}  // namespace

std::uint8_t source_kind_rank(std::uint8_t kind) noexcept {
  switch (kind) {
    case 1:
      return 0;  // standard library
    case 2:
      return 1;  // other libraries
    case 3:
      return 2;  // external
    default:
      return 3;  // workspace
  }
}

Built<ParsedDocument> parse_source_step(ParseJob job) {
  ParsedDocument document;
  document.uri = std::move(job.uri);
  document.digest = job.digest;
  document.dialect = job.dialect;
  document.kind = job.kind;
  if (auto* earlier = std::get_if<syntax::SharedParsedSource>(&job.text)) {
    if (!*earlier) {
      return PublicationBuildError::failed(PipelineStage::SourceAdmission, "source has no parsed text", {document.uri});
    }
    if ((*earlier)->dialect_byte() != job.dialect) {
      return PublicationBuildError::failed(
          PipelineStage::SourceAdmission,
          "parsed source language " + std::string(dialect_name((*earlier)->dialect_byte())) +
              " differs from admitted language " + std::string(dialect_name(job.dialect)),
          {document.uri});
    }
    document.syntax = std::move(*earlier);
    document.parsed = false;
  } else if (auto* shared = std::get_if<sysml_source::SharedText>(&job.text)) {
    document.syntax = job.authority ? job.authority->parse(job.dialect, job.digest, std::move(*shared))
                                    : syntax::parse_source_guarded(std::move(*shared), job.digest, job.dialect);
    document.parsed = true;
  } else {
    document.syntax =
        syntax::parse_source_guarded(std::move(std::get<BuildSource::OwnedText>(job.text)), job.digest, job.dialect);
    document.parsed = true;
  }
  document.parse_diagnostics = document.syntax->parse_diagnostics();
  job.authority.reset();
  return document;
}

Built<LoweringOutcome> lower_document_step_collect(const LoweringStepContext& context, const LoweringJob& job) {
  if (token_cancelled(context.cancellation)) return PublicationBuildError::cancelled(PipelineStage::Lowering);
  if (job.from_base) return LoweringOutcome{nullptr, true};
  const auto uri = [&]() -> std::string_view {
    return job.document < context.uris.size() ? std::string_view(context.uris[job.document]) : std::string_view();
  };
  if (job.partial) {
    const auto lower_package_members_alone = [](const LoweringJob& cut) -> std::shared_ptr<const lower::LoweredDocument> {
      auto whole = lower::lower_document_laid_out(cut.syntax, cut.dialect);
      if (!whole.ok()) return nullptr;
      const auto& roots = cut.syntax->output().roots;
      const lower::MemberLayout& layout = whole.value().layout;
      const std::uint32_t root = cut.roots.front();
      if (root >= roots.size() || root >= layout.nested.size()) return nullptr;
      std::vector<std::uint32_t> members;
      std::size_t from = 0;
      const auto& noted = layout.nested[root];
      for (const std::uint32_t offset : cut.members->offsets) {
        const std::int64_t relative = std::int64_t{offset} - roots[root].span.offset;
        while (from < noted.size() && noted[from].offset != relative) ++from;
        if (from == noted.size()) return nullptr;
        members.push_back(static_cast<std::uint32_t>(from++));
      }
      auto kept = lower::keep_package_members(whole.value().document, layout, root, members, cut.members->live,
                                              cut.members->roots);
      if (!kept.ok() || !kept.value()) return nullptr;
      return std::make_shared<const lower::LoweredDocument>(std::move(kept.value()->document));
    };
    if (!job.syntax || job.syntax->dialect_byte() != job.dialect) {
      return lowering_failure(PipelineStage::Lowering, uri(), LoweringError::InvalidParserReference);
    }
    std::shared_ptr<const lower::LoweredDocument> rows;
    if (job.members) {
      if (job.roots.size() != 1) return lowering_failure(PipelineStage::Lowering, uri(), LoweringError::InvalidIdentity);
      if (context.store != nullptr) {
        auto cut = context.store->lower_package_members(job.dialect, job.digest, context.generation, job.syntax,
                                                        job.roots.front(), job.members->offsets, job.members->live,
                                                        job.members->roots);
        if (!cut.ok()) return lowering_failure(PipelineStage::Lowering, uri(), cut.error());
        rows = std::move(cut).value();
      } else {
        rows = lower_package_members_alone(job);
      }
    } else if (context.store != nullptr) {
      auto kept = context.store->lower_root_elements(job.dialect, job.digest, context.generation, job.syntax, job.roots);
      if (!kept.ok()) return lowering_failure(PipelineStage::Lowering, uri(), kept.error());
      rows = std::move(kept).value();
    } else {
      auto whole = lower::lower_document_laid_out(job.syntax, job.dialect);
      if (!whole.ok()) return lowering_failure(PipelineStage::Lowering, uri(), whole.error());
      auto kept = lower::keep_root_elements(whole.value().document, whole.value().layout, job.roots);
      if (!kept.ok()) return lowering_failure(PipelineStage::Lowering, uri(), kept.error());
      if (kept.value()) rows = std::make_shared<const lower::LoweredDocument>(std::move(kept.value()->document));
    }
    // Root elements whose rows cannot be taken apart from the others'.
    if (!rows) return lowering_failure(PipelineStage::Lowering, uri(), LoweringError::InvalidIdentity);
    return LoweringOutcome{std::move(rows), false};
  }
  if (context.store != nullptr && job.stored) {
    auto stored = context.store->lower_or_reuse_document(job.dialect, job.digest, context.generation, job.syntax);
    if (!stored.ok()) return lowering_failure(PipelineStage::Lowering, uri(), stored.error());
    if (job.release_tree) job.syntax->release_tree();
    return LoweringOutcome{std::move(stored.value().document), stored.value().reused};
  }
  if (!job.syntax || job.syntax->dialect_byte() != job.dialect) {
    return lowering_failure(PipelineStage::Lowering, uri(), LoweringError::InvalidParserReference);
  }
  // Not stored: joined into this build's model and then dropped. It is
  // made mutable (and handed out as const) so that the join may take its
  // rows: the outcome is then its only holder.
  auto lowered = lower::lower_document_for_join(
      job.syntax, job.dialect, job.release_tree ? lower::TreeAfterLowering::Dropped : lower::TreeAfterLowering::Kept);
  if (!lowered.ok()) return lowering_failure(PipelineStage::Lowering, uri(), lowered.error());
  // Freed here, on the pool, while the tree is still in this thread's cache.
  if (job.release_tree) job.syntax->release_tree();
  return LoweringOutcome{std::make_shared<lower::LoweredDocument>(std::move(lowered).value()), false};
}

namespace {

// One run of the pipeline, step by step (the steps numbered as the
// pipeline's order has them): parse, register, lower, join, finish, then
// the analysis stage and the output. Each field is what a step hands to a
// later one.
class PublicationPipeline {
 public:
  explicit PublicationPipeline(PublicationBuildRequest request)
      : request_(std::move(request)),
        token_(request_.cancellation.get()),
        parallel_(request_.parallel),
        stratum_(request_.library_stratum.get()) {}

  Built<PublicationBuildOutput> run() {
    // A stratum made for batch builds lacks what this build would read.
    if (stratum_ != nullptr && ((request_.retention.make_contextual_readings && !stratum_->made_for.contextual_readings) ||
                                (request_.retention.keep_syntax_trees && !stratum_->made_for.syntax_trees))) {
      throw index::InternalError("run_publication_pipeline: a build reads what its library stratum did not keep");
    }
    if (auto failure = admit_sources()) return std::move(*failure);
    if (auto failure = parse_sources()) return std::move(*failure);
    // 7. Cancellation before lowering.
    if (cancelled_at(PipelineStage::Lowering)) return PublicationBuildError::cancelled(PipelineStage::Lowering);
    if (auto failure = register_documents()) return std::move(*failure);
    plan_tree_release();
    if (auto failure = lower_documents()) return std::move(*failure);
    // 15. Cancellation before the join.
    if (cancelled_at(PipelineStage::Splicing)) return PublicationBuildError::cancelled(PipelineStage::Splicing);
    if (auto failure = join_documents()) return std::move(*failure);
    return analyse();
  }

 private:
  using Failure = std::optional<PublicationBuildError>;

  // Whether the source `uri` goes on from the rows a member layer holds of
  // it.
  bool continues_member(std::string_view uri) const {
    return stratum_ != nullptr && stratum_->member && request_.root_elements && stratum_->member->uri == uri &&
           request_.root_elements->uri == uri;
  }

  bool cancelled_at(PipelineStage stage) {
    if (request_.on_checkpoint) request_.on_checkpoint(stage);
    return token_cancelled(token_);
  }

  // 1-4. One parse job per source, each with its share of the authority,
  // in source order; no URI twice.
  Failure admit_sources() {
    // 1. One parse job per source, each with its share of the authority.
    jobs_.reserve(request_.sources.size());
    for (BuildSource& source : request_.sources) {
      jobs_.push_back(ParseJob{std::move(source.text), std::move(source.uri), source.digest,
                               static_cast<std::uint8_t>(source.dialect), static_cast<std::uint8_t>(source.kind),
                               request_.syntax_authority});
    }
    request_.sources.clear();

    // 2. Cancellation before admission.
    if (cancelled_at(PipelineStage::SourceAdmission))
      return PublicationBuildError::cancelled(PipelineStage::SourceAdmission);

    // 3. Standard library, other libraries, external sources, then the
    // workspace; each group by URI bytes.
    std::stable_sort(jobs_.begin(), jobs_.end(), [](const ParseJob& a, const ParseJob& b) {
      const auto ra = source_kind_rank(a.kind);
      const auto rb = source_kind_rank(b.kind);
      return ra != rb ? ra < rb : a.uri < b.uri;
    });

    // 4. No URI twice, among the sources or against the stratum.
    if (duplicate_uri()) return PublicationBuildError::duplicate_source_identity();
    if (request_.root_elements) {
      const auto named = std::count_if(jobs_.begin(), jobs_.end(), [&](const ParseJob& job) {
        return job.uri == request_.root_elements->uri && job.kind == 0;
      });
      if (named != 1) {
        return PublicationBuildError::failed(PipelineStage::SourceAdmission,
                                             "the root elements to lower name no workspace source",
                                             {request_.root_elements->uri});
      }
    }
    return std::nullopt;
  }

  // Whether a URI comes twice among the sources or against the stratum's
  // documents (the continued document is both a source and a layer
  // document). A stratum the pipeline built holds the URI set of its
  // documents: the few sources are looked up in it, and the layer's
  // documents are not gathered and sorted again at every build.
  bool duplicate_uri() const {
    const auto among_all = [&] {
      std::vector<std::string_view> uris;
      uris.reserve(jobs_.size() + (stratum_ != nullptr ? stratum_->documents.size() : 0));
      for (const ParseJob& job : jobs_) uris.push_back(job.uri);
      if (stratum_ != nullptr) {
        for (const auto& document : stratum_->documents) {
          if (continues_member(document.uri)) continue;
          uris.push_back(document.uri);
        }
      }
      std::sort(uris.begin(), uris.end());
      return std::adjacent_find(uris.begin(), uris.end()) != uris.end();
    };
    if (stratum_ == nullptr || stratum_->source_uris.size() != stratum_->documents.size()) return among_all();
    std::vector<std::string_view> own;
    own.reserve(jobs_.size());
    for (const ParseJob& job : jobs_) own.push_back(job.uri);
    std::sort(own.begin(), own.end());
    bool twice = std::adjacent_find(own.begin(), own.end()) != own.end();
    for (std::size_t i = 0; i < own.size() && !twice; ++i) {
      twice = !continues_member(own[i]) && library::string_set_contains(*stratum_, own[i]);
    }
#ifndef NDEBUG
    // In builds with checks, the set holds every document's URI and no other
    // (documents and set of one size), and the answer is the whole walk's.
    for (const auto& document : stratum_->documents) {
      if (!library::string_set_contains(*stratum_, document.uri)) {
        throw index::InternalError("run_publication_pipeline: a stratum's URI set lacks one of its documents");
      }
    }
    if (twice != among_all()) {
      throw index::InternalError("run_publication_pipeline: the sources' URIs checked against the stratum's set differ");
    }
#endif
    return twice;
  }

  // 5-6. The parse pass; the lowest failing job is the build's failure.
  Failure parse_sources() {
    clock_ = PipelineClock::now();
    static const CancellationToken never_cancelled;
    // The pass closes on every way out, so an overlapping build may prune later.
    struct ParsePassScope {
      syntax::SyntaxAuthority* authority;
      ~ParsePassScope() {
        if (authority != nullptr) authority->finish_parse_pass();
      }
    };
    parsed_ = [&] {
      ParsePassScope pass{request_.syntax_authority.get()};
      if (pass.authority != nullptr) {
        pass.authority->begin_parse_pass();
        // A session's builds stand on one layer keystroke after keystroke:
        // its documents' keys are noted once and held, not looked up again.
        if (stratum_ != nullptr && !pass.authority->note_layer_again(request_.library_stratum)) {
          std::vector<syntax::SyntaxKey> keys;
          keys.reserve(stratum_->documents.size());
          for (const auto& document : stratum_->documents)
            keys.push_back(syntax::SyntaxKey{document.dialect, document.digest});
          pass.authority->note_layer(request_.library_stratum, keys);
        }
      }
      return index::collect_parse_results<ParsedDocument, PublicationBuildError>(
        std::span<ParseJob>(jobs_), parallel_, token_ != nullptr ? *token_ : never_cancelled,
        [] { return PublicationBuildError::cancelled(PipelineStage::SourceAdmission); },
        [](ParseJob& job) -> std::variant<ParsedDocument, PublicationBuildError> {
          auto document = parse_source_step(std::move(job));
          if (!document.ok()) return std::move(document).error();
          return std::move(document).value();
        });
    }();
    jobs_.clear();
    if (!parsed_.ok()) return std::move(*parsed_.failure);
    metrics_.build_parse = Duration::of(PipelineClock::now() - clock_);
    metrics_.sources_parsed = static_cast<std::uint64_t>(
        std::count_if(parsed_.results.begin(), parsed_.results.end(), [](const ParsedDocument& d) { return d.parsed; }));
    return std::nullopt;
  }

  bool register_document(std::string uri, std::uint8_t kind, std::uint8_t dialect, const syntax::Digest& digest,
                         lower::SharedParsedSource syntax, std::vector<sysml_parser::ParseDiagnostic> diagnostics) {
    // (Admission found every URI new: `duplicate_uri`.)
    auto index =
        lower::append_new_document(builder_, std::move(uri), kind, dialect, digest, syntax, std::move(diagnostics));
    if (!index.ok()) return false;
    lowering_jobs_.push_back(LoweringJob{index.value(), digest, dialect, std::move(syntax),
                                         kind != 0 || request_.retention.keep_workspace_lowerings});
    return true;
  }

  // 8-11. Registration: the stratum's documents first, then the sources in
  // their sorted order; then the build's generation and the URIs for
  // failure records.
  Failure register_documents() {
    clock_ = PipelineClock::now();
    // Every document is registered at every build (a layer's too): the
    // tables are made at their size, not grown document by document.
    const std::size_t documents = parsed_.results.size() + (stratum_ != nullptr ? stratum_->documents.size() : 0);
    lowering_jobs_.reserve(documents);
    builder_.documents.reserve(builder_.documents.size() + documents);
    // The documents of a stratum that kept no lowering are joined from its
    // finished rows only.
    stratum_rows_only_ = stratum_ != nullptr && stratum_->lowering && stratum_->lowering->model &&
                         stratum_->lowering->unstored;
    if (stratum_ != nullptr) {
      for (const auto& document : stratum_->documents) {
        if (continues_member(document.uri)) {
          // The edited document goes on under the layer's number, with the
          // new text's parse; its job lowers the other root elements.
          const auto source = std::find_if(parsed_.results.begin(), parsed_.results.end(),
                                           [&](const ParsedDocument& parsed) { return parsed.uri == document.uri; });
          if (source == parsed_.results.end() || stratum_rows_only_) {
            throw index::InternalError("run_publication_pipeline: the continued document is not among the sources");
          }
          continued_ = static_cast<lower::DocumentIdx>(lowering_jobs_.size());
          if (!register_document(std::move(source->uri), source->kind, source->dialect, source->digest,
                                 std::move(source->syntax), std::move(source->parse_diagnostics))) {
            return PublicationBuildError::duplicate_source_identity();
          }
          parsed_.results.erase(source);
          lowering_jobs_.back().partial = true;
          lowering_jobs_.back().roots = request_.root_elements->roots;
          lowering_jobs_.back().members = request_.root_elements->members;
          continue;
        }
        if (!register_document(document.uri, document.kind, document.dialect, document.digest, document.syntax,
                               document.parse_diagnostics)) {
          return PublicationBuildError::duplicate_source_identity();
        }
        lowering_jobs_.back().from_base = stratum_rows_only_;
      }
    }
    for (ParsedDocument& document : parsed_.results) {
      const bool partial = !continued_ && request_.root_elements && document.uri == request_.root_elements->uri;
      if (!register_document(std::move(document.uri), document.kind, document.dialect, document.digest,
                             std::move(document.syntax), std::move(document.parse_diagnostics))) {
        return PublicationBuildError::duplicate_source_identity();
      }
      if (partial) {
        lowering_jobs_.back().partial = true;
        lowering_jobs_.back().roots = request_.root_elements->roots;
        lowering_jobs_.back().members = request_.root_elements->members;
      }
    }
    parsed_.results.clear();
#ifndef NDEBUG
    // In builds with checks, no two registered documents share a URI.
    {
      std::vector<std::string_view> identities;
      identities.reserve(builder_.documents.size());
      for (const auto& row : builder_.documents) identities.push_back(row.identity);
      std::sort(identities.begin(), identities.end());
      if (std::adjacent_find(identities.begin(), identities.end()) != identities.end()) {
        throw index::InternalError("run_publication_pipeline: two registered documents share a URI");
      }
    }
#endif

    // 10-11. The build's generation and the URIs for failure records.
    store_ = request_.lowering_store.get();
    generation_ = store_ != nullptr ? store_->next_generation() : 0;
    // (Views of the rows' identities: the rows stay where they are until
    // the join is over.)
    uris_.reserve(builder_.documents.size());
    for (const auto& row : builder_.documents) uris_.push_back(row.identity);
    return std::nullopt;
  }

  // A build that keeps no trees releases each one as soon as its document
  // is lowered; a parse that several documents share (one text under two
  // URIs) waits until the pass is over. The stratum's trees are left as the
  // stratum has them: a build never changes the stratum, which other builds
  // (an editor's) may share; a stratum made for a batch command released
  // its own.
  void plan_tree_release() {
    if (request_.retention.keep_syntax_trees) return;
    const std::size_t stratum_documents = stratum_ != nullptr ? stratum_->documents.size() : 0;
    std::vector<const syntax::ParsedSource*> stratum_parses;
    std::vector<const syntax::ParsedSource*> parses;
    parses.reserve(lowering_jobs_.size());
    for (std::size_t i = 0; i < lowering_jobs_.size(); ++i) {
      if (!lowering_jobs_[i].syntax) continue;
      (i < stratum_documents ? stratum_parses : parses).push_back(lowering_jobs_[i].syntax.get());
    }
    std::sort(stratum_parses.begin(), stratum_parses.end());
    std::sort(parses.begin(), parses.end());
    for (auto it = std::adjacent_find(parses.begin(), parses.end()); it != parses.end();
         it = std::adjacent_find(it + 1, parses.end())) {
      if (shared_parses_.empty() || shared_parses_.back() != *it) shared_parses_.push_back(*it);
    }
    // A workspace text equal to a library one shares the stratum's parse.
    const auto of_stratum = [&](const syntax::ParsedSource* parse) {
      return std::binary_search(stratum_parses.begin(), stratum_parses.end(), parse);
    };
    std::erase_if(shared_parses_, of_stratum);
    for (std::size_t i = stratum_documents; i < lowering_jobs_.size(); ++i) {
      const syntax::ParsedSource* parse = lowering_jobs_[i].syntax.get();
      lowering_jobs_[i].release_tree =
          parse != nullptr && !std::binary_search(shared_parses_.begin(), shared_parses_.end(), parse) &&
          !of_stratum(parse);
    }
  }

  // 12-14. The lowering pass. The store forgets what this build did not use
  // only after a pass that reached every document.
  Failure lower_documents() {
    const LoweringStepContext context{token_, store_, generation_, uris_};
    std::vector<std::optional<LoweringOutcome>> taken = take_stratum_lowerings();
    // The pass runs the others: the build's own documents, and a stratum
    // document the store no longer holds.
    std::vector<std::size_t> pending;
    pending.reserve(lowering_jobs_.size());
    for (std::size_t i = 0; i < lowering_jobs_.size(); ++i) {
      if (!taken[i]) pending.push_back(i);
    }
    auto pass = index::collect_lowering_results<LoweringOutcome, PublicationBuildError>(
        std::span<std::size_t>(pending), parallel_,
        [&](std::size_t i) -> std::variant<LoweringOutcome, PublicationBuildError> {
          auto outcome = lower_document_step_collect(context, lowering_jobs_[i]);
          if (!outcome.ok()) return std::move(outcome).error();
          return std::move(outcome).value();
        });
    lowered_ = {};
    if (!pass.ok()) {
      lowered_.failure = std::move(pass.failure);
      lowered_.failed_job = pending[pass.failed_job];
    } else {
      lowered_.results.reserve(lowering_jobs_.size());
      std::size_t next = 0;
      for (std::size_t i = 0; i < lowering_jobs_.size(); ++i) {
        lowered_.results.push_back(taken[i] ? std::move(*taken[i]) : std::move(pass.results[next++]));
      }
    }
    if (store_ != nullptr && lowered_.ok()) store_->evict_unused_documents(generation_);
    if (!lowered_.ok()) return std::move(*lowered_.failure);
    // Nothing after the pass walks a tree.
    for (const syntax::ParsedSource* parse : shared_parses_) parse->release_tree();
    return std::nullopt;
  }

  // The outcomes of the stratum's documents (registered first) that need no
  // pool task: one joined from the stratum's finished rows, and one the
  // store holds, taken under one lock as its step would find it (refreshed
  // to this build's generation). A session's builds on its layer find
  // every layer document stored, and a task and a lock each cost more than
  // the lookup: the pass then runs the build's own documents alone. One
  // the store does not hold, the continued document and any job whose
  // step would do more than find its rows are left to the pass.
  std::vector<std::optional<LoweringOutcome>> take_stratum_lowerings() {
    std::vector<std::optional<LoweringOutcome>> taken(lowering_jobs_.size());
    const std::size_t count =
        stratum_ != nullptr ? std::min(stratum_->documents.size(), lowering_jobs_.size()) : std::size_t{0};
    if (count == 0 || token_cancelled(token_)) return taken;
    // The stratum's own lowering of each document: what its finished rows
    // were joined from, whether or not the store still holds it.
    const std::vector<std::shared_ptr<const lower::LoweredDocument>>* const own =
        stratum_->lowering && !stratum_->lowering->unstored && stratum_->lowering->documents.size() == count
            ? &stratum_->lowering->documents
            : nullptr;
    std::vector<lower::LoweringKey> keys;
    std::vector<std::size_t> jobs;
    keys.reserve(count);
    jobs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const LoweringJob& job = lowering_jobs_[i];
      if (job.from_base) {
        taken[i].emplace(LoweringOutcome{nullptr, true});
        continue;
      }
      if (store_ == nullptr || !job.stored || job.partial || job.release_tree || !job.syntax ||
          job.syntax->dialect_byte() != job.dialect) {
        continue;
      }
      keys.push_back(lower::LoweringKey{job.dialect, job.digest});
      jobs.push_back(i);
    }
    if (keys.empty()) return taken;
    // The stratum's own lowering of each asked-for document, in the order
    // of the keys: read in place when every document is asked for (a
    // session's builds on its layer), gathered only for the few others.
    std::vector<std::shared_ptr<const lower::LoweredDocument>> gathered;
    std::span<const std::shared_ptr<const lower::LoweredDocument>> owned;
    if (own != nullptr && jobs.size() == count) {
      owned = std::span(*own).first(count);
    } else if (own != nullptr) {
      gathered.reserve(jobs.size());
      for (const std::size_t i : jobs) gathered.push_back((*own)[i]);
      owned = gathered;
    }
    auto found = store_->reuse_layer_documents(request_.library_stratum, keys, generation_, owned);
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      // Where the store lowered the text again (another build's pass, after
      // it had let the stratum's go), the stratum's own is still the one its
      // rows were joined from.
      if (k < owned.size() && owned[k]) {
        taken[jobs[k]].emplace(LoweringOutcome{owned[k], true});
      } else if (found[k]) {
        taken[jobs[k]].emplace(LoweringOutcome{std::move(found[k]), true});
      }
    }
    return taken;
  }

  // 16-17. Counts, then the join of every outcome under its document.
  Failure join_documents() {
    if (lowered_.results.size() != lowering_jobs_.size()) {
      throw index::InternalError("run_publication_pipeline: the lowering pass gave " +
                                 std::to_string(lowered_.results.size()) + " outcomes for " +
                                 std::to_string(lowering_jobs_.size()) + " documents");
    }
    metrics_.documents_reused = static_cast<std::uint64_t>(std::count_if(
        lowered_.results.begin(), lowered_.results.end(), [](const LoweringOutcome& outcome) { return outcome.reused; }));
    metrics_.documents_lowered = lowered_.results.size() - metrics_.documents_reused;
    // On a stratum whose library lowering the pass handed out again, the join
    // starts from the library's finished rows and joins the sources only (the
    // library's own join succeeded when the stratum was built, on the same
    // rows and counts).
    base_ = finished_library_base(stratum_, lowered_.results, builder_.documents, continued_);
    if (continued_ && base_ == nullptr) {
      throw index::InternalError("run_publication_pipeline: a member layer without its finished lowering");
    }
    if (stratum_rows_only_ && base_ == nullptr) {
      throw index::InternalError("run_publication_pipeline: the stratum's documents differ from its finished lowering");
    }
    const std::size_t first = base_ != nullptr ? base_->positions.size() : 0;
    std::vector<lower::DocumentIdx> indexes;
    std::vector<const lower::LoweredDocument*> views;
    // The lowerings this build made and alone holds (not stored): the join
    // takes their rows instead of copying them, and they are dropped after
    // it. Each was made mutable in the lowering step and is held only by
    // its outcome here.
    std::vector<lower::LoweredDocument*> taken;
    indexes.reserve(lowering_jobs_.size() - first + 1);
    views.reserve(lowering_jobs_.size() - first + 1);
    taken.reserve(lowering_jobs_.size() - first + 1);
    std::vector<std::size_t> jobs;
    if (continued_) jobs.push_back(*continued_);
    for (std::size_t i = first; i < lowering_jobs_.size(); ++i) jobs.push_back(i);
    for (const std::size_t i : jobs) {
      const auto& document = lowered_.results[i].document;
      indexes.push_back(lowering_jobs_[i].document);
      views.push_back(document.get());
      const bool own = (store_ == nullptr || !lowering_jobs_[i].stored) && !lowering_jobs_[i].partial;
      taken.push_back(own && document.use_count() == 1 ? const_cast<lower::LoweredDocument*>(document.get()) : nullptr);
    }
    metrics_.documents_joined = indexes.size();
    const lower::JoinOutcome joined = base_ != nullptr
                                          ? lower::join_onto_finished(builder_, *base_, indexes, views, taken, continued_, true)
                                          : lower::join_lowered_documents(builder_, indexes, views, taken);
    if (!joined.status.ok()) {
      const std::size_t job = joined.job < jobs.size() ? jobs[joined.job] : first;
      return splice_failure(builder_.documents, lowering_jobs_[job].document, joined.status.error());
    }
    return std::nullopt;
  }

  // 18-22. The post-lowering pass, the analysis stage, and the output.
  Built<PublicationBuildOutput> analyse() {
    // 18-19. The post-lowering pass.
    std::vector<std::shared_ptr<const lower::LoweredDocument>> lowered_documents;
    lowered_documents.reserve(lowered_.results.size());
    for (std::size_t i = 0; i < lowered_.results.size(); ++i) {
      const LoweringJob& job = lowering_jobs_[i];
      const bool stored = store_ != nullptr && job.stored && !job.partial && !job.from_base;
      // (The outcomes are cleared next: their lowerings are moved, not shared.)
      lowered_documents.push_back(stored ? std::move(lowered_.results[i].document) : nullptr);
    }
    lowered_.results.clear();
    lowering_jobs_.clear();
    lower::FinishedModel finished = base_ != nullptr ? lower::lower_finish_onto(std::move(builder_), *base_)
                                                     : lower::lower_finish(std::move(builder_));
    // The trees and the per-document lowerings were made on the pool's
    // threads and resolution allocates on this one, so their pages go back to
    // the system rather than wait on heaps it does not use.
    if (!request_.retention.keep_syntax_trees) common::release_freed_memory();
    const bool release_between_steps =
        !request_.retention.keep_syntax_trees && releases_freed_pages_between_steps(finished.model.tables);
    metrics_.lowering = Duration::of(PipelineClock::now() - clock_);

    // 20-21. The analysis stage.
    clock_ = PipelineClock::now();
    AnalysisStageInput analysis;
    analysis.model = std::move(finished.model);
    analysis.documents = std::move(finished.documents);
    analysis.evaluation_disabled = request_.evaluation_disabled;
    analysis.library_baseline = request_.library_baseline;
    analysis.contextual_readings = request_.retention.make_contextual_readings;
    analysis.seed = stratum_ != nullptr ? &stratum_->seed : nullptr;
    // (Held until the analysis ends: it reads the seed in place.)
    std::shared_ptr<const library::LibraryStratumSummary> given;
    if (stratum_ == nullptr && request_.given_resolution) {
      given = request_.given_resolution(analysis.model);
      analysis.seed = given.get();
    }
    if (stratum_ != nullptr && !stratum_->seed.workspace_layer && request_.given_later_resolution) {
      analysis.given_later = request_.given_later_resolution(analysis.model);
    }
    // (A layer's own build on the library's stratum takes them too.)
    if (stratum_ == nullptr || !stratum_->seed.workspace_layer) {
      analysis.given_findings = std::move(request_.given_findings);
    }
    analysis.continued_document = continued_;
    analysis.makes_base = request_.makes_base;
    analysis.check_scope_entries = std::move(request_.check_scope_entries);
    analysis.release_between_steps = release_between_steps;
    analysis.keep_expression_trees = request_.retention.keep_expression_trees;
    analysis.keep_unchecked_index = request_.retention.keep_unchecked_index;
    analysis.keep_member_findings =
        request_.retention.keep_workspace_lowerings && request_.retention.keep_unchecked_index;
    if (analysis.keep_member_findings) {
      analysis.previous_member_findings = std::move(request_.previous_member_findings);
      if (request_.previous_publication) {
        const std::shared_ptr<const publication::SemanticPublication>& previous = request_.previous_publication;
        analysis.previous_index = std::shared_ptr<const index::PublicationIndex>(previous, &previous->index());
      }
    }
    request_.previous_publication = nullptr;
    analysis.cancellation = token_;
    analysis.on_checkpoint = std::move(request_.on_checkpoint);
    auto analysed = run_analysis_stage(std::move(analysis));
    if (!analysed.ok()) return std::move(analysed).error();
    metrics_.resolution_total = Duration::of(PipelineClock::now() - clock_);

    // 22. Assembly.
    AnalysisOutput& output = analysed.value();
    PublicationBuildMetrics& metrics = metrics_;
    metrics.resolve = output.resolve;
    metrics.resolution_split = output.resolution_split;
    metrics.evaluation = output.evaluation;
    metrics.indexing = output.indexing;
    metrics.checks = output.checks;
    metrics.namespace_checks = output.namespace_checks;
    common::log_debug("sysml_resolution::pipeline",
                      "backend:publication documentsLowered={} documentsReused={} documentsJoined={} sourcesParsed={} "
                      "buildParseMs={:.3f} "
                      "loweringMs={:.3f} resolutionTotalMs={:.3f} resolveMs={:.3f} evaluationMs={:.3f} "
                      "indexingMs={:.3f} "
                      "checksMs={:.3f} namespaceChecksMs={:.3f}",
                      metrics.documents_lowered, metrics.documents_reused, metrics.documents_joined,
                      metrics.sources_parsed, metrics.build_parse.milliseconds(), metrics.lowering.milliseconds(),
                      metrics.resolution_total.milliseconds(), metrics.resolve.milliseconds(),
                      metrics.evaluation.milliseconds(), metrics.indexing.milliseconds(),
                      metrics.checks.milliseconds(), metrics.namespace_checks.milliseconds());
    PublicationBuildOutput result{std::move(output.publication), metrics, std::move(output.documents),
                                  std::move(lowered_documents)};
    result.publication.identity = std::move(request_.identity);
    return result;
  }

  PublicationBuildRequest request_;
  const CancellationToken* const token_;
  const bool parallel_;
  const library::LibraryStratum* const stratum_;
  PublicationBuildMetrics metrics_;
  PipelineClock::time_point clock_;
  std::vector<ParseJob> jobs_;
  index::PassOutcome<ParsedDocument, PublicationBuildError> parsed_;
  lower::LoweredModel builder_;
  std::vector<LoweringJob> lowering_jobs_;
  bool stratum_rows_only_ = false;
  lower::LoweringStore* store_ = nullptr;
  std::uint64_t generation_ = 0;
  std::vector<std::string_view> uris_;
  std::vector<const syntax::ParsedSource*> shared_parses_;
  index::PassOutcome<LoweringOutcome, PublicationBuildError> lowered_;
  const lower::FrozenLoweredModel* base_ = nullptr;
  /// The member layer's document this build continues.
  std::optional<lower::DocumentIdx> continued_;
};

}  // namespace

namespace {

// A build on a stratum of this many source bytes or fewer (a keystroke in a
// file of a few thousand lines on its library or project layer) runs on its
// own thread alone: its passes take a few milliseconds, and handing their
// jobs to the pool made about one keystroke in twenty wait for a pool
// thread that another process held off its core, several times longer
// than the whole build.
constexpr std::uint64_t kCallingThreadBuildBytes = 96 * 1024;

bool builds_on_calling_thread(const PublicationBuildRequest& request) {
  if (!request.library_stratum) return false;
  std::uint64_t bytes = 0;
  for (const BuildSource& source : request.sources) {
    bytes += source.text_length();
    if (bytes > kCallingThreadBuildBytes) return false;
  }
  return true;
}

}  // namespace

Built<PublicationBuildOutput> run_publication_pipeline(PublicationBuildRequest request) {
  if (!builds_on_calling_thread(request)) return PublicationPipeline(std::move(request)).run();
  std::optional<Built<PublicationBuildOutput>> output;
  index::run_on_calling_thread([&] { output.emplace(PublicationPipeline(std::move(request)).run()); });
  return std::move(*output);
}

Built<FinishedBuild> finish_publication_build(PublicationBuildRequest request) {
  auto output = run_publication_pipeline(std::move(request));
  if (!output.ok()) return std::move(output).error();
  return FinishedBuild{std::move(output.value().publication), output.value().metrics};
}

}  // namespace velmar::sysml_resolution::pipeline
