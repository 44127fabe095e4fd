/*
 * Resolves a recorded reference again with its holder swapped for a context element, and turns the
 * outcome into one target, a copied candidate list or a default answer; a callback wraps this for
 * the contextual pass.
 */
#include "publication_index/context_resolver.hpp"

namespace velmar::sysml_resolution::resolve {

Indexed<index::ContextResolution> resolve_reference_in_context(const ModelView& model,
                                                               const NameResolutionOutput& output,
                                                               const lower::ReferenceRow& row, ElementIdx context) {
  lower::ReferenceRow moved = row;
  moved.element = context;
  // Fresh on each call, since an empty pool below means the candidates lie in the output's.
  LookupScratch scratch;
  auto outcome = resolve_reference_path(model, moved, output.outcomes, scope_tables_of(output), scratch, nullptr);
  if (!outcome.ok()) return outcome.error();
  index::ContextResolution answer;
  const ReferenceOutcome& found = outcome.value();
  if (found.tag == ReferenceOutcomeTag::Resolved) {
    answer.tag = index::ContextResolution::Tag::Element;
    answer.element = found.target;
  } else if (found.tag == ReferenceOutcomeTag::Ambiguous) {
    // A new ambiguity lies in the scratch pool; one passed on from a pin
    // lies in the output's.
    const std::vector<ElementIdx>& pool = scratch.pool.empty() ? output.candidates : scratch.pool;
    // Summed in 64 bits so a narrower index cannot wrap. First 4 and count 3 give end 7: entries 4
    // to 6 are copied if the pool holds 7 or more, else the answer stays default.
    const std::uint64_t end = std::uint64_t{found.first_candidate} + found.candidate_count;
    if (end <= pool.size()) {
      answer.tag = index::ContextResolution::Tag::Candidates;
      answer.candidates.assign(pool.begin() + found.first_candidate, pool.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return answer;
}

index::ContextResolver context_resolver(const lower::FrozenLoweredModel& model, const NameResolutionOutput& output) {
  // The reference's index goes unused: the row alone carries what is resolved.
  return [&model, &output](const lower::ReferenceRow& row, lower::ReferenceIdx, ElementIdx context) {
    return resolve_reference_in_context(ModelView{&model.tables, &model.paths}, output, row, context);
  };
}

}  // namespace velmar::sysml_resolution::resolve
