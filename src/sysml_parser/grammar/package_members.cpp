/*
 * Reads one member of a package body by trying grammar rules in a fixed order and wrapping the
 * first success, with its source span, as a PackageBodyElement. A keyword table first turns the
 * member's leading word into a group, which closes the guards of rules that cannot begin with it;
 * a word without a group leaves them open. dispatch_package_member drives the sequence through
 * three group functions, which the try_ functions also expose. Rules reachable twice share a
 * MemberNotes so that a failure is not parsed again. Specific rules precede the general grammar,
 * and when everything fails a diagnosis decides how the member is recovered.
 */
#include "velmar/sysml_parser/grammar/package_members.hpp"

#include <algorithm>
#include <array>

#include "grammar/memo.hpp"
#include "grammar/package_dispatch.hpp"
#include "grammar/recovered_members.hpp"
#include "velmar/sysml_parser/combinators.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/attributes.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/packages.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/recovery.hpp"

namespace velmar::sysml_parser {
namespace {

using PackageMemberKind = PackageBodyElement::Kind;
using PackageMemberResult = ParseResult<Node<PackageBodyElement>>;
using L = LeadKeyword;

// An entry with L::None is not an unknown word: it says that the word settles nothing about which
// rule applies. "variation" can open members of several kinds, so its entry has to leave the
// in_group guards open. Giving such a word a group would cut its members off from the rules of the
// other groups.
struct LeadWord {
  std::string_view word;
  LeadKeyword group;
};

// The words of the package body keywords, in their order, with their groups.
constexpr std::array<LeadWord, 98> lead_words = {{
    {"#", L::None},
    {"abstract", L::None},
    {"action", L::Action},
    {"alias", L::Alias},
    {"allocate", L::Allocation},
    {"allocation", L::Allocation},
    {"analysis", L::Analysis},
    {"assert", L::Assert},
    {"attribute", L::Attribute},
    {"bind", L::Binding},
    {"binding", L::Binding},
    {"calc", L::Calc},
    {"case", L::Case},
    {"comment", L::Comment},
    {"concern", L::Concern},
    {"connection", L::Connection},
    {"constraint", L::Constraint},
    {"dependency", L::Dependency},
    {"doc", L::Doc},
    {"enum", L::Enum},
    {"filter", L::Filter},
    {"flow", L::Flow},
    {"individual", L::None},
    {"interface", L::Interface},
    {"item", L::Item},
    {"metadata", L::Metadata},
    {"occurrence", L::Occurrence},
    {"package", L::Package},
    {"part", L::Part},
    {"port", L::Port},
    {"private", L::None},
    {"protected", L::None},
    {"public", L::None},
    {"rendering", L::Rendering},
    {"rep", L::Rep},
    {"requirement", L::Requirement},
    {"snapshot", L::None},
    {"state", L::Occurrence},
    {"timeslice", L::None},
    {"use", L::Use},
    {"variation", L::None},
    {"verification", L::Verification},
    {"view", L::View},
    {"viewpoint", L::Viewpoint},
    {"connect", L::Connect},
    {"constant", L::None},
    {"crosses", L::None},
    {"default", L::None},
    {"defined", L::None},
    {"derived", L::None},
    {"end", L::None},
    {"event", L::Occurrence},
    {"exhibit", L::Exhibit},
    {"first", L::Succession},
    {"in", L::None},
    {"include", L::Include},
    {"inout", L::None},
    {"language", L::Language},
    {"locale", L::None},
    {"message", L::Message},
    {"ordered", L::None},
    {"out", L::None},
    {"perform", L::Perform},
    {"redefines", L::None},
    {"ref", L::None},
    {"references", L::None},
    {"standard", L::Library},
    {"subsets", L::None},
    {"succession", L::Succession},
    {"actor", L::Actor},
    {"assume", L::Constraint},
    {"expose", L::Expose},
    {"frame", L::Frame},
    {"import", L::Import},
    {"library", L::Library},
    {"namespace", L::Namespace},
    {"render", L::Render},
    {"require", L::Requirement},
    {"satisfy", L::Satisfy},
    {"not", L::Satisfy},
    {"feature", L::Feature},
    {"class", L::Class},
    // KerML declarations: no rule behind a group guard begins with one of
    // these words, so a member that does skips every guarded rule.
    {"assoc", L::Kerml},
    {"behavior", L::Kerml},
    {"classifier", L::Kerml},
    {"connector", L::Kerml},
    {"datatype", L::Kerml},
    {"expr", L::Kerml},
    {"function", L::Kerml},
    {"interaction", L::Kerml},
    {"inv", L::Kerml},
    {"metaclass", L::Kerml},
    {"predicate", L::Kerml},
    {"step", L::Kerml},
    {"struct", L::Kerml},
    {"type", L::Kerml},
    {"subclassifier", L::Kerml},
    {"subtype", L::Kerml},
}};

// A group guard: the member's group is `group`, or it may be anything.
bool in_group(LeadKeyword lead, LeadKeyword group) noexcept { return lead == group || lead == LeadKeyword::None; }

// Turns the result of a single rule into a member result, so that the dispatch can test rules of
// different node types in one uniform chain. The span runs from `start`, the member's first
// character, to where the rule stopped, so it also covers any prefixes the rule read.
template <class T>
PackageMemberResult as_element(const ParseInput& start, ParseResult<Node<T>> result, PackageMemberKind kind) {
  // A failure is passed on with its own kind and position; the wrapping below needs a value and
  // must not be reached without one.
  if (!result.ok()) return result.failed();
  // The end position is copied out before take() gives up the node, because both the returned rest
  // and the span need it.
  const ParseInput rest = result.rest();
  return success(rest, with_span(start, rest, PackageBodyElement(kind, Box<Node<T>>(result.take()))));
}

// Wraps twice: the node goes into an AnnotatingMember that carries the precise kind, and that goes
// into an element whose kind is Annotation for all of them. Code that needs to tell a comment from
// a documentation node must look at the inner kind.
template <class T>
PackageMemberResult as_annotation(const ParseInput& start, ParseResult<Node<T>> result, AnnotatingMember::Kind kind) {
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  AnnotatingMember member{.kind = kind, .value = Box<Node<T>>(result.take())};
  return success(rest, with_span(start, rest, PackageBodyElement(PackageMemberKind::Annotation, std::move(member))));
}

// Runs `Rule` under rollback unless it already failed for this member.
template <auto Rule>
auto once(MemberNotes& notes, TwiceReached which, const ParseInput& start) -> decltype(rolled_back<Rule>(start)) {
  // Notes are looked up by rule alone, with no position, so one MemberNotes may serve only a
  // single member start. Reused for the next member, it would refuse rules that have not been
  // tried there. The refusal uses kind Alternative whatever kind the first failure had.
  if (notes.failed(which)) return mismatch(start, ParseFailureKind::Alternative);
  auto result = rolled_back<Rule>(start);
  // Only failures are noted. A success is not stored, since the callers here return as soon as a
  // rule succeeds and have no reason to ask again.
  if (!result.ok()) notes.note_failed(which);
  return result;
}

// Tests the very first word and looks past no prefix: "private part" does not have "part" as its
// first word, while peek_keyword_after_prefixes is the test for that. `start` must already be past
// whitespace, as nothing is skipped here.
bool first_word_is(const ParseInput& start, std::string_view word) noexcept {
  return matches_keyword(start.fragment, word);
}

// The recovery point and diagnosis of a member that no alternative read,
// computed once per dispatch (the occurrence check and the final recovery
// share it).
class LazyDiagnosis {
 public:
  // Construction just stores the position. The skip and the diagnosis wait for the first get(), so
  // a member that some later rule still reads pays nothing for them unless the occurrence check
  // asked.
  explicit LazyDiagnosis(const ParseInput& start) : start_(start) {}

  // None when the recovery skip fails or does not move.
  const MemberRecovery* get() {
    // The flag is set before the attempt, so a skip that fails is remembered too and later calls
    // return null without scanning the text again.
    if (!done_) {
      done_ = true;
      auto point = skip_to_recovery_point(start_, package_body_keywords());
      // Progress is required because a recovered member must consume something: a recovery point
      // equal to the start would yield an empty member and leave the caller at the same place.
      if (point.ok() && point.rest().offset > start_.offset) {
        recovery_.start = start_.offset;
        recovery_.end = point.rest();
        recovery_.record = diagnose_member_failure(start_, point.rest(), package_body_kind());
        found_ = true;
      }
    }
    // The pointer refers to this object's own member, so it is valid only while the LazyDiagnosis
    // lives and its content only until hand_over moves it out.
    return found_ ? &recovery_ : nullptr;
  }

  // Hands the diagnosis to the package body that will recover the member.
  void hand_over(MemberRecovery* target) {
    // This must be the last use of the object. The diagnosis is moved away while found_ stays
    // true, so a later get() would still return a pointer, but to a moved-from record. Nothing is
    // written to the target when no diagnosis was found or get() was not called before.
    if (target != nullptr && found_) *target = std::move(recovery_);
  }

 private:
  ParseInput start_;
  MemberRecovery recovery_;
  // Two flags are needed to tell three states apart: not searched yet, searched without a result,
  // and searched with a result in recovery_. Only the last one makes get() return a pointer.
  bool done_ = false;
  bool found_ = false;
};

// The "occurrence" check: an occurrence member whose text shows a missing
// type reference or a bad typing operator is left to the caller's recovery.
bool occurrence_left_to_caller(LazyDiagnosis& diagnosis) {
  // Asking here computes the diagnosis for the whole dispatch; if the answer is false,
  // final_recovery later reuses the same one. Without a diagnosis the answer is false too, and the
  // remaining rules get their turn.
  const MemberRecovery* recovery = diagnosis.get();
  if (recovery == nullptr) return false;
  const std::string_view code = recovery->record.code;
  return code == codes::missing_type_reference || code == codes::invalid_typing_operator;
}

// When every alternative failed: a digit-leading name is recovered here;
// other findings are left to the caller (kind Literal) or give up (kind
// Alternative).
PackageMemberResult final_recovery(const ParseInput& start, LazyDiagnosis& diagnosis, MemberRecovery* hand_over) {
  // With no recovery point there is nothing to hand over, so the target keeps what it had and the
  // caller sees a plain Alternative mismatch.
  const MemberRecovery* recovery = diagnosis.get();
  if (recovery == nullptr) return mismatch(start, ParseFailureKind::Alternative);
  const std::string_view code = recovery->record.code;
  if (code == codes::invalid_identifier) {
    // The end and the record are copied because get() gives const access. The result is a success
    // whose value is the record itself, so the caller gets a member spanning the bad text and
    // continues at `end`; hand_over is not called on this path.
    const ParseInput end = recovery->end;
    RecoveryRecord record = recovery->record;
    return success(end, with_span(start, end, PackageBodyElement(with_span(start, end, std::move(record)))));
  }
  // The choice is settled before hand_over, which moves away the record that `code` was read from.
  // Reading `code` after the move would look at emptied data.
  const bool left_to_caller =
      code == codes::invalid_typing_operator || code == codes::missing_body_or_semicolon ||
      code == codes::unexpected_keyword_in_scope || code == codes::unsupported_annotation_syntax ||
      code == codes::missing_expression_after_operator || code == codes::unrecognized_declaration_in_scope;
  // The diagnosis is handed over for both failure kinds, so a caller can use it even when the kind
  // is Alternative and need not repeat the skip.
  diagnosis.hand_over(hand_over);
  return mismatch(start, left_to_caller ? ParseFailureKind::Literal : ParseFailureKind::Alternative);
}

// The keyword test comes before once(), so text without "connection" is turned away without
// running the rule and without leaving a note. The dispatch can reach this twice for one member,
// first through the usage prefix branch and then through the Connection group.
ParseResult<Node<ConnectionUsageDecl>> connection_usage_member(const ParseInput& input, MemberNotes& notes) {
  if (!peek_keyword_after_prefixes(input, "connection")) return mismatch(input, ParseFailureKind::Literal);
  return once<parse_connection_usage>(notes, TwiceReached::ConnectionUsage, input);
}

// Tries the definition when `definition_first` is set, then the usage in either case. When both
// fail, the caller receives the failure of the usage; the one of the definition is dropped.
PackageMemberResult part_forms(const ParseInput& start, MemberNotes& notes, bool definition_first) {
  if (definition_first) {
    auto definition = once<parse_part_definition>(notes, TwiceReached::PartDefinition, start);
    if (auto r = as_element(start, std::move(definition), PackageMemberKind::PartDefinition); r.ok()) return r;
  }
  return as_element(start, once<parse_part_usage>(notes, TwiceReached::PartUsage, start), PackageMemberKind::PartUsage);
}

// Declared ahead because the try_ functions below call these, while their bodies stand in the
// second unnamed namespace block further down. Both blocks are the same namespace within this
// translation unit.
PackageMemberResult behavior_group(const ParseInput& start, LeadKeyword lead, MemberNotes& notes);
PackageMemberResult requirement_group(const ParseInput& start, LeadKeyword lead, MemberNotes& notes);
PackageMemberResult view_and_kerml_group(const ParseInput& start, LeadKeyword lead, MemberNotes& notes);

}  // namespace

// Gives the group of the word at the start of `text`. For "part def P" the leading word has length
// 4 and equals "part", giving L::Part; for "parts" the length is 5, no entry fits, and the result
// is None. Leading blanks are not skipped, so a text that begins with one also gives None.
LeadKeyword classify_lead_keyword(std::string_view text) noexcept {
  // At most one word of the table matches (a word must end at a word
  // boundary), so only the words with the text's first byte are compared:
  // the table ordered by first byte, and where each byte's run begins.
  struct Index {
    // The words are copied here grouped by first byte. An entry of `starts` is the index of a
    // byte's first word, and the next entry ends that run. There are 257 of them so that byte 255
    // has an end as well, and std::uint8_t is enough as long as the table has at most 255 words.
    std::array<LeadWord, lead_words.size()> words{};
    std::array<std::uint8_t, 257> starts{};
  };
  // Built once at compile time, so a lookup costs no setup at run time and the table can be edited
  // without sorting it by hand.
  static constexpr Index index = [] {
    Index built;
    std::size_t n = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
      // Recorded before the byte's words are appended, so a byte without words gets an empty run.
      // "#" takes index 0, the eleven words in "a" take 1 to 11, and the run of "b" therefore
      // starts at 12. Within a run the words keep the order of the table.
      built.starts[byte] = static_cast<std::uint8_t>(n);
      for (const LeadWord& entry : lead_words) {
        if (static_cast<unsigned char>(entry.word.front()) == byte) built.words[n++] = entry;
      }
    }
    // Closes the run of the last byte value; without it the upper bound for byte 255 would be
    // zero.
    built.starts[256] = static_cast<std::uint8_t>(n);
    return built;
  }();
  // A word of the table is a run of name characters or begins with a symbol
  // ("#"): after a name character only the text's whole leading word can
  // match, and it is measured once.
  static_assert(std::all_of(lead_words.begin(), lead_words.end(), [](const LeadWord& entry) {
    const auto name_char = [](char c) { return is_name_char(static_cast<unsigned char>(c)); };
    return !name_char(entry.word.front()) || std::all_of(entry.word.begin(), entry.word.end(), name_char);
  }));
  // front() has no meaning on an empty view, so this test must come first. At the end of the input
  // the answer None leaves the guards open, and the rules themselves have to fail.
  if (text.empty()) return LeadKeyword::None;
  const auto first = static_cast<unsigned char>(text.front());
  // A symbol has no run of name characters that could be measured, so matches_keyword decides here
  // in place of the length comparison used for words.
  if (!is_name_char(first)) {
    for (std::size_t i = index.starts[first]; i < index.starts[first + 1]; ++i) {
      if (matches_keyword(text, index.words[i].word)) return index.words[i].group;
    }
    return LeadKeyword::None;
  }
  // Starts at 1 because the first character has already been found to be a name character.
  std::size_t length = 1;
  while (length < text.size() && is_name_char(static_cast<unsigned char>(text[length]))) ++length;
  for (std::size_t i = index.starts[first]; i < index.starts[first + 1]; ++i) {
    const std::string_view word = index.words[i].word;
    // The lengths are compared first, which rejects words that are only a prefix of the other:
    // "view" does not match "viewpoint". The first byte is equal by the choice of the run, so the
    // comparison starts at 1, a valid position even when the text is a single character.
    if (word.size() == length && text.compare(1, length - 1, word.substr(1)) == 0) return index.words[i].group;
  }
  return LeadKeyword::None;
}

// Accepts "binding" as the very first word. "bind" belongs to the same group but fails here, and
// so does "private binding"; both are left to later rules of the dispatch. The blanks are skipped
// for the test alone, and the declaration rule receives the original input.
ParseResult<Node<PackageBindingDecl>> try_package_binding_member(const ParseInput& input) {
  if (!matches_keyword(skip_whitespace_and_comments(input).fragment, "binding")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return attempt_with_rollback(parse_package_binding_declaration, input);
}

// Despite the name, this can return a part usage too, as part_forms falls back to it. The
// definition is tried only when "part" follows the prefixes; otherwise the usage rule alone runs.
// The notes are local, so failures found here are not passed to a later dispatch of the same
// member.
PackageMemberResult try_part_definition(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  MemberNotes notes;
  return part_forms(start, notes, peek_keyword_after_prefixes(start, "part"));
}

// For callers that have no notes to share; the failures recorded on the way are dropped at return.
PackageMemberResult try_part_definition_member(const ParseInput& input) {
  MemberNotes notes;
  return try_part_definition_member_after(input, notes);
}

// Takes the caller's notes, so a part rule that already failed on this member is not run again,
// and failures found here are kept for what the caller does next. The notes must belong to the
// member at `input`.
PackageMemberResult try_part_definition_member_after(const ParseInput& input, MemberNotes& notes) {
  const ParseInput start = skip_whitespace_and_comments(input);
  // The gate looks at the first word, not past prefixes: "private part def P;" is refused here,
  // although try_part_definition puts no such condition on the first word.
  if (!first_word_is(start, "part") && !first_word_is(start, "abstract") && !first_word_is(start, "variation")) {
    return mismatch(start, ParseFailureKind::Literal);
  }
  auto definition = once<parse_part_definition>(notes, TwiceReached::PartDefinition, start);
  if (auto r = as_element(start, std::move(definition), PackageMemberKind::PartDefinition); r.ok()) return r;
  // "abstract" and "variation" also open members that are not parts, so once the definition has
  // failed the usage needs "part" after the prefixes. "abstract action a;" ends here with kind
  // Literal.
  if (!peek_keyword_after_prefixes(start, "part")) return mismatch(start, ParseFailureKind::Literal);
  return as_element(start, once<parse_part_usage>(notes, TwiceReached::PartUsage, start), PackageMemberKind::PartUsage);
}

// `start` must already be past whitespace and `lead` must be the group of the member found there,
// because the group function skips guarded rules on the strength of it. Passing L::None is valid
// and slower: the in_group guards are then open.
PackageMemberResult try_behavior_group_member(const ParseInput& start, LeadKeyword lead) {
  MemberNotes notes;
  return behavior_group(start, lead, notes);
}

// As with the behavior group, the caller supplies the position and the group. The fresh notes mean
// that an analysis usage which failed in an earlier call is parsed again.
PackageMemberResult try_requirement_group_member(const ParseInput& start, LeadKeyword lead) {
  MemberNotes notes;
  return requirement_group(start, lead, notes);
}

// Much of this group runs whatever `lead` is, so a wrong group here would mainly affect the view,
// viewpoint, rendering and expose rules.
PackageMemberResult try_view_and_kerml_group_member(const ParseInput& start, LeadKeyword lead) {
  MemberNotes notes;
  return view_and_kerml_group(start, lead, notes);
}

namespace {

// Tries the definition of a kind before its usage where both exist, and returns at the first
// success. `lead` narrows the rules to try, while `notes` carries failures in from the dispatch
// and out to the groups that follow.
PackageMemberResult behavior_group(const ParseInput& start, LeadKeyword lead, MemberNotes& notes) {
  if (in_group(lead, L::Alias) && peek_keyword_after_prefixes(start, "alias")) {
    if (auto r = as_element(start, rolled_back<parse_alias_member>(start), PackageMemberKind::Alias); r.ok()) return r;
  }
  if (in_group(lead, L::Action)) {
    if (auto r = as_element(start, rolled_back<parse_action_definition>(start), PackageMemberKind::ActionDefinition); r.ok()) {
      return r;
    }
    // The dispatch has already tried this rule for a member that begins with "ref". In that case
    // the note answers at once, and the same holds for the state usage below.
    auto usage = once<parse_action_usage>(notes, TwiceReached::ActionUsage, start);
    if (auto r = as_element(start, std::move(usage), PackageMemberKind::ActionUsage); r.ok()) return r;
  }
  // The state rules have no group guard, so they run for members of other groups as well. "state"
  // itself is listed under Occurrence, which means that a guard on a group of its own could not
  // work here.
  if (auto r = as_element(start, rolled_back<parse_state_definition>(start), PackageMemberKind::StateDefinition); r.ok()) return r;
  {
    auto usage = once<parse_state_usage>(notes, TwiceReached::StateUsage, start);
    if (auto r = as_element(start, std::move(usage), PackageMemberKind::StateUsage); r.ok()) return r;
  }
  if (in_group(lead, L::Exhibit)) {
    auto exhibit = keyword_gated("exhibit", parse_exhibit_state_usage, start);
    if (auto r = as_element(start, std::move(exhibit), PackageMemberKind::ExhibitState); r.ok()) return r;
  }
  if (in_group(lead, L::Include)) {
    if (auto r = as_element(start, rolled_back<include_use_case_as_member>(start), PackageMemberKind::IncludeUseCase); r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::Item)) {
    if (auto r = as_element(start, rolled_back<parse_item_definition>(start), PackageMemberKind::ItemDefinition); r.ok()) return r;
    if (auto r = as_element(start, rolled_back<parse_item_usage>(start), PackageMemberKind::ItemUsage); r.ok()) return r;
  }
  // Compares with None directly in place of in_group, because "individual" has no group of its
  // own. "individual def X" and "abstract individual def X" both arrive with None, while "private
  // part p" arrives with Part and skips the rule.
  if (lead == L::None) {
    if (auto r = as_element(start, rolled_back<parse_individual_definition>(start), PackageMemberKind::IndividualDefinition);
        r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::Feature)) {
    // view_and_kerml_group tries the same rule without a guard. For lead Feature or None it runs
    // here first, and the note then keeps the later group from repeating a failure.
    auto feature = once<parse_kerml_feature>(notes, TwiceReached::KermlFeature, start);
    if (auto r = as_element(start, std::move(feature), PackageMemberKind::KermlMember); r.ok()) return r;
  }
  // "assume" is mapped to this group as well, so members beginning with it come through here.
  if (in_group(lead, L::Constraint)) {
    if (auto r = as_element(start, rolled_back<parse_constraint_definition>(start), PackageMemberKind::ConstraintDefinition);
        r.ok()) {
      return r;
    }
    auto usage = keyword_gated("constraint", parse_constraint_usage, start);
    if (auto r = as_element(start, std::move(usage), PackageMemberKind::ConstraintUsage); r.ok()) return r;
  }
  if (in_group(lead, L::Calc)) {
    if (auto r = as_element(start, rolled_back<parse_calc_definition>(start), PackageMemberKind::CalcDefinition); r.ok()) return r;
    auto usage = keyword_gated("calc", parse_calc_usage, start);
    if (auto r = as_element(start, std::move(usage), PackageMemberKind::CalcUsage); r.ok()) return r;
  }
  if (in_group(lead, L::Perform)) {
    auto perform = keyword_gated("perform", parse_perform_action_usage, start);
    if (auto r = as_element(start, std::move(perform), PackageMemberKind::PerformAction); r.ok()) return r;
  }
  // The failures of the single rules are dropped in favour of one mismatch at the member's start,
  // from which the caller can try its next group.
  return mismatch(start, ParseFailureKind::Alternative);
}

// Works through requirement, satisfy, use case, case, analysis, verification and concern forms in
// that order. With a definite `lead` most of these blocks are skipped at once; with None they are
// tried one after the other until a rule succeeds.
PackageMemberResult requirement_group(const ParseInput& start, LeadKeyword lead, MemberNotes& notes) {
  // "require" shares this group with "requirement", so both words lead to these two rules.
  if (in_group(lead, L::Requirement)) {
    if (auto r = as_element(start, rolled_back<parse_requirement_definition>(start), PackageMemberKind::RequirementDefinition);
        r.ok()) {
      return r;
    }
    if (auto r = as_element(start, rolled_back<requirement_usage_as_member>(start), PackageMemberKind::RequirementUsage); r.ok()) {
      return r;
    }
  }
  if ((in_group(lead, L::Assert) || lead == L::Occurrence || lead == L::Satisfy) &&
      peek_keyword_after_prefixes(start, "satisfy")) {
    // Several groups lead here because the word "satisfy" need not come first: "assert satisfy"
    // has the group Assert, and "not" is listed under Satisfy. Since Assert and Occurrence also
    // cover members without it, the condition looks for the keyword past the prefixes as well.
    if (auto r = as_element(start, rolled_back<parse_satisfy_requirement>(start), PackageMemberKind::SatisfyRequirement); r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::Use)) {
    if (auto r = as_element(start, rolled_back<parse_use_case_definition>(start), PackageMemberKind::UseCaseDefinition); r.ok()) {
      return r;
    }
    if (auto r = as_element(start, rolled_back<use_case_usage_as_member>(start), PackageMemberKind::UseCaseUsage); r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::Case)) {
    if (auto r = as_element(start, rolled_back<parse_case_definition>(start), PackageMemberKind::CaseDefinition); r.ok()) return r;
    if (auto r = as_element(start, rolled_back<parse_case_usage>(start), PackageMemberKind::CaseUsage); r.ok()) return r;
  }
  if (in_group(lead, L::Analysis)) {
    if (auto r = as_element(start, rolled_back<parse_analysis_case_definition>(start), PackageMemberKind::AnalysisCaseDefinition);
        r.ok()) {
      return r;
    }
    // The usage is tried only when "analysis" follows the prefixes. If the dispatch has already
    // tried it through its usage prefix branch, the note answers without another parse.
    if (peek_keyword_after_prefixes(start, "analysis")) {
      auto usage = once<parse_analysis_case_usage>(notes, TwiceReached::AnalysisCaseUsage, start);
      if (auto r = as_element(start, std::move(usage), PackageMemberKind::AnalysisCaseUsage); r.ok()) return r;
    }
  }
  if (in_group(lead, L::Verification)) {
    if (auto r =
            as_element(start, rolled_back<parse_verification_case_definition>(start), PackageMemberKind::VerificationCaseDefinition);
        r.ok()) {
      return r;
    }
    if (auto r = as_element(start, rolled_back<parse_verification_case_usage>(start), PackageMemberKind::VerificationCaseUsage);
        r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::Concern)) {
    if (auto r = as_element(start, rolled_back<parse_concern_usage>(start), PackageMemberKind::Concern); r.ok()) return r;
  }
  return mismatch(start, ParseFailureKind::Alternative);
}

// Views, viewpoints, renderings and expose are guarded by group, and the definitions of the first
// three precede their usages. The KerML rules after them have no group guard, so this is where a
// member with lead Kerml, which closes the in_group guards, gets its specific rules.
PackageMemberResult view_and_kerml_group(const ParseInput& start, LeadKeyword lead, MemberNotes& notes) {
  if (in_group(lead, L::View)) {
    if (auto r = as_element(start, rolled_back<parse_view_definition>(start), PackageMemberKind::ViewDefinition); r.ok()) return r;
  }
  if (in_group(lead, L::Viewpoint)) {
    if (auto r = as_element(start, rolled_back<parse_viewpoint_definition>(start), PackageMemberKind::ViewpointDefinition); r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::Rendering)) {
    if (auto r = as_element(start, rolled_back<parse_rendering_definition>(start), PackageMemberKind::RenderingDefinition); r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::View) && peek_keyword_after_prefixes(start, "view")) {
    if (auto r = as_element(start, rolled_back<parse_view_usage>(start), PackageMemberKind::ViewUsage); r.ok()) return r;
  }
  if (in_group(lead, L::Viewpoint)) {
    if (auto r = as_element(start, rolled_back<parse_viewpoint_usage>(start), PackageMemberKind::ViewpointUsage); r.ok()) return r;
  }
  if (in_group(lead, L::Rendering)) {
    if (auto r = as_element(start, rolled_back<parse_attribute_or_rendering_usage>(start), PackageMemberKind::RenderingUsage);
        r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::Expose)) {
    if (auto r = as_element(start, rolled_back<parse_expose_member>(start), PackageMemberKind::Expose); r.ok()) return r;
  }
  // From here on the lead is no longer consulted. These rules also run for a member of another
  // group whose own rules failed, so a new rule added here must reject such text by itself.
  if (auto r = as_element(start, rolled_back<try_kerml_relationship>(start), PackageMemberKind::KermlRelationship); r.ok()) return r;
  if (auto r = as_element(start, rolled_back<parse_kerml_classifier>(start), PackageMemberKind::KermlClassifier); r.ok()) return r;
  {
    auto feature = once<parse_kerml_feature>(notes, TwiceReached::KermlFeature, start);
    if (auto r = as_element(start, std::move(feature), PackageMemberKind::KermlMember); r.ok()) return r;
  }
  // "first" and "succession" are also words of SysML members, so the KerML reading of a succession
  // is offered in the KerML dialect alone.
  if (start.context->dialect() == Dialect::KerML) {
    if (auto r = as_element(start, rolled_back<parse_kerml_succession>(start), PackageMemberKind::KermlSuccession); r.ok()) return r;
  }
  if (auto r = as_element(start, rolled_back<parse_kerml_type_declaration>(start), PackageMemberKind::KermlTypeDeclaration);
      r.ok()) {
    return r;
  }
  if (auto r = as_element(start, rolled_back<parse_kerml_featuring>(start), PackageMemberKind::KermlConnector); r.ok()) return r;
  if (auto r = as_element(start, rolled_back<parse_kerml_invariant>(start), PackageMemberKind::KermlInvariant); r.ok()) return r;
  if (auto r = as_element(start, rolled_back<feature_direction_as_member>(start), PackageMemberKind::FeatureDirectionMember);
      r.ok()) {
    return r;
  }
  return mismatch(start, ParseFailureKind::Alternative);
}

// "end" without a kind word, "ref" or metadata: a member of interface
// bodies only.
bool is_interface_end(const PackageBodyElement& element) noexcept {
  // get_if gives null when the element holds another type, so the test is false for anything but a
  // general usage and may be applied to an arbitrary element.
  const auto* usage = std::get_if<Box<Node<GeneralUsageDecl>>>(&element.value);
  return usage != nullptr && is_plain_end_usage((*usage)->payload);
}

// The member `rule` reads; when its body (narrower than the notation's for
// some forms) holds a member it could only recover, the general definition
// or usage grammar reads the text again, and its reading is taken when it
// has none of those.
template <class Rule>
PackageMemberResult or_general_reading(const ParseInput& start, Rule rule, PackageMemberKind kind) {
  // The mark remembers how many records the context held before the first reading. Each rejected
  // reading is cut back to it, or its records would stay behind although its node is thrown away.
  const RecordMark mark = start.context->record_mark();
  auto first = rule(start);
  // A failed rule is returned as it is: the general grammar is a second opinion on a member that
  // was read with a recovered part, not a fallback for one that was not read.
  if (!first.ok() || !body_holds_recovered_member(first.value().payload)) return as_element(start, std::move(first), kind);
  start.context->truncate_records(mark);
  if (auto definition = parse_general_definition(start); definition.ok()) {
    if (!body_holds_recovered_member(definition.value().payload)) {
      return as_element(start, std::move(definition), PackageMemberKind::GeneralDefinition);
    }
  }
  // Reached when the general definition failed or held a recovered member itself; either way its
  // records must go before the usage grammar reads the same text.
  start.context->truncate_records(mark);
  if (auto usage = parse_general_usage(start); usage.ok()) {
    if (!body_holds_recovered_member(usage.value().payload)) {
      return as_element(start, std::move(usage), PackageMemberKind::GeneralUsage);
    }
  }
  start.context->truncate_records(mark);
  // No general reading was better, so the rule's own one stands. `first` still has its node, but
  // its records were cut, and running the rule again brings back both together. This relies on the
  // rule giving the same result on the same input.
  return as_element(start, rule(start), kind);
}

// A visibility followed by an annotating element other than the metadata
// usages the dispatch reads as members of their own.
bool annotation_follows_visibility(const ParseInput& start) {
  // Does not check that an annotation really follows: "private part p;" gives true as well, and
  // parse_annotating_member then has to turn it down. Only a missing visibility, "#" and
  // "metadata" are ruled out here.
  auto visibility = parse_optional_visibility(start);
  if (!visibility.value().visibility) return false;
  const ParseInput p = skip_whitespace_and_comments(visibility.rest());
  return !p.starts_with('#') && !matches_keyword(p.fragment, "metadata");
}

// The group of the word after a visibility and "abstract" (either may be
// missing), or None.
LeadKeyword lead_after_prefix_words(const ParseInput& start) noexcept {
  // Steps over at most one visibility and then one "abstract", in that order. "private abstract
  // part def P" is classified at "part" and gives L::Part. "abstract private" stops at "private",
  // and "private variation part p" stops at "variation"; both give None, which leaves the guards
  // open.
  ParseInput p = start;
  bool stepped = false;
  for (const std::string_view word : {std::string_view("private"), std::string_view("public"),
                                      std::string_view("protected")}) {
    if (matches_keyword(p.fragment, word)) {
      p = skip_whitespace_and_comments(p.advanced(word.size()));
      stepped = true;
      break;
    }
  }
  if (matches_keyword(p.fragment, "abstract")) {
    // 8 is the length of "abstract"; it has to change together with the word tested above.
    p = skip_whitespace_and_comments(p.advanced(8));
    stepped = true;
  }
  // Without a step the word is still the first one, which the dispatch has already classified as
  // None before calling, so a second lookup is spared.
  return stepped ? classify_lead_keyword(p.fragment) : L::None;
}

// The counterpart of annotation_follows_visibility for "#": the two cannot both be true for one
// member. The dispatch asks this one late, after the extended rules have had their chance at the
// text.
bool visibility_then_prefix_metadata(const ParseInput& start) {
  auto visibility = parse_optional_visibility(start);
  return visibility.value().visibility && skip_whitespace_and_comments(visibility.rest()).starts_with('#');
}

}  // namespace

// For callers that want just the element: the diagnosis and the notes are discarded, and what
// remains of a failure is its kind and position.
PackageMemberResult parse_package_body_element(const ParseInput& input) {
  MemberRecovery recovery;
  return dispatch_package_member(input, recovery);
}

// `recovery` works in both directions. Its notes are read as well as written, so they must be
// fresh or belong to this very member. When no rule reads the member and a diagnosis exists, it is
// moved in there before the mismatch returns. The order of the blocks decides which kind a text
// gets when several rules accept it, so moving one can change the resulting tree.
PackageMemberResult dispatch_package_member(const ParseInput& input, MemberRecovery& recovery) {
  MemberNotes& notes = recovery.notes;
  const ParseInput start = skip_whitespace_and_comments(input);

  // Comes before the keyword lookup because a block comment is a member of its own with no leading
  // word to classify. If the comment rule fails, the text goes on through the normal sequence.
  if (start.starts_with("/*")) {
    if (auto comment = parse_comment_node(start); comment.ok()) {
      return as_annotation(start, std::move(comment), AnnotatingMember::Kind::Comment);
    }
  }
  // An end feature without a name is a package member in KerML only
  // ("end : T;", "end :> a;"); in SysML the clauses may only be the cross
  // feature of an end usage with a kind word ("end ::> a attribute;").
  if (start.context->dialect() != Dialect::KerML && starts_with_end_colon(start) &&
      !starts_with_end_cross_feature(start)) {
    // A hard failure, not a mismatch, returned before any rule runs; `recovery` receives no
    // diagnosis on this path.
    return hard_failure(start, ParseFailureKind::Literal);
  }

  // For "private import A::*;" the first word gives None and the group used by the guards becomes
  // Import; for "part p;" both are Part. Tests for a member that begins with a visibility use
  // first_lead, since `lead` no longer shows that one was there.
  const LeadKeyword first_lead = classify_lead_keyword(start.fragment);
  // The group guards look past a visibility and "abstract": a guarded rule
  // reads these words before its own keyword, so "private import" and
  // "abstract part def" are in the group of the word after them. The forms
  // only a member without a group may take keep the first word's group.
  const LeadKeyword lead = first_lead == L::None ? lead_after_prefix_words(start) : first_lead;
  // An annotating element with a visibility ("#" and "metadata" members
  // keep their own member kinds below).
  if (first_lead == L::None && start.starts_with('p') && annotation_follows_visibility(start)) {
    // The visibility words all begin with "p", so the letter test in the condition spares most
    // members the parse of an optional visibility.
    if (auto member = parse_annotating_member(start); member.ok()) {
      const ParseInput rest = member.rest();
      // Wrapped by hand, not with as_annotation, because parse_annotating_member already chose the
      // annotation's kind and its value goes in directly.
      return success(rest, with_span(start, rest, PackageBodyElement(PackageMemberKind::Annotation, member.take())));
    }
  }
  const bool usage_prefix = starts_with_usage_prefix(start);
  const bool ref_first = first_word_is(start, "ref");

  // Usage prefixes first: connections, analysis cases, and the action and
  // state usages of a member that begins with "ref".
  if (usage_prefix && peek_keyword_after_prefixes(start, "connection")) {
    // Both connection rules are asked for again in the Connection group below. Going through the
    // notes, a failure here makes that second request nearly free.
    auto definition = once<parse_connection_definition>(notes, TwiceReached::ConnectionDefinition, start);
    if (auto r = as_element(start, std::move(definition), PackageMemberKind::ConnectionDefinition); r.ok()) return r;
    if (auto r = as_element(start, connection_usage_member(start, notes), PackageMemberKind::ConnectionUsage); r.ok()) return r;
  }
  if (usage_prefix && peek_keyword_after_prefixes(start, "analysis")) {
    // A failure is noted here and seen again by requirement_group, which tries the same rule after
    // the analysis definition.
    auto usage = once<parse_analysis_case_usage>(notes, TwiceReached::AnalysisCaseUsage, start);
    if (auto r = as_element(start, std::move(usage), PackageMemberKind::AnalysisCaseUsage); r.ok()) return r;
  }
  if (usage_prefix && ref_first) {
    // "ref" has no group, so the action and state rules would otherwise be reached only in
    // behavior_group, after the ref and reference rules had been offered the text. Trying them
    // here gives "ref action a;" its more specific kind.
    auto action = once<parse_action_usage>(notes, TwiceReached::ActionUsage, start);
    if (auto r = as_element(start, std::move(action), PackageMemberKind::ActionUsage); r.ok()) return r;
    auto state = once<parse_state_usage>(notes, TwiceReached::StateUsage, start);
    if (auto r = as_element(start, std::move(state), PackageMemberKind::StateUsage); r.ok()) return r;
  }

  // Annotations, filters and attributes.
  if (in_group(lead, L::Doc)) {
    auto doc = rolled_back<parse_documentation>(start);
    if (auto r = as_annotation(start, std::move(doc), AnnotatingMember::Kind::Documentation); r.ok()) return r;
  }
  if (in_group(lead, L::Comment)) {
    if (auto r = as_annotation(start, rolled_back<annotation_as_member>(start), AnnotatingMember::Kind::Comment);
        r.ok()) {
      return r;
    }
    // "locale" has no group, so a member that begins with it passes the guard above and reaches
    // this second comment rule.
    if (auto r = as_annotation(start, rolled_back<parse_locale_comment>(start), AnnotatingMember::Kind::Comment);
        r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::Rep) || lead == L::Language) {
    // Language is compared directly in the condition because in_group with Rep already lets None
    // through; a member can begin with either word.
    auto rep = rolled_back<parse_rep_textual_representation>(start);
    if (auto r = as_annotation(start, std::move(rep), AnnotatingMember::Kind::Representation); r.ok()) return r;
  }
  if (in_group(lead, L::Filter)) {
    if (auto r = as_element(start, rolled_back<parse_filter_member>(start), PackageMemberKind::Filter); r.ok()) return r;
  }
  if (in_group(lead, L::Attribute)) {
    if (auto r = as_element(start, rolled_back<parse_attribute_declaration>(start), PackageMemberKind::AttributeDefinition);
        r.ok()) {
      return r;
    }
    if (auto r = as_element(start, rolled_back<attribute_usage_as_member>(start), PackageMemberKind::AttributeUsage); r.ok()) {
      return r;
    }
  }

  // Packages and imports.
  if (in_group(lead, L::Library) &&
      (peek_keyword_after_prefixes(start, "library") || peek_keyword_after_prefixes(start, "standard"))) {
    if (auto r = as_element(start, memoized<parse_library_package_declaration>(start), PackageMemberKind::LibraryPackage); r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::Package) && peek_keyword_after_prefixes(start, "package")) {
    if (auto r = as_element(start, memoized<parse_package_declaration>(start), PackageMemberKind::Package); r.ok()) return r;
  }
  if (lead == L::Namespace || (in_group(lead, L::Namespace) && peek_keyword_after_prefixes(start, "namespace"))) {
    // With lead Namespace the keyword has been seen already, so no further look is needed. With
    // None the guard is open to many members, and the keyword has to be found after the prefixes
    // before the rule runs.
    if (auto r = as_element(start, memoized<parse_namespace_declaration>(start), PackageMemberKind::Namespace); r.ok()) return r;
  }
  if (in_group(lead, L::Import)) {
    if (auto r = as_element(start, rolled_back<try_import_member>(start), PackageMemberKind::Import); r.ok()) return r;
  }

  // Structure.
  if (in_group(lead, L::Part)) {
    // The flag is false for a member without "part" after its prefixes, which may still get here
    // with lead None. Such a member skips the definition and is offered to the usage rule alone.
    if (auto r = part_forms(start, notes, peek_keyword_after_prefixes(start, "part")); r.ok()) return r;
  }
  if (in_group(lead, L::Port)) {
    if (auto r = as_element(start, rolled_back<parse_port_definition>(start), PackageMemberKind::PortDefinition); r.ok()) return r;
    auto usage = keyword_gated("port", parse_port_usage, start);
    if (auto r = as_element(start, std::move(usage), PackageMemberKind::PortUsage); r.ok()) return r;
  }
  if (in_group(lead, L::Interface)) {
    if (auto r = as_element(start, rolled_back<parse_interface_definition>(start), PackageMemberKind::InterfaceDefinition); r.ok()) {
      return r;
    }
    auto usage = keyword_gated("interface", parse_interface_usage, start);
    if (auto r = as_element(start, std::move(usage), PackageMemberKind::InterfaceUsage); r.ok()) return r;
  }
  if (in_group(lead, L::Connection)) {
    auto definition = once<parse_connection_definition>(notes, TwiceReached::ConnectionDefinition, start);
    if (auto r = as_element(start, std::move(definition), PackageMemberKind::ConnectionDefinition); r.ok()) return r;
    if (auto r = as_element(start, connection_usage_member(start, notes), PackageMemberKind::ConnectionUsage); r.ok()) return r;
  }
  // No group guard stands before this rule, so members of other groups reach it too; the keyword
  // passed along is what turns them away.
  if (auto r = as_element(start, keyword_gated("connect", parse_connect_clause, start), PackageMemberKind::Connect); r.ok()) {
    return r;
  }

  // Bindings, successions, dependencies, metadata and enumerations.
  if (in_group(lead, L::Binding)) {
    // "bind" reaches this block through its group but is refused by the function, which wants
    // "binding" as the first word.
    if (auto r = as_element(start, try_package_binding_member(start), PackageMemberKind::PackageBinding); r.ok()) return r;
  }
  if (in_group(lead, L::Succession)) {
    if (auto r = as_element(start, rolled_back<parse_first_succession>(start), PackageMemberKind::FirstSuccession); r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::Dependency) && peek_keyword_after_prefixes(start, "dependency")) {
    if (auto r = as_element(start, rolled_back<parse_dependency>(start), PackageMemberKind::Dependency); r.ok()) return r;
  }
  if (in_group(lead, L::Metadata)) {
    if (auto r = as_element(start, parse_metadata_annotation_member(start), PackageMemberKind::MetadataAnnotation); r.ok()) {
      return r;
    }
    // A metadata definition can be read and still contain members that were only recovered; the
    // general grammar then gets a chance at a complete reading before this one is accepted.
    if (auto r = or_general_reading(start, rolled_back<parse_metadata_definition>, PackageMemberKind::MetadataDefinition);
        r.ok()) {
      return r;
    }
  }
  if (in_group(lead, L::Enum)) {
    if (auto r = as_element(start, rolled_back<parse_enumeration_definition>(start), PackageMemberKind::EnumerationDefinition);
        r.ok()) {
      return r;
    }
    if (auto r = as_element(start, rolled_back<parse_enumeration_usage>(start), PackageMemberKind::EnumerationUsage); r.ok()) {
      return r;
    }
  }

  // References and occurrences.
  if (auto r = as_element(start, rolled_back<parse_ref_keyword_usage>(start), PackageMemberKind::ReferenceUsage); r.ok()) return r;
  // Gives the same kind as the rule above, so the element's kind does not tell which of the two
  // read it.
  if (auto r = as_element(start, rolled_back<parse_reference_usage>(start), PackageMemberKind::ReferenceUsage); r.ok()) return r;
  // The occurrence rules are unguarded and run before the behavior group. They must therefore
  // reject the text of the states, actions and other kinds that are still to come.
  if (auto r = as_element(start, rolled_back<parse_occurrence_definition>(start), PackageMemberKind::OccurrenceDefinition); r.ok()) {
    return r;
  }
  if (auto r = as_element(start, rolled_back<occurrence_usage_as_member>(start), PackageMemberKind::OccurrenceUsage); r.ok()) {
    return r;
  }

  // Allocations and flows.
  if (in_group(lead, L::Allocation)) {
    if (auto r = as_element(start, rolled_back<parse_allocation_definition>(start), PackageMemberKind::AllocationDefinition);
        r.ok()) {
      return r;
    }
    if (auto r = as_element(start, rolled_back<parse_allocation_usage>(start), PackageMemberKind::AllocationUsage); r.ok()) {
      return r;
    }
    // The form with "allocate" yields the same kind as an allocation usage; consumers see a single
    // member kind for both.
    if (auto r = as_element(start, rolled_back<parse_allocate_member>(start), PackageMemberKind::AllocationUsage); r.ok()) return r;
  }
  if (in_group(lead, L::Flow)) {
    if (auto r = as_element(start, rolled_back<parse_flow_definition>(start), PackageMemberKind::FlowDefinition); r.ok()) return r;
  }
  if (in_group(lead, L::Flow) || lead == L::Message) {
    // "message" is admitted here but not to the flow definition above, so a message can only
    // become a usage.
    if (auto r = as_element(start, rolled_back<parse_flow_usage>(start), PackageMemberKind::FlowUsage); r.ok()) return r;
  }

  // The member groups.
  if (auto r = behavior_group(start, lead, notes); r.ok()) return r;
  // All three groups receive the same notes, which is how a KerML feature that failed in the
  // behavior group is not parsed a second time in the last one.
  if (auto r = requirement_group(start, lead, notes); r.ok()) return r;
  if (auto r = view_and_kerml_group(start, lead, notes); r.ok()) return r;

  // Extended declarations and "#" and "@" metadata forms.
  if (peek_metadata_keyword(start)) {
    if (auto r = or_general_reading(start, rolled_back<parse_extended_definition>, PackageMemberKind::GenericDefinition);
        r.ok()) {
      return r;
    }
    // Plain as_element suffices for the extended usage: its reading is accepted even when the body
    // holds a recovered member, unlike the definition before it.
    if (auto r = as_element(start, rolled_back<parse_extended_usage>(start), PackageMemberKind::GenericUsage); r.ok()) return r;
    // A body the metadata form cannot read is the definition body of an
    // extended usage without a name.
    if (auto r = or_general_reading(start, parse_hash_metadata_member, PackageMemberKind::HashMetadataMember); r.ok()) {
      return r;
    }
    // Reached when neither an extended declaration nor the hash form read the member. The kind is
    // the same as for the hash form, so later code treats both alike.
    if (auto r = as_element(start, parse_hash_prefix_keyword(start), PackageMemberKind::HashMetadataMember); r.ok()) return r;
    if (auto r = as_annotation(start, parse_metadata_usage(start), AnnotatingMember::Kind::MetadataUsage); r.ok()) {
      return r;
    }
  }

  // A metadata usage with prefix metadata and a visibility of its own
  // ("private #M metadata m;"), once no extended member reads it.
  if (first_lead == L::None && start.starts_with('p') && visibility_then_prefix_metadata(start)) {
    // annotation_follows_visibility left "#" members out at the top, so this is the first time the
    // annotation rule sees them. Trying it earlier would take text from the extended rules above.
    if (auto member = parse_annotating_member(start); member.ok()) {
      const ParseInput rest = member.rest();
      return success(rest, with_span(start, rest, PackageBodyElement(PackageMemberKind::Annotation, member.take())));
    }
  }

  LazyDiagnosis diagnosis(start);
  // Asked before the assert and general rules, which might otherwise accept a damaged occurrence
  // and hide the diagnosis. For other first words the diagnosis is not computed at this point,
  // because the second operand is not evaluated.
  if (first_word_is(start, "occurrence") && occurrence_left_to_caller(diagnosis)) {
    diagnosis.hand_over(&recovery);
    return mismatch(start, ParseFailureKind::Literal);
  }
  // requirement_group has run by now, so "assert satisfy" has already been offered to the satisfy
  // rule, and what arrives here is an assertion that rule did not take.
  auto assertion = keyword_gated("assert", parse_assert_constraint, start);
  if (auto r = as_element(start, std::move(assertion), PackageMemberKind::AssertConstraint); r.ok()) return r;

  // The forms of definitions and usages the rules of their kinds do not read.
  if (start.context->dialect() == Dialect::SysML) {
    if (auto r = as_element(start, parse_general_definition(start), PackageMemberKind::GeneralDefinition); r.ok()) return r;
    // An end that belongs to interface bodies is rejected although the grammar could read it. The
    // member then goes to final_recovery like one that no rule accepted.
    if (auto r = as_element(start, parse_general_usage(start), PackageMemberKind::GeneralUsage);
        r.ok() && !is_interface_end(r.value().payload)) {
      return r;
    }
  } else {
    // In the other dialect a type is tried before a feature, matching the definition before usage
    // order of the SysML branch.
    if (auto r = as_element(start, parse_general_type(start), PackageMemberKind::GeneralType); r.ok()) return r;
    if (auto r = as_element(start, parse_general_feature(start), PackageMemberKind::GeneralFeature); r.ok()) return r;
  }

  // Shares the diagnosis with the occurrence check, so the skip to a recovery point happens at
  // most once in a dispatch.
  return final_recovery(start, diagnosis, &recovery);
}

}  // namespace velmar::sysml_parser
