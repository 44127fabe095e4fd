#pragma once

// The server's one generator service and the bodies of the diagram and
// generator requests that run on the blocking pool.
//
// - The generator model of a publication is the query context that issues
//   view and element handles; it is kept per publication digest (at most
//   4), so listing views, building diagrams and running generators against
//   one publication index it once and share its handles. A full cache
//   drops the entry whose key sorts first.
// - Prepared generator modules are kept by their "sha256:" digest (at most
//   8, the same eviction).
// - The generator runtime (fuel off, compilation cache on) is asked for on
//   the first generation, not at start: loading V8 costs tens of
//   milliseconds. A runtime that could not be made answers every later
//   generation with the same text.
//
// Each lock is held for one lookup or insertion only: models are built,
// modules prepared and generators run outside them. The bodies answer a
// record or the one failure text the request is refused with.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/generator_api/context.hpp"
#include "velmar/generator_api/diagram_publication.hpp"
#include "velmar/generator_host/host/run_state.hpp"
#include "velmar/generator_runtime/runtime.hpp"
#include "velmar/lsp_server/features/records_diagram.hpp"
#include "velmar/lsp_server/lsp_runtime/lsp_server.hpp"

namespace velmar::lsp_server::custom {

inline constexpr std::string_view kStaleModelMessage =
    "the semantic publication changed while selecting a view; choose the view again";
inline constexpr std::uint64_t kLspModuleLimit = 16777216;
inline constexpr std::size_t kLspEncodedModuleLimit = 22369626;
inline constexpr std::size_t kModelCacheCapacity = 4;
inline constexpr std::size_t kPreparedCacheCapacity = 8;

/// The limits of one generation the editor asks for: 256 MiB of guest
/// memory, no fuel, 30 seconds, 16 files of at most 16 MiB, 16 MiB in all.
[[nodiscard]] generator_runtime::GenerationLimits lsp_generation_limits();

template <class T>
using WorkResult = common::Result<T, std::string>;

class GeneratorService {
 public:
  explicit GeneratorService(lsp_runtime::GeneratorRuntimeSource runtime_source);

  /// The generator model of a publication, built on a miss (outside the
  /// lock, with the view catalogue and the state-transition views asked
  /// once so their handles are registered) and cached by its digest.
  [[nodiscard]] WorkResult<generator_api::SharedGeneratorQueryContext> model_for_publication(
      const sysml_query::SharedPublication& publication) const;

  /// The runtime, made on the first call; its failure text is kept.
  [[nodiscard]] WorkResult<generator_runtime::SharedGeneratorRuntime> runtime() const;

  struct Prepared {
    std::shared_ptr<const generator_runtime::PreparedGeneratorModule> module;
    bool reused = false;
  };
  /// The prepared module of `bytes` (digest `digest`): from the cache, or
  /// prepared outside the lock and inserted (a module another request
  /// inserted meanwhile is taken instead).
  [[nodiscard]] WorkResult<Prepared> prepared_module(const generator_runtime::GeneratorRuntime& runtime,
                                                     std::span<const std::uint8_t> bytes,
                                                     const std::string& digest) const;

  /// The cached keys, in byte order (for tests and the statistics).
  [[nodiscard]] std::vector<std::string> prepared_digests() const;
  [[nodiscard]] std::size_t model_count() const;

 private:
  lsp_runtime::GeneratorRuntimeSource runtime_source_;
  mutable std::once_flag runtime_once_;
  mutable WorkResult<generator_runtime::SharedGeneratorRuntime> runtime_{common::failure(std::string())};

  mutable std::mutex model_mutex_;
  mutable std::map<std::string, generator_api::SharedGeneratorQueryContext> models_;
  mutable std::mutex prepared_mutex_;
  mutable std::map<std::string, std::shared_ptr<const generator_runtime::PreparedGeneratorModule>> prepared_;
};

/// The client form of a view reference: texts, range and ordinal as they
/// are, the source domain as "workspace", "standard-library", "library" or
/// "external", a metaclass and a relationship kind by name.
[[nodiscard]] features::DiagramReferenceChoice diagram_reference_choice(
    const generator_api::DiagramReference& reference);

[[nodiscard]] WorkResult<features::DiagramViewsResult> diagram_views_for_request(
    const GeneratorService& service, const sysml_query::SharedPublication& publication);

[[nodiscard]] WorkResult<features::DiagramResult> diagram_for_request(
    const GeneratorService& service, const sysml_query::SharedPublication& publication, const std::string& handle,
    const std::optional<std::string>& expected_model_digest, const std::vector<std::string>& expanded);

[[nodiscard]] WorkResult<features::StateTransitionViewsResult> state_transition_views_for_request(
    const GeneratorService& service, const sysml_query::SharedPublication& publication);

/// Ready, empty or unchanged; `semantic_state_version` is copied in.
[[nodiscard]] WorkResult<features::DiagramPresentationResult> present_diagram(
    const GeneratorService& service, const sysml_query::SharedPublication& publication,
    const features::DiagramPresentationParams& params, const std::string& semantic_state_version);

/// Standard Base64 with canonical padding; the length is tested first.
[[nodiscard]] WorkResult<std::vector<std::uint8_t>> decode_generator_base64(std::string_view text);

/// One generation; `cancel` is raised by the request's cancellation.
[[nodiscard]] WorkResult<features::GenerateResult> run_generate_request(
    const GeneratorService& service, std::span<const std::uint8_t> module_bytes,
    const sysml_query::SharedPublication& publication, std::span<const std::string> args,
    const std::optional<std::string>& expected_model_digest, generator_host::CancelFlag cancel);

// ---- draw parameters ----

/// A width or height kept only when finite and above 0, else `fallback`.
[[nodiscard]] double drawing_extent(std::optional<double> given, double fallback);

}  // namespace velmar::lsp_server::custom
