/*
 * Answers the editor's diagram, state-transition and generator requests against one semantic
 * publication. Each request body first gets the publication's query context from the service,
 * which keeps contexts and prepared modules in two small maps, each behind its own mutex. View
 * listing, diagram building and generation then work on that context, so the handles they pass
 * around belong to one model digest. A generation also needs the runtime, made once on first use,
 * and a module prepared on it before the run. Failures travel up as one text, and the first one
 * ends the request.
 */
#include "generator_service.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "velmar/common/sha256.hpp"
#include "velmar/diagram/product/build.hpp"
#include "velmar/sysml_query/facade.hpp"

namespace velmar::lsp_server::custom {
namespace generator_service_detail {

namespace ga = generator_api;
namespace gr = generator_runtime;
using features::DiagramReferenceChoice;
using features::DiagramViewChoice;
using Clock = std::chrono::steady_clock;

// This version and the result limit below go into each query context the service builds. Both are
// constants, so the model cache can be keyed by publication digest alone; if either came to vary
// per request, the key would have to include it.
constexpr std::string_view kModelVersion = "0.64.0";
constexpr std::uint64_t kModelResultLimit = 50000;

// The cast drops fractions, so 1999 ns counts as 1 microsecond. A negative count becomes 0 before
// the conversion to the record's type.
features::WideDuration whole_microseconds_since(Clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  return static_cast<features::WideDuration>(elapsed < 0 ? 0 : elapsed);
}

std::string_view source_domain_text(ga::SourceDomain domain) {
  switch (domain) {
    case ga::SourceDomain::Workspace:
      return "workspace";
    case ga::SourceDomain::StandardLibrary:
      return "standard-library";
    case ga::SourceDomain::Library:
      return "library";
    case ga::SourceDomain::External:
      break;
  }
  return "external";
}

// The record is filled by position: start line, start character, end line, end character.
// Reordering its fields would swap values without a compile error.
features::DiagramRangeChoice range_choice(const ga::SourceRange& range) {
  return {range.start_line, range.start_character, range.end_line, range.end_character};
}

// Inserts under `key` into a cache of at most `capacity` entries; a full
// cache first drops the entry whose key sorts first. An entry another
// request inserted meanwhile is kept and returned.
template <class Value>
Value insert_bounded(std::map<std::string, Value>& cache, const std::string& key, Value value, std::size_t capacity,
                     bool& existed) {
  // The caller must hold the mutex of `cache`. The key is looked up again here because callers
  // release that mutex while they build `value`, and another request may have stored the same key
  // in between.
  if (auto found = cache.find(key); found != cache.end()) {
    existed = true;
    return found->second;
  }
  // With capacity 4 and keys a, c, d, e, inserting b first drops a. The choice follows key order,
  // not age or use, so an entry added a moment ago can be the next to go.
  existed = false;
  while (cache.size() >= capacity && !cache.empty()) cache.erase(cache.begin());
  // The map gets a copy and the caller gets the original. For the shared pointers of the
  // prepared-module cache both refer to one object, so a later eviction does not destroy a module
  // still in use.
  cache.emplace(key, value);
  return value;
}

// Lists the views in catalogue order, with one extra element inspection per entry to find its
// owner. One failed inspection fails the whole list; no partial list is returned.
WorkResult<std::vector<DiagramViewChoice>> view_choices(const ga::GeneratorQueryContext& model) {
  auto catalog = ga::query_diagram_view_catalog(model);
  if (!catalog) return common::failure(ga::fmt_generator_query_error(catalog.error()));
  std::vector<DiagramViewChoice> views;
  views.reserve(catalog->size());
  for (const ga::ViewCatalogEntry& entry : *catalog) {
    auto detail = ga::query_element_inspection(model, entry.handle);
    if (!detail) return common::failure(ga::fmt_generator_query_error(detail.error()));
    DiagramViewChoice view;
    view.handle = entry.handle;
    // The same eight kinds, by the same codes.
    view.kind = static_cast<features::DiagramViewKind>(static_cast<std::uint8_t>(entry.kind));
    view.reference = diagram_reference_choice(entry.reference);
    view.name = entry.name;
    // The namespace stays unset when the view has no owner or the owner has no qualified name, so
    // an empty text is not passed off as a namespace.
    if (detail->owner && !detail->owner->qualified_name.empty()) view.namespace_name = detail->owner->qualified_name;
    view.source = {entry.source.uri, range_choice(entry.source.range)};
    views.push_back(std::move(view));
  }
  return views;
}

// The product of one view of `model`, with the duration since `start`.
WorkResult<features::DiagramResult> build_diagram_result(const ga::GeneratorQueryContext& model,
                                                         const std::string& handle,
                                                         const std::vector<std::string>& expanded,
                                                         Clock::time_point start) {
  // `handle` must come from this same `model`. The query applies the expansions and yields a
  // publication, which the next step turns into compact product JSON.
  auto publication = ga::query_diagram_view(model, handle, expanded);
  if (!publication) return common::failure(ga::fmt_generator_query_error(publication.error()));
  auto product = diagram::build_diagram_product_compact(*publication);
  if (!product) return common::failure(std::move(product).error());
  features::DiagramResult result;
  result.model_digest = model.model_digest();
  result.semantic_status = features::list_enabled_flags3(model.publication_flags());
  result.product_json = std::move(product).value();
  // `start` is taken by the caller before it looks up the model, so the duration includes building
  // the context on a cache miss.
  result.duration_us = whole_microseconds_since(start);
  return result;
}

// Maps a symbol of the standard alphabet to its 6-bit value: 'A' is 0, 'a' is 26, '0' is 52. '='
// has no value here; the decoder handles it before calling, to report it as a padding error.
std::optional<std::uint8_t> base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return std::nullopt;
}

// Gives two lower-case hex digits, so control or non-ASCII bytes stay readable in an error text.
// For '-' (0x2D) the high half is 2 and the low half 13, which gives "0x2d".
std::string byte_text(unsigned char c) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text = "0x";
  text += digits[c >> 4];
  text += digits[c & 15];
  return text;
}

}  // namespace generator_service_detail

using namespace generator_service_detail;

// The total equals the limit for one file, so a single file may use the whole allowance, while two
// files of 9 MiB each pass the per-file limit but together exceed the total.
gr::GenerationLimits lsp_generation_limits() {
  gr::GenerationLimits limits;
  limits.fuel = std::nullopt;
  limits.wall_clock_budget = std::chrono::seconds(30);
  limits.guest_memory_ceiling = 268435456;
  limits.maximum_files = 16;
  limits.maximum_bytes_per_file = kLspModuleLimit;
  limits.maximum_total_bytes = kLspModuleLimit;
  return limits;
}

GeneratorService::GeneratorService(lsp_runtime::GeneratorRuntimeSource runtime_source)
    : runtime_source_(std::move(runtime_source)) {}

// The cache key is the raw digest bytes; the context itself gets the digest as "blake3:" plus
// lower-case hex, which is the form clients see and send back. A failed build is not cached, so
// the next request tries again.
WorkResult<ga::SharedGeneratorQueryContext> GeneratorService::model_for_publication(
    const sysml_query::SharedPublication& publication) const {
  const auto digest = sysml_query::publication_digest(*publication);
  const std::string key(reinterpret_cast<const char*>(digest.data()), digest.size());
  {
    const std::lock_guard lock(model_mutex_);
    if (auto found = models_.find(key); found != models_.end()) return found->second;
  }
  // No lock is held here, so a slow build does not block requests for other publications. Two
  // requests may build the same model at once; the insertion below decides which one both return.
  auto built = ga::new_generator_query_context(publication, "blake3:" + common::lower_hex(digest), kModelVersion,
                                               kModelResultLimit);
  if (!built) return common::failure(ga::fmt_generator_query_error(built.error()));
  ga::SharedGeneratorQueryContext model = std::move(built).value();
  // Registers the handles every client is given first; the answers are
  // the requests' own business.
  (void)ga::query_diagram_view_catalog(*model);
  (void)ga::query_state_transition_view(*model);
  // When another request stored this publication's model first, that one is returned and the one
  // built here is dropped. Requests arriving together thus share the handles of one context.
  const std::lock_guard lock(model_mutex_);
  bool existed = false;
  return insert_bounded(models_, key, std::move(model), kModelCacheCapacity, existed);
}

WorkResult<gr::SharedGeneratorRuntime> GeneratorService::runtime() const {
  // `runtime_` is written only inside this call. std::call_once makes concurrent callers wait and
  // lets them see the finished write, which is why the return below needs no mutex. A stored
  // failure is final, but if the source throws, the flag stays unset and the next call runs it
  // again.
  std::call_once(runtime_once_, [this] {
    if (!runtime_source_) {
      runtime_ = common::failure(std::string("the generator runtime is unavailable: this server has none"));
      return;
    }
    auto made = runtime_source_();
    if (made) {
      runtime_ = std::move(made).value();
    } else {
      runtime_ = common::failure("the generator runtime is unavailable: " + made.error());
    }
  });
  return runtime_;
}

// The cache looks at `digest` alone and does not compare it with `bytes`, so the caller must pass
// the digest of exactly these bytes. `runtime` is not part of the key either: cached modules must
// belong to the service's one runtime.
WorkResult<GeneratorService::Prepared> GeneratorService::prepared_module(const gr::GeneratorRuntime& runtime,
                                                                         std::span<const std::uint8_t> bytes,
                                                                         const std::string& digest) const {
  {
    const std::lock_guard lock(prepared_mutex_);
    if (auto found = prepared_.find(digest); found != prepared_.end()) return Prepared{found->second, true};
  }
  auto prepared = gr::prepare_generator_module(runtime, bytes);
  // A module that cannot be prepared leaves nothing in the cache, so sending it again repeats the
  // work and the error.
  if (!prepared) return common::failure(prepared.error().to_string());
  auto module = std::make_shared<const gr::PreparedGeneratorModule>(std::move(prepared).value());
  const std::lock_guard lock(prepared_mutex_);
  bool existed = false;
  auto kept = insert_bounded(prepared_, digest, std::move(module), kPreparedCacheCapacity, existed);
  // `reused` is also true when another request inserted the module during preparation. This
  // request then spent the preparation time but takes the other's module.
  return Prepared{std::move(kept), existed};
}

std::vector<std::string> GeneratorService::prepared_digests() const {
  const std::lock_guard lock(prepared_mutex_);
  std::vector<std::string> keys;
  for (const auto& [key, module] : prepared_) keys.push_back(key);
  return keys;
}

std::size_t GeneratorService::model_count() const {
  const std::lock_guard lock(model_mutex_);
  return models_.size();
}

DiagramReferenceChoice diagram_reference_choice(const ga::DiagramReference& reference) {
  // The branch is chosen at compile time for each alternative of the variant. The last one takes
  // whatever the three tests leave over, so a new alternative would land there and compile only if
  // it had the same members.
  return std::visit(
      [](const auto& r) -> DiagramReferenceChoice {
        using R = std::decay_t<decltype(r)>;
        const std::string domain(source_domain_text(r.source_domain));
        if constexpr (std::is_same_v<R, ga::QualifiedReference>) {
          return features::QualifiedNameReference{r.document, r.qualified_name, domain};
        } else if constexpr (std::is_same_v<R, ga::ToolingElementIdReference>) {
          return features::ToolingElementIdReference{r.element_id, domain};
        } else if constexpr (std::is_same_v<R, ga::SourceAnchorReference>) {
          return features::SourceAnchorReference{r.document, r.owner_qualified_name,
                                                 std::string(ga::metaclass_name(r.metaclass)), domain,
                                                 range_choice(r.range)};
        } else {
          return features::RelationshipReference{r.document, r.source_qualified_name,
                                                 std::string(ga::relationship_kind_name(r.relationship_kind)),
                                                 r.ordinal, domain};
        }
      },
      reference);
}

// The digest returned with the views is the value a client can send back as
// `expected_model_digest` when it asks for one of them by handle.
WorkResult<features::DiagramViewsResult> diagram_views_for_request(const GeneratorService& service,
                                                                   const sysml_query::SharedPublication& publication) {
  auto model = service.model_for_publication(publication);
  if (!model) return common::failure(std::move(model).error());
  auto views = view_choices(**model);
  if (!views) return common::failure(std::move(views).error());
  return features::DiagramViewsResult{(*model)->model_digest(), features::list_enabled_flags3((*model)->publication_flags()),
                                      std::move(views).value()};
}

WorkResult<features::DiagramResult> diagram_for_request(const GeneratorService& service,
                                                        const sysml_query::SharedPublication& publication,
                                                        const std::string& handle,
                                                        const std::optional<std::string>& expected_model_digest,
                                                        const std::vector<std::string>& expanded) {
  const Clock::time_point start = Clock::now();
  auto model = service.model_for_publication(publication);
  if (!model) return common::failure(std::move(model).error());
  // A handle is only meaningful in the context that issued it. Comparing digests first gives the
  // client the "choose the view again" text instead of a lookup in a different model. Without an
  // expected digest the check is skipped.
  if (expected_model_digest && *expected_model_digest != (*model)->model_digest()) {
    return common::failure(std::string(kStaleModelMessage));
  }
  return build_diagram_result(**model, handle, expanded, start);
}

WorkResult<features::StateTransitionViewsResult> state_transition_views_for_request(
    const GeneratorService& service, const sysml_query::SharedPublication& publication) {
  auto model = service.model_for_publication(publication);
  if (!model) return common::failure(std::move(model).error());
  auto entries = ga::query_state_transition_view(**model);
  if (!entries) return common::failure(ga::fmt_generator_query_error(entries.error()));
  features::StateTransitionViewsResult result;
  result.model_digest = (*model)->model_digest();
  for (ga::StateTransitionViewEntry& entry : *entries) {
    // The nested braces fill the view, its exposed machine and its source by position, so their
    // order must follow the record's fields.
    result.views.push_back({std::move(entry.handle), std::move(entry.semantic_id), std::move(entry.name),
                            {std::move(entry.exposed_machine.semantic_id), std::move(entry.exposed_machine.label)},
                            {std::move(entry.source.uri)}});
  }
  return result;
}

// Picks a view in this order: the client's selection, the first view from the preferred document,
// the first view of the catalogue. A selection that no longer exists is therefore not an error.
WorkResult<features::DiagramPresentationResult> present_diagram(const GeneratorService& service,
                                                                const sysml_query::SharedPublication& publication,
                                                                const features::DiagramPresentationParams& params,
                                                                const std::string& semantic_state_version) {
  const Clock::time_point start = Clock::now();
  auto model = service.model_for_publication(publication);
  if (!model) return common::failure(std::move(model).error());
  const ga::GeneratorQueryContext& context = **model;
  auto listed = view_choices(context);
  if (!listed) return common::failure(std::move(listed).error());
  std::vector<DiagramViewChoice>& views = *listed;
  // A selection is matched by kind and reference, not by handle, so it can be found again in a
  // model whose handles differ.
  const auto is_selection = [&](const DiagramViewChoice& view) {
    return params.selection && view.kind == params.selection->kind && view.reference == params.selection->reference;
  };
  // This points into `views`, so the vector must not grow, shrink or be reordered while `chosen`
  // is in use.
  const DiagramViewChoice* chosen = nullptr;
  if (params.selection) {
    const auto found = std::find_if(views.begin(), views.end(), is_selection);
    if (found != views.end()) chosen = &*found;
  }
  if (chosen == nullptr) {
    if (views.empty()) return features::DiagramPresentationResult{features::PresentationEmpty{semantic_state_version, context.model_digest()}};
    chosen = &views.front();
    if (params.preferred_document_uri) {
      const auto found = std::find_if(views.begin(), views.end(), [&](const DiagramViewChoice& view) {
        return view.source.uri == *params.preferred_document_uri;
      });
      if (found != views.end()) chosen = &*found;
    }
  }
  // False whenever the view came from a fallback, because then no view matched the selection or
  // none was given.
  const bool selected = is_selection(*chosen);
  const features::DiagramSelection selection{chosen->kind, chosen->reference};
  // Expansions belong to the selected view, so a fallback view starts with none.
  const std::vector<std::string> expanded = selected ? params.expanded : std::vector<std::string>{};
  // The client's product counts as current only if digest, selection and expansions all match.
  // Expansions compare in order: a, b against b, a builds again. This test must precede the build,
  // which it exists to save.
  if (selected && params.known_product && params.known_product->model_digest == context.model_digest() &&
      params.known_product->selection == selection && params.known_product->expanded == expanded) {
    return features::DiagramPresentationResult{features::PresentationUnchanged{semantic_state_version}};
  }
  auto diagram = build_diagram_result(context, chosen->handle, expanded, start);
  if (!diagram) return common::failure(std::move(diagram).error());
  features::PresentationReady ready;
  ready.semantic_state_version = semantic_state_version;
  ready.model_digest = context.model_digest();
  ready.selected_handle = chosen->handle;
  ready.selection = selection;
  ready.product_json = std::move(diagram->product_json);
  ready.expanded = expanded;
  ready.duration_us = whole_microseconds_since(start);
  // The list is moved out last, after the final read through `chosen`.
  ready.views = std::move(views);
  return features::DiagramPresentationResult{std::move(ready)};
}

WorkResult<std::vector<std::uint8_t>> decode_generator_base64(std::string_view text) {
  if (text.size() > kLspEncodedModuleLimit) {
    return common::failure("encoded generator is " + std::to_string(text.size()) + " bytes; LSP module limit is " +
                           std::to_string(kLspModuleLimit));
  }
  const auto refuse = [](std::string reason) {
    return common::failure("generator is not valid base64: " + std::move(reason));
  };
  // Whole groups of four are required, so a one-character text ends here. An empty text passes and
  // decodes to no bytes.
  if (text.size() % 4 != 0) return refuse("invalid length " + std::to_string(text.size()));
  std::size_t padding = 0;
  // At most two trailing '=' count as padding. In "A===" the symbol count is 2, so the loop meets
  // the extra '=' and refuses it at offset 1.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t symbols = text.size() - padding;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') return refuse("invalid padding at offset " + std::to_string(i));
    const auto value = base64_value(c);
    if (!value) return refuse("invalid byte " + byte_text(c) + " at offset " + std::to_string(i));
    // Four 6-bit values build 24 bits, sent out as three bytes. "TWFu" gives 19, 22, 5, 46, so
    // `group` becomes 0x4D616E and the bytes are "Man".
    group = (group << 6) | *value;
    if (i % 4 == 3) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 16));
      bytes.push_back(static_cast<std::uint8_t>(group >> 8));
      bytes.push_back(static_cast<std::uint8_t>(group));
      group = 0;
    }
  }
  if (padding > 0) {
    // The last group's unused low bits must be zero (canonical form).
    if (padding == 2) {
      // Two symbols hold 12 bits: one byte and 4 spare bits. "TQ==" gives 0x4D0 and yields 0x4D;
      // "TR==" gives 0x4D1 and is refused at offset 1.
      if ((group & 0xF) != 0) return refuse("non-canonical last symbol at offset " + std::to_string(symbols - 1));
      bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    } else {
      // Three symbols hold 18 bits: two bytes and 2 spare bits. "TWE=" gives 0x13584, whose shifts
      // by 10 and 2 yield 0x4D and 0x61.
      if ((group & 0x3) != 0) return refuse("non-canonical last symbol at offset " + std::to_string(symbols - 1));
      bytes.push_back(static_cast<std::uint8_t>(group >> 10));
      bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    }
  }
  return bytes;
}

WorkResult<features::GenerateResult> run_generate_request(const GeneratorService& service,
                                                          std::span<const std::uint8_t> module_bytes,
                                                          const sysml_query::SharedPublication& publication,
                                                          std::span<const std::string> args,
                                                          const std::optional<std::string>& expected_model_digest,
                                                          generator_host::CancelFlag cancel) {
  // The encoded limit does not replace this test: 22369624 characters without padding decode to
  // 16777218 bytes, two over the module limit.
  if (module_bytes.size() > kLspModuleLimit) {
    return common::failure("generator is " + std::to_string(module_bytes.size()) + " bytes; LSP limit is " +
                           std::to_string(kLspModuleLimit));
  }
  auto runtime = service.runtime();
  if (!runtime) return common::failure(std::move(runtime).error());
  const gr::GeneratorRuntime& engine = **runtime;
  features::GenerateResult result;
  result.generator_digest = gr::sha256_hex(module_bytes);
  const Clock::time_point prepare_start = Clock::now();
  // The digest was computed from these same bytes just above, as the module cache requires. On a
  // cache hit the time measured covers little more than the lookup.
  auto prepared = service.prepared_module(engine, module_bytes, result.generator_digest);
  if (!prepared) return common::failure(std::move(prepared).error());
  result.timings.module_prepare_ms = static_cast<features::WideDuration>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - prepare_start).count()));
  result.timings.prepared_reused = prepared->reused;
  auto model = service.model_for_publication(publication);
  if (!model) return common::failure(std::move(model).error());
  // This runs after preparation, so a request refused as stale still leaves its module in the
  // cache for the retry.
  if (expected_model_digest && *expected_model_digest != (*model)->model_digest()) {
    return common::failure(std::string(kStaleModelMessage));
  }
  // An empty `cancel` is replaced by a fresh flag, so the run is given a flag in either case.
  auto outcome = gr::run_generator(engine, *prepared->module, *model, args, lsp_generation_limits(),
                                   cancel ? std::move(cancel) : generator_host::new_cancel_flag());
  if (!outcome) return common::failure(outcome.error().to_string());
  result.model_digest = (*model)->model_digest();
  result.semantic_status = features::list_enabled_flags3((*model)->publication_flags());
  // The run's artifact set holds its files by path.
  for (auto& [path, bytes] : outcome->artifacts.artifacts) {
    // The range constructor copies every byte, including zero bytes, so the content is not cut
    // short.
    result.artifacts.push_back({path, std::string(bytes.begin(), bytes.end())});
  }
  const auto guest = std::chrono::duration_cast<std::chrono::microseconds>(outcome->guest_execution_time).count();
  result.timings.guest_execution_us = static_cast<features::WideDuration>(guest < 0 ? 0 : guest);
  // The cache figures are read from the shared engine after the run, not from this run's outcome.
  result.timings.compilation_cache_enabled = engine.cache_enabled();
  result.timings.compilation_cache_hits = gr::compilation_cache_hits(engine);
  result.timings.compilation_cache_misses = gr::compilation_cache_misses(engine);
  result.timings.compilation_cache_error = engine.cache_problem();
  return result;
}

// A missing value, NaN, an infinity, 0 and -5 all give `fallback`; 640 is kept.
double drawing_extent(std::optional<double> given, double fallback) {
  if (given && std::isfinite(*given) && *given > 0.0) return *given;
  return fallback;
}

}  // namespace velmar::lsp_server::custom
