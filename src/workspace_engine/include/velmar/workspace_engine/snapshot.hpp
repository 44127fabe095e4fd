#pragma once

// What a workspace load hands back: the loaded documents, the built
// publication, the facts the load established and a header naming the tool,
// the library environment and the time; and the validation report of the
// admitted documents, kept in a slot that is filled at most once.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmar/library_catalog/dependency_admission.hpp"
#include "velmar/sysml_source/url.hpp"
#include "velmar/workspace_engine/publication.hpp"
#include "velmar/workspace_engine/workspace_error.hpp"

namespace velmar::workspace_engine {

// ---- the report ----

// One document of a report: its URI text and its findings as clients show
// them (ranges in UTF-16 code units).
struct DocumentDiagnostics {
  std::string uri;
  std::vector<ClientDiagnostic> diagnostics;
  friend bool operator==(const DocumentDiagnostics&, const DocumentDiagnostics&) = default;
};

struct SummaryCounts {
  std::uint64_t document_count = 0;
  std::uint64_t error_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t information_count = 0;
  friend bool operator==(const SummaryCounts&, const SummaryCounts&) = default;
};

// Fields in the order reports write them.
struct ValidationReport {
  std::optional<std::string> workspace_root;
  std::vector<std::string> resolved_library_paths;
  std::vector<DocumentDiagnostics> documents;
  SummaryCounts summary;
  std::vector<std::string> advice;
  friend bool operator==(const ValidationReport&, const ValidationReport&) = default;
};

// The counts of every report: one document per record; severity 1 is a
// warning, 2 information, and every other code an error (a check never
// passes on a finding it cannot classify).
SummaryCounts count_severities(std::span<const DocumentDiagnostics> documents);

// ---- time ----

using UtcClock = std::function<std::chrono::system_clock::time_point()>;
// The system clock.
std::chrono::system_clock::time_point system_utc_now();

// "YYYY-MM-DDTHH:MM:SSZ" of the clock's time, whole seconds (at least four
// year digits); a time before 1970 is written as the epoch itself.
std::string format_utc_timestamp(const UtcClock& clock = system_utc_now);

// ---- the snapshot ----

struct SnapshotHeader {
  std::string tool_version;
  std::string environment_digest;  // "blake3:" and 64 hexadecimal digits
  std::string created_at;
  std::array<std::uint32_t, 4> fixed_numbers{};
  // Every document's URI text and content digest, in URI byte order.
  std::map<std::string, Digest32> document_digests;
};

SnapshotHeader new_snapshot_header(std::string tool_version, std::string environment_digest,
                                   std::map<std::string, Digest32> document_digests,
                                   std::array<std::uint32_t, 4> fixed_numbers, const UtcClock& clock = system_utc_now);
// "blake3:" and the digest in hexadecimal.
std::string format_environment_digest(const Digest32& digest);

// A slot filled at most once; the first report stored wins.
class ReportSlot {
 public:
  ReportSlot() = default;
  ReportSlot(const ReportSlot&) = delete;
  ReportSlot& operator=(const ReportSlot&) = delete;

  // The stored report, or none.
  const ValidationReport* get() const;
  // Stores `report` unless the slot is filled; answers the slot's report.
  const ValidationReport& get_or_store(ValidationReport report);

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<const ValidationReport> report_;
};

// A new slot holding the report, or empty when `leave_empty` is set.
WorkspaceResult<std::unique_ptr<ReportSlot>> store_validation_report(bool leave_empty, ValidationReport report);

struct WorkspaceSnapshot {
  SnapshotHeader header;
  std::vector<SourceDocument> documents;  // load order
  // The workspace files that could not be decoded or read, each with its
  // one finding, in discovery order.
  std::vector<DocumentDiagnostics> unreadable_documents;
  std::vector<std::filesystem::path> admitted_targets;
  // The file URIs of the model files under the load's targets, as
  // `batch_document_uris` gives them: a check's report has one record each.
  std::vector<sysml_source::Url> target_document_uris;
  std::vector<sysml_source::Url> library_path_uris;
  std::vector<std::filesystem::path> library_paths;
  std::filesystem::path workspace_root;
  std::vector<library_catalog::DependencyState> dependency_states;
  SharedPublication publication;
  std::unique_ptr<ReportSlot> report_slot;
  bool strict_diagnostics = false;
  bool report_deferred = false;
};

// The per-document record of one admitted target: its file URI's text and
// the publication's diagnostics for it (strict: only its parse errors when
// it has any). An invalid URI is an invalid document URI; any other
// conversion failure an unresolved environment.
WorkspaceResult<DocumentDiagnostics> admitted_document_record(const SemanticPublication& publication,
                                                              const std::filesystem::path& target,
                                                              bool strict_diagnostics);
// The records of the admitted targets in order; the first failure ends it.
WorkspaceResult<std::vector<DocumentDiagnostics>> build_document_diagnostics_summary(
    const SemanticPublication& publication, std::span<const std::filesystem::path> targets,
    bool strict_diagnostics);
// The record of a document URI as the batch worker gives it: diagnostics
// collected, then refined for check reports (repeats removed; strict: also
// the unresolved-name findings above the first parse error).
DocumentDiagnostics batch_document_record(const SemanticPublication& publication, const sysml_source::Url& uri,
                                          bool strict_diagnostics);
// The same record made from the document's run of findings, which the
// caller owns: their texts are moved into the record.
DocumentDiagnostics batch_record_of_findings(const sysml_source::Url& uri,
                                             std::span<sysml_resolution::diagnose::SemanticDiagnostic> findings,
                                             bool strict_diagnostics);

// The report of the admitted targets, without advice.
WorkspaceResult<ValidationReport> build_validation_report(const SemanticPublication& publication,
                                                          std::span<const std::filesystem::path> admitted_targets,
                                                          const std::optional<std::filesystem::path>& workspace_root,
                                                          std::span<const std::filesystem::path> library_paths,
                                                          bool strict_diagnostics);

// The snapshot's report, built and stored on first demand.
WorkspaceResult<std::reference_wrapper<const ValidationReport>> ensure_validation_report(
    const WorkspaceSnapshot& snapshot);

}  // namespace velmar::workspace_engine
