/*
 * Answers read-only queries about a SemanticPublication for callers that hold plain numbers or
 * text instead of internal indexes. Elements, names and documents are passed in as 32-bit numbers
 * counted from 1, with 0 kept for "none". Most element queries first turn the ordinal into an
 * ElementIdx through element_of_ordinal, then read the model tables or hand over to the index
 * helpers. Bad input yields an empty optional, 0, false, an unknown kind or an empty list. Views
 * and spans in the results borrow their data, so they must not be used after the publication is
 * gone.
 */
#include "velmar/sysml_resolution/publication/facade.hpp"

#include "publication_index/documents.hpp"
#include "publication_index/identity.hpp"
#include "publication_index/qualified.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::publication {

namespace {

// Only an element whose name state is Interned has a usable name id, so the state is tested before
// elements[e].name is read. The bounds test comes first because the index may come from a table of
// another size.
std::optional<std::string_view> declared_name_of(const SemanticPublication& publication, lower::ElementIdx e) noexcept {
  const auto& elements = publication.model().tables.elements;
  if (e >= elements.size() || elements[e].name_state != lower::NameState::Interned) return std::nullopt;
  // The pool refuses an entry past its bytes or one that cuts a character.
  return publication.model().texts.text(elements[e].name);
}

// Bundles what the name builder needs. The element_flags pointer is dereferenced without a test,
// so the index must already hold its flags when a built or effective name is asked for.
index::QualifiedNameContext qualified_name_context(const SemanticPublication& publication) {
  return index::QualifiedNameContext{publication.model(), *publication.index().element_flags,
                                     publication.index().qualified_names};
}

}  // namespace

// An ordinal is a position in the identity order plus one, not an ElementIdx plus one. Ordinal 5
// looks up position 4, and the element found there can have any index in the element table.
std::optional<lower::ElementIdx> element_of_ordinal(const SemanticPublication& publication,
                                                    std::uint32_t ordinal) noexcept {
  const std::uint32_t position = ordinal - 1;  // 0 wraps past every table
  return publication.index().identities->element_at(position);
}

// Goes the opposite way to element_of_ordinal: rank 4 becomes ordinal 5. An element without a rank
// must be caught before the addition, so that it comes out as 0 and not as a number that looks
// like an ordinal.
std::uint32_t ordinal_of_element(const SemanticPublication& publication, lower::ElementIdx e) noexcept {
  const std::uint32_t rank = publication.index().identities->rank_of(e);
  return rank == index::kNoRank ? 0 : rank + 1;
}

std::optional<std::string_view> publication_element_declared_name(const SemanticPublication& publication,
                                                                  std::uint32_t ordinal) noexcept {
  const auto e = element_of_ordinal(publication, ordinal);
  if (!e) return std::nullopt;
  return declared_name_of(publication, *e);
}

// Uses the model alone, without the flags and name table that the built and effective variants
// pass along, so the three need not agree for the same element.
std::optional<std::string> publication_element_qualified_name(const SemanticPublication& publication,
                                                              std::uint32_t ordinal) {
  const auto e = element_of_ordinal(publication, ordinal);
  if (!e) return std::nullopt;
  return index::qualified_name_text(publication.model(), *e);
}

// The short declared name wins; the qualified name is worked out only when there is none. The text
// is copied into a string because the fallback has no stored text to point at.
std::optional<std::string> publication_element_label(const SemanticPublication& publication, std::uint32_t ordinal) {
  if (auto name = publication_element_declared_name(publication, ordinal)) return std::string(*name);
  return publication_element_qualified_name(publication, ordinal);
}

std::optional<std::string_view> publication_name_text(const SemanticPublication& publication,
                                                      std::uint32_t name_id) noexcept {
  // Name id 0 wraps to 4294967295 and is then turned away by the size check below, so it needs no
  // branch of its own.
  const std::uint32_t id = name_id - 1;
  if (id >= publication.model().texts.size()) return std::nullopt;
  return publication.model().texts.text(id);
}

std::optional<std::string_view> publication_document_uri(const SemanticPublication& publication,
                                                         std::uint32_t handle) noexcept {
  // Handle 1 is the first entry of positions; handle 0 wraps to the largest value and fails the
  // bounds check.
  const std::uint32_t document = handle - 1;
  const auto& documents = publication.model().positions;
  if (document >= documents.size()) return std::nullopt;
  return std::string_view(documents[document].identity);
}

std::size_t publication_document_count(const SemanticPublication& publication) noexcept {
  return publication.model().positions.size();
}

std::uint32_t publication_find_document(const SemanticPublication& publication, std::string_view uri) {
  const auto found = index::find_document_by_uri(publication.index().documents, publication.model(), uri);
  return found ? index::document_handle(*found) : 0;
}

std::uint32_t publication_element_document(const SemanticPublication& publication, std::uint32_t ordinal) noexcept {
  const auto e = element_of_ordinal(publication, ordinal);
  const auto& elements = publication.model().tables.elements;
  // The empty optional is tested before it is dereferenced; keep this order here and in the
  // similar checks below.
  if (!e || *e >= elements.size()) return 0;
  return index::document_handle(elements[*e].document);
}

// False also covers an ordinal that matches no element, so it does not prove that the element has
// an owner.
bool publication_element_is_root(const SemanticPublication& publication, std::uint32_t ordinal) noexcept {
  const auto e = element_of_ordinal(publication, ordinal);
  const auto& elements = publication.model().tables.elements;
  return e && *e < elements.size() && !elements[*e].owner;
}

sysml_source::MetaclassKind publication_element_metaclass(const SemanticPublication& publication,
                                                          std::uint32_t ordinal) noexcept {
  const auto e = element_of_ordinal(publication, ordinal);
  const auto& elements = publication.model().tables.elements;
  if (!e || *e >= elements.size()) return sysml_source::kUnknownMetaclass;
  return lower::metaclass_kind_of(elements[*e].kind);
}

std::vector<std::string_view> publication_element_documentation(const SemanticPublication& publication,
                                                                std::uint32_t ordinal) {
  std::vector<std::string_view> out;
  const auto e = element_of_ordinal(publication, ordinal);
  if (!e) return out;
  const auto& model = publication.model();
  const auto& annotations = model.tables.textual_annotations;
  // The row gives annotation indexes for this owner, and the result keeps their order. Other kinds
  // of annotation and bodies with no text in the pool are skipped, so the list can be shorter than
  // the row.
  for (const std::uint32_t a : publication.index().elements->annotations_by_owner.row(*e)) {
    if (a >= annotations.size() || annotations[a].kind != lower::AnnotationKind::Documentation) continue;
    if (const auto body = lower::string_pool_text(model, annotations[a].body)) out.push_back(*body);
  }
  return out;
}

std::optional<std::string_view> publication_element_portion(const SemanticPublication& publication,
                                                            std::uint32_t ordinal) noexcept {
  const auto e = element_of_ordinal(publication, ordinal);
  const auto& details = publication.model().tables.details;
  if (!e || *e >= details.size()) return std::nullopt;
  // Only 0 and 1 name a portion; any other stored value means there is none. Since 0 is a real
  // value here, it cannot serve as a default for "not set".
  if (details[*e].portion_kind == 0) return "snapshot";
  if (details[*e].portion_kind == 1) return "timeslice";
  return std::nullopt;
}

std::optional<std::string> publication_element_identity(const SemanticPublication& publication, std::uint32_t ordinal) {
  const auto e = element_of_ordinal(publication, ordinal);
  if (!e) return std::nullopt;
  return index::element_identity_text(publication.index().identities, publication.model(), *e);
}

// Several elements may match one identity; the first in the returned list is taken and the rest
// are ignored.
std::uint32_t publication_find_element_by_identity(const SemanticPublication& publication, std::string_view identity) {
  const auto found = index::find_elements_by_identity(publication.index().identities, publication.model(), identity);
  if (found.empty()) return 0;
  return ordinal_of_element(publication, found.front());
}

std::optional<std::string> publication_element_effective_qualified_name(const SemanticPublication& publication,
                                                                        std::uint32_t ordinal) {
  const auto e = element_of_ordinal(publication, ordinal);
  if (!e) return std::nullopt;
  return element_qualified_name(publication, *e);
}

// Differs from the effective name for an Alias: this one always goes straight to the builder,
// while element_qualified_name joins the owner's name and the alias's own segment.
std::optional<std::string> publication_element_built_qualified_name(const SemanticPublication& publication,
                                                                    std::uint32_t ordinal) {
  const auto e = element_of_ordinal(publication, ordinal);
  if (!e) return std::nullopt;
  return index::build_element_qualified_name(qualified_name_context(publication), *e);
}

std::optional<std::string> publication_element_path_segment(const SemanticPublication& publication,
                                                            std::uint32_t ordinal) {
  const auto e = element_of_ordinal(publication, ordinal);
  if (!e) return std::nullopt;
  return index::element_path_segment(publication.model(), *e);
}

sysml_source::Digest32 publication_digest(const SemanticPublication& publication) {
  return index::publication_model_digest(publication.identity);
}

DiagnosticsSlice publication_document_diagnostics(const SemanticPublication& publication, std::string_view uri) {
  DiagnosticsSlice slice;
  // Set before any lookup, so a caller that gets no diagnostics for a document can still read the
  // completeness flags.
  slice.completeness_flags = publication.completeness_flags;
  const auto document = index::find_document_by_uri(publication.index().documents, publication.model(), uri);
  if (!document || *document >= publication.diagnostic_ranges.size()) return slice;
  const index::RangeRow range = publication.diagnostic_ranges[*document];
  // The range is half-open: start 3 and end 5 select entries 3 and 4. Rejecting start past end
  // keeps the subtraction below from going negative or wrapping, and the end check keeps the span
  // inside the vector.
  if (range.start > range.end || range.end > publication.diagnostics.size()) return slice;
  slice.diagnostics = std::span<const diagnose::SemanticDiagnostic>(publication.diagnostics)
                          .subspan(range.start, range.end - range.start);
  return slice;
}

std::optional<std::string> element_qualified_name(const SemanticPublication& publication, lower::ElementIdx e) {
  const auto& elements = publication.model().tables.elements;
  if (e >= elements.size()) return std::nullopt;
  const auto context = qualified_name_context(publication);
  if (elements[e].kind != lower::ElementKind::Alias) return index::build_element_qualified_name(context, e);
  // An alias is named through its owner, so one without an owner gets no name. With owner name "P"
  // and segment "a" the result is "P::a"; if either part is missing, nothing is returned rather
  // than half a path.
  if (!elements[e].owner) return std::nullopt;
  auto owner = index::build_element_qualified_name(context, *elements[e].owner);
  auto segment = index::element_path_segment(publication.model(), e);
  if (!owner || !segment) return std::nullopt;
  return *owner + "::" + *segment;
}

}  // namespace velmar::sysml_resolution::publication
