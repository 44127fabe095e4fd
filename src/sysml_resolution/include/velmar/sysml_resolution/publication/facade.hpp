#pragma once

// The read operations over a finished publication that every reader uses:
// element names, qualified names, identities and ordinals, document URIs,
// the model digest and each document's findings. Keys are 1-based (an
// element ordinal, a document handle, a name id); 0 and every key past its
// table name nothing, so a bad key gives the empty answer, never another
// element. Text answers are views into the publication, or owned copies
// where the text is built; a view is never cut inside a character.
//
// The accessor names of the pipeline (`element_declared_name`, ...) are the
// same operations under their other names.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/core/ids.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::publication {

/// The element an ordinal names: ordinal - 1 in 32-bit arithmetic looked up
/// in the identity order; none for 0 and past the table.
[[nodiscard]] std::optional<lower::ElementIdx> element_of_ordinal(const SemanticPublication& publication,
                                                                  std::uint32_t ordinal) noexcept;
/// The ordinal of an element: its rank + 1; 0 without a rank.
[[nodiscard]] std::uint32_t ordinal_of_element(const SemanticPublication& publication, lower::ElementIdx e) noexcept;

/// The declared name; none for an unnamed element or a name the pool cannot
/// give whole.
[[nodiscard]] std::optional<std::string_view> publication_element_declared_name(const SemanticPublication& publication,
                                                                                std::uint32_t ordinal) noexcept;
/// The raw qualified name (owner names joined by "::").
[[nodiscard]] std::optional<std::string> publication_element_qualified_name(const SemanticPublication& publication,
                                                                            std::uint32_t ordinal);
/// The declared name, else the raw qualified name.
[[nodiscard]] std::optional<std::string> publication_element_label(const SemanticPublication& publication,
                                                                   std::uint32_t ordinal);
/// The text of a name id (1-based).
[[nodiscard]] std::optional<std::string_view> publication_name_text(const SemanticPublication& publication,
                                                                    std::uint32_t name_id) noexcept;
/// The number of documents (library documents included), in document order.
[[nodiscard]] std::size_t publication_document_count(const SemanticPublication& publication) noexcept;
/// The handle (1-based) of the document with exactly this URI; 0 when no
/// document has it.
[[nodiscard]] std::uint32_t publication_find_document(const SemanticPublication& publication, std::string_view uri);
/// The URI of a document handle (1-based).
[[nodiscard]] std::optional<std::string_view> publication_document_uri(const SemanticPublication& publication,
                                                                       std::uint32_t handle) noexcept;
/// The element's identity text.
[[nodiscard]] std::optional<std::string> publication_element_identity(const SemanticPublication& publication,
                                                                      std::uint32_t ordinal);
/// The ordinal of the first element with this identity; 0 when none has it
/// or it has no rank.
[[nodiscard]] std::uint32_t publication_find_element_by_identity(const SemanticPublication& publication,
                                                                 std::string_view identity);
/// The qualified name by which the element is shown everywhere.
[[nodiscard]] std::optional<std::string> publication_element_effective_qualified_name(
    const SemanticPublication& publication, std::uint32_t ordinal);
/// The qualified name built by walking the owners (segments quoted where
/// needed; none when the element cannot be named).
[[nodiscard]] std::optional<std::string> publication_element_built_qualified_name(
    const SemanticPublication& publication, std::uint32_t ordinal);
/// The element's name as one qualified-name segment.
[[nodiscard]] std::optional<std::string> publication_element_path_segment(const SemanticPublication& publication,
                                                                          std::uint32_t ordinal);
/// The handle of the document that declares the element; 0 for none.
[[nodiscard]] std::uint32_t publication_element_document(const SemanticPublication& publication,
                                                         std::uint32_t ordinal) noexcept;
/// Whether the element has no owner (a root element of its document);
/// false for no element.
[[nodiscard]] bool publication_element_is_root(const SemanticPublication& publication, std::uint32_t ordinal) noexcept;
/// The element's metaclass; `kUnknownMetaclass` for an element without one
/// (or no element).
[[nodiscard]] sysml_source::MetaclassKind publication_element_metaclass(const SemanticPublication& publication,
                                                                        std::uint32_t ordinal) noexcept;
/// The bodies of the element's own documentation comments, in source order,
/// as written (delimiters included).
[[nodiscard]] std::vector<std::string_view> publication_element_documentation(const SemanticPublication& publication,
                                                                              std::uint32_t ordinal);
/// The portion an occurrence usage is declared as: "snapshot" or
/// "timeslice"; none when it is declared as neither.
[[nodiscard]] std::optional<std::string_view> publication_element_portion(const SemanticPublication& publication,
                                                                          std::uint32_t ordinal) noexcept;
/// The model digest of the publication's identity.
[[nodiscard]] sysml_source::Digest32 publication_digest(const SemanticPublication& publication);

/// A document's findings and the completeness flags.
struct DiagnosticsSlice {
  std::span<const diagnose::SemanticDiagnostic> diagnostics;
  std::uint8_t completeness_flags = 0;
};
/// The findings of the document with exactly this URI; empty when no
/// document has it or its run is not valid.
[[nodiscard]] DiagnosticsSlice publication_document_diagnostics(const SemanticPublication& publication,
                                                                std::string_view uri);

/// The qualified name by which an element is shown: the built qualified
/// name, except that an alias is always named under its owner (none for
/// an alias without owner).
[[nodiscard]] std::optional<std::string> element_qualified_name(const SemanticPublication& publication,
                                                                lower::ElementIdx e);

// The pipeline's names for the same operations.
[[nodiscard]] inline sysml_source::Digest32 model_identity_digest(const index::ModelIdentity& identity) {
  return index::publication_model_digest(identity);
}

}  // namespace velmar::sysml_resolution::publication
