#pragma once

// What a build reports beside its publication: counts and times per stage.

#include <chrono>
#include <cstdint>

#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::pipeline {

/// A span of monotonic time: seconds and nanoseconds.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  [[nodiscard]] static Duration of(std::chrono::steady_clock::duration elapsed) noexcept;
  [[nodiscard]] double milliseconds() const noexcept { return seconds * 1e3 + nanoseconds / 1e6; }
  friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

/// Within a build's resolve time: the outer iterations of name resolution,
/// and where they and the passes after them spent the time (the drivers'
/// effective-name fixed points, their passes after those, the rest of the
/// drivers, the implied steps, the import checks, the library defaults and
/// the type-index step after the loop).
struct ResolutionSplit {
  std::uint64_t iterations = 0;
  Duration names;
  Duration late_passes;
  Duration driver_other;
  Duration implied_steps;
  Duration import_checks;
  Duration after_loop;
};

struct PublicationBuildMetrics {
  std::uint64_t documents_lowered = 0;  ///< lowering outcomes not taken from the store
  std::uint64_t documents_reused = 0;   ///< lowering outcomes taken from the store
  std::uint64_t sources_parsed = 0;     ///< sources handed over for parsing (memo hits included)
  /// 1 when the publication is the previous one with a layout change moved
  /// in (nothing lowered, resolved, indexed or checked).
  std::uint64_t layout_edits = 0;
  /// Documents whose rows the join translated; the others' rows came as they
  /// were from the library stratum's finished lowering.
  std::uint64_t documents_joined = 0;
  Duration build_parse;
  Duration lowering;
  Duration resolution_total;
  Duration resolve;
  /// Within `resolve`.
  ResolutionSplit resolution_split;
  Duration evaluation;
  Duration indexing;
  Duration checks;
  Duration namespace_checks;
};

struct FinishedBuild {
  publication::SemanticPublication publication;
  PublicationBuildMetrics metrics;
};

}  // namespace velmar::sysml_resolution::pipeline
