/*
 * Builds the text edits behind editor quick fixes: adding imports, creating a missing definition,
 * qualifying a reference and making a redefinition explicit. Nothing here changes the document;
 * ranges are computed against its current text, so the parse passed in must come from that same
 * text. A scope is the range of a package's name, and an empty scope stands for the top level of
 * the file. `import_fix_in` places a single import, and the single fixes, the merged import edits
 * and the completion imports are built on it. When a place or a name cannot be determined, the
 * result is empty rather than a guess.
 */
#include "velmar/lsp_server/language_service/code_actions.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_query/editor_queries.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::lsp_server::language_service {
namespace {

namespace syntax = sysml_resolution::syntax;
namespace pub = sysml_query;
using syntax::EditorPosition;
using syntax::SyntaxOutlineNode;

// Strict order by line, then by character; equal positions are not before one another, which
// `inside` and the callers that negate this rely on.
bool before(const EditorPosition& a, const EditorPosition& b) noexcept {
  return std::tie(a.line, a.character) < std::tie(b.line, b.character);
}

// Both ends are inclusive, so a range lies inside itself.
bool inside(const TextRange& inner, const TextRange& outer) noexcept {
  return !before(inner.start(), outer.start()) && !before(outer.end(), inner.end());
}

bool is_package(const SyntaxOutlineNode& node) noexcept {
  return node.kind == syntax::OutlineKind::Package || node.kind == syntax::OutlineKind::LibraryPackage;
}

// Collects packages in document order, a parent before those nested in it, and also looks below
// nodes that are not packages. The pointers refer into `nodes`, which must outlive `out`.
void flatten_packages(const std::vector<SyntaxOutlineNode>& nodes, std::vector<const SyntaxOutlineNode*>& out) {
  for (const SyntaxOutlineNode& node : nodes) {
    if (is_package(node)) out.push_back(&node);
    flatten_packages(node.children, out);
  }
}

// Whether a declaration's selection range names the scope: the same range,
// or the range with the quotes of a quoted name around it (the model keeps
// the name without them).
bool names_scope(const TextRange& selection, const TextRange& scope) noexcept {
  if (selection == scope) return true;
  // For a name written `'My P'` at characters 8 to 14, the scope is 9 to 13: one character less at
  // either end, on the same lines.
  return selection.start_line == scope.start_line && selection.end_line == scope.end_line &&
         selection.start_character + 1 == scope.start_character && scope.end_character + 1 == selection.end_character;
}

// The one package declaration whose name has the range; none when there is
// none or several.
const SyntaxOutlineNode* package_by_range(const std::vector<SyntaxOutlineNode>& outline, const TextRange& scope) {
  std::vector<const SyntaxOutlineNode*> packages;
  flatten_packages(outline, packages);
  const SyntaxOutlineNode* found = nullptr;
  for (const SyntaxOutlineNode* node : packages) {
    if (!names_scope(node->selection_range, scope)) continue;
    // A second match makes the scope ambiguous, and the callers then offer no edit instead of
    // choosing a package.
    if (found != nullptr) return nullptr;
    found = node;
  }
  return found;
}

std::string_view leading_space(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return line.substr(0, n);
}

// Empty text counts as blank. A line feed does not, so this is meant for pieces of a single line.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; });
}

// Lines separated by LF, a last line counted only when it holds text.
std::uint32_t line_count(std::string_view text) {
  // "a\nb" gives 2, "a\n" gives 1 and empty text gives 0.
  std::uint32_t lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

// The keyword that declares a definition of the given metaclass, or an empty view when there is
// none, which `create_definition_action` takes as "offer nothing". The view points at a string
// literal and so stays valid.
std::string_view create_keyword(std::uint8_t metaclass) {
  static const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {"PartDefinition", "part def"},
      {"AttributeDefinition", "attribute def"},
      {"EnumerationDefinition", "enum def"},
      {"ItemDefinition", "item def"},
      {"PortDefinition", "port def"},
      {"OccurrenceDefinition", "occurrence def"},
      {"ConnectionDefinition", "connection def"},
      {"InterfaceDefinition", "interface def"},
      {"AllocationDefinition", "allocation def"},
      {"FlowConnectionDefinition", "flow def"},
      {"ActionDefinition", "action def"},
      {"RenderingDefinition", "rendering def"},
      {"StateDefinition", "state def"},
      {"CalculationDefinition", "calc def"},
      {"ConstraintDefinition", "constraint def"},
      {"RequirementDefinition", "requirement def"},
      {"ConcernDefinition", "concern def"},
      {"CaseDefinition", "case def"},
      {"AnalysisCaseDefinition", "analysis def"},
      {"VerificationCaseDefinition", "verification def"},
      {"UseCaseDefinition", "use case def"},
      {"ViewDefinition", "view def"},
      {"ViewpointDefinition", "viewpoint def"},
      {"MetadataDefinition", "metadata def"},
  };
  // 255 carries no metaclass here and is answered before `kind_name` is asked;
  // `reference_repair_actions` tests for the same value.
  if (metaclass == 255) return {};
  const std::string_view name = sysml_source::kind_name(metaclass);
  for (const auto& [kind, keyword] : table) {
    if (kind == name) return keyword;
  }
  return {};
}

// Imports at the top level: those inside no package body.
bool top_level(const syntax::ImportSite& site, const std::vector<const SyntaxOutlineNode*>& packages) {
  return std::none_of(packages.begin(), packages.end(), [&](const SyntaxOutlineNode* node) {
    return node->body_range && inside(site.range, *node->body_range);
  });
}

}  // namespace

CodeActionEdit make_code_action_edit(const ServiceDocument& document, TextRange range, std::string new_text) {
  return CodeActionEdit{document.path_key, std::move(new_text), range};
}

// Copies the indentation of the first line with text strictly between `opening` and `closing`, so
// a new member lines up with its neighbours. Without such a line it takes the indentation of the
// opening line plus four spaces: two spaces before `package P {` give six.
std::string member_indentation(std::string_view text, std::uint32_t opening, std::uint32_t closing) {
  for (std::uint32_t line = opening + 1; line < closing; ++line) {
    const std::string_view content = line_text(text, line);
    if (!blank(content)) return std::string(leading_space(content));
  }
  return std::string(leading_space(line_text(text, opening))) + "    ";
}

// Places `text` after the given position, which is the end of an import or just past an opening
// brace. If nothing but blanks or a line comment follows, the statement gets a line of its own
// below; otherwise it goes in at the position itself, after one space, so that code following on
// the same line stays behind it.
CodeActionEdit import_insertion_edit(const ServiceDocument& document, std::uint32_t line, std::uint32_t character,
                                     std::string_view indentation, std::string_view text) {
  const std::string_view content = line_text(document.text, line);
  const auto offset = position_to_byte_offset(document.text, line, character);
  if (offset) {
    const auto start = position_to_byte_offset(document.text, line, 0);
    // `content` is cut by bytes, so the position is first turned into a byte offset from the start
    // of its line.
    const std::size_t at = start && *offset >= *start ? *offset - *start : content.size();
    std::string_view rest = at <= content.size() ? content.substr(at) : std::string_view();
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // A line of its own needs a following line to be inserted in front of. On the last line the
    // text goes in at the position instead, which also puts it ahead of a trailing `//` comment
    // rather than inside it.
    if ((rest.empty() || rest.starts_with("//")) && line + 1 < line_count(document.text)) {
      std::string inserted(indentation);
      inserted.append(text).append(document.line_ending);
      // An insertion at column 0 of the next line pushes that line down, hence the line ending
      // after the statement and none before it.
      return make_code_action_edit(document, TextRange{line + 1, 0, line + 1, 0}, std::move(inserted));
    }
  }
  return make_code_action_edit(document, TextRange{line, character, line, character}, " " + std::string(text));
}

namespace {

// The outline and the imports of a parse, made once for several fixes.
struct ParsedLayout {
  std::vector<SyntaxOutlineNode> outline;
  std::vector<syntax::ImportSite> sites;
  explicit ParsedLayout(const syntax::ParsedSource& parsed)
      : outline(syntax::outline(parsed)), sites(syntax::imports(parsed)) {}
};

// Builds the edit that imports `target` into the package named by `scope`, or at the top level
// without one. The result is empty when there is no publication, when the target has no qualified
// name, or when the scope does not lead to exactly one package with a body. The new import goes
// after the last one already in that scope.
std::optional<CodeActionProposal> import_fix_in(const ServiceDocument& document, const ParsedLayout& layout,
                                                const std::optional<TextRange>& scope, std::uint32_t target,
                                                bool preferred) {
  if (!document.publication) return std::nullopt;
  const auto name = pub::publication_element_effective_qualified_name(*document.publication, target);
  if (!name) return std::nullopt;
  const std::string text = "private import " + *name + ";";
  const auto& outline = layout.outline;
  const auto& sites = layout.sites;
  std::vector<const SyntaxOutlineNode*> packages;
  flatten_packages(outline, packages);
  std::optional<CodeActionEdit> edit;
  // The import that ends last, whatever the order of the list; on a tie the later entry wins. An
  // empty list gives null, so both callers test for that first.
  const auto last_of = [](const std::vector<const syntax::ImportSite*>& list) {
    const syntax::ImportSite* last = nullptr;
    for (const syntax::ImportSite* site : list) {
      if (last == nullptr || !before(site->range.end(), last->range.end())) last = site;
    }
    return last;
  };
  if (!scope) {
    std::vector<const syntax::ImportSite*> top;
    for (const auto& site : sites) {
      if (top_level(site, packages)) top.push_back(&site);
    }
    if (top.empty()) {
      // With no top-level import to follow, the statement becomes the first line of the file.
      edit = make_code_action_edit(document, TextRange{0, 0, 0, 0}, text + document.line_ending);
    } else {
      const syntax::ImportSite* last = last_of(top);
      const auto indentation = leading_space(line_text(document.text, last->range.start_line));
      edit = import_insertion_edit(document, last->range.end_line, last->range.end_character, indentation, text);
    }
  } else {
    const SyntaxOutlineNode* node = package_by_range(outline, *scope);
    if (node == nullptr || !node->body_range) return std::nullopt;
    const TextRange body = *node->body_range;
    // An import within a nested package's body also lies inside the outer body, but it belongs to
    // the nested package. Without this exclusion the new import could land after it, in the wrong
    // scope. The search starts at the children, so the package's own body is not excluded.
    std::vector<TextRange> excluded;
    std::vector<const SyntaxOutlineNode*> nested;
    flatten_packages(node->children, nested);
    for (const SyntaxOutlineNode* inner : nested) {
      if (inner->body_range) excluded.push_back(*inner->body_range);
    }
    std::vector<const syntax::ImportSite*> in_scope;
    for (const auto& site : sites) {
      if (!inside(site.range, body)) continue;
      if (std::any_of(excluded.begin(), excluded.end(), [&](const TextRange& r) { return inside(site.range, r); })) {
        continue;
      }
      in_scope.push_back(&site);
    }
    if (in_scope.empty()) {
      const std::string indentation = member_indentation(document.text, body.start_line, body.end_line);
      // The body range starts at the opening brace, so one character further is just behind it.
      // After `package P {` alone on its line the import gets the next line; in `package P { part
      // x; }` it goes between the brace and `part x;`.
      edit = import_insertion_edit(document, body.start_line, body.start_character + 1, indentation, text);
    } else {
      const syntax::ImportSite* last = last_of(in_scope);
      const auto indentation = leading_space(line_text(document.text, last->range.start_line));
      edit = import_insertion_edit(document, last->range.end_line, last->range.end_character, indentation, text);
    }
  }
  return CodeActionProposal{"Import `" + *name + "`", {std::move(*edit)}, preferred};
}

}  // namespace

// For a single fix. Callers with several targets make one `ParsedLayout` and call `import_fix_in`
// themselves, which saves building the outline and imports again for each target.
std::optional<CodeActionProposal> build_import_fix(const ServiceDocument& document, const syntax::ParsedSource& parsed,
                                                   const std::optional<TextRange>& scope, std::uint32_t target,
                                                   bool preferred) {
  return import_fix_in(document, ParsedLayout(parsed), scope, target, preferred);
}

// Declares the missing definition under the name the reference spells, at the end of the scope's
// package or, without a scope, at the end of the file. The result is empty when the metaclass has
// no keyword, when the reference spans lines or is blank, or when the package or its closing brace
// cannot be located.
std::optional<CodeActionProposal> create_definition_action(const ServiceDocument& document,
                                                           const syntax::ParsedSource& parsed, TextRange reference,
                                                           const std::optional<TextRange>& scope,
                                                           std::uint8_t expected_metaclass) {
  const std::string_view keyword = create_keyword(expected_metaclass);
  if (keyword.empty()) return std::nullopt;
  if (reference.start_line != reference.end_line) return std::nullopt;
  const auto start = position_to_byte_offset(document.text, reference.start_line, reference.start_character);
  const auto end = position_to_byte_offset(document.text, reference.end_line, reference.end_character);
  if (!start || !end || *start > *end) return std::nullopt;
  // The name is taken from the source as written, so quotes inside the reference range are carried
  // into the declaration.
  const std::string name = document.text.substr(*start, *end - *start);
  if (blank(name)) return std::nullopt;
  const std::string declaration = std::string(keyword) + " " + name + ";";
  std::optional<CodeActionEdit> edit;
  if (!scope) {
    const std::string_view text = document.text;
    if (text.empty()) {
      edit = make_code_action_edit(document, TextRange{0, 0, 0, 0}, declaration + "\n");
    } else if (text.back() == '\n') {
      const std::uint32_t lines = line_count(text);
      edit = make_code_action_edit(document, TextRange{lines, 0, lines, 0}, declaration + "\n");
    } else {
      const TextPosition last = text_end_position(text);
      // The last line has no line feed, so one is put before the declaration to keep it from
      // joining that line.
      edit = make_code_action_edit(document, TextRange{last.line, last.character, last.line, last.character},
                                   "\n" + declaration + "\n");
    }
  } else {
    const auto outline = syntax::outline(parsed);
    const SyntaxOutlineNode* node = package_by_range(outline, *scope);
    if (node == nullptr || !node->body_range) return std::nullopt;
    const TextRange body = *node->body_range;
    // The body range ends just past the closing brace, so the brace is one character back. An end
    // at column 0 has no such character, and the unsigned subtraction below would wrap.
    if (body.end_character == 0) return std::nullopt;
    const std::uint32_t brace = body.end_character - 1;
    const auto brace_offset = position_to_byte_offset(document.text, body.end_line, brace);
    const auto line_start = position_to_byte_offset(document.text, body.end_line, 0);
    if (!brace_offset || !line_start) return std::nullopt;
    const std::string_view before_brace = std::string_view(document.text).substr(*line_start, *brace_offset - *line_start);
    // A brace alone on its line gets the declaration on a new line above it. Otherwise the
    // declaration goes directly before the brace: `package P {}` becomes `package P {part def X;
    // }`.
    if (body.start_line < body.end_line && blank(before_brace)) {
      edit = make_code_action_edit(document, TextRange{body.end_line, 0, body.end_line, 0},
                                   member_indentation(document.text, body.start_line, body.end_line) + declaration +
                                       "\n");
    } else {
      edit = make_code_action_edit(document, TextRange{body.end_line, brace, body.end_line, brace}, declaration + " ");
    }
  }
  return CodeActionProposal{"Create `" + std::string(keyword) + " " + name + "`", {std::move(*edit)}, true};
}

// Replaces the whole reference with `text`; an empty replacement would delete the reference, so it
// gives no action.
std::optional<CodeActionProposal> qualify_action(const ServiceDocument& document, TextRange reference,
                                                 std::string_view text, bool preferred) {
  if (text.empty()) return std::nullopt;
  return CodeActionProposal{"Qualify as `" + std::string(text) + "`",
                            {make_code_action_edit(document, reference, std::string(text))},
                            preferred};
}

CodeActionProposal redefinition_action(const ServiceDocument& document, EditorPosition at) {
  return CodeActionProposal{"Make the redefinition explicit with `:>>`",
                            {make_code_action_edit(document, TextRange{at.line, at.character, at.line, at.character},
                                                   ":>> ")},
                            true};
}

// Turns the fixes found for one reference into proposals. Kind 0 gives an import per candidate, or
// a new definition when there are no candidates; kind 1 gives a replacement per qualified
// spelling; other kinds give nothing. Proposals that cannot be built are left out without
// affecting the rest.
std::vector<CodeActionProposal> reference_repair_actions(const ServiceDocument& document,
                                                         const syntax::ParsedSource& parsed,
                                                         const sysml_resolution::model::ReferenceFixes& fixes) {
  std::vector<CodeActionProposal> out;
  if (fixes.kind == 0) {
    const auto& unresolved = fixes.unresolved;
    const std::optional<TextRange> scope =
        unresolved.receiving_package != 0 ? std::optional<TextRange>(unresolved.receiving_package_range) : std::nullopt;
    // Preference depends on the number of candidates, not of finished proposals: if one of two
    // candidates cannot be built, the other is still not marked as preferred.
    const bool one = unresolved.candidates.size() == 1;
    if (!unresolved.candidates.empty()) {
      const ParsedLayout layout(parsed);
      // The candidate is imported: an alias, not what it stands for (the
      // reference spells the alias's name).
      for (const auto& candidate : unresolved.candidates) {
        if (auto fix = import_fix_in(document, layout, scope, candidate.candidate, one)) out.push_back(std::move(*fix));
      }
    }
    if (unresolved.candidates.empty() && unresolved.name != 0 && fixes.role_class != 2 &&
        unresolved.expected_metaclass != 255) {
      if (auto fix = create_definition_action(document, parsed, fixes.reference, scope, unresolved.expected_metaclass)) {
        out.push_back(std::move(*fix));
      }
    }
  } else if (fixes.kind == 1) {
    const bool one = fixes.replacements.size() == 1;
    for (const auto& replacement : fixes.replacements) {
      if (auto fix = qualify_action(document, fixes.reference, replacement.text, one)) out.push_back(std::move(*fix));
    }
  }
  return out;
}

// Plans several imports as one set of edits. It is all or nothing: one candidate without a name or
// a place makes the whole result empty, so a caller does not apply half a plan.
std::optional<std::vector<CodeActionEdit>> missing_import_edits(
    const ServiceDocument& document, const syntax::ParsedSource& parsed,
    std::span<const sysml_resolution::model::ImportPlanCandidate> imports) {
  if (!document.publication) return std::nullopt;
  struct Entry {
    std::string name;
    std::optional<TextRange> scope;
    std::uint32_t target = 0;
  };
  std::vector<Entry> entries;
  for (const auto& missing : imports) {
    // The candidate is imported (an alias, not what it stands for: the
    // reference spells the alias's name).
    auto name = pub::publication_element_effective_qualified_name(*document.publication, missing.candidate);
    if (!name) return std::nullopt;
    entries.push_back({std::move(*name),
                       missing.receiving_package != 0 ? std::optional<TextRange>(missing.receiving_package_range)
                                                      : std::nullopt,
                       missing.candidate});
  }
  // Top-level entries come first, then names in ascending order. This order decides how statements
  // sharing an insertion point follow one another in the merged text below.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.scope.has_value() != b.scope.has_value()) return !a.scope.has_value();
    return a.name < b.name;
  });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.scope == b.scope && a.target == b.target; }),
                entries.end());
  // Each import is placed against the same unchanged text, so two for one scope get the same
  // range. Their texts are joined under that range: `A::X` and `B::Y` in a file without imports
  // become one edit at 0:0 holding two lines. The map also yields the edits in document order.
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>, std::string> merged;
  const ParsedLayout layout(parsed);
  for (const Entry& entry : entries) {
    auto fix = import_fix_in(document, layout, entry.scope, entry.target, false);
    if (!fix) return std::nullopt;
    for (const CodeActionEdit& edit : fix->edits) {
      const auto& r = edit.range;
      merged[{r.start_line, r.start_character, r.end_line, r.end_character}] += edit.new_text;
    }
  }
  std::vector<CodeActionEdit> out;
  for (auto& [key, text] : merged) {
    const auto& [sl, sc, el, ec] = key;
    out.push_back(make_code_action_edit(document, TextRange{sl, sc, el, ec}, std::move(text)));
  }
  return out;
}

// Finds the import that makes a completed name resolve at `at`, and returns it with the label and
// the range of the reference being typed. The result is empty when the identity is unknown, when
// no usable candidate is found, or when the import would touch the reference.
std::optional<CompletionImport> completion_import_edits(const ServiceDocument& document,
                                                        const syntax::ParsedSource& parsed,
                                                        std::string_view target_identity, EditorPosition at,
                                                        const sysml_resolution::model::ImportPlanOptions& options) {
  if (!document.publication) return std::nullopt;
  const auto& publication = *document.publication;
  const std::uint32_t target = pub::publication_find_element_by_identity(publication, target_identity);
  if (target == 0) return std::nullopt;
  const auto found =
      sysml_resolution::model::import_candidate_for_element(publication, document.url, at.line, at.character, target, options);
  if (found.status > 1) return std::nullopt;
  auto edits = missing_import_edits(document, parsed, std::span(&found.candidate, 1));
  if (!edits) return std::nullopt;
  const TextRange& reference = found.candidate.reference;
  for (const CodeActionEdit& edit : *edits) {
    // The completion itself rewrites the reference, and an editor needs the additional edits to
    // stay clear of it. Both ends count: for a reference from 5:4 to 5:9, insertions at 5:4 and
    // 5:9 are refused and one at 5:10 is accepted. Testing the start is enough because the import
    // edits are plain insertions.
    if (!before(edit.range.start(), reference.start()) && !before(reference.end(), edit.range.start())) {
      return std::nullopt;
    }
  }
  // The label is the target's own path segment rather than its qualified name, since the import
  // brings the short name into scope.
  auto label = pub::publication_element_path_segment(publication, target);
  if (!label) return std::nullopt;
  return CompletionImport{std::move(*label), reference, std::move(*edits)};
}

// Only the covered count changes the wording: 1 and 3 give "(1 reference; 3 remaining)", 2 and 0
// give "(2 references; 0 remaining)".
std::string fix_all_title(std::size_t covered, std::size_t remaining) {
  return "Add all unambiguous missing imports (" + std::to_string(covered) + " reference" + (covered == 1 ? "" : "s") +
         "; " + std::to_string(remaining) + " remaining)";
}

}  // namespace velmar::lsp_server::language_service
