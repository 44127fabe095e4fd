// Reference outcomes as findings: every written reference of a document that
// did not resolve gets one finding, its code chosen by outcome and kind; an
// unresolved qualified name that reaches a non-public member says so, and an
// ambiguous one lists its candidates.

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "check/context.hpp"
#include "publication_index/qualified.hpp"
#include "resolve/anchor_lookup.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
using resolve::ReferenceOutcomeTag;
namespace severity = diagnose::severity;

struct OutcomeCode {
  DiagnosticTag tag;
  std::uint8_t severity;
};

bool is_import_kind(ReferenceKind kind) noexcept {
  return kind == kinds::kNamespaceImport || kind == kinds::kMembershipImport;
}

OutcomeCode outcome_code(ReferenceOutcomeTag state, ReferenceKind kind) noexcept {
  switch (state) {
    case ReferenceOutcomeTag::Unresolved:
      if (is_import_kind(kind)) return {DiagnosticTag::UnresolvedImportTarget, severity::kWarning};
      if (kind == kinds::kFeatureTyping) return {DiagnosticTag::UnresolvedTypeReference, severity::kWarning};
      if (kind == kinds::kSpecialization) return {DiagnosticTag::UnresolvedSpecializesReference, severity::kWarning};
      if (kind == kinds::kViewExpose) return {DiagnosticTag::ViewExposeUnresolved, severity::kWarning};
      return {DiagnosticTag::UnresolvedReference, severity::kWarning};
    case ReferenceOutcomeTag::Ambiguous:
      if (is_import_kind(kind)) return {DiagnosticTag::AmbiguousImportTarget, severity::kError};
      return {DiagnosticTag::AmbiguousReference, severity::kError};
    case ReferenceOutcomeTag::Pending:
      if (is_import_kind(kind) || kind == kinds::kFilterImport) {
        return {DiagnosticTag::UnsupportedFilteredImport, severity::kWarning};
      }
      return {DiagnosticTag::UnsupportedReference, severity::kWarning};
    default: return {DiagnosticTag::NonConvergedResolution, severity::kError};
  }
}

// The elements named `name` among the members of `scope`: its visible
// members when it lists any, else the elements it owns.
void members_named(const DocumentContext& context, ElementIdx scope, lower::TextId name,
                   std::vector<ElementIdx>& out) {
  const auto& elements = context.model().tables.elements;
  const auto named = [&](ElementIdx e) {
    return e < elements.size() && elements[e].name_state == lower::NameState::Interned && elements[e].name == name;
  };
  const std::size_t before = out.size();
  for (const std::uint32_t e : context.publication.member_rows->member_row(scope)) {
    if (named(e)) out.push_back(e);
  }
  if (out.size() != before) return;
  for (const ElementIdx e : context.tables.children_of(scope)) {
    if (named(e)) out.push_back(e);
  }
}

// The elements the first segment names from the scope of `owner`: the
// nearest enclosing scope with a member of that name, else the roots.
std::vector<ElementIdx> resolve_first_segment(const DocumentContext& context, ElementIdx owner, lower::TextId name) {
  std::vector<ElementIdx> found;
  const auto chain = owner_chain(context.model(), owner);
  std::vector<ElementIdx> scopes{owner};
  scopes.insert(scopes.end(), chain.owners.begin(), chain.owners.end());
  for (const ElementIdx scope : scopes) {
    members_named(context, scope, name, found);
    if (!found.empty()) return found;
  }
  const auto& elements = context.model().tables.elements;
  const auto root_named = [&](ElementIdx e) {
    return named_root(elements[e]) && elements[e].name == name;
  };
  // The roots of the library's (or the layer's) rows from their table,
  // then the later elements walked.
  ElementIdx from = 0;
  if (const auto& roots = context.tables.share_named_roots;
      roots != nullptr && context.tables.share_elements <= elements.size()) {
    const auto [first, last] = std::equal_range(
        roots->begin(), roots->end(), std::pair<lower::TextId, ElementIdx>{name, 0},
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = first; it != last; ++it) found.push_back(it->second);
    from = context.tables.share_elements;
#ifndef NDEBUG
    // In builds with checks, the table holds what a walk of those rows finds.
    std::vector<ElementIdx> walked;
    for (ElementIdx e = 0; e < from; ++e) {
      if (root_named(e)) walked.push_back(e);
    }
    if (walked != found) {
      throw index::InternalError("check stage: the share's named roots differ from its rows");
    }
#endif
  }
  for (ElementIdx e = from; e < elements.size(); ++e) {
    if (root_named(e)) found.push_back(e);
  }
  return found;
}

// The explanation of an unresolved qualified name that names a private or
// protected member: that member, and its visibility text.
std::optional<std::pair<ElementIdx, std::string_view>> hidden_member(const DocumentContext& context,
                                                                     const lower::ReferenceRow& reference) {
  // A name of one segment (the usual unresolved reference) reaches no
  // member through a qualifier: answered without writing its text out.
  if (const auto path = context.model().paths.path(reference.path);
      path && path->flag == 0 && path->segments.size() == 1) {
    const auto name = context.model().texts.text(path->segments.front());
    if (!name || name->find("::") == std::string_view::npos) return std::nullopt;
  }
  const std::string text = index::qualified_name_path_text(context.model(), reference.path);
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t next = text.find("::", at);
    const std::string_view piece = std::string_view(text).substr(at, next == std::string::npos ? next : next - at);
    if (!piece.empty()) pieces.push_back(piece);
    if (next == std::string::npos) break;
    at = next + 2;
  }
  if (pieces.size() < 2) return std::nullopt;
  std::vector<lower::TextId> names;
  for (const auto piece : pieces) {
    const auto id = context.model().texts.find(piece);
    if (!id) return std::nullopt;
    names.push_back(*id);
  }
  const auto& elements = context.model().tables.elements;
  const auto& holder = elements[reference.element];
  std::vector<ElementIdx> current =
      holder.owner ? resolve_first_segment(context, *holder.owner, names.front())
                   : resolve_first_segment(context, reference.element, names.front());
  for (std::size_t i = 1; i < names.size(); ++i) {
    std::vector<ElementIdx> next;
    for (const ElementIdx e : current) members_named(context, e, names[i], next);
    if (next.size() >= 2) {
      std::sort(next.begin(), next.end());
      next.erase(std::unique(next.begin(), next.end()), next.end());
    }
    current = std::move(next);
  }
  if (current.size() != 1) return std::nullopt;
  ElementIdx examined = current.front();
  for (std::size_t count = 0; count + 1 < names.size(); ++count) {
    if (examined >= elements.size() || !elements[examined].owner) return std::nullopt;
    const std::uint8_t v = context.tables.visibility_of(examined);
    if (v == 1) return std::make_pair(examined, std::string_view("private"));
    if (v == 2) return std::make_pair(examined, std::string_view("protected"));
    examined = *elements[examined].owner;
  }
  return std::nullopt;
}

// One written name can stand for several references (an accept payload's
// type is the accept's payload type and its parameter's type; a
// transition's source is the transition's and its succession's). Of the
// references of one span with one outcome state, one is reported: the
// first whose code is more specific than `unresolved_reference`, else the
// first. Gives the references to report, in reference-table order.
std::vector<std::pair<ReferenceIdx, OutcomeCode>> references_to_report(const DocumentContext& context) {
  const auto& references = context.model().tables.references;
  const auto& outcomes = context.resolution().outcomes;
  const std::vector<ReferenceIdx>& suppressed = context.tables.suppressed;
  // The references that may be reported, in table order, and their written
  // spans with outcome states (`at`: the position in `candidates`).
  struct WrittenSpan {
    std::uint64_t offset;
    std::uint64_t len;
    ReferenceOutcomeTag tag;
    std::uint32_t at;
  };
  std::vector<std::pair<ReferenceIdx, OutcomeCode>> candidates;
  std::vector<WrittenSpan> spans;
  for (const ReferenceIdx r : context.tables.references[context.document]) {
    const auto& outcome = outcomes[r];
    const auto& reference = references[r];
    if (std::binary_search(suppressed.begin(), suppressed.end(), r)) continue;
    if (reference.kind == kinds::kQuantityUnit) {
      if (outcome.tag == ReferenceOutcomeTag::Resolved || outcome.tag == ReferenceOutcomeTag::Ambiguous) continue;
      if (!measurement_unit_found(context.publication, context.tables)) continue;
    } else if (outcome.tag == ReferenceOutcomeTag::Resolved) {
      continue;
    }
    spans.push_back({reference.span.offset, reference.span.len, outcome.tag,
                     static_cast<std::uint32_t>(candidates.size())});
    candidates.emplace_back(r, outcome_code(outcome.tag, reference.kind));
  }
  // Per span and state, in table order: the first more specific code, else
  // the first.
  // References mostly stand in text order already: then neither sort moves
  // anything, and one pass each tells so.
  const auto key = [](const WrittenSpan& w) { return std::tie(w.offset, w.len, w.tag, w.at); };
  const auto span_less = [&](const WrittenSpan& a, const WrittenSpan& b) { return key(a) < key(b); };
  if (!std::is_sorted(spans.begin(), spans.end(), span_less)) std::sort(spans.begin(), spans.end(), span_less);
  const auto same = [](const WrittenSpan& a, const WrittenSpan& b) {
    return a.offset == b.offset && a.len == b.len && a.tag == b.tag;
  };
  std::vector<std::pair<ReferenceIdx, OutcomeCode>> reported;
  reported.reserve(spans.size());
  for (std::size_t first = 0; first < spans.size();) {
    std::size_t last = first + 1;
    while (last < spans.size() && same(spans[first], spans[last])) ++last;
    std::uint32_t chosen = spans[first].at;
    for (std::size_t k = first; k < last; ++k) {
      if (candidates[spans[k].at].second.tag != DiagnosticTag::UnresolvedReference) {
        chosen = spans[k].at;
        break;
      }
    }
    reported.push_back(candidates[chosen]);
    first = last;
  }
  const auto table_less = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(reported.begin(), reported.end(), table_less)) {
    std::sort(reported.begin(), reported.end(), table_less);
  }
  return reported;
}

// One reported reference's finding, written into `finding`.
Status complete_reference_finding(const DocumentContext& context, const lower::ReferenceRow& reference,
                                  const resolve::ReferenceOutcome& outcome, const OutcomeCode& code,
                                  SharedText message, const std::optional<RelatedElement>& related,
                                  SemanticDiagnostic& finding) {
  if (auto status = write_reference_diagnostic(context.publication, reference, DiagnosticCode(code.tag),
                                               code.severity, std::move(message), related, finding);
      !status.ok()) {
    return status;
  }
  // Every category-3 code carries the written path, not only the four
  // reference codes.
  if (!finding.authored_target &&
      diagnose::diagnostic_tag_category(code.tag) == diagnose::diagnostic_category::kUnresolved) {
    finding.authored_target = index::qualified_name_path_text(context.model(), reference.path);
  }
  if (outcome.tag == ReferenceOutcomeTag::Ambiguous) {
    const auto& pool = context.resolution().candidates;
    if (outcome.first_candidate > pool.size() || outcome.candidate_count > pool.size() - outcome.first_candidate) {
      return StorageError::invalid();
    }
    std::vector<ElementIdx> listed(pool.begin() + outcome.first_candidate,
                                   pool.begin() + outcome.first_candidate + outcome.candidate_count);
    // A build on a project layer numbers the layer's documents before the
    // others, where a build of every document lays the documents out by
    // source domain, then URI. Its candidates are put back in that order of
    // documents (the order within a document is the lookup's, the same in
    // both), so that the list reads as the full build's.
    if (context.input.first_checked_document > 0) {
      const auto& elements = context.model().tables.elements;
      const auto& positions = context.model().positions;
      const auto document_key = [&](ElementIdx e) {
        const lower::DocumentIdx d = e < elements.size() ? elements[e].document : 0;
        const bool placed = d < positions.size();
        const std::uint8_t domain = placed ? positions[d].source_domain : 0;
        // Standard library, other libraries, external sources, workspace.
        const int rank = domain == 1 ? 0 : domain == 2 ? 1 : domain == 3 ? 2 : 3;
        return std::pair<int, std::string_view>(rank,
                                                placed ? std::string_view(positions[d].identity) : std::string_view());
      };
      std::stable_sort(listed.begin(), listed.end(),
                       [&](ElementIdx a, ElementIdx b) { return document_key(a) < document_key(b); });
    }
    for (const ElementIdx candidate : listed) {
      auto location = related_location(context.publication, candidate, "Candidate this reference could name.");
      if (!location.ok()) return location.error();
      finding.related.push_back(std::move(location).value());
    }
  }
  return ok_status();
}

}  // namespace

Status report_reference_outcomes(DocumentContext& context) {
  const auto& references = context.model().tables.references;
  const auto& outcomes = context.resolution().outcomes;
  for (const ReferenceIdx r : context.tables.references[context.document]) {
    if (r >= outcomes.size()) return StorageError::invalid();
  }
  const auto reported = references_to_report(context);
  // Room for every finding of the document's references is taken at once:
  // a long run of unresolved names would otherwise grow the list several
  // times, each growth holding the old block and the new one.
  const std::size_t needed = context.findings.size() + reported.size();
  if (needed > context.findings.capacity()) {
    context.findings.reserve(std::max(needed, 2 * context.findings.capacity()));
  }
  for (const auto& [r, code] : reported) {
    const auto& outcome = outcomes[r];
    const auto& reference = references[r];
    auto message = SharedText::of_static(diagnose::diagnostic_tag_default_message(code.tag));
    std::optional<RelatedElement> related;
    if (outcome.tag == ReferenceOutcomeTag::Unresolved) {
      if (const auto hidden = hidden_member(context, reference)) {
        message = SharedText("'" + std::string(element_display_name(context.model(), hidden->first)) + "' is " +
                             std::string(hidden->second) + ", so a qualified name cannot reach it");
        related = RelatedElement{hidden->first, "Non-public member the qualified name names."};
      }
    }
    // The finding is written in place at the end of the document's
    // findings, and taken back if it cannot be completed.
    SemanticDiagnostic& finding = context.findings.emplace_back();
    if (auto status = complete_reference_finding(context, reference, outcome, code, std::move(message), related,
                                                 finding);
        !status.ok()) {
      context.findings.pop_back();
      return status;
    }
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
