/*
 * Works out which elements a view exposes and whether its filters admit a given element.
 * exposure_of_view walks the view's expose children, turns the reference each one holds into a set
 * of elements, applies the expose's own filter, and then applies the filters the view gathers from
 * itself, its types and their supertypes. Filters are evaluated in three-valued logic (pass, fail,
 * unknown), and an unknown result keeps the element out while recording an issue that says why.
 * Internally elements are handled by ElementIdx; answers carry ordinals, where 0 stands for an
 * element that has none and is dropped. filter_verdict_of_view asks the view's filters about a
 * single element without consulting any expose.
 */
#include "publication/diagram/exposure.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>

#include "publication/diagram/element_queries.hpp"
#include "publication/diagram/vocabulary.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"

namespace velmar::sysml_resolution::model::diagram {

namespace exposure_impl {

using lower::FormulaTag;
using lower::ReferenceKind;
using resolve::ReferenceOutcomeTag;

// The default value is a pass, so returning an empty FilterValue means the test succeeded. A value
// of kind 2 carries at least one issue, and evaluate_conditions relies on that: it recognises an
// unknown result by its issue list not being empty.
struct FilterValue {
  std::uint8_t kind = 0;  // 0 pass, 1 fail, 2 unknown
  std::vector<FilterIssue> issues;
};

// Tag 0 is a test that could not be resolved, 1 an ambiguous one (with its candidates), 2 one that
// cannot be evaluated. admitted adds 3 to the tag, so tag 1 is reported as exposure issue code 4.
FilterValue unknown(std::uint8_t tag, std::vector<std::uint32_t> candidates = {}) {
  FilterValue out;
  out.kind = 2;
  out.issues.push_back({tag, std::move(candidates)});
  return out;
}

// The outcomes run parallel to the reference rows, so a row number indexes both. Null means the
// row has no outcome, which callers have to handle apart from an unresolved one.
const resolve::ReferenceOutcome* outcome_of(const SemanticPublication& p, std::uint32_t r) {
  const auto& outcomes = p.index().resolution->outcomes;
  return r < outcomes.size() ? &outcomes[r] : nullptr;
}

// The element a view is declared in, when `target` is the library's
// `self` (an element of that name outside the view's owner chain).
std::optional<ElementIdx> self_context(const SemanticPublication& p, ElementIdx view, ElementIdx target) {
  const auto& elements = p.model().tables.elements;
  if (target >= elements.size() || view >= elements.size()) return std::nullopt;
  // A declared name is read from the text pool; only another element
  // (the library's `self` is one) asks for the name the model gives it.
  if (elements[target].name_state == lower::NameState::Interned) {
    const auto name = p.model().texts.text(elements[target].name);
    if (!name || *name != "self") return std::nullopt;
  } else {
    const std::uint32_t ordinal = publication::ordinal_of_element(p, target);
    if (ordinal == 0 || element_name_query(p, ordinal).value_or("") != "self") return std::nullopt;
  }
  // The loop does not stop at the first owner that is not a view, because the rest of the chain
  // must still be checked for the target. If the target itself encloses the view, the name is
  // taken literally and no context is returned. For a view nested in another view inside a part P,
  // the context is P.
  std::optional<ElementIdx> context;
  ElementIdx at = view;
  // The step count bounds the walk by the number of elements, so an owner chain that loops back on
  // itself still ends.
  for (std::size_t steps = 0; steps <= elements.size() && elements[at].owner; ++steps) {
    at = *elements[at].owner;
    if (at >= elements.size() || at == target) return std::nullopt;
    if (!context && elements[at].kind != lower::ElementKind::View) context = at;
  }
  return context;
}

std::vector<std::uint32_t> sorted_candidates(const SemanticPublication& p, const resolve::ReferenceOutcome& outcome) {
  std::vector<std::uint32_t> out;
  const auto& candidates = p.index().resolution->candidates;
  for (std::uint64_t i = 0; i < outcome.candidate_count; ++i) {
    // The position is summed in 64 bits, so a large start plus the offset does not wrap round to
    // the front of the candidate pool. A range running past the pool is cut short at its end.
    const std::uint64_t at = std::uint64_t{outcome.first_candidate} + i;
    if (at >= candidates.size()) break;
    // Candidates without an ordinal are dropped, so the list can be shorter than candidate_count,
    // or even empty, for an ambiguous reference.
    if (const std::uint32_t o = publication::ordinal_of_element(p, candidates[at]); o != 0) out.push_back(o);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The metadata definitions applied to an element (its annotations' bound
// metadata types), ascending.
std::vector<ElementIdx> applied_metadata(const SemanticPublication& p, const DiagramTables& t, ElementIdx element) {
  std::vector<ElementIdx> out;
  const auto& links = p.model().tables.annotation_links;
  const auto& rows = p.model().tables.references;
  const auto& held = p.index().elements->references_by_element;
  for (const std::uint32_t link : t.annotations_of(element)) {
    if (link >= links.size()) continue;
    const ElementIdx annotating = links[link].annotating;
    if (annotating >= held.row_count()) continue;
    for (const std::uint32_t r : held.row(annotating)) {
      if (r >= rows.size() || rows[r].kind != ReferenceKind::MetadataAnnotation) continue;
      const resolve::ReferenceOutcome* outcome = outcome_of(p, r);
      if (outcome != nullptr && outcome->is_resolved()) out.push_back(outcome->target);
    }
  }
  // metadata_test searches this list with a binary search, so it has to stay sorted by ElementIdx.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The metaclass a library metaclass or a SysML metadata definition names;
// 255 for anything else.
MetaclassKind named_metaclass(const SemanticPublication& p, const DiagramTables& t, ElementIdx target) {
  const std::uint32_t ordinal = publication::ordinal_of_element(p, target);
  const index::ElementSummary* summary = t.summary(ordinal);
  // The element must come from the standard library. A user's own definition that happens to share
  // a metaclass name is therefore not taken for that metaclass and can match by annotation alone.
  if (summary == nullptr || !summary->name || t.source_kind_of(ordinal) != source_kind::kStandardLibrary) {
    return sysml_source::kUnknownMetaclass;
  }
  bool names = summary->metaclass == 91;  // Metaclass
  if (!names && summary->metaclass == 56) {  // MetadataDefinition
    constexpr std::string_view kPrefix = "SysML::Systems::";
    const auto name = publication::publication_element_qualified_name(p, ordinal);
    names = name && name->size() >= kPrefix.size() && name->starts_with(kPrefix);
  }
  return names ? sysml_source::kind_from_name(*summary->name) : sysml_source::kUnknownMetaclass;
}

// The metadata test `ordinal` of the condition's owner.
FilterValue metadata_test(const SemanticPublication& p, const DiagramTables& t, ElementIdx owner,
                          std::uint32_t ordinal, const std::vector<ElementIdx>& metadata, MetaclassKind metaclass) {
  const auto& rows = p.model().tables.references;
  const auto& held = p.index().elements->references_by_element;
  if (owner >= held.row_count()) return unknown(0);
  for (const std::uint32_t r : held.row(owner)) {
    if (r >= rows.size() || rows[r].kind != ReferenceKind::FilterMetadataTest || rows[r].sequence != ordinal) {
      continue;
    }
    const resolve::ReferenceOutcome* outcome = outcome_of(p, r);
    if (outcome == nullptr) return unknown(0);
    switch (outcome->tag) {
      case ReferenceOutcomeTag::Resolved: {
        // There are two ways to pass: the element is annotated with exactly this definition, or
        // the target names a metaclass to which the element's own metaclass conforms. The
        // annotation is tried first because it needs no metaclass lookup.
        if (std::binary_search(metadata.begin(), metadata.end(), outcome->target)) return {};
        const MetaclassKind named = named_metaclass(p, t, outcome->target);
        // A metaclass unknown on either side is a plain fail (1), not an unknown (2), so a test
        // for a metadata definition the element does not carry simply rejects it.
        const bool conforms = named != sysml_source::kUnknownMetaclass && metaclass < sysml_source::kMetaclassCount &&
                              sysml_source::metaclass_conforms(metaclass, named);
        FilterValue out;
        out.kind = conforms ? 0 : 1;
        return out;
      }
      case ReferenceOutcomeTag::Ambiguous: return unknown(1, sorted_candidates(p, *outcome));
      case ReferenceOutcomeTag::Pending: return unknown(2);
      default: return unknown(0);
    }
  }
  return unknown(0);
}

// Evaluates the nodes in one forward pass without recursion, keeping one value for each node.
// Operands must come before the node that uses them, and the last node is the root whose value is
// returned.
FilterValue evaluate_formula(const SemanticPublication& p, const DiagramTables& t, const lower::FilterCondition& c,
                             const std::vector<ElementIdx>& metadata, MetaclassKind metaclass) {
  const auto& nodes = c.formula.nodes;
  if (nodes.empty()) return unknown(2);
  std::vector<FilterValue> values;
  values.reserve(nodes.size());
  const auto operand = [&](std::uint32_t at, std::size_t here) -> const FilterValue* {
    // An operand index that does not point backwards has no value yet. Null turns the node into an
    // unknown with tag 2, which also rules out cycles in the formula.
    return at < here ? &values[at] : nullptr;
  };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const lower::FormulaNode& node = nodes[i];
    FilterValue value;
    switch (node.tag) {
      case FormulaTag::Const: value.kind = node.value != 0 ? 0 : 1; break;
      case FormulaTag::Atom: value = metadata_test(p, t, c.owner, node.value, metadata, metaclass); break;
      case FormulaTag::Not: {
        const FilterValue* x = operand(node.left, i);
        if (x == nullptr) {
          value = unknown(2);
        } else {
          value = *x;
          // The exclusive or swaps pass (0) and fail (1). Unknown (2) must be left alone, since 2
          // ^ 1 would give 3, which is no valid kind; its issues were copied along with it.
          if (value.kind != 2) value.kind ^= 1u;
        }
        break;
      }
      case FormulaTag::And:
      case FormulaTag::Or: {
        const FilterValue* l = operand(node.left, i);
        const FilterValue* r = operand(node.right, i);
        if (l == nullptr || r == nullptr) {
          value = unknown(2);
          break;
        }
        // The decisive kind settles the result whatever the other side is: fail (1) for And, pass
        // (0) for Or. Fail And unknown is therefore fail, and pass Or unknown is pass, with the
        // issues of the unknown side dropped because they no longer matter.
        const std::uint8_t decisive = node.tag == FormulaTag::And ? 1 : 0;
        if (l->kind == decisive || r->kind == decisive) {
          value.kind = decisive;
        } else if (l->kind != 2 && r->kind != 2) {
          // Both sides are known and neither is decisive, so the result is the opposite kind: pass
          // And pass gives 1 ^ 1 = 0, fail Or fail gives 0 ^ 1 = 1.
          value.kind = static_cast<std::uint8_t>(decisive ^ 1u);
        } else {
          value.kind = 2;
          // Issues are collected from the unknown sides. Duplicates may pile up here;
          // evaluate_conditions removes them.
          for (const FilterValue* side : {l, r}) {
            if (side->kind == 2) value.issues.insert(value.issues.end(), side->issues.begin(), side->issues.end());
          }
        }
        break;
      }
      default: value = unknown(2); break;
    }
    values.push_back(std::move(value));
  }
  return std::move(values.back());
}

ExposureIssue issue(std::uint32_t code, std::uint32_t element, std::vector<std::uint32_t> candidates = {}) {
  return ExposureIssue{code, element, std::move(candidates)};
}

// The element's verdict as exposure issues (codes 3 to 5); whether it stays.
bool admitted(const ConditionVerdict& verdict, std::uint32_t ordinal, std::set<ExposureIssue>& issues) {
  if (verdict.outcome == 0) return true;
  if (verdict.outcome == 2) {
    for (const FilterIssue& problem : verdict.issues) {
      issues.insert(issue(3u + problem.tag, ordinal, problem.tag == 1 ? problem.candidates : std::vector<std::uint32_t>{}));
    }
  }
  return false;
}

}  // namespace exposure_impl

// Gathers conditions breadth first, so those of the view itself come before those it inherits.
// Typings are followed from the view alone, while supertypes are followed from each element
// reached.
std::vector<std::uint32_t> view_filter_conditions(const SemanticPublication& publication, const DiagramTables& tables,
                                                  ElementIdx view) {
  const auto& types = *publication.index().type_index;
  std::deque<ElementIdx> queue{view};
  for (const index::TypeEntry& typing : types.typings.row(view)) queue.push_back(typing.type);
  std::set<ElementIdx> seen;
  std::vector<std::uint32_t> out;
  const auto& conditions = publication.model().tables.filter_conditions;
  while (!queue.empty()) {
    const ElementIdx at = queue.front();
    queue.pop_front();
    // An element reached by several paths contributes its conditions once, and a cycle of
    // supertypes ends here.
    if (!seen.insert(at).second) continue;
    for (const std::uint32_t c : tables.conditions_of(at)) {
      // Conditions with an empty formula are left out because evaluate_formula would make them
      // unknown, and that would keep out every element.
      if (c < conditions.size() && !conditions[c].formula.nodes.empty()) out.push_back(c);
    }
    for (const index::TypeEdge& edge : types.direct_supertype_edges.row(at)) queue.push_back(edge.target);
  }
  return out;
}

// Joins the conditions as a conjunction. With results unknown, pass, fail the verdict is fail;
// with unknown, pass it is unknown.
ConditionVerdict evaluate_conditions(const SemanticPublication& publication, const DiagramTables& tables,
                                     std::span<const std::uint32_t> conditions, ElementIdx element) {
  namespace impl = exposure_impl;
  ConditionVerdict out;
  if (conditions.empty()) return out;
  const auto& elements = publication.model().tables.elements;
  const auto& rows = publication.model().tables.filter_conditions;
  const MetaclassKind metaclass =
      element < elements.size() ? lower::metaclass_kind_of(elements[element].kind) : sysml_source::kUnknownMetaclass;
  const std::vector<ElementIdx> metadata = impl::applied_metadata(publication, tables, element);
  for (const std::uint32_t c : conditions) {
    if (c >= rows.size()) continue;
    impl::FilterValue value = impl::evaluate_formula(publication, tables, rows[c], metadata, metaclass);
    // One fail decides the matter, so issues gathered from earlier conditions are cleared: they
    // could not change the outcome.
    if (value.kind == 1) {
      out.outcome = 1;
      out.issues.clear();
      return out;
    }
    if (value.kind == 2) out.issues.insert(out.issues.end(), value.issues.begin(), value.issues.end());
  }
  if (!out.issues.empty()) {
    out.outcome = 2;
    std::sort(out.issues.begin(), out.issues.end());
    out.issues.erase(std::unique(out.issues.begin(), out.issues.end()), out.issues.end());
  }
  return out;
}

// Adds the members of the start to `out`, but not the start itself unless it is met again as a
// member. If P owns A and A owns B, a plain call on P adds A and a recursive one adds A and B.
void collect_member_closure(const SemanticPublication& publication, ElementIdx start, bool recursive,
                            std::set<ElementIdx>& out) {
  const auto& resolution = *publication.index().resolution;
  const auto& flags = *publication.index().element_flags;
  std::vector<ElementIdx> stack{start};
  std::set<ElementIdx> visited;
  while (!stack.empty()) {
    const ElementIdx at = stack.back();
    stack.pop_back();
    // Guards against ownership or membership loops and against walking a member twice.
    if (!visited.insert(at).second) continue;
    for (const resolve::ScopeEntry entry : resolution.imported_public_members.entries(at)) {
      // Imported members are added but not pushed on the stack, so recursion goes down through
      // owned members and does not enter what was imported.
      out.insert(entry.members.begin(), entry.members.end());
    }
    for (const resolve::ScopeEntry entry : resolution.own_members.entries(at)) {
      for (const ElementIdx member : entry.members) {
        // Members with a non-zero visibility are skipped together with all that lies below them,
        // as they are not descended into either.
        if (member >= flags.size() || flags[member].visibility != 0) continue;
        out.insert(member);
        if (recursive) stack.push_back(member);
      }
    }
  }
}

// The order of steps matters: each expose resolves its target and filters its own additions first,
// and the view's filters then run once over the union. Problems with a single expose become issues
// and the others still count, whereas the failures returned through `fail` end the whole query.
ViewExposureAnswer exposure_of_view(const SemanticPublication& publication, std::uint32_t view) {
  namespace impl = exposure_impl;
  using Kind = DiagramQueryFailure::Kind;
  ViewExposureAnswer answer;
  const auto fail = [&](Kind kind) {
    answer.failure = DiagramQueryFailure{};
    answer.failure->kind = kind;
    answer.failure->completeness_flags = publication.completeness_flags;
    return answer;
  };
  if (publication.incomplete()) return fail(Kind::Incomplete);
  const auto element = publication::element_of_ordinal(publication, view);
  const auto& model = publication.model();
  if (!element || *element >= model.tables.elements.size()) return fail(Kind::Unresolved);
  if (model.tables.elements[*element].kind != lower::ElementKind::View) return fail(Kind::Unsupported);
  const DiagramTables& tables = diagram_tables(publication);
  const auto& rows = model.tables.references;
  const auto& held = publication.index().elements->references_by_element;
  std::set<ElementIdx> exposed;
  std::set<std::uint32_t> left_out;
  std::set<ExposureIssue> issues;
  for (const std::uint32_t m : publication.index().elements->children_by_owner.row(*element)) {
    // The exposes considered are the view's direct children. Unlike filter conditions, exposes are
    // not gathered from the view's types or supertypes.
    if (m == *element || m >= model.tables.elements.size() || model.tables.elements[m].kind != lower::ElementKind::Expose) {
      continue;
    }
    const std::uint32_t expose = publication::ordinal_of_element(publication, m);
    // Issues are reported against the expose's ordinal, so without one the query cannot give a
    // usable answer and fails as a whole.
    if (expose == 0) return fail(Kind::Unsupported);
    std::vector<std::uint32_t> references;
    if (m < held.row_count()) {
      for (const std::uint32_t r : held.row(m)) {
        if (r < rows.size() && rows[r].kind == lower::ReferenceKind::ViewExpose) references.push_back(r);
      }
    }
    if (references.size() != 1) {
      issues.insert(impl::issue(2, expose));
      continue;
    }
    const lower::ReferenceRow& row = rows[references.front()];
    // The two details combine as follows: neither adds the target alone, members adds its direct
    // members, recursive adds the target and its closure, and both add the closure without the
    // target.
    const bool members = row.import_detail[0] == 1;
    const bool recursive = row.import_detail[1] != 0;
    const resolve::ReferenceOutcome* outcome = impl::outcome_of(publication, references.front());
    if (outcome == nullptr) {
      issues.insert(impl::issue(2, expose));
      continue;
    }
    std::set<ElementIdx> added;
    switch (outcome->tag) {
      case resolve::ReferenceOutcomeTag::Resolved: {
        ElementIdx target = outcome->target;
        // `expose self` names what the view is a view of: its owner (the
        // library's `self` feature is what the name resolves to).
        if (const auto context = impl::self_context(publication, *element, target)) target = *context;
        // This check runs after the `self` replacement, so it covers the final target. An alias
        // can be exposed by itself, but asking for its members gives issue code 2, since it is not
        // followed here to what it stands for.
        if (target >= model.tables.elements.size() || model.tables.elements[target].kind == lower::ElementKind::Alias) {
          if (members || recursive) {
            issues.insert(impl::issue(2, expose));
          } else {
            added.insert(target);
          }
        } else if (members) {
          collect_member_closure(publication, target, recursive, added);
        } else {
          added.insert(target);
          if (recursive) collect_member_closure(publication, target, true, added);
        }
        break;
      }
      case resolve::ReferenceOutcomeTag::Unresolved: issues.insert(impl::issue(0, expose)); break;
      case resolve::ReferenceOutcomeTag::Ambiguous:
        issues.insert(impl::issue(1, expose, impl::sorted_candidates(publication, *outcome)));
        break;
      default: issues.insert(impl::issue(2, expose)); break;
    }
    // The expose's own filter decides over what it adds.
    std::vector<std::uint32_t> own;
    const auto& conditions = model.tables.filter_conditions;
    for (const std::uint32_t c : tables.conditions_of(m)) {
      if (c < conditions.size() && !conditions[c].formula.nodes.empty()) own.push_back(c);
    }
    for (const ElementIdx e : added) {
      // Without a filter of its own the expose passes everything on, including elements without an
      // ordinal; the final loop drops those.
      if (!own.empty()) {
        const std::uint32_t ordinal = publication::ordinal_of_element(publication, e);
        if (ordinal == 0) continue;
        if (!impl::admitted(evaluate_conditions(publication, tables, own, e), ordinal, issues)) {
          // left_out records what an expose's own filter kept out, by fail or by unknown. Elements
          // rejected by the view's filters further down are not added to it.
          left_out.insert(ordinal);
          continue;
        }
      }
      exposed.insert(e);
    }
  }
  ViewExposure out;
  out.view = view;
  out.completeness_flags = publication.completeness_flags;
  const std::vector<std::uint32_t> conditions = view_filter_conditions(publication, tables, *element);
  // The set is ordered by ElementIdx, so the roots come out in that order and each element appears
  // once however many exposes added it.
  for (const ElementIdx e : exposed) {
    const std::uint32_t ordinal = publication::ordinal_of_element(publication, e);
    if (ordinal == 0) continue;
    if (impl::admitted(evaluate_conditions(publication, tables, conditions, e), ordinal, issues)) {
      out.roots.push_back(ordinal);
    }
  }
  out.issues.assign(issues.begin(), issues.end());
  // What another expose adds is exposed, whatever one filter left out.
  for (const std::uint32_t ordinal : out.roots) left_out.erase(ordinal);
  out.left_out.assign(left_out.begin(), left_out.end());
  answer.exposure = std::move(out);
  return answer;
}

// Outcomes 0 to 2 are those of evaluate_conditions; 3 means that one of the two ordinals names no
// element, and 5 that the publication is incomplete. The verdict does not say whether the view
// exposes the element, as neither exposes nor their own filters are consulted.
ViewFilterVerdict filter_verdict_of_view(const SemanticPublication& publication, std::uint32_t view,
                                         std::uint32_t element) {
  ViewFilterVerdict out;
  if (publication.incomplete()) {
    out.outcome = 5;
    return out;
  }
  const auto v = publication::element_of_ordinal(publication, view);
  const auto e = publication::element_of_ordinal(publication, element);
  if (!v || !e) {
    out.outcome = 3;
    return out;
  }
  const DiagramTables& tables = diagram_tables(publication);
  const ConditionVerdict verdict =
      evaluate_conditions(publication, tables, view_filter_conditions(publication, tables, *v), *e);
  out.outcome = verdict.outcome;
  // The tags are passed on as they are (0 to 2), without the offset of 3 used for exposure issues
  // and without the candidates.
  for (const FilterIssue& problem : verdict.issues) out.problems.push_back(problem.tag);
  return out;
}

}  // namespace velmar::sysml_resolution::model::diagram

namespace velmar::sysml_resolution::model {

ViewExposureAnswer view_exposure_roots(const publication::SemanticPublication& publication, std::uint32_t view) {
  return diagram::exposure_of_view(publication, view);
}

ViewFilterVerdict evaluate_view_filter(const publication::SemanticPublication& publication, std::uint32_t view,
                                       std::uint32_t element) {
  return diagram::filter_verdict_of_view(publication, view, element);
}

}  // namespace velmar::sysml_resolution::model
