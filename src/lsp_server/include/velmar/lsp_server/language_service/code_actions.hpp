#pragma once

// Quick fixes as pure functions of a document, its parse and its
// publication: add an import for an unresolved name (at the top level or
// into the package that holds the reference), qualify an ambiguous name,
// create a definition for a name nothing declares, and make an implicit
// redefinition explicit; and the title of the action that adds every
// unambiguous missing import. Positions are 0-based lines and UTF-16
// columns; a builder that cannot place its edit builds nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_query/model_queries.hpp"
#include "velmar/sysml_query/publication.hpp"
#include "velmar/sysml_query/line_index.hpp"
#include "velmar/sysml_query/parsed_source.hpp"

namespace velmar::lsp_server::language_service {

using sysml_resolution::syntax::TextRange;

/// A document as the fixes read it: the publication's URI text of it, its
/// key, the text the publication was built from (LF line ends), the line
/// ending the client writes, and the publication.
struct ServiceDocument {
  std::string url;
  std::string path_key;
  std::string text;
  std::string line_ending = "\n";
  std::shared_ptr<const sysml_resolution::publication::SemanticPublication> publication;
};

struct CodeActionEdit {
  std::string document;
  std::string new_text;
  TextRange range;
  friend bool operator==(const CodeActionEdit&, const CodeActionEdit&) = default;
};

struct CodeActionProposal {
  std::string title;
  std::vector<CodeActionEdit> edits;
  bool preferred = false;
  friend bool operator==(const CodeActionProposal&, const CodeActionProposal&) = default;
};

[[nodiscard]] CodeActionEdit make_code_action_edit(const ServiceDocument& document, TextRange range,
                                                   std::string new_text);
/// The leading white space of the first non-blank line strictly between
/// the two lines; else the opening line's, four spaces deeper.
[[nodiscard]] std::string member_indentation(std::string_view text, std::uint32_t opening, std::uint32_t closing);
/// An insertion of `text` after (line, character): on the next line,
/// indented, when only white space or a line comment follows and a next
/// line exists; else after one space on the same line.
[[nodiscard]] CodeActionEdit import_insertion_edit(const ServiceDocument& document, std::uint32_t line,
                                                   std::uint32_t character, std::string_view indentation,
                                                   std::string_view text);

/// "Import `Q`": the import of the target (an element ordinal) into the
/// package whose declared name has the range `scope` (none: the top level).
[[nodiscard]] std::optional<CodeActionProposal> build_import_fix(
    const ServiceDocument& document, const sysml_resolution::syntax::ParsedSource& parsed,
    const std::optional<TextRange>& scope, std::uint32_t target, bool preferred);
/// "Create `part def N`" for the name in `reference`.
[[nodiscard]] std::optional<CodeActionProposal> create_definition_action(
    const ServiceDocument& document, const sysml_resolution::syntax::ParsedSource& parsed, TextRange reference,
    const std::optional<TextRange>& scope, std::uint8_t expected_metaclass);
/// "Qualify as `T`": the reference replaced by `text`.
[[nodiscard]] std::optional<CodeActionProposal> qualify_action(const ServiceDocument& document, TextRange reference,
                                                               std::string_view text, bool preferred);
/// "Make the redefinition explicit with `:>>`": ":>> " inserted at `at`.
[[nodiscard]] CodeActionProposal redefinition_action(const ServiceDocument& document,
                                                     sysml_resolution::syntax::EditorPosition at);

/// The proposals of the unresolved or ambiguous reference at a position:
/// one import fix per candidate, else one create fix; or one qualify fix
/// per replacement text.
[[nodiscard]] std::vector<CodeActionProposal> reference_repair_actions(
    const ServiceDocument& document, const sysml_resolution::syntax::ParsedSource& parsed,
    const sysml_resolution::model::ReferenceFixes& fixes);

/// The edits of a document-wide import plan: every import once, imports
/// that land at one place merged into one edit; none when one of them
/// cannot be named or placed.
[[nodiscard]] std::optional<std::vector<CodeActionEdit>> missing_import_edits(
    const ServiceDocument& document, const sysml_resolution::syntax::ParsedSource& parsed,
    std::span<const sysml_resolution::model::ImportPlanCandidate> imports);

/// What completing an element that is not visible yet inserts: its name
/// as one segment over the typed reference, and the import that makes it
/// visible there (one plan); none when the element is not a confirmed
/// candidate at `at`, or the import would land inside the reference.
struct CompletionImport {
  std::string label;
  TextRange reference;
  std::vector<CodeActionEdit> edits;
  friend bool operator==(const CompletionImport&, const CompletionImport&) = default;
};
[[nodiscard]] std::optional<CompletionImport> completion_import_edits(
    const ServiceDocument& document, const sysml_resolution::syntax::ParsedSource& parsed,
    std::string_view target_identity, sysml_resolution::syntax::EditorPosition at,
    const sysml_resolution::model::ImportPlanOptions& options = {});

/// "Add all unambiguous missing imports (N reference(s); M remaining)".
[[nodiscard]] std::string fix_all_title(std::size_t covered, std::size_t remaining);

}  // namespace velmar::lsp_server::language_service
