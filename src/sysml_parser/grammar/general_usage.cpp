// The general usage grammar: every usage of the notation read the way the
// notation's own grammar writes it, for the forms the rules of the usage
// kinds do not read (a usage without a name, a value or prefix word a kind's
// rule does not take, a keyword form of a clause, ...). Member dispatchers
// try it after the rules of the kinds.

#include "grammar/end_lists.hpp"
#include "grammar/memo.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/flow_payload.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

using K = GeneralUsageKind;

// How a kind's declaration and body are written.
enum class UsageForm : std::uint8_t {
  Plain,        // declaration, value, body
  Reference,    // "kind declaration" or a reference with a specialization part
  Connector,    // declaration, value, then "connect" (or "allocate") and ends
  Flow,         // declaration, value, "of" payload, "from" end "to" end; or end "to" end
  Binding,      // [declaration] "bind" end "=" end
  Succession,   // [declaration] "first" end "then" end
};

// The body a kind's usage has.
enum class BodyFamily : std::uint8_t { Definition, Interface, Action, State, Calculation, Requirement, Case, View };

struct KindWords {
  std::string_view first;
  std::string_view second;  // a second word that must follow, or empty
  K kind;
};

// Longer forms first ("succession flow" before "succession").
constexpr KindWords kind_words[] = {
    {"attribute", {}, K::Attribute},       {"enum", {}, K::Enumeration},        {"occurrence", {}, K::Occurrence},
    {"event", {}, K::Event},               {"item", {}, K::Item},               {"part", {}, K::Part},
    {"port", {}, K::Port},                 {"connection", {}, K::Connection},   {"interface", {}, K::Interface},
    {"allocation", {}, K::Allocation},     {"flow", {}, K::Flow},               {"succession", "flow", K::SuccessionFlow},
    {"message", {}, K::Message},           {"action", {}, K::Action},           {"state", {}, K::State},
    {"calc", {}, K::Calculation},          {"constraint", {}, K::Constraint},   {"requirement", {}, K::Requirement},
    {"concern", {}, K::Concern},           {"case", {}, K::Case},               {"analysis", {}, K::Analysis},
    {"verification", {}, K::Verification}, {"use", "case", K::UseCase},         {"viewpoint", {}, K::Viewpoint},
    {"view", {}, K::View},                 {"rendering", {}, K::Rendering},     {"binding", {}, K::Binding},
    {"succession", {}, K::Succession},     {"exhibit", {}, K::Exhibit},         {"perform", {}, K::Perform},
    {"include", {}, K::Include},           {"assert", {}, K::Assert},
};

// Kinds that are not listed take the Plain form, including None, which a usage without a kind word
// keeps. Satisfy has no row in kind_words: it is set after "assert" when "satisfy" follows.
UsageForm form_of(K kind) noexcept {
  switch (kind) {
    case K::Event:
    case K::Exhibit:
    case K::Perform:
    case K::Include:
    case K::Assert:
    case K::Satisfy:
      return UsageForm::Reference;
    case K::Connection:
    case K::Interface:
    case K::Allocation:
      return UsageForm::Connector;
    case K::Flow:
    case K::SuccessionFlow:
    case K::Message:
      return UsageForm::Flow;
    case K::Binding:
      return UsageForm::Binding;
    case K::Succession:
      return UsageForm::Succession;
    default:
      return UsageForm::Plain;
  }
}

// Several kinds share the body of what they refer to: "perform" has an action's body, "exhibit" a
// state's, "include" a case's. "assert" has a calculation body until "satisfy" changes the kind,
// and then a requirement's.
BodyFamily body_family_of(K kind) noexcept {
  switch (kind) {
    case K::Interface:
      return BodyFamily::Interface;
    case K::Action:
    case K::Perform:
      return BodyFamily::Action;
    case K::State:
    case K::Exhibit:
      return BodyFamily::State;
    case K::Calculation:
    case K::Constraint:
    case K::Assert:
      return BodyFamily::Calculation;
    case K::Requirement:
    case K::Concern:
    case K::Viewpoint:
    case K::Satisfy:
      return BodyFamily::Requirement;
    case K::Case:
    case K::Analysis:
    case K::Verification:
    case K::UseCase:
    case K::Include:
      return BodyFamily::Case;
    case K::View:
      return BodyFamily::View;
    default:
      return BodyFamily::Definition;
  }
}

// Kinds whose prefix is the general usage prefix (which may begin with
// "end" but has no "individual" or portion word); the other kinds take the
// occurrence prefix, which has no "end".
bool takes_usage_prefix(K kind) noexcept {
  // Tested after the prefix has been read, to refuse prefix words that do not go with the kind
  // found.
  return kind == K::Attribute || kind == K::Enumeration || kind == K::Binding || kind == K::Succession;
}

// Kinds without a value after their declaration.
bool takes_value(K kind) noexcept {
  // Consulted in the connector branch, where it sets allocations apart. Bindings and successions
  // have a branch of their own that does not read a value.
  return kind != K::Allocation && kind != K::Binding && kind != K::Succession;
}

// The word (and its second word) at the input as a kind; the rest after the
// words and their blanks.
std::optional<std::pair<K, std::vector<Span>>> read_kind_words(ParseInput& cursor) {
  // Tries the rows in order on the caller's cursor and moves it only when a whole row has matched.
  // The spans of the words are returned with the kind, so they can become the usage's keywords.
  for (const KindWords& entry : kind_words) {
    auto first = parse_symbol(cursor, entry.first);
    if (!first.ok()) continue;
    std::vector<Span> spans{first.value()};
    ParseInput rest = first.rest();
    if (!entry.second.empty()) {
      auto second = parse_symbol(rest, entry.second);
      // "use" without "case" is no kind by itself; the search goes on from the unchanged cursor.
      if (!second.ok()) continue;
      spans.push_back(second.value());
      rest = second.rest();
    }
    // "def" after the kind word: a definition, not a usage.
    if (matches_keyword(rest.fragment, "def")) return std::nullopt;
    // Up to here the cursor has not moved, so a caller that gets nothing back can compare the same
    // text with other words, such as "connect" or "first".
    cursor = rest;
    return std::pair{entry.kind, std::move(spans)};
  }
  return std::nullopt;
}

// `"(" end "," end ("," end)* ")"` or `end "to" end`: the ends of a
// connector part, each with the keyword or punctuation before it.
ParseResult<NoValue> read_connector_part(const ParseInput& input, GeneralUsageDecl& usage) {
  // An opening parenthesis selects the list form, which can hold more than two ends. Otherwise
  // exactly two ends are read with "to" between them, and the first has no keyword before it.
  const ParseInput at = skip_whitespace_and_comments(input);
  if (at.starts_with('(')) return read_end_list(at, usage.ends, usage.closing);
  return read_end_pair(at, "", "to", usage.ends);
}

// The declaration (identification and specialization part), kept only when
// something was written.
ParseResult<NoValue> read_declaration(const ParseInput& input, GeneralUsageDecl& usage) {
  // The declaration parser can succeed on nothing, which is how a usage without a name gets
  // through: the result is then a success and usage.declaration stays unset.
  auto declaration = parse_named_feature_specialization(skip_whitespace_and_comments(input));
  if (!declaration.ok()) return declaration.failed();
  const ParseInput rest = declaration.rest();
  // The comparison starts after the leading blanks, so blanks alone do not produce an empty
  // declaration.
  if (rest.offset > skip_whitespace_and_comments(input).offset) usage.declaration = declaration.take();
  return success(rest);
}

// A reference with an optional specialization part, in place of a
// declaration ("perform a.b :> c").
ParseResult<NoValue> read_reference(const ParseInput& input, GeneralUsageDecl& usage) {
  // For "perform a.b :> c" the dotted name goes to usage.referenced and ":> c" to
  // usage.declaration.
  const ParseInput at = skip_whitespace_and_comments(input);
  // A reserved word at this place starts something else and must not be taken as the referenced
  // name.
  if (is_reserved_name(at)) return mismatch(at, ParseFailureKind::Identifier);
  auto reference = parse_dotted_qualified_name(at);
  if (!reference.ok()) return reference.failed();
  usage.referenced = reference.value();
  // The identification passed is empty because the name is a reference, not a declaration. The
  // resulting node carries the specialization part alone.
  auto part = parse_feature_specialization_node(reference.rest(), reference.rest(), Identification{});
  if (!part.ok()) return part.failed();
  const ParseInput rest = part.rest();
  // Without a specialization part the declaration stays unset, so a plain reference can be
  // recognized by usage.referenced alone.
  if (rest.offset > skip_whitespace_and_comments(reference.rest()).offset) usage.declaration = part.take();
  return success(rest);
}

ParseResult<NoValue> read_value(const ParseInput& input, GeneralUsageDecl& usage) {
  // Has to run after the declaration was read, because its fallback looks into usage.declaration.
  auto value = parse_feature_value(input);
  if (value.ok()) {
    const ParseInput rest = value.rest();
    usage.value = value.take();
    return success(rest);
  }
  if (value.is_hard()) return value.failed();
  // "case c :> b = x;": the value written in the subsetting clause is the
  // usage's own.
  if (usage.declaration && usage.declaration->payload.subsets) {
    adopt_clause_value(usage.value, usage.declaration->payload.subsets->value);
  }
  // Reports success without moving: either there is no value, or it was consumed earlier together
  // with the subsetting clause.
  return success(input);
}

// A template, because the body parsers return different types that all go into usage.body. The
// position is copied before take() moves the value out of the result.
template <class Body>
ParseResult<NoValue> keep_body(Body body, GeneralUsageDecl& usage) {
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  usage.body = body.take();
  return success(rest);
}

// Picks the body parser by family, so kinds that share a family accept the same members. An absent
// body is not handled here; it is up to the chosen parser to accept ";" or refuse the text.
ParseResult<NoValue> read_body(const ParseInput& input, BodyFamily family, GeneralUsageDecl& usage) {
  switch (family) {
    case BodyFamily::Definition:
      return keep_body(parse_body_or_semicolon(input, BodyKindId::Definition), usage);
    case BodyFamily::Interface:
      return keep_body(parse_interface_usage_body(input), usage);
    case BodyFamily::Action:
      return keep_body(parse_action_body_b(input), usage);
    case BodyFamily::State: {
      ParseInput at = skip_whitespace_and_comments(input);
      // "parallel" is written between the declaration and the body of a state, so it is taken here
      // before the body parser starts.
      if (auto parallel = parse_symbol(at, "parallel"); parallel.ok()) {
        usage.parallel = parallel.value();
        at = parallel.rest();
      }
      return keep_body(parse_state_body(at), usage);
    }
    case BodyFamily::Calculation:
      return keep_body(parse_calc_action_body(input), usage);
    case BodyFamily::Requirement:
      return keep_body(parse_requirement_body(input), usage);
    case BodyFamily::Case:
      return keep_body(parse_case_body(input), usage);
    case BodyFamily::View:
      return keep_body(parse_view_body(input), usage);
  }
  // Each enumerator returns in the switch; this line answers for a value outside them.
  return mismatch(input, ParseFailureKind::Other);
}

// The declaration part of a reference-form kind: its keyword and a
// declaration, or a reference.
ParseResult<NoValue> read_reference_form(const ParseInput& input, std::string_view first, std::string_view second,
                                         GeneralUsageDecl& usage) {
  // With the kind's word present a declaration follows, otherwise a reference: "perform action a"
  // declares a, while "perform a" refers to it.
  ParseInput at = skip_whitespace_and_comments(input);
  if (auto word = parse_symbol(at, first); word.ok()) {
    ParseInput rest = word.rest();
    std::vector<Span> words{word.value()};
    if (!second.empty()) {
      auto next = parse_symbol(rest, second);
      // After the first word the second is required, with no return to the reference form:
      // "include use x" fails here.
      if (!next.ok()) return next.failed();
      words.push_back(next.value());
      rest = next.rest();
    }
    // The words are appended after the kind's own keyword, and only once all of them were read, so
    // "include use case u" ends up with "include", "use" and "case".
    usage.keywords.insert(usage.keywords.end(), words.begin(), words.end());
    return read_declaration(rest, usage);
  }
  return read_reference(at, usage);
}

// Reads what follows the prefix: finds the kind, checks that the prefix suits it, then reads
// declaration, value, ends and body in the manner of the kind's form. Expects usage.prefix to be
// set already, since the checks look at it.
ParseResult<NoValue> read_after_prefix(const ParseInput& input, GeneralUsageDecl& usage) {
  ParseInput cursor = skip_whitespace_and_comments(input);
  const bool end_head = std::holds_alternative<EndUsagePrefixHead>(usage.prefix.head);
  // The head is a variant, so the pointer is null when "end" was written; the line below then
  // yields false instead of looking for occurrence words.
  const auto* basic = std::get_if<BasicUsagePrefixHead>(&usage.prefix.head);
  const bool occurrence_words = basic != nullptr && (basic->individual || basic->portion);

  std::optional<std::pair<K, std::vector<Span>>> kind = read_kind_words(cursor);
  if (!kind) {
    // Kinds without a keyword of their own: "connect", "allocate", "bind"
    // and "first" begin a connection, an allocation, a binding and a
    // succession; "ref" after "end" a reference usage.
    if (matches_keyword(cursor.fragment, "connect")) {
      // The list of keywords is left empty and the cursor stays before the word. The branches
      // below use the empty list as the sign that no kind word was written and then read
      // "connect", "allocate", "bind" or "first" themselves.
      kind = std::pair{K::Connection, std::vector<Span>{}};
    } else if (matches_keyword(cursor.fragment, "allocate")) {
      kind = std::pair{K::Allocation, std::vector<Span>{}};
    } else if (matches_keyword(cursor.fragment, "bind")) {
      kind = std::pair{K::Binding, std::vector<Span>{}};
    } else if (matches_keyword(cursor.fragment, "first")) {
      kind = std::pair{K::Succession, std::vector<Span>{}};
    } else if (end_head) {
      // "ref" after "end" adds a keyword but no kind, so the usage goes on as a Plain one with
      // kind None.
      if (auto ref = parse_symbol(cursor, "ref"); ref.ok()) {
        usage.keywords.push_back(ref.value());
        cursor = ref.rest();
      }
    }
  }
  if (kind) {
    usage.kind = kind->first;
    // Replaces the whole list, so the words added for "assert" below have to be pushed after this
    // line.
    usage.keywords = std::move(kind->second);
    // "assert" ["not"] ["satisfy"].
    if (usage.kind == K::Assert) {
      // "assert not satisfy r by s" ends up with the kind Satisfy, negated set and three keywords.
      // "assert not constraint c" keeps the kind Assert, and "constraint" is taken later by the
      // reference form.
      if (auto negation = parse_symbol(cursor, "not"); negation.ok()) {
        usage.negated = true;
        usage.keywords.push_back(negation.value());
        cursor = negation.rest();
      }
      if (auto satisfy = parse_symbol(cursor, "satisfy"); satisfy.ok()) {
        usage.kind = K::Satisfy;
        usage.keywords.push_back(satisfy.value());
        cursor = satisfy.rest();
      }
    }
    // The prefix was read before the kind was known, so the two are matched here: "individual
    // attribute a" and "end part p" are refused, while "end attribute a" passes.
    if (takes_usage_prefix(usage.kind) ? occurrence_words : end_head) {
      return mismatch(cursor, ParseFailureKind::Literal);
    }
  } else {
    // A reference usage, an individual or portion usage, an extended usage:
    // a keyword that begins another member is not a declaration (the words
    // of its clauses are).
    if (is_reserved_name(cursor) &&
        !starts_with_any_keyword(cursor.fragment, {"redefines", "subsets", "references", "crosses", "defined",
                                                   "default", "ordered", "nonunique"})) {
      return mismatch(cursor, ParseFailureKind::Literal);
    }
    // "end" with neither "ref" nor metadata is the end of an interface: the
    // interface bodies admit it, the other bodies and packages refuse it.
  }

  // Computed after "assert" may have become Satisfy, so that the body of the final kind is chosen.
  const BodyFamily family = body_family_of(usage.kind);
  switch (form_of(usage.kind)) {
    case UsageForm::Plain: {
      auto declaration = read_declaration(cursor, usage);
      if (!declaration.ok()) return declaration.failed();
      // The value comes after the declaration because read_value may take it from the subsetting
      // clause just read.
      auto value = read_value(declaration.rest(), usage);
      if (!value.ok()) return value.failed();
      return read_body(value.rest(), family, usage);
    }
    case UsageForm::Reference: {
      // A starting value only: every case of the switch replaces it.
      ParseResult<NoValue> head = success(cursor);
      switch (usage.kind) {
        case K::Event:
          head = read_reference_form(cursor, "occurrence", {}, usage);
          break;
        case K::Exhibit:
          head = read_reference_form(cursor, "state", {}, usage);
          break;
        case K::Perform:
          head = read_reference_form(cursor, "action", {}, usage);
          break;
        case K::Include:
          head = read_reference_form(cursor, "use", "case", usage);
          break;
        case K::Assert:
          head = read_reference_form(cursor, "constraint", {}, usage);
          break;
        // Satisfy is the one kind of this form without a case of its own, so it is handled here,
        // with "requirement" as its word.
        default:
          head = read_reference_form(cursor, "requirement", {}, usage);
          break;
      }
      if (!head.ok()) return head.failed();
      auto value = read_value(head.rest(), usage);
      if (!value.ok()) return value.failed();
      ParseInput rest = value.rest();
      // "by" is optional. When written, the subject is stored as a single entry in ends with the
      // span of "by" as its keyword.
      if (usage.kind == K::Satisfy) {
        const ParseInput by = skip_whitespace_and_comments(rest);
        if (matches_keyword(by.fragment, "by")) {
          auto subject = keyword_and_end(by, "by");
          if (!subject.ok()) return subject.failed();
          usage.ends.push_back(subject.take());
          rest = subject.rest();
        }
      }
      return read_body(rest, family, usage);
    }
    case UsageForm::Connector: {
      // The word that introduces the ends. It is required when no kind word was written and
      // optional otherwise.
      const std::string_view word = usage.kind == K::Allocation ? "allocate" : "connect";
      const auto with_declaration = [&](const ParseInput& in) -> ParseResult<NoValue> {
        // For "connect a to b" there is nothing to declare and the word itself must stay unread,
        // since it is consumed after this step.
        if (matches_keyword(skip_whitespace_and_comments(in).fragment, word) && usage.keywords.empty()) {
          return success(in);  // no kind word: the ends follow at once
        }
        auto declaration = read_declaration(in, usage);
        if (!declaration.ok()) return declaration.failed();
        ParseInput rest = declaration.rest();
        if (takes_value(usage.kind)) {
          auto value = read_value(rest, usage);
          if (!value.ok()) return value.failed();
          rest = value.rest();
        }
        return success(rest);
      };
      // An interface may name its ends without "connect".
      if (usage.kind == K::Interface && !usage.keywords.empty()) {
        GeneralUsageDecl attempt;
        auto part = attempt_with_rollback([&attempt](const ParseInput& in) { return read_connector_part(in, attempt); },
                                          cursor);
        if (part.ok()) {
          usage.ends = std::move(attempt.ends);
          usage.closing = attempt.closing;
          return read_body(part.rest(), family, usage);
        }
      }
      // Here an interface whose bare ends did not match starts again from the same cursor, now
      // with its name read as a declaration.
      auto head = with_declaration(cursor);
      if (!head.ok()) return head.failed();
      ParseInput rest = head.rest();
      const ParseInput keyword = skip_whitespace_and_comments(rest);
      // "connection c : C;" has no "connect" and goes on to its body without ends. Without a kind
      // word that is not possible, and the branch below returns a mismatch.
      if (auto connect = parse_symbol(keyword, word); connect.ok()) {
        usage.keywords.push_back(connect.value());
        auto ends = read_connector_part(connect.rest(), usage);
        if (!ends.ok()) return ends.failed();
        rest = ends.rest();
      } else if (usage.keywords.empty()) {
        return mismatch(keyword, ParseFailureKind::Literal);
      }
      return read_body(rest, family, usage);
    }
    case UsageForm::Flow: {
      auto declared = attempt_with_rollback(
          [&](const ParseInput& in) -> ParseResult<NoValue> {
            // A scratch usage again: a declaration or payload read before the attempt fails must
            // not remain in the real one.
            GeneralUsageDecl attempt;
            auto declaration = read_declaration(in, attempt);
            if (!declaration.ok()) return declaration.failed();
            auto value = read_value(declaration.rest(), attempt);
            if (!value.ok()) return value.failed();
            auto flow = read_flow_payload_and_ends(value.rest(), attempt.payload, attempt.ends);
            if (!flow.ok()) return flow.failed();
            const ParseInput rest = flow.rest();
            const ParseInput next = skip_whitespace_and_comments(rest);
            // The attempt counts only if it ends at a body. "flow a to b;" first reads a as a name
            // and stops at "to", so it fails here and the ends are read instead.
            if (!next.starts_with(';') && !next.starts_with('{')) return mismatch(next, ParseFailureKind::Literal);
            // The fields are moved over after the last check, so a failed attempt changes nothing
            // in usage.
            usage.declaration = std::move(attempt.declaration);
            usage.value = std::move(attempt.value);
            usage.payload = std::move(attempt.payload);
            usage.ends = std::move(attempt.ends);
            return success(rest);
          },
          cursor);
      ParseInput rest = cursor;
      if (declared.ok()) {
        rest = declared.rest();
      } else {
        // The form made of ends only, tried from the position before the declaration. Its failure
        // is the one the caller sees.
        auto ends = read_end_pair(cursor, "", "to", usage.ends);
        if (!ends.ok()) return ends.failed();
        rest = ends.rest();
      }
      return read_body(rest, family, usage);
    }
    case UsageForm::Binding:
    case UsageForm::Succession: {
      const bool binding = usage.kind == K::Binding;
      const std::string_view lead = binding ? "bind" : "first";
      ParseInput rest = cursor;
      // Only a written kind word can be followed by a declaration. For "bind x = y" the cursor is
      // already at "bind", which the pair reader expects.
      if (!usage.keywords.empty()) {
        auto declaration = read_declaration(rest, usage);
        if (!declaration.ok()) return declaration.failed();
        rest = declaration.rest();
      }
      // The lead word and the one between the ends depend on the kind: "bind x = y" or "first x
      // then y". Unlike in the connector form, the ends are required here.
      auto ends = read_end_pair(rest, lead, binding ? "=" : "then", usage.ends);
      if (!ends.ok()) return ends.failed();
      return read_body(ends.rest(), family, usage);
    }
  }
  return mismatch(cursor, ParseFailureKind::Other);
}

// ---- memberships declared by a keyword ----

using GM = GeneralMembership;

struct MembershipWords {
  std::string_view word;
  GM membership;
};

// Which of these words count depends on the mask passed to read_general_usage_in, since each body
// admits its own set.
constexpr MembershipWords membership_words[] = {
    {"subject", GM::Subject}, {"actor", GM::Actor},     {"stakeholder", GM::Stakeholder},
    {"objective", GM::Objective}, {"frame", GM::Frame}, {"assume", GM::Assume},
    {"require", GM::Require}, {"verify", GM::Verify},   {"render", GM::Render},
    {"return", GM::Return},
};

// The usage after a membership keyword other than "return": "#" metadata,
// then a declaration, or for some memberships a reference.
ParseResult<NoValue> read_membership_usage(const ParseInput& input, GeneralUsageDecl& usage) {
  auto metadata = parse_prefix_metadata_list(skip_whitespace_and_comments(input));
  usage.prefix.metadata = metadata.take();
  ParseInput cursor = skip_whitespace_and_comments(metadata.rest());
  // Metadata stands in place of the kind word: "require #m x" declares x, while "require x" refers
  // to it.
  const bool extended = !usage.prefix.metadata.empty();
  // The kind word a membership may name (or "#" metadata in its place), and
  // the bodies of its declared and referenced forms.
  std::string_view word;
  // These defaults stand for a membership without a kind word, with plain definition bodies, and
  // the switch overrides what differs.
  K kind = K::None;
  BodyFamily declared_body = BodyFamily::Definition;
  BodyFamily referenced_body = BodyFamily::Definition;
  bool referenced_form = true;
  switch (usage.membership) {
    case GM::Subject:
    case GM::Actor:
    case GM::Stakeholder:
      // A subject, an actor or a stakeholder is always declared, never a reference, so the name
      // after the keyword goes to the declaration.
      referenced_form = false;
      break;
    case GM::Objective:
      // No word is set for an objective: the kind is implied by the membership, and the text goes
      // directly on to the declaration.
      kind = K::Requirement;
      declared_body = BodyFamily::Requirement;
      referenced_form = false;
      break;
    case GM::Frame:
      word = "concern";
      kind = K::Concern;
      declared_body = referenced_body = BodyFamily::Calculation;
      break;
    case GM::Assume:
    case GM::Require:
      word = "constraint";
      kind = K::Constraint;
      // The two forms differ in their body: "require constraint c" has a calculation body, while
      // "require c" refers to something and takes a requirement body.
      declared_body = BodyFamily::Calculation;
      referenced_body = BodyFamily::Requirement;
      break;
    case GM::Verify:
      word = "requirement";
      kind = K::Requirement;
      declared_body = referenced_body = BodyFamily::Requirement;
      break;
    case GM::Render:
      word = "rendering";
      kind = K::Rendering;
      break;
    // "return" does not come this way: its caller handles it with the ordinary prefix path.
    default:
      return mismatch(cursor, ParseFailureKind::Other);
  }
  // The kind is set for both forms, so "verify r" is a Requirement usage too. The missing keyword
  // and usage.referenced tell it from "verify requirement r".
  usage.kind = kind;
  // Starts out true when no reference is possible or metadata was written; the kind word below is
  // the third way to a declaration.
  bool declared = !referenced_form || extended;
  if (!word.empty()) {
    if (auto keyword = parse_symbol(cursor, word); keyword.ok()) {
      usage.keywords.push_back(keyword.value());
      cursor = keyword.rest();
      declared = true;
    }
  }
  if (declared) {
    auto declaration = read_declaration(cursor, usage);
    if (!declaration.ok()) return declaration.failed();
    auto value = read_value(declaration.rest(), usage);
    if (!value.ok()) return value.failed();
    return read_body(value.rest(), declared_body, usage);
  }
  // This form reads no value: after the reference and its specialization part the body follows at
  // once.
  auto reference = read_reference(cursor, usage);
  if (!reference.ok()) return reference.failed();
  return read_body(reference.rest(), referenced_body, usage);
}

// Declared ahead so that the one-parameter reader below can call it; that reader has the signature
// used with memoized.
ParseResult<Node<GeneralUsageDecl>> read_general_usage_in(const ParseInput& input, std::uint16_t memberships);

ParseResult<Node<GeneralUsageDecl>> read_general_usage(const ParseInput& input) {
  // A mask of zero means an ordinary usage: no membership keyword is looked for and none is
  // required.
  return read_general_usage_in(input, 0);
}

// Bit n of the mask admits the membership whose enumerator has the value n. With a mask other than
// zero, a usage without one of the admitted keywords is a mismatch.
ParseResult<Node<GeneralUsageDecl>> read_general_usage_in(const ParseInput& input, std::uint16_t memberships) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (start.starts_with("/*")) return mismatch(start, ParseFailureKind::Literal);
  GeneralUsageDecl usage;
  ParseInput head = start;
  // "then" [multiplicity]: a succession from the previous member to this one.
  if (auto then = parse_symbol(start, "then"); then.ok()) {
    // "then" is recorded first, because it decides further down which memberships and kinds are
    // refused.
    usage.then_keyword = then.value();
    auto multiplicity = parse_optional_multiplicity(then.rest());
    if (!multiplicity.ok()) return multiplicity.failed();
    usage.source_multiplicity = multiplicity.take();
    head = skip_whitespace_and_comments(multiplicity.rest());
  }
  auto visibility = parse_optional_visibility(head);
  usage.visibility = visibility.value();
  if (memberships != 0) {
    // The membership keyword stands after the visibility, so "private subject s" is matched from
    // "subject" on.
    const ParseInput at = skip_whitespace_and_comments(visibility.rest());
    for (const MembershipWords& entry : membership_words) {
      // A word the body does not admit is skipped before it is compared; "frame" in a case body is
      // therefore not taken as a membership.
      if ((memberships & (1u << static_cast<unsigned>(entry.membership))) == 0) continue;
      auto keyword = parse_symbol(at, entry.word);
      if (!keyword.ok()) continue;
      usage.membership = entry.membership;
      usage.membership_keyword = keyword.value();
      if (entry.membership != GM::Return) {
        // "then subject s" is refused: of the memberships, only "return" can get past this point
        // with "then" before it.
        if (usage.then_keyword) return mismatch(start, ParseFailureKind::Literal);
        auto rest = read_membership_usage(keyword.rest(), usage);
        if (!rest.ok()) return rest.failed();
        const ParseInput end = rest.rest();
        return success(end, with_span(start, end, std::move(usage)));
      }
      // "return" is followed by an ordinary usage. The visibility result is rebuilt with its value
      // unchanged and the position after the keyword, so the common path below starts there.
      visibility = success(keyword.rest(), visibility.value());
      break;
    }
    // None of the admitted keywords was found, so the text is not one of this body's memberships.
    if (usage.membership == GM::None) return mismatch(at, ParseFailureKind::Literal);
  }
  // The occurrence prefix is read for every kind, since the kind is not known yet.
  // read_after_prefix refuses the words that do not suit it.
  auto prefix = parse_occurrence_prefix(visibility.rest());
  if (!prefix.ok()) return prefix.failed();
  usage.prefix = prefix.take();
  auto rest = read_after_prefix(prefix.rest(), usage);
  if (!rest.ok()) return rest.failed();
  // Only an occurrence usage follows "then".
  if (usage.then_keyword && (usage.kind == K::Attribute || usage.kind == K::Enumeration || usage.kind == K::Binding ||
                             usage.kind == K::Succession)) {
    // The kind is known only after everything has been read, so "then attribute a;" is refused
    // this late, with the position of its start.
    return mismatch(start, ParseFailureKind::Literal);
  }
  const ParseInput end = rest.rest();
  // Keeps an empty usage from counting as a success that leaves the caller at the same position.
  if (end.offset == start.offset) return mismatch(start, ParseFailureKind::Other);
  return success(end, with_span(start, end, std::move(usage)));
}

// ---- definitions ----

struct DefinitionKind {
  std::string_view first;
  // A word that must follow the first one, or empty.
  std::string_view second;
  K kind;
  // Which of "abstract" and "variation" may stand before the kind.
  AbstractMode abstract_mode;
  bool individual;  // "individual" may be written before the kind
};

// The last two columns are applied once the row is known. "abstract enum def E" and "individual
// port def P" are refused, and a metadata definition takes "abstract" but not "variation".
constexpr DefinitionKind definition_kinds[] = {
    {"attribute", {}, K::Attribute, AbstractMode::AbstractOrVariation, false},
    {"enum", {}, K::Enumeration, AbstractMode::None, false},
    {"occurrence", {}, K::Occurrence, AbstractMode::AbstractOrVariation, true},
    {"item", {}, K::Item, AbstractMode::AbstractOrVariation, true},
    {"part", {}, K::Part, AbstractMode::AbstractOrVariation, true},
    {"port", {}, K::Port, AbstractMode::AbstractOrVariation, false},
    {"connection", {}, K::Connection, AbstractMode::AbstractOrVariation, true},
    {"interface", {}, K::Interface, AbstractMode::AbstractOrVariation, true},
    {"allocation", {}, K::Allocation, AbstractMode::AbstractOrVariation, true},
    {"flow", {}, K::Flow, AbstractMode::AbstractOrVariation, true},
    {"action", {}, K::Action, AbstractMode::AbstractOrVariation, true},
    {"state", {}, K::State, AbstractMode::AbstractOrVariation, true},
    {"calc", {}, K::Calculation, AbstractMode::AbstractOrVariation, true},
    {"constraint", {}, K::Constraint, AbstractMode::AbstractOrVariation, true},
    {"requirement", {}, K::Requirement, AbstractMode::AbstractOrVariation, true},
    {"concern", {}, K::Concern, AbstractMode::AbstractOrVariation, true},
    {"case", {}, K::Case, AbstractMode::AbstractOrVariation, true},
    {"analysis", {}, K::Analysis, AbstractMode::AbstractOrVariation, true},
    {"verification", {}, K::Verification, AbstractMode::AbstractOrVariation, true},
    {"use", "case", K::UseCase, AbstractMode::AbstractOrVariation, true},
    {"viewpoint", {}, K::Viewpoint, AbstractMode::AbstractOrVariation, true},
    {"view", {}, K::View, AbstractMode::AbstractOrVariation, true},
    {"rendering", {}, K::Rendering, AbstractMode::AbstractOrVariation, true},
    {"metadata", {}, K::Metadata, AbstractMode::Abstract, false},
};

// Does for definitions what keep_body does for usages, with the position copied before the body is
// moved out.
template <class Body>
ParseResult<NoValue> keep_definition_body(Body body, GeneralDefinitionDecl& definition) {
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  definition.body = body.take();
  return success(rest);
}

ParseResult<NoValue> read_definition_body(const ParseInput& input, GeneralDefinitionDecl& definition) {
  switch (definition.kind) {
    case K::Enumeration:
      return keep_definition_body(parse_enumeration_body(input), definition);
    case K::Interface:
      return keep_definition_body(parse_interface_definition_body(input), definition);
    case K::Action: {
      const ParseInput at = skip_whitespace_and_comments(input);
      // For actions the next character picks between two parsers: one for a lone ";" and one for a
      // written body.
      if (at.starts_with(';')) return keep_definition_body(parse_action_body_or_semicolon(at), definition);
      return keep_definition_body(parse_action_body(at), definition);
    }
    case K::State: {
      ParseInput at = skip_whitespace_and_comments(input);
      if (auto parallel = parse_symbol(at, "parallel"); parallel.ok()) {
        definition.parallel = parallel.value();
        at = parallel.rest();
      }
      return keep_definition_body(parse_state_body(at), definition);
    }
    case K::Calculation:
    case K::Constraint:
      return keep_definition_body(parse_calc_action_body(input), definition);
    case K::Requirement:
    case K::Concern:
    case K::Viewpoint:
      return keep_definition_body(parse_requirement_body(input), definition);
    case K::Case:
    case K::Analysis:
    case K::Verification:
    case K::UseCase:
      return keep_definition_body(parse_case_body(input), definition);
    case K::View:
      return keep_definition_body(parse_view_definition_body(input), definition);
    // Also serves a definition without a kind word, whose kind is still None.
    default:
      return keep_definition_body(parse_body_or_semicolon(input, BodyKindId::Definition), definition);
  }
}

// Reads the header parts in a fixed order: visibility, "abstract" or "variation", "individual",
// metadata, kind words, "def", identification and specializations. The body comes last because its
// parser depends on the kind.
ParseResult<Node<GeneralDefinitionDecl>> read_general_definition(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  GeneralDefinitionDecl definition;
  DefinitionHeader& header = definition.header;
  auto visibility = parse_optional_visibility(start);
  header.visibility = visibility.value().visibility;
  header.visibility_span = visibility.value().span;
  ParseInput p = skip_whitespace_and_comments(visibility.rest());
  // The widest mode is used because the kind comes later in the text; the row found below then
  // decides whether the word was allowed.
  auto modifier = parse_abstract_or_variation(p, AbstractMode::AbstractOrVariation);
  if (!modifier.ok()) return modifier.failed();
  header.abstract_or_variation = modifier.value().value;
  header.abstract_span = modifier.value().span;
  p = skip_whitespace_and_comments(modifier.rest());
  if (auto individual = parse_symbol(p, "individual"); individual.ok()) {
    header.individual = true;
    p = individual.rest();
  }
  while (p.starts_with('#')) {
    auto reference = parse_prefix_metadata(p);
    if (!reference.ok()) return reference.failed();
    p = skip_whitespace_and_comments(reference.rest());
    header.prefix_metadata.push_back(reference.take());
  }
  // "def" without a kind word is allowed only after "individual" or metadata: "#m def D" passes,
  // while "abstract def D" is a mismatch.
  if (!matches_keyword(p.fragment, "def")) {
    const DefinitionKind* found = nullptr;
    for (const DefinitionKind& entry : definition_kinds) {
      auto first = parse_symbol(p, entry.first);
      if (!first.ok()) continue;
      ParseInput rest = first.rest();
      if (!entry.second.empty()) {
        auto second = parse_symbol(rest, entry.second);
        if (!second.ok()) continue;
        rest = second.rest();
      }
      found = &entry;
      p = rest;
      break;
    }
    if (found == nullptr) return mismatch(p, ParseFailureKind::Literal);
    definition.kind = found->kind;
    // Both checks report the start of the definition, because the word at fault stands before the
    // kind that refuses it.
    if (header.individual && !found->individual) return mismatch(start, ParseFailureKind::Literal);
    if (header.abstract_or_variation && (found->abstract_mode == AbstractMode::None ||
                                         (found->abstract_mode == AbstractMode::Abstract &&
                                          header.abstract_or_variation != AbstractOrVariation::Abstract))) {
      return mismatch(start, ParseFailureKind::Literal);
    }
  } else if (!header.individual && header.prefix_metadata.empty()) {
    return mismatch(p, ParseFailureKind::Literal);
  }
  // Here a usage is told from a definition: for "part p;" the kind matches, but no "def" follows
  // and the definition fails.
  auto def = parse_symbol(p, "def");
  if (!def.ok()) return def.failed();
  auto identification = parse_identification(def.rest());
  if (!identification.ok()) return identification.failed();
  header.identification = identification.take();
  auto specialization = parse_specialization_list(identification.rest());
  if (!specialization.ok()) return specialization.failed();
  header.specialization = specialization.take();
  auto body = read_definition_body(specialization.rest(), definition);
  if (!body.ok()) return body.failed();
  const ParseInput end = body.rest();
  return success(end, with_span(start, end, std::move(definition)));
}

}  // namespace

// Reads one end with the word or punctuation before it. The other end readers are built on it, so
// the keyword span of each end comes from here.
ParseResult<GeneralUsageEnd> keyword_and_end(const ParseInput& input, std::string_view keyword) {
  const ParseInput at = skip_whitespace_and_comments(input);
  // With an empty keyword the span has no length and sits at the first character of the end, so
  // there is a usable position in both cases.
  Span keyword_span = span_between(at, at);
  ParseInput after = at;
  if (!keyword.empty()) {
    auto word = parse_keyword(at, keyword);
    if (!word.ok()) return word.failed();
    keyword_span = word.value();
    after = word.rest();
  }
  auto end = parse_connector_end(after);
  if (!end.ok()) return end.failed();
  const ParseInput rest = end.rest();
  return success(rest, GeneralUsageEnd{keyword_span, end.take()});
}

ParseResult<NoValue> read_end_pair(const ParseInput& input, std::string_view first_keyword,
                                   std::string_view second_keyword, std::vector<GeneralUsageEnd>& ends) {
  // Both ends are read before either is stored. A failure on the second therefore leaves the
  // vector unchanged, and a caller can go on with the same one.
  auto first = keyword_and_end(input, first_keyword);
  if (!first.ok()) return first.failed();
  auto second = keyword_and_end(first.rest(), second_keyword);
  if (!second.ok()) return second.failed();
  ends.push_back(first.take());
  ends.push_back(second.take());
  return success(second.rest());
}

ParseResult<NoValue> read_flow_payload_and_ends(const ParseInput& input,
                                                std::optional<Node<FlowPayloadClause>>& payload,
                                                std::vector<GeneralUsageEnd>& ends) {
  // Payload and ends are both optional, and reading neither is a success at the input. Once "of"
  // or "from" is there, its part must be complete. A payload is stored before the ends are read,
  // so a failure after it leaves payload set.
  ParseInput rest = input;
  const ParseInput of = skip_whitespace_and_comments(rest);
  if (matches_keyword(of.fragment, "of")) {
    auto clause = parse_flow_payload_clause(of);
    if (!clause.ok()) return clause.failed();
    payload = clause.take();
    rest = clause.rest();
  }
  const ParseInput from = skip_whitespace_and_comments(rest);
  if (matches_keyword(from.fragment, "from")) {
    auto pair = read_end_pair(from, "from", "to", ends);
    if (!pair.ok()) return pair.failed();
    rest = pair.rest();
  }
  return success(rest);
}

ParseResult<NoValue> read_end_list(const ParseInput& input, std::vector<GeneralUsageEnd>& ends,
                                   std::optional<Span>& closing) {
  // Ends are appended while reading, so a failure can leave some of them in the vector. A caller
  // that wants to try another form afterwards has to pass a scratch one.
  auto first = keyword_and_end(input, "(");
  if (!first.ok()) return first.failed();
  ends.push_back(first.take());
  ParseInput cursor = first.rest();
  for (;;) {
    const ParseInput comma = skip_whitespace_and_comments(cursor);
    if (!comma.starts_with(',')) break;
    auto next = keyword_and_end(comma, ",");
    if (!next.ok()) return next.failed();
    ends.push_back(next.take());
    cursor = next.rest();
  }
  const ParseInput close = skip_whitespace_and_comments(cursor);
  // "(a)" is refused and "(a, b)" is the shortest list. The size counts everything in the vector,
  // so it has to be empty on entry for this check to mean the ends of this list.
  if (ends.size() < 2 || !close.starts_with(')')) return mismatch(close, ParseFailureKind::Literal);
  closing = span_between(close, close.advanced(1));
  return success(close.advanced(1));
}

bool is_plain_end_usage(const GeneralUsageDecl& usage) noexcept {
  // True for "end x;", but not for "end ref x" with its keyword, "end #m x" with its metadata, or
  // an end with a kind. Bodies that do not admit interface ends can refuse such a usage by this
  // test.
  return usage.kind == K::None && usage.keywords.empty() && usage.prefix.metadata.empty() &&
         std::holds_alternative<EndUsagePrefixHead>(usage.prefix.head);
}

bool starts_with_usage_keyword(const ParseInput& input) {
  // Works on its own cursor, which read_kind_words may move without any effect on the caller.
  // "part def" gives false: the kind search stops at "def", and "part" is not among the words
  // tested after it.
  ParseInput cursor = skip_whitespace_and_comments(input);
  if (read_kind_words(cursor)) return true;
  return starts_with_any_keyword(cursor.fragment,
                                 {"individual", "snapshot", "timeslice", "connect", "allocate", "bind", "first"});
}

ParseResult<Node<GeneralUsageDecl>> parse_general_usage(const ParseInput& input) {
  return memoized<read_general_usage>(input);
}

ParseResult<Node<GeneralDefinitionDecl>> parse_general_definition(const ParseInput& input) {
  return memoized<read_general_definition>(input);
}

ParseResult<Node<GeneralUsageDecl>> parse_general_membership(const ParseInput& input, GeneralMemberships memberships) {
  // One memo per set of memberships: the same text is another member in
  // another body.
  static const char tags[5] = {};
  // A set without a case below would leave the mask at zero, which read_general_usage_in treats as
  // an ordinary usage without a membership keyword.
  std::uint16_t mask = 0;
  // Has to match the shift used when the mask is tested; 16 bits hold enumerators with values from
  // 0 to 15.
  const auto bit = [](GM m) { return static_cast<std::uint16_t>(1u << static_cast<unsigned>(m)); };
  switch (memberships) {
    case GeneralMemberships::Requirement:
      mask = bit(GM::Subject) | bit(GM::Actor) | bit(GM::Stakeholder) | bit(GM::Frame) | bit(GM::Assume) |
             bit(GM::Require) | bit(GM::Verify);
      break;
    case GeneralMemberships::Case:
      mask = bit(GM::Subject) | bit(GM::Actor) | bit(GM::Objective) | bit(GM::Return);
      break;
    case GeneralMemberships::Calculation:
      mask = bit(GM::Return);
      break;
    case GeneralMemberships::View:
      mask = bit(GM::Render);
      break;
    case GeneralMemberships::RequirementConstraint:
      // The requirement set with "return" added.
      mask = bit(GM::Subject) | bit(GM::Actor) | bit(GM::Stakeholder) | bit(GM::Frame) | bit(GM::Assume) |
             bit(GM::Require) | bit(GM::Verify) | bit(GM::Return);
      break;
  }
  // The address of the tag tells the sets apart; its content is never read. The set's value is the
  // index, so a sixth set needs a sixth element in the array.
  return memoize_failure(
      &tags[static_cast<std::size_t>(memberships)],
      [mask](const ParseInput& in) { return read_general_usage_in(in, mask); }, input);
}

}  // namespace velmar::sysml_parser
