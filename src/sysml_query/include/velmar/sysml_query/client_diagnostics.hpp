#pragma once

// A publication's findings as clients show them: the language server
// publishes them per document and `check` reports them. Collect one
// document's findings, remove repeats (and, for the legacy check mode, the
// unresolved-name findings that an earlier parse error makes unreliable),
// then turn each into the protocol or report form.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/publication_index/publication.hpp"
#include "velmar/sysml_source/url.hpp"

namespace velmar::sysml_query {

using sysml_resolution::syntax::TextRange;

struct ClientRelatedLocation {
  sysml_source::Url uri;
  TextRange range;
  std::string message;
  friend bool operator==(const ClientRelatedLocation&, const ClientRelatedLocation&) = default;
};

/// One finding of a document, with what a report or a client shows of it:
/// the document's record holds its URI once for all of its findings.
struct ClientDiagnostic {
  std::string source;  ///< "sysml" for a parse finding, "semantic" for a model finding
  std::string code;
  std::string message;
  std::vector<ClientRelatedLocation> related;
  TextRange range;
  std::uint8_t severity = 0;  ///< 0 error, 1 warning, 2 information (the protocol's is one more)
  friend bool operator==(const ClientDiagnostic&, const ClientDiagnostic&) = default;
};

/// "Error", "Warning" or "Information"; any other byte counts as an error.
[[nodiscard]] std::string_view print_diagnostic_severity(std::uint8_t severity) noexcept;

/// The findings of the document with this URI, in the publication's order.
/// With `skip_semantic_after_parse_errors`, a document holding a parse error
/// keeps only its parse errors. Related locations whose URI does not parse
/// are left out.
[[nodiscard]] std::vector<ClientDiagnostic> collect_document_diagnostics(
    const sysml_resolution::publication::SemanticPublication& publication, std::string_view uri,
    bool skip_semantic_after_parse_errors);

/// True when the document with this URI holds a parse error (read in place,
/// nothing copied).
[[nodiscard]] bool document_has_parse_error(const sysml_resolution::publication::SemanticPublication& publication,
                                            std::string_view uri);

/// A fingerprint of what `collect_document_diagnostics` reads of the
/// document with this URI (each finding's source, code, message, range,
/// severity and related locations, in order): equal findings give equal
/// fingerprints within one process, so a caller that sent a document's
/// list can tell cheaply that a later publication holds the same one.
[[nodiscard]] std::uint64_t document_findings_fingerprint(
    const sysml_resolution::publication::SemanticPublication& publication, std::string_view uri);

/// The same records, made from one document's findings that the caller owns
/// (its run of a publication's findings, in order): their texts are moved
/// into the records instead of copied, and the findings are left without
/// them.
[[nodiscard]] std::vector<ClientDiagnostic> take_document_diagnostics(
    std::span<sysml_resolution::diagnose::SemanticDiagnostic> findings, bool skip_semantic_after_parse_errors);

/// Drops every finding whose (severity, range, code, message) an earlier one
/// has. With `suppress_shadowed_unresolved`, also drops the model findings
/// of the unresolved and ambiguous reference codes that start on a line
/// before the first line holding a parse error.
[[nodiscard]] std::vector<ClientDiagnostic> dedupe_client_diagnostics(std::vector<ClientDiagnostic> diagnostics,
                                                                      bool suppress_shadowed_unresolved);

/// Whether the parse findings look like cascades of a few root syntax
/// errors: with C recovery findings (missing semicolons or bodies, recovered
/// members, suppressed cascades) and E other parse errors, C + E >= 3 and
/// 2C >= max(E, 1).
[[nodiscard]] bool parse_findings_look_like_cascade(std::span<const ClientDiagnostic> diagnostics);

}  // namespace velmar::sysml_query
