// The multiplicity and relationship clauses of KerML declarations.

#include "velmar/sysml_parser/grammar/feature_clauses.hpp"

namespace velmar::sysml_parser {
namespace {

// Appends the clauses read at the cursor and moves it on.
bool read_clauses(ParseInput& cursor, std::vector<FeatureRelationshipEntry>& clauses, std::optional<Failed>& failure) {
  // On failure the cursor and `clauses` are left as they were, and `failure` holds the reason.
  auto more = parse_feature_relationships_b(cursor, true);
  if (!more.ok()) {
    failure = more.failed();
    return false;
  }
  cursor = more.rest();
  for (FeatureRelationshipEntry& entry : more.value()) clauses.push_back(std::move(entry));
  return true;
}

// Assigns the slot even when no multiplicity was found, so a caller must not pass one that is
// already filled.
bool read_multiplicity(ParseInput& cursor, std::optional<Node<MultiplicityClause>>& slot,
                       std::optional<Failed>& failure) {
  auto multiplicity = parse_optional_multiplicity(cursor);
  if (!multiplicity.ok()) {
    failure = multiplicity.failed();
    return false;
  }
  cursor = multiplicity.rest();
  slot = std::move(multiplicity.value());
  return true;
}

}  // namespace

// The multiplicity may stand before or after the first run of clauses, and the later attempts are
// made only while none has been found. Clauses on both sides of the ordering words go into one
// list in source order: `:> a [2] ordered :> b` yields the multiplicity 2, the word and the
// clauses for a and b. Any failure from a step abandons the whole result.
ParseResult<FeatureMultiplicityAndRelationships> parse_feature_multiplicity_and_relationships(const ParseInput& input) {
  FeatureMultiplicityAndRelationships result;
  ParseInput cursor = input;
  std::optional<Failed> failure;
  if (!read_multiplicity(cursor, result.multiplicity, failure)) return *failure;
  if (!read_clauses(cursor, result.clauses, failure)) return *failure;
  if (!result.multiplicity && !read_multiplicity(cursor, result.multiplicity, failure)) return *failure;
  auto properties = parse_multiplicity_properties(MultiplicityProperties{}, cursor);
  cursor = properties.rest();
  result.properties = properties.value();
  if (!read_clauses(cursor, result.clauses, failure)) return *failure;
  if (!result.multiplicity && result.properties.empty()) {
    if (!read_multiplicity(cursor, result.multiplicity, failure)) return *failure;
    properties = parse_multiplicity_properties(result.properties, cursor);
    cursor = properties.rest();
    result.properties = properties.value();
  }
  return success(cursor, std::move(result));
}

}  // namespace velmar::sysml_parser
