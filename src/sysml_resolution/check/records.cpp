/*
 * Turns rows of the lowered model into findings: a byte span becomes a line-indexed range, and
 * document URI, code, severity and message are filled in around it. Two routes lead here, one
 * starting from a reference row and one from an element's own span, and both place their span
 * through the same range helper. Errors travel up as `Indexed` results, so a caller must test
 * `ok()` before it reads a value. Index checks come before table reads, and later steps lean on
 * the earlier ones having passed. The state kept between calls is one URI text per thread.
 */
#include "check/records.hpp"

#include <limits>

#include "check/support.hpp"
#include "publication_index/qualified.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using index::StorageError;

// The finding of a reference without its message and related locations,
// written into `finding` (a default one).
Indexed<bool> write_reference_finding(const index::PublicationIndex& publication,
                                      const lower::ReferenceRow& reference, DiagnosticCode code,
                                      std::uint8_t severity, bool with_path, SemanticDiagnostic& finding) {
  const auto& elements = publication.model.tables.elements;
  // The index comes from the reference row, so it is checked before it is used on the element
  // table.
  if (reference.element >= elements.size()) return StorageError::invalid();
  const lower::DocumentIdx document = elements[reference.element].document;
  // Must come before the URI is fetched: this call rejects a document index outside `positions`,
  // which `document_uri_text` reads unchecked.
  auto range = document_span_to_range(publication.model, document, reference.span.offset, reference.span.len);
  if (!range.ok()) return range.error();
  finding.document_uri = document_uri_text(publication.model, document);
  finding.range = range.value();
  // Without the path, `authored_target` stays as the caller passed it;
  // `complete_reference_finding` tests for that and fills it in for the remaining
  // unresolved-category codes.
  if (with_path) finding.authored_target = index::qualified_name_path_text(publication.model, reference.path);
  finding.element = element_ordinal(publication, reference.element);
  finding.code = std::move(code);
  finding.severity = severity;
  finding.semantic = true;
  return true;
}

// By-value form of the writer above; the message is left for the caller to set.
Indexed<SemanticDiagnostic> reference_finding(const index::PublicationIndex& publication,
                                              const lower::ReferenceRow& reference, DiagnosticCode code,
                                              std::uint8_t severity, bool with_path) {
  SemanticDiagnostic finding;
  auto written = write_reference_finding(publication, reference, std::move(code), severity, with_path, finding);
  if (!written.ok()) return written.error();
  return finding;
}

// Decides whether `write_reference_diagnostic` attaches the written path. This set is narrower
// than the unresolved category that `make_element_diagnostic` tests.
bool is_reference_code(const DiagnosticCode& code) noexcept {
  using diagnose::DiagnosticTag;
  switch (code.tag()) {
    case DiagnosticTag::UnresolvedTypeReference:
    case DiagnosticTag::UnresolvedSpecializesReference:
    case DiagnosticTag::UnresolvedImportTarget:
    case DiagnosticTag::UnresolvedReference: return true;
    default: return false;
  }
}

}  // namespace

SharedText document_uri_text(const lower::FrozenLoweredModel& model, lower::DocumentIdx document) {
  // A document's findings are written one after another: each thread keeps
  // the last URI it handed out, and a finding of the same document shares
  // it. The text is compared, so a URI is never handed to another document.
  thread_local SharedText last;
  // Precondition: `document` is a valid index. The callers here have already had it checked by
  // `document_span_to_range`.
  const std::string& uri = model.positions[document].identity;
  // On a new thread, findings for documents A, A, B, A build three texts: the second A shares the
  // first, but the last A is built again because B replaced it.
  if (last.view() != uri) last = SharedText(uri);
  return last;
}

Indexed<syntax::TextRange> document_span_to_range(const lower::FrozenLoweredModel& model, lower::DocumentIdx document,
                                                  std::uint64_t offset, std::uint64_t length) {
  if (document >= model.positions.size()) return StorageError::invalid();
  // Compares by subtraction because the sum could wrap: offset 2^64-4 with length 8 would end at 4
  // and look like a small valid span. The subtraction itself cannot go below zero.
  if (offset > std::numeric_limits<std::uint64_t>::max() - length) return StorageError::invalid();
  const auto range = syntax::range_of_bytes(model.positions[document].line_index, offset, length);
  if (!range) return StorageError::invalid();
  return *range;
}

Indexed<Location> element_location(const index::PublicationIndex& publication, lower::ElementIdx element) {
  const auto& elements = publication.model.tables.elements;
  if (element >= elements.size()) return StorageError::invalid();
  const auto& row = elements[element];
  // Also vouches for `row.document`, which indexes `positions` in the return below.
  auto range = document_span_to_range(publication.model, row.document, row.span.offset, row.span.len);
  if (!range.ok()) return range.error();
  return Location{publication.model.positions[row.document].identity, range.value()};
}

Indexed<RelatedLocation> related_location(const index::PublicationIndex& publication, lower::ElementIdx element,
                                          std::string_view message) {
  auto location = element_location(publication, element);
  if (!location.ok()) return location.error();
  // The URI is moved out of the local result, while the message is copied, so the caller's view
  // need not outlive the call.
  return RelatedLocation{std::move(location.value().document_uri), location.value().range, std::string(message)};
}

Indexed<SemanticDiagnostic> make_element_diagnostic(const index::PublicationIndex& publication,
                                                    const lower::ReferenceRow& reference, DiagnosticCode code,
                                                    std::uint8_t severity,
                                                    std::optional<lower::ElementIdx> declared_at) {
  const bool with_path = diagnose::diagnostic_code_category(code) == diagnose::diagnostic_category::kUnresolved;
  // Category and message are both read from `code` before it is moved into the finding on the next
  // step.
  auto message = SharedText::of_static(diagnose::diagnostic_code_default_message(code));
  auto finding = reference_finding(publication, reference, std::move(code), severity, with_path);
  if (!finding.ok()) return finding;
  finding.value().message = std::move(message);
  if (declared_at) {
    // If the declaration cannot be located, the whole finding is dropped and the error returned,
    // not a finding without its related entry.
    auto related = related_location(publication, *declared_at, "Declared here.");
    if (!related.ok()) return related.error();
    finding.value().related.push_back(std::move(related).value());
  }
  return finding;
}

Indexed<SemanticDiagnostic> make_element_span_diagnostic(const index::PublicationIndex& publication,
                                                         lower::ElementIdx element, DiagnosticCode code,
                                                         std::uint8_t severity, std::optional<std::string> message) {
  auto location = element_location(publication, element);
  if (!location.ok()) return location.error();
  SemanticDiagnostic finding;
  // Indexing again without a check relies on `element_location` having accepted both the element
  // and its document.
  finding.document_uri = document_uri_text(publication.model, publication.model.tables.elements[element].document);
  finding.range = location.value().range;
  // A given message wins even when it is empty; the default applies just when the optional holds
  // nothing. The default is looked up from `code`, so this stays ahead of the move below.
  finding.message = message ? SharedText(*message) : SharedText::of_static(diagnose::diagnostic_code_default_message(code));
  finding.element = element_ordinal(publication, element);
  finding.code = std::move(code);
  finding.severity = severity;
  finding.semantic = true;
  return finding;
}

Indexed<bool> write_reference_diagnostic(const index::PublicationIndex& publication,
                                         const lower::ReferenceRow& reference, DiagnosticCode code,
                                         std::uint8_t severity, SharedText message,
                                         std::optional<RelatedElement> related, SemanticDiagnostic& finding) {
  // Evaluated first, since `code` is moved from in the next call.
  const bool with_path = is_reference_code(code);
  auto written = write_reference_finding(publication, reference, std::move(code), severity, with_path, finding);
  if (!written.ok()) return written;
  finding.message = std::move(message);
  if (related) {
    auto location = related_location(publication, related->element, related->message);
    if (!location.ok()) return location.error();
    // Appends to the list instead of replacing it, so a finding that was not default on entry
    // would keep its old related locations.
    finding.related.push_back(std::move(location).value());
  }
  return true;
}

Indexed<SemanticDiagnostic> make_reference_diagnostic(const index::PublicationIndex& publication,
                                                      const lower::ReferenceRow& reference, DiagnosticCode code,
                                                      std::uint8_t severity, SharedText message,
                                                      std::optional<RelatedElement> related) {
  SemanticDiagnostic finding;
  // Writes into a local, so a partly written finding is discarded on failure and the caller sees
  // just the error.
  auto written = write_reference_diagnostic(publication, reference, std::move(code), severity, std::move(message),
                                            related, finding);
  if (!written.ok()) return written.error();
  return finding;
}

}  // namespace velmar::sysml_resolution::check
