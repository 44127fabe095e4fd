/*
 * Turns rows and byte spans of a published model into records for one element or one skipped
 * member, with documents numbered from one and spans given as editor lines and characters. The
 * element detail builds on the projection record and takes its relationships from the reference
 * query, which lists written references first and implied ones after them. Everything is read from
 * the publication's tables and nothing is changed. A span that cannot be placed drops its
 * reference, yields no diagnostic, or leaves the detail with the record's own location.
 */
#include "velmar/sysml_resolution/publication/generator_queries.hpp"

#include <algorithm>

#include "lower/codes.hpp"
#include "velmar/sysml_resolution/diagnose/catalog.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/resolved_expressions.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::model {

namespace {

using publication::SemanticPublication;

// The written text under a reference's span; the path's text when the
// source is not held.
std::optional<std::string> written_reference_text(const SemanticPublication& p, const lower::ReferenceRow& row) {
  if (row.document < p.parsed_documents.size() && p.parsed_documents[row.document]) {
    const std::string_view text = p.parsed_documents[row.document]->text();
    // The length is compared with what remains after the offset, so offset plus length is never
    // added and cannot wrap. With 10 bytes of text, offset 8 and length 5, the test is 5 <= 2, and
    // the path's text is used instead.
    if (row.span.offset <= text.size() && row.span.len <= text.size() - row.span.offset) {
      return std::string(text.substr(row.span.offset, row.span.len));
    }
  }
  std::string path = index::reference_path_text(p.model().texts, p.model().paths, row.path);
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<ProjectedLocation> reference_range(const SemanticPublication& p, const lower::ReferenceRow& row) {
  if (row.document >= p.model().positions.size()) return std::nullopt;
  const auto range = syntax::range_of_bytes(p.model().positions[row.document].line_index, row.span.offset, row.span.len);
  if (!range) return std::nullopt;
  return ProjectedLocation{row.document + 1, range->start_line, range->start_character, range->end_line,
                           range->end_character};
}

}  // namespace

// States given out: 0 resolved, 1 ambiguous, 2 unresolved, 3 for other outcomes or a reference
// with no outcome row. An ordinal that names no element gives an empty list.
std::vector<DetailRelationshipReference> publication_element_relationship_references(const SemanticPublication& p,
                                                                                    std::uint32_t ordinal) {
  std::vector<DetailRelationshipReference> out;
  const auto e = publication::element_of_ordinal(p, ordinal);
  if (!e) return out;
  const auto& rows = p.model().tables.references;
  const auto& resolution = *p.index().resolution;
  for (const std::uint32_t r : p.index().elements->references_by_element.row(*e)) {
    if (r >= rows.size()) continue;
    const lower::ReferenceRow& row = rows[r];
    auto range = reference_range(p, row);
    if (!range) continue;
    DetailRelationshipReference ref;
    ref.role = std::string(lower::reference_kind_name(row.kind));
    ref.document = row.document + 1;
    ref.range = range;
    if (r < resolution.outcomes.size()) {
      const resolve::ReferenceOutcome& outcome = resolution.outcomes[r];
      switch (outcome.tag) {
        case resolve::ReferenceOutcomeTag::Resolved:
          ref.target = publication::ordinal_of_element(p, outcome.target);
          // An ordinal of 0 means the target cannot be named to the caller, so the reference is
          // reported as unresolved and gets its written text below.
          ref.state = ref.target != 0 ? 0 : 2;
          break;
        case resolve::ReferenceOutcomeTag::Ambiguous:
          ref.state = 1;
          for (std::uint32_t i = 0; i < outcome.candidate_count; ++i) {
            // Widened to 64 bits before adding, so a range near the 32-bit limit fails the bounds
            // check instead of wrapping to the pool's start.
            const std::uint64_t at = std::uint64_t{outcome.first_candidate} + i;
            if (at < resolution.candidates.size()) {
              ref.candidates.push_back(publication::ordinal_of_element(p, resolution.candidates[at]));
            }
          }
          break;
        case resolve::ReferenceOutcomeTag::Unresolved: ref.state = 2; break;
        default: ref.state = 3; break;
      }
    } else {
      ref.state = 3;
    }
    if (ref.state >= 2) ref.text = written_reference_text(p, row);
    out.push_back(std::move(ref));
  }
  const auto& implied = resolution.implied_relationships;
  // Implied relationships have no written span, so they carry no range; provenance 1 sets them
  // apart from the written ones, and the document is the source element's.
  for (const std::uint32_t at : index::index_range_row(p.index().implied_rows().by_source, *e)) {
    if (at >= implied.size()) continue;
    const std::uint32_t target = publication::ordinal_of_element(p, implied[at].target);
    DetailRelationshipReference ref;
    ref.role = std::string(lower::reference_kind_name(implied[at].kind));
    ref.state = target != 0 ? 0 : 2;
    ref.target = target;
    ref.document = publication::publication_element_document(p, ordinal);
    ref.provenance = 1;
    out.push_back(std::move(ref));
  }
  return out;
}

std::optional<PublicationElementDetail> publication_element_detail(const SemanticPublication& p,
                                                                   std::uint32_t ordinal) {
  auto record = element_projection_record(p, ordinal);
  if (!record) return std::nullopt;
  const auto e = publication::element_of_ordinal(p, ordinal);
  if (!e) return std::nullopt;
  const lower::ElementRow& row = p.model().tables.elements[*e];
  PublicationElementDetail out;
  // The record's location stands until the element's whole span can be turned into a range.
  out.whole = record->location;
  if (row.document < p.model().positions.size()) {
    if (const auto range = syntax::range_of_bytes(p.model().positions[row.document].line_index, row.span.offset,
                                                  row.span.len)) {
      out.whole = ProjectedLocation{row.document + 1, range->start_line, range->start_character, range->end_line,
                                    range->end_character};
    }
  }
  constexpr std::uint8_t kAbstract = 0;
  constexpr std::uint8_t kVariation = 1;
  const auto written = [&](std::uint8_t code) {
    return std::find(record->modifiers.begin(), record->modifiers.end(), code) != record->modifiers.end();
  };
  const bool enumeration = record->metaclass == sysml_source::metaclass::EnumerationDefinition;
  // Only modifiers the source does not write are listed. A plain enumeration gets both codes, 0
  // then 1; an enumeration written abstract gets 1 alone; any other element written as a variation
  // gets 0.
  if ((enumeration || written(kVariation)) && !written(kAbstract)) out.implied_modifiers.push_back(kAbstract);
  if (enumeration && !written(kVariation)) out.implied_modifiers.push_back(kVariation);
  out.references = publication_element_relationship_references(p, ordinal);
  // Moved last, because the `written` lambda and the metaclass test above read from the record.
  out.record = std::move(*record);
  return out;
}

// The handle is an index into the skipped member table, so it has meaning only for the publication
// it was taken from.
std::optional<SyntaxDiagnosticRecord> publication_syntax_diagnostic(const SemanticPublication& p,
                                                                   std::uint64_t handle) {
  const auto& skipped = p.model().tables.skipped_members;
  if (handle >= skipped.size()) return std::nullopt;
  const lower::SkippedMember& member = skipped[handle];
  if (member.document >= p.model().positions.size()) return std::nullopt;
  const auto range =
      syntax::range_of_bytes(p.model().positions[member.document].line_index, member.span.offset, member.span.len);
  if (!range) return std::nullopt;
  SyntaxDiagnosticRecord out;
  out.code = std::string(lower::unsupported_member_diagnostic(member.reason));
  const auto tag = diagnose::diagnostic_tag_of(out.code);
  // A code outside the catalog falls back to the default message of the value-initialized tag.
  out.message = std::string(diagnose::diagnostic_tag_default_message(tag ? *tag : diagnose::DiagnosticTag{}));
  out.document = member.document + 1;
  out.range = ProjectedLocation{member.document + 1, range->start_line, range->start_character, range->end_line,
                                range->end_character};
  return out;
}

}  // namespace velmar::sysml_resolution::model
