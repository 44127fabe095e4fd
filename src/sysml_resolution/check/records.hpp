#pragma once

// The constructors every check builds its findings with. Each copies what it
// needs out of the publication under construction, so a finding refers to
// no table; each fails with `InvalidStorage` when an index or a position it
// needs is not valid, and never stops the program.

#include <optional>
#include <string>
#include <string_view>

#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::check {

using diagnose::DiagnosticCode;
using diagnose::RelatedLocation;
using diagnose::SemanticDiagnostic;
using diagnose::SharedText;
using index::Indexed;

struct Location {
  std::string document_uri;
  syntax::TextRange range;
};

/// The URI of a document as findings hold it: one text shared by the
/// findings of a document written one after another on a thread.
[[nodiscard]] SharedText document_uri_text(const lower::FrozenLoweredModel& model, lower::DocumentIdx document);

/// The range of a byte span of a document; `InvalidStorage` for a document
/// out of range, a span end that overflows or a position that cannot be
/// placed.
[[nodiscard]] Indexed<syntax::TextRange> document_span_to_range(const lower::FrozenLoweredModel& model,
                                                              lower::DocumentIdx document, std::uint64_t offset,
                                                              std::uint64_t length);
/// The document URI and range of an element's own span.
[[nodiscard]] Indexed<Location> element_location(const index::PublicationIndex& publication, lower::ElementIdx element);
/// `element_location` with a message.
[[nodiscard]] Indexed<RelatedLocation> related_location(const index::PublicationIndex& publication,
                                                        lower::ElementIdx element, std::string_view message);

/// A finding at a reference's span with the code's default message; the
/// reference's written path for a category-3 code; "Declared here." at
/// `declared_at` when given.
[[nodiscard]] Indexed<SemanticDiagnostic> make_element_diagnostic(const index::PublicationIndex& publication,
                                                                  const lower::ReferenceRow& reference,
                                                                  DiagnosticCode code, std::uint8_t severity,
                                                                  std::optional<lower::ElementIdx> declared_at);
/// A finding at an element's own span: the given message, else the code's
/// default.
[[nodiscard]] Indexed<SemanticDiagnostic> make_element_span_diagnostic(const index::PublicationIndex& publication,
                                                                       lower::ElementIdx element, DiagnosticCode code,
                                                                       std::uint8_t severity,
                                                                       std::optional<std::string> message = {});
[[nodiscard]] inline Indexed<SemanticDiagnostic> make_diagnostic_at_element(
    const index::PublicationIndex& publication, lower::ElementIdx element, DiagnosticCode code, std::uint8_t severity,
    std::optional<std::string> message = {}) {
  return make_element_span_diagnostic(publication, element, std::move(code), severity, std::move(message));
}

/// A related element with the text of its location.
struct RelatedElement {
  lower::ElementIdx element = 0;
  std::string_view message;
};
/// A finding at a reference's span with the given message; the written path
/// only for the four reference codes; one related location when given.
[[nodiscard]] Indexed<SemanticDiagnostic> make_reference_diagnostic(const index::PublicationIndex& publication,
                                                                    const lower::ReferenceRow& reference,
                                                                    DiagnosticCode code, std::uint8_t severity,
                                                                    SharedText message,
                                                                    std::optional<RelatedElement> related = {});
/// `make_reference_diagnostic` written into `finding`, a default finding
/// (one appended to a long list is not moved in); on failure it is left
/// partly written.
[[nodiscard]] Indexed<bool> write_reference_diagnostic(const index::PublicationIndex& publication,
                                                       const lower::ReferenceRow& reference, DiagnosticCode code,
                                                       std::uint8_t severity, SharedText message,
                                                       std::optional<RelatedElement> related,
                                                       SemanticDiagnostic& finding);

}  // namespace velmar::sysml_resolution::check
