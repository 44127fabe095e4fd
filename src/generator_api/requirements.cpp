/*
 * Answers questions about the requirements of a publication: its satisfy relationships, its
 * derivation connections, its requirement verifications, and how one requirement usage is typed.
 * The three list queries fail on an incomplete publication, then walk the entries of one
 * metaclass, turn relationship ends into targets issued by the context, and pass what they collect
 * through within_limit. The typing query starts from a handle instead and reports an incomplete
 * publication as a variant. They share the reference states 0 for resolved, 1 for ambiguous and 2
 * for unresolved, with other values unsupported. When issuing an element fails, the query returns
 * that error and no partial list.
 */
#include <algorithm>
#include <set>

#include "velmar/generator_api/operations.hpp"
#include "velmar/sysml_query/generator_queries.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::generator_api {

// The requirement relationships of a publication, read from each element's
// relationship references and the connector records.
namespace requirement_queries {

namespace q = sysml_query;
namespace m = sysml_source::metaclass;

// The state decides which field of the reference is read: target for 0, candidates for 1, neither
// otherwise. Unresolved and unsupported ends are successful values, so a relationship with such an
// end is still listed; only a failure to issue an element becomes an error.
QueryResult<GeneratorEndTarget> end_target(const GeneratorQueryContext& context,
                                           const q::DetailRelationshipReference& reference) {
  switch (reference.state) {
    case 0: {
      auto issued = context.issue_generator_element(reference.target);
      if (!issued) return common::failure(std::move(issued).error());
      return GeneratorEndTarget(std::move(issued).value());
    }
    case 1: {
      auto issued = context.issue_generator_elements(reference.candidates);
      if (!issued) return common::failure(std::move(issued).error());
      return GeneratorEndTarget(AmbiguousTargets{std::move(issued).value()});
    }
    case 2: return GeneratorEndTarget(UnresolvedEnd{});
    default: return GeneratorEndTarget(UnsupportedEnd{});
  }
}

// Brings the two known endpoint shapes into one target type: kind 0 is a single reference, handed
// on to end_target, and kind 1 is a path of references, which becomes a chain. Other kinds give
// UnsupportedEnd.
QueryResult<GeneratorEndTarget> connector_end_target(const GeneratorQueryContext& context,
                                                     const q::ConnectorEndpoint& endpoint) {
  const auto one = [&](const q::ProjectedReference& r) -> QueryResult<GeneratorEndTarget> {
    q::DetailRelationshipReference reference;
    // Ordinal 0 means no element, so a reference marked resolved without a target is changed to
    // unresolved before end_target sees it. State 0 with target 0 becomes state 2, while state 0
    // with target 7 stays as it is and is issued.
    reference.state = r.state == 0 && r.target == 0 ? 2 : r.state;
    reference.target = r.target;
    reference.candidates = r.candidates;
    return end_target(context, reference);
  };
  if (endpoint.kind == 0) return one(endpoint.target);
  if (endpoint.kind == 1) {
    GeneratorChainTarget chain;
    chain.text = endpoint.authored;
    for (const q::ProjectedReference& step : endpoint.path) {
      // Steps that did not resolve are left out, so the chain may hold fewer elements than the
      // path has steps. A path of three steps whose second is unresolved gives two elements, and
      // positions in the list then no longer match positions in the path; the text still carries
      // what was authored.
      if (step.state != 0 || step.target == 0) continue;
      auto issued = context.issue_generator_element(step.target);
      if (!issued) return common::failure(std::move(issued).error());
      chain.elements.push_back(std::move(issued).value());
    }
    return GeneratorEndTarget(std::move(chain));
  }
  return GeneratorEndTarget(UnsupportedEnd{});
}

// Takes kinds that conform to the wanted one as well as the kind itself, so callers also get its
// specialised metaclasses. The ordinals come in the order of context.entries(), which the list
// queries keep in their results.
std::vector<ElementOrdinal> entries_of_kind(const GeneratorQueryContext& context, sysml_source::MetaclassKind kind) {
  std::vector<ElementOrdinal> out;
  for (const GeneratorElementEntry& entry : context.entries()) {
    // The range test must stay first: conformance is asked only for kinds below kMetaclassCount,
    // and an entry with a number outside that range matches nothing.
    if (entry.metaclass_kind < sysml_source::kMetaclassCount &&
        sysml_source::metaclass_conforms(entry.metaclass_kind, kind)) {
      out.push_back(entry.ordinal);
    }
  }
  return out;
}

// Whether `element` is `general` or specialises it through its direct
// supertypes, each visited once.
bool specialises(const GeneratorQueryContext& context, ElementOrdinal element, ElementOrdinal general) {
  std::set<ElementOrdinal> seen;
  std::vector<ElementOrdinal> stack{element};
  while (!stack.empty()) {
    const ElementOrdinal at = stack.back();
    stack.pop_back();
    if (at == general) return true;
    // Supertypes may form a cycle or meet again in a diamond. Without this test a cycle that does
    // not contain `general` would keep the loop running for ever.
    if (!seen.insert(at).second) continue;
    // An element whose supertypes cannot be read counts as having none, and the walk goes on with
    // what is left on the stack.
    if (const auto supertypes = q::publication_direct_supertypes(context.publication(), at)) {
      stack.insert(stack.end(), supertypes->begin(), supertypes->end());
    }
  }
  return false;
}

// The one library element with this qualified name and declared name;
// 0 unless exactly one.
ElementOrdinal unique_library_element(const GeneratorQueryContext& context, std::string_view name,
                                      std::string_view qualified) {
  ElementOrdinal found = 0;
  int count = 0;
  for (const GeneratorElementEntry& entry : context.entries()) {
    // The cheap tests come first, so a qualified name is looked up only for library entries whose
    // declared name already matches.
    if (entry.library == 0 || entry.name != name) continue;
    // Both sides are compared as optionals, so an element without a qualified name differs from
    // the wanted one and is passed over.
    if (q::publication_element_qualified_name(context.publication(), entry.ordinal) != std::optional<std::string>(qualified)) {
      continue;
    }
    found = entry.ordinal;
    ++count;
  }
  return count == 1 ? found : 0;
}

// Reduces the flags to one bit for the result items: flags of 4 and of 6 both give 1, so an item
// tells that something was flagged but not what.
std::uint8_t flagged(const GeneratorQueryContext& context) { return context.publication_flags() != 0 ? 1 : 0; }

}  // namespace requirement_queries

// Gives one item for each satisfy usage, even when its references name neither end. The two ends
// are gathered separately from the references and completed with fallbacks after the loop.
QueryResult<std::vector<GeneratorSatisfyRelationship>> query_satisfy_relationships(const GeneratorQueryContext& context) {
  namespace r = requirement_queries;
  if (context.publication().incomplete()) return common::failure(GeneratorQueryError::incomplete());
  std::vector<GeneratorSatisfyRelationship> out;
  for (const ElementOrdinal usage : r::entries_of_kind(context, r::m::SatisfyRequirementUsage)) {
    GeneratorSatisfyRelationship item;
    item.identity = sysml_query::publication_element_identity(context.publication(), usage).value_or("");
    std::optional<GeneratorEndTarget> satisfied;
    std::optional<GeneratorEndTarget> satisfier;
    for (const auto& reference : sysml_query::publication_element_relationship_references(context.publication(), usage)) {
      // References with another provenance never fill an end, even when no other reference does;
      // the fallbacks below then apply.
      if (reference.provenance != 0) continue;
      std::optional<GeneratorEndTarget>* slot =
          reference.role == "satisfySource" ? &satisfied : reference.role == "satisfyTarget" ? &satisfier : nullptr;
      // The first reference of a role wins. Testing the slot before end_target also means that no
      // element is issued for a later duplicate.
      if (slot == nullptr || slot->has_value()) continue;
      auto target = r::end_target(context, reference);
      if (!target) return common::failure(std::move(target).error());
      *slot = std::move(target).value();
    }
    // With no satisfySource reference, the usage itself stands as the satisfied requirement.
    if (!satisfied) {
      auto self = context.issue_generator_element(usage);
      if (!self) return common::failure(std::move(self).error());
      satisfied = GeneratorEndTarget(std::move(self).value());
    }
    item.satisfied = std::move(*satisfied);
    // A usage that names no satisfier is kept with an unsupported end. A reference of an unknown
    // state gives the same value, so a reader of the item cannot tell the two apart.
    item.satisfier = satisfier ? std::move(*satisfier) : GeneratorEndTarget(UnsupportedEnd{});
    item.publication_flagged = r::flagged(context);
    out.push_back(std::move(item));
  }
  return within_limit(context, std::move(out));
}

// A derivation is recognised by what a connection specialises, not by a metaclass of its own. The
// ends of each one are then sorted into originals, derived requirements and the rest by the
// library feature that the end's declaration specialises.
QueryResult<std::vector<GeneratorDerivationRelationship>> query_derivation_relationships(
    const GeneratorQueryContext& context) {
  namespace r = requirement_queries;
  if (context.publication().incomplete()) return common::failure(GeneratorQueryError::incomplete());
  std::vector<GeneratorDerivationRelationship> out;
  const ElementOrdinal derivation = r::unique_library_element(context, "Derivation", "DerivationConnections::Derivation");
  const ElementOrdinal original =
      r::unique_library_element(context, "originalRequirements", "DerivationConnections::originalRequirements");
  const ElementOrdinal derived =
      r::unique_library_element(context, "derivedRequirements", "DerivationConnections::derivedRequirements");
  // Without all three library elements no connection can be recognised or its ends sorted, so the
  // answer is a successful empty list rather than an error.
  if (derivation == 0 || original == 0 || derived == 0) return out;
  for (const ElementOrdinal connection : r::entries_of_kind(context, r::m::ConnectionUsage)) {
    if (!r::specialises(context, connection, derivation)) continue;
    const sysml_query::ConnectorProjectionRecord* record = context.connector_of(connection);
    GeneratorDerivationRelationship item;
    item.identity = sysml_query::publication_element_identity(context.publication(), connection).value_or("");
    // A connection without a connector record is still listed, with its three end lists left
    // empty.
    if (record != nullptr) {
      for (const sysml_query::ConnectorEndRecord& end : record->ends) {
        auto target = r::connector_end_target(context, end.endpoint);
        if (!target) return common::failure(std::move(target).error());
        const ElementOrdinal feature = end.declaration;
        // The order of the tests decides a tie: a feature that specialises both library features
        // is listed as an original requirement only. An end with declaration 0 goes straight to
        // other_ends.
        auto& list = feature != 0 && r::specialises(context, feature, original) ? item.original_requirements
                     : feature != 0 && r::specialises(context, feature, derived) ? item.derived_requirements
                                                                                 : item.other_ends;
        list.push_back(std::move(target).value());
      }
    }
    item.publication_flagged = r::flagged(context);
    out.push_back(std::move(item));
  }
  return within_limit(context, std::move(out));
}

// Starts from the requirement usages that carry a verifyRequirementTarget reference and climbs the
// owners of each to the verification case around it. One usage gives at most one item.
QueryResult<std::vector<GeneratorRequirementVerification>> query_requirement_verifications(
    const GeneratorQueryContext& context) {
  namespace r = requirement_queries;
  if (context.publication().incomplete()) return common::failure(GeneratorQueryError::incomplete());
  std::vector<GeneratorRequirementVerification> out;
  for (const ElementOrdinal usage : r::entries_of_kind(context, r::m::RequirementUsage)) {
    const auto references = sysml_query::publication_element_relationship_references(context.publication(), usage);
    // Only the first reference with this role is used, and unlike in the satisfy query its
    // provenance is not looked at.
    const auto verified = std::find_if(references.begin(), references.end(),
                                       [](const auto& ref) { return ref.role == "verifyRequirementTarget"; });
    if (verified == references.end()) continue;
    // The verification case that owns the objective.
    ElementOrdinal owner = context.entry(usage) != nullptr ? context.entry(usage)->owner : 0;
    // Climbs to the nearest verification case. If usage 9 is owned by 6, and 6 by the case 3,
    // owner goes from 6 to 3 and stops there. Running out of owners, or meeting an ordinal without
    // an entry, leaves 0.
    while (owner != 0) {
      const GeneratorElementEntry* entry = context.entry(owner);
      if (entry == nullptr) {
        owner = 0;
        break;
      }
      // The kinds are compared for equality, so a metaclass that merely conforms to a verification
      // case does not end the climb.
      if (entry->metaclass_kind == r::m::VerificationCaseUsage || entry->metaclass_kind == r::m::VerificationCaseDefinition) {
        break;
      }
      owner = entry->owner;
    }
    // A requirement verified outside a verification case is left out without an error.
    if (owner == 0) continue;
    GeneratorRequirementVerification item;
    item.identity = sysml_query::publication_element_identity(context.publication(), usage).value_or("");
    auto verification = context.issue_generator_element(owner);
    if (!verification) return common::failure(std::move(verification).error());
    item.verification = std::move(verification).value();
    // Splits the states as end_target does, but stores the list of candidates directly instead of
    // wrapping it in AmbiguousTargets.
    switch (verified->state) {
      case 0: {
        auto issued = context.issue_generator_element(verified->target);
        if (!issued) return common::failure(std::move(issued).error());
        item.requirement = std::move(issued).value();
        break;
      }
      case 1: {
        auto issued = context.issue_generator_elements(verified->candidates);
        if (!issued) return common::failure(std::move(issued).error());
        item.requirement = std::move(issued).value();
        break;
      }
      case 2: item.requirement = UnresolvedEnd{}; break;
      default: item.requirement = UnsupportedEnd{}; break;
    }
    item.publication_flagged = r::flagged(context);
    out.push_back(std::move(item));
  }
  return within_limit(context, std::move(out));
}

// Classifies the typing of one requirement usage. Errors come only from resolving the handle or
// issuing elements; other outcomes are variants of a successful result. The checks run from the
// general to the particular, and the first that applies decides the variant.
QueryResult<GeneratorRequirementTyping> query_requirement_typing(const GeneratorQueryContext& context,
                                                                std::string_view handle) {
  namespace r = requirement_queries;
  using V = GeneratorRequirementTyping::Variant;
  auto ordinal = context.resolve_element_handle(handle);
  if (!ordinal) return common::failure(std::move(ordinal).error());
  GeneratorRequirementTyping out;
  // Tested after the handle is resolved, so a handle that does not resolve is an error even when
  // the publication is incomplete.
  if (context.publication().incomplete()) {
    out.variant = V::Incomplete;
    return out;
  }
  const GeneratorElementEntry* entry = context.entry(*ordinal);
  if (entry == nullptr) {
    out.variant = V::Unresolved;
    return out;
  }
  if (entry->metaclass_kind >= sysml_source::kMetaclassCount ||
      !sysml_source::metaclass_conforms(entry->metaclass_kind, r::m::RequirementUsage)) {
    out.variant = V::Unsupported;
    return out;
  }
  // Selects the Partial twin of the variants below, which tells the caller that the answer was
  // drawn from a flagged publication. The results returned above do not make this distinction.
  const bool partial = context.publication_flags() != 0;
  // These pointers lead into `references`, which must therefore stay alive and unchanged until the
  // function returns.
  std::vector<const sysml_query::DetailRelationshipReference*> typings;
  const auto references = sysml_query::publication_element_relationship_references(context.publication(), *ordinal);
  for (const auto& reference : references) {
    if (reference.role == "featureTyping") typings.push_back(&reference);
  }
  if (typings.empty()) {
    out.variant = partial ? V::UntypedPartial : V::Untyped;
    return out;
  }
  std::vector<ElementOrdinal> several;
  if (typings.size() > 1) {
    for (const auto* typing : typings) {
      // Typings that are not resolved add nothing to the list, yet the variant still follows the
      // number of typings. Three typings of which one is unresolved give Multiple with two types.
      if (typing->state == 0) several.push_back(typing->target);
    }
  } else if (typings.front()->state == 1) {
    several = typings.front()->candidates;
  }
  // Two cases meet here: several typings, and a single typing with several candidates. Past this
  // point there is exactly one typing and it is not ambiguous.
  if (typings.size() > 1 || typings.front()->state == 1) {
    auto issued = context.issue_generator_elements(several);
    if (!issued) return common::failure(std::move(issued).error());
    out.variant = partial ? V::MultiplePartial : V::Multiple;
    out.types = std::move(issued).value();
    return out;
  }
  const auto& typing = *typings.front();
  if (typing.state == 2) {
    out.variant = partial ? V::UnresolvedPartial : V::Unresolved;
    return out;
  }
  // A state other than 0 leaves the type null, so unknown states, missing entries and types that
  // are not requirement definitions all end in the same unsupported variant.
  const GeneratorElementEntry* type = typing.state == 0 ? context.entry(typing.target) : nullptr;
  if (type == nullptr || type->metaclass_kind >= sysml_source::kMetaclassCount ||
      !sysml_source::metaclass_conforms(type->metaclass_kind, r::m::RequirementDefinition)) {
    out.variant = partial ? V::UnsupportedPartial : V::Unsupported;
    return out;
  }
  auto issued = context.issue_generator_element(typing.target);
  if (!issued) return common::failure(std::move(issued).error());
  // Only this path fills the definition and its provenance; the variants returned earlier leave
  // both as they were constructed.
  out.variant = partial ? V::TypedPartial : V::Typed;
  out.definition = std::move(issued).value();
  out.provenance = typing.provenance;
  return out;
}

}  // namespace velmar::generator_api
