// The feature specialization part and the feature prefix flags.

#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// A multiplicity step: a mismatch is an absent multiplicity.
bool read_multiplicity_step(ParseInput& cursor, std::optional<Node<MultiplicityClause>>& slot,
                            std::optional<Failed>& failure) {
  auto multiplicity = parse_optional_multiplicity(cursor);
  if (!multiplicity.ok()) {
    failure = multiplicity.failed();
    return false;
  }
  cursor = multiplicity.rest();
  // Called only while the slot is empty, so this cannot overwrite a multiplicity read earlier.
  slot = std::move(multiplicity.value());
  return true;
}

// Reads at most one typing clause. An absent clause counts as success and leaves the slot as it
// was; only a failure inside a clause that has begun gives false, with the reason in `failure`.
bool read_typing_step(ParseInput& cursor, std::optional<Node<TypingClause>>& slot, std::optional<Failed>& failure) {
  auto typing = parse_typing_clause(cursor);
  if (!typing.ok()) {
    failure = typing.failed();
    return false;
  }
  cursor = typing.rest();
  if (typing.value()) {
    // The span is copied out first because the next line moves the clause that holds it.
    const Span span = typing.value()->span;
    slot = Node<TypingClause>{std::move(*typing.value()), span};
  }
  return true;
}

// Replaces the slot with what one call finds; joining it with earlier rounds is left to the
// caller.
bool read_relationships_step(ParseInput& cursor, FeatureRelationshipSet& slot, std::optional<Failed>& failure) {
  auto set = parse_feature_relationship_clauses(cursor, true);
  if (!set.ok()) {
    failure = set.failed();
    return false;
  }
  cursor = set.rest();
  slot = set.take();
  return true;
}

// Typing clauses, relationship clauses and one multiplicity part in any
// order: "[1] :> a : T", ": T [1] ordered :> a", "ordered : T",
// ": T : U ordered" and ": T :> a [1] nonunique :> b" are all accepted.
// The types of later typing clauses join the first's. Only one multiplicity
// is read: a second one is left to the caller, which cannot place it either
// and reports it; likewise two subsetting values make the part a mismatch.
ParseResult<FeatureSpecializationPart> read_specialization_part(const ParseInput& input) {
  ParseInput cursor = input;
  std::optional<Failed> failure;
  std::optional<Node<MultiplicityClause>> multiplicity;
  // Handed to the parser and replaced by its result in each round, so the words may come in
  // different rounds.
  MultiplicityProperties properties;
  std::optional<Node<TypingClause>> typing;
  FeatureRelationshipSet relationships;
  // Each round tries the parts in one fixed order, and repeating the round is what allows any
  // order in the text. ": T [1] ordered :> a" takes three: the first reads ": T", the second "[1]
  // ordered :> a", and the third moves nothing and ends the loop.
  for (;;) {
    const std::uint64_t before = cursor.offset;
    if (!multiplicity && !read_multiplicity_step(cursor, multiplicity, failure)) return *failure;
    auto more_properties = parse_multiplicity_properties(properties, cursor);
    cursor = more_properties.rest();
    properties = more_properties.value();
    // Fresh in each round, so that a later typing clause is joined to `typing` below instead of
    // replacing it.
    std::optional<Node<TypingClause>> more_typing;
    if (!read_typing_step(cursor, more_typing, failure)) return *failure;
    if (more_typing) {
      if (typing) {
        // Only the types and the span grow; the operator and the conjugation stay those of the
        // first clause. ": T : U" gives the types T and U under one colon.
        TypingClause& first = typing->payload;
        first.types.insert(first.types.end(), more_typing->payload.types.begin(), more_typing->payload.types.end());
        first.span = join_spans(first.span, more_typing->payload.span);
        // The node and its clause carry the same span, as read_typing_step set it, so both must
        // change together.
        typing->span = first.span;
      } else {
        typing = std::move(more_typing);
      }
    }
    FeatureRelationshipSet more;
    if (!read_relationships_step(cursor, more, failure)) return *failure;
    // Tested before the merge, while the two values can still be told apart. The mismatch is
    // placed at the start of the whole part, not at the second value.
    if (more.subsetting_value && relationships.subsetting_value) return mismatch(input, ParseFailureKind::Other);
    // The last round reads no clause; merging an empty set changes nothing.
    if (more.any_clause || more.subsetting_value) {
      relationships = merge_feature_relationship_sets(std::move(relationships), std::move(more));
    }
    // A round that moves nothing would repeat for ever, so this is what ends the loop.
    if (cursor.offset == before) break;
  }
  // The empty second set adds nothing; the call is made for its field by field transfer. It does
  // not fill the multiplicity or the properties, hence the two lines after it.
  FeatureSpecializationPart part =
      build_feature_specialization_part(std::move(relationships), FeatureRelationshipSet{}, std::move(typing));
  part.multiplicity = std::move(multiplicity);
  part.properties = properties;
  // Text without any clause also ends here, with an empty part and the cursor where it began.
  // Success alone does not tell a caller that something was read.
  return success(cursor, std::move(part));
}

// The word followed by one or more blanks (consumed; notes do not count).
ParseResult<NoValue> literal_word_then_blanks(const ParseInput& input, std::string_view word) {
  // The blank after the word also serves as the word boundary: "in" does not match "inout x" or
  // "into", since no blank follows the "n".
  if (!input.starts_with(word)) return mismatch(input, ParseFailureKind::Literal);
  return whitespace1(input.advanced(word.size()));
}

}  // namespace

// The reader may be several clauses in when it fails, so it runs under a rollback.
ParseResult<FeatureSpecializationPart> parse_feature_specialization_part(const ParseInput& input) {
  return attempt_with_rollback(read_specialization_part, input);
}

// Takes its arguments by value and moves them into the part. The multiplicity and properties keep
// their defaults, and a caller that has them sets them afterwards.
FeatureSpecializationPart build_feature_specialization_part(FeatureRelationshipSet first,
                                                            FeatureRelationshipSet second,
                                                            std::optional<Node<TypingClause>> typing) {
  FeatureRelationshipSet merged = merge_feature_relationship_sets(std::move(first), std::move(second));
  FeatureSpecializationPart part;
  part.typing = std::move(typing);
  part.subsets = std::move(merged.subsets);
  part.redefines = std::move(merged.redefines);
  part.references = std::move(merged.references);
  part.crosses = std::move(merged.crosses);
  part.intersects = std::move(merged.intersects);
  part.subsetting_value = std::move(merged.subsetting_value);
  part.any_clause = merged.any_clause;
  return part;
}

// When both are present `a` wins and `b` is dropped; when neither is, the result is empty.
std::optional<Node<TypingClause>> first_present_typing(std::optional<Node<TypingClause>> a,
                                                       std::optional<Node<TypingClause>> b) {
  return a ? std::move(a) : std::move(b);
}

// `start` is where the identification begins and `part_start` where it ends. The identification
// span runs between the two and the node's span from `start` to the end of the part; without a
// name both positions are the same and the identification span is empty.
ParseResult<Node<FeatureSpecialization>> parse_feature_specialization_node(const ParseInput& start,
                                                                           const ParseInput& part_start,
                                                                           Identification identification) {
  auto part = parse_feature_specialization_part(part_start);
  if (!part.ok()) return part.failed();
  FeatureSpecializationPart& p = part.value();
  FeatureSpecialization node;
  node.identification = std::move(identification);
  node.identification_span = span_between(start, part_start);
  node.typing = std::move(p.typing);
  node.multiplicity = std::move(p.multiplicity);
  node.properties = p.properties;
  // The value is stored inside the subsetting clause, so it is carried over only when there is a
  // list of subsets.
  if (p.subsets) node.subsets = SubsettingClause{std::move(*p.subsets), std::move(p.subsetting_value)};
  node.redefines = std::move(p.redefines);
  node.references = std::move(p.references);
  node.crosses = std::move(p.crosses);
  node.intersects = std::move(p.intersects);
  const ParseInput rest = part.rest();
  return success(rest, with_span(start, rest, std::move(node)));
}

ParseResult<Node<FeatureSpecialization>> parse_named_feature_specialization(const ParseInput& input) {
  auto identification = parse_identification(input);
  if (!identification.ok()) return identification.failed();
  const ParseInput rest = identification.rest();
  return parse_feature_specialization_node(input, rest, identification.take());
}

// The word must stand right at the input, as no blanks are skipped before it, and the result
// starts at the next word.
ParseResult<FeatureDirection> parse_direction(const ParseInput& input) {
  struct Word {
    std::string_view text;
    FeatureDirection direction;
  };
  static constexpr Word words[] = {
      {"inout", FeatureDirection::InOut}, {"in", FeatureDirection::In}, {"out", FeatureDirection::Out}};
  // Asked at nearly every feature; most begin with neither "i" nor "o".
  if (!input.starts_with('i') && !input.starts_with('o')) return mismatch(input, ParseFailureKind::Literal);
  for (const Word& w : words) {
    if (auto taken = literal_word_then_blanks(input, w.text); taken.ok()) return success(taken.rest(), w.direction);
  }
  return mismatch(input, ParseFailureKind::Literal);
}

// The words are optional but their order is fixed: direction, derived, abstract or variation,
// constant. This never fails; a word out of order is left in the rest, so "constant derived x"
// sets only `constant` and stops at "derived x". Each word takes its blanks along, which lets the
// next test look at a first byte.
ParseResult<FeaturePrefixFlags> parse_feature_prefix_flags(const ParseInput& input) {
  FeaturePrefixFlags flags;
  ParseInput cursor = input;
  if (auto direction = parse_direction(cursor); direction.ok()) {
    flags.direction = direction.value();
    cursor = direction.rest();
  }
  if (cursor.starts_with('d')) {
    if (auto word = literal_word_then_blanks(cursor, "derived"); word.ok()) {
      flags.derived = true;
      cursor = word.rest();
    }
  }
  // One slot holds either word, so at most one is read: "abstract variation x" leaves "variation
  // x".
  if (cursor.starts_with('a') || cursor.starts_with('v')) {
    if (auto word = literal_word_then_blanks(cursor, "abstract"); word.ok()) {
      flags.abstract_or_variation = AbstractOrVariation::Abstract;
      cursor = word.rest();
    } else if (auto other = literal_word_then_blanks(cursor, "variation"); other.ok()) {
      flags.abstract_or_variation = AbstractOrVariation::Variation;
      cursor = other.rest();
    }
  }
  if (cursor.starts_with('c')) {
    if (auto word = literal_word_then_blanks(cursor, "constant"); word.ok()) {
      flags.constant = true;
      cursor = word.rest();
    }
  }
  return success(cursor, flags);
}

}  // namespace velmar::sysml_parser
