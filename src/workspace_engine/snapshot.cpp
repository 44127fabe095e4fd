/*
 * Produces the parts of a workspace snapshot that are shown to clients: header, per-document
 * diagnostics and validation report. Diagnostics are drawn from a publication by URI, gathered
 * into records, counted by severity and placed in a report. The report is held in a mutex-guarded
 * ReportSlot, filled either when the slot is created or on first demand by
 * ensure_validation_report. Once stored it is not replaced by the functions here, which is what
 * lets them hand out plain references to it.
 */
#include "velmar/workspace_engine/snapshot.hpp"

#include <cstdio>

#include "velmar/workspace_engine/targets.hpp"

namespace velmar::workspace_engine {

SummaryCounts count_severities(std::span<const DocumentDiagnostics> documents) {
  SummaryCounts counts;
  counts.document_count = documents.size();
  for (const DocumentDiagnostics& document : documents) {
    for (const ClientDiagnostic& diagnostic : document.diagnostics) {
      switch (diagnostic.severity) {
        case kSeverityWarning:
          ++counts.warning_count;
          break;
        case kSeverityInformation:
          ++counts.information_count;
          break;
        // Any severity other than warning or information, including an unknown value, counts as an
        // error.
        default:
          ++counts.error_count;
          break;
      }
    }
  }
  return counts;
}

std::chrono::system_clock::time_point system_utc_now() { return std::chrono::system_clock::now(); }

std::string format_utc_timestamp(const UtcClock& clock) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(clock().time_since_epoch()).count();
  // A clock before 1970 is clamped to the epoch. Everything below is then non-negative, so the
  // integer divisions round down as the calendar arithmetic needs.
  const std::int64_t seconds = since_epoch < 0 ? 0 : since_epoch;
  const std::int64_t days = seconds / 86400;
  const std::int64_t of_day = seconds % 86400;

  // Days since 1970-01-01 to a proleptic Gregorian date: eras of 400 years
  // (146097 days) starting on 0000-03-01, so that the leap day ends a year.
  const std::int64_t shifted = days + 719468;
  // Worked for 2024-02-29: 19782 days since 1970 shift to 739250, which is era 5 with day_of_era
  // 8765.
  const std::int64_t era = shifted / 146097;
  const std::int64_t day_of_era = shifted - era * 146097;
  // The three corrections take out the leap days so that dividing by 365 gives whole years. For
  // day 8765 this is (8765 - 6 + 0 - 0) / 365 = 23, and day_of_year becomes 8765 - (8395 + 5 - 0)
  // = 365, the leap day at the end of the year.
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Five months from March span 31 + 30 + 31 + 30 + 31 = 153 days, which gives the factor 153 / 5.
  // Day 365 yields month_index 11, and the next line gives 365 - 337 + 1 = 29.
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 = March
  const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  // January and February belong to the year that began the March before, so they need one more: 23
  // + 2000 + 1 = 2024.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  char text[48];
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(of_day / 3600),
                static_cast<long long>(of_day % 3600 / 60), static_cast<long long>(of_day % 60));
  return text;
}

std::string format_environment_digest(const Digest32& digest) { return sysml_source::display_digest(digest); }

SnapshotHeader new_snapshot_header(std::string tool_version, std::string environment_digest,
                                   std::map<std::string, Digest32> document_digests,
                                   std::array<std::uint32_t, 4> fixed_numbers, const UtcClock& clock) {
  SnapshotHeader header;
  header.tool_version = std::move(tool_version);
  header.environment_digest = std::move(environment_digest);
  // The clock is read once, here, so created_at is the time the header was made, in whole seconds.
  header.created_at = format_utc_timestamp(clock);
  header.fixed_numbers = fixed_numbers;
  header.document_digests = std::move(document_digests);
  return header;
}

// Null means no report has been stored yet. The pointer stays usable after the lock is released
// because a stored report is left in place, but it must not outlive the slot.
const ValidationReport* ReportSlot::get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return report_.get();
}

// The first report stored wins; a later one is dropped and its caller gets the first. The
// allocation is done before the lock to keep the locked part short.
const ValidationReport& ReportSlot::get_or_store(ValidationReport report) {
  auto fresh = std::make_unique<const ValidationReport>(std::move(report));
  std::lock_guard<std::mutex> lock(mutex_);
  if (!report_) report_ = std::move(fresh);
  return *report_;
}

WorkspaceResult<std::unique_ptr<ReportSlot>> store_validation_report(bool leave_empty, ValidationReport report) {
  auto slot = std::make_unique<ReportSlot>();
  // An empty slot is a valid result: ensure_validation_report builds the report when it is first
  // asked for.
  if (leave_empty) return slot;
  if (slot->get() != nullptr) {
    return WorkspaceError::internal_invariant_failure("validation report slot already initialized");
  }
  slot->get_or_store(std::move(report));
  return slot;
}

namespace {

// Repeated findings are not removed at this step, unlike in the two batch functions below.
DocumentDiagnostics document_record_at(const SemanticPublication& publication, const sysml_source::Url& uri,
                                       bool strict_diagnostics) {
  DocumentDiagnostics record;
  record.uri = uri.as_str();
  record.diagnostics = sysml_query::collect_document_diagnostics(publication, record.uri, strict_diagnostics);
  return record;
}

}  // namespace

WorkspaceResult<DocumentDiagnostics> admitted_document_record(const SemanticPublication& publication,
                                                              const std::filesystem::path& target,
                                                              bool strict_diagnostics) {
  auto uri = target_file_uri(target);
  if (!uri) return std::move(uri).error();
  return document_record_at(publication, *uri, strict_diagnostics);
}

// A target that cannot be turned into a URI fails the whole summary, so no partial list is
// returned. Records follow the order of the URIs.
WorkspaceResult<std::vector<DocumentDiagnostics>> build_document_diagnostics_summary(
    const SemanticPublication& publication, std::span<const std::filesystem::path> targets,
    bool strict_diagnostics) {
  auto uris = file_uris_of_paths(targets);
  if (!uris) return std::move(uris).error();
  std::vector<DocumentDiagnostics> records;
  records.reserve(uris->size());
  for (const sysml_source::Url& uri : *uris) {
    records.push_back(document_record_at(publication, uri, strict_diagnostics));
  }
  return records;
}

DocumentDiagnostics batch_document_record(const SemanticPublication& publication, const sysml_source::Url& uri,
                                          bool strict_diagnostics) {
  DocumentDiagnostics record;
  record.uri = uri.as_str();
  record.diagnostics = sysml_query::dedupe_client_diagnostics(
      sysml_query::collect_document_diagnostics(publication, record.uri, strict_diagnostics), strict_diagnostics);
  return record;
}

// Gives the same kind of record as batch_document_record, but from findings already at hand, so no
// publication is needed.
DocumentDiagnostics batch_record_of_findings(const sysml_source::Url& uri,
                                             std::span<sysml_resolution::diagnose::SemanticDiagnostic> findings,
                                             bool strict_diagnostics) {
  DocumentDiagnostics record;
  record.uri = uri.as_str();
  record.diagnostics = sysml_query::dedupe_client_diagnostics(
      sysml_query::take_document_diagnostics(findings, strict_diagnostics), strict_diagnostics);
  return record;
}

WorkspaceResult<ValidationReport> build_validation_report(const SemanticPublication& publication,
                                                          std::span<const std::filesystem::path> admitted_targets,
                                                          const std::optional<std::filesystem::path>& workspace_root,
                                                          std::span<const std::filesystem::path> library_paths,
                                                          bool strict_diagnostics) {
  auto documents = build_document_diagnostics_summary(publication, admitted_targets, strict_diagnostics);
  if (!documents) return std::move(documents).error();
  ValidationReport report;
  report.documents = std::move(*documents);
  // Counted from the report's own documents, since the local result has just been moved from.
  report.summary = count_severities(report.documents);
  if (workspace_root) report.workspace_root = display_path(*workspace_root);
  for (const std::filesystem::path& path : library_paths) report.resolved_library_paths.push_back(display_path(path));
  return report;
}

// Threads that find the slot empty may each build a report, but get_or_store makes them all return
// the same one. A failed build stores nothing, so the next call tries again. The reference is
// valid as long as the snapshot's slot is.
WorkspaceResult<std::reference_wrapper<const ValidationReport>> ensure_validation_report(
    const WorkspaceSnapshot& snapshot) {
  if (const ValidationReport* stored = snapshot.report_slot->get()) return std::cref(*stored);
  auto report = build_validation_report(*snapshot.publication, snapshot.admitted_targets, snapshot.workspace_root,
                                        snapshot.library_paths, snapshot.strict_diagnostics);
  if (!report) return std::move(report).error();
  return std::cref(snapshot.report_slot->get_or_store(std::move(*report)));
}

}  // namespace velmar::workspace_engine
