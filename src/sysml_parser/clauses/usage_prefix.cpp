// Usage prefixes and the keyword lookaheads past them.

#include <array>

#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/keywords.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "keyword_list.hpp"

namespace velmar::sysml_parser {
namespace {

// The words the lookaheads pass over, in the order they are tried.
constexpr std::array<std::string_view, 19> lookahead_prefix_words = {
    "then",     "assert",   "not",      "member",   "public",     "private",  "protected",
    "inout",    "in",       "out",      "end",      "derived",    "abstract", "variation",
    "constant", "ref",      "individual", "snapshot", "timeslice"};
// Its match gives the word found at the start of a text, or an empty view, so one call serves for
// both the test and the length to pass.
constexpr detail::KeywordList lookahead_prefix_list{lookahead_prefix_words};

// The bytes are "#" for metadata and the first letters of the words that the two prefix parsers
// below try. A new prefix word needs its first letter here, or those parsers return before they
// look for it.
constexpr std::array<bool, 256> make_prefix_start_table() {
  std::array<bool, 256> table{};
  // The cast keeps the index in 0 to 255 where plain char is signed.
  for (const char c : std::string_view("#acdeiorstv")) table[static_cast<unsigned char>(c)] = true;
  return table;
}
// Bytes that can begin an occurrence prefix.
constexpr std::array<bool, 256> prefix_start_byte = make_prefix_start_table();

// A cheap filter only: "part p" is turned away by its "p", while "action a" passes and then simply
// matches no prefix word. The test for empty input must come before the byte is read.
bool can_start_prefix(const ParseInput& p) noexcept { return !p.empty() && prefix_start_byte[p.byte(0)]; }

// Gives 0 when the text is empty or starts with another character. The first character is not held
// to the stricter rule for starting a name.
std::size_t name_run_length(std::string_view t) noexcept {
  std::size_t i = 0;
  while (i < t.size() && is_name_char(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// Without a match neither the cursor nor the slot changes, so calls for optional words can follow
// one another with the result ignored. After a match the cursor already stands past the blanks and
// notes behind the word.
bool take_span(ParseInput& cursor, std::string_view word, std::optional<Span>& slot) {
  auto taken = parse_symbol(cursor, word);
  if (!taken.ok()) return false;
  slot = taken.value();
  cursor = taken.rest();
  return true;
}

// Takes one portion word at most; without one the cursor stays where it is.
std::optional<SpannedKeyword<PortionKind>> take_portion(ParseInput& cursor) {
  for (const auto& [word, kind] : {std::pair{std::string_view("snapshot"), PortionKind::Snapshot},
                                   std::pair{std::string_view("timeslice"), PortionKind::Timeslice}}) {
    if (auto taken = parse_symbol(cursor, word); taken.ok()) {
      cursor = taken.rest();
      return SpannedKeyword<PortionKind>{kind, taken.value()};
    }
  }
  return std::nullopt;
}

// Lists each part that a declaration can carry, leaving out the span of the identification. A part
// added to the type must be added here too, or a cross feature made of that part alone is refused
// as empty.
bool feature_specialization_is_empty(const FeatureSpecialization& f) noexcept {
  return f.identification.empty() && !f.typing && !f.multiplicity && f.properties.empty() && !f.subsets &&
         !f.redefines && !f.references && !f.crosses && !f.intersects;
}

// Index after a single-quoted segment starting at `i` (a backslash before a
// quote escapes it); none when unterminated.
std::optional<std::size_t> skip_quoted(std::string_view t, std::size_t i) noexcept {
  for (std::size_t k = i + 1; k < t.size(); ++k) {
    if (t[k] == '\\') {
      // Passes over whatever follows the backslash, so a doubled backslash does not escape the
      // quote after it. In 'a\'b' the quote at index 3 is skipped, the one at index 5 closes, and
      // the result is 6.
      ++k;
    } else if (t[k] == '\'') {
      return k + 1;
    }
  }
  return std::nullopt;
}

// The run of name characters, "$", ".", ":" and quoted segments at the input.
ParseInput skip_metadata_token(const ParseInput& input) noexcept {
  const std::string_view t = input.fragment;
  std::size_t i = 0;
  while (i < t.size()) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (is_name_char(c) || c == '$' || c == '.' || c == ':') {
      ++i;
    } else if (c == '\'') {
      const auto end = skip_quoted(t, i);
      // An unterminated quote takes all the remaining text, so the scan finds nothing more after
      // it.
      i = end ? *end : t.size();
    } else {
      break;
    }
  }
  return input.advanced(i);
}

// Calls `at` with the text at every place the scan over member prefixes
// stands (after blanks and notes): metadata "#" names, the prefix words and,
// after "end", the names and multiplicity of a cross feature. Gives true as
// soon as `at` does, false where no prefix follows.
template <class At>
bool scan_prefix_stops(const ParseInput& input, At&& at) noexcept {
  // Once set it stays set for the rest of the scan, since the parts of a cross feature may come in
  // several pieces.
  bool after_end = false;
  ParseInput cursor = input;
  // Each pass returns or moves the cursor forward. For "ref part p" the stops are "ref part p" and
  // "part p"; "part" is no prefix word, so the scan ends there.
  for (;;) {
    cursor = skip_whitespace_and_comments(cursor);
    const std::string_view t = cursor.fragment;
    // Asked before the test for the end of the text, so `at` must cope with an empty view.
    if (at(t)) return true;
    if (t.empty()) return false;
    if (t.front() == '#') {
      // The metadata name; blanks and notes may stand after "#" and around
      // "::", as in "# Safety :: Critical part". What cannot begin a name (a
      // digit, a reserved word) is not part of it: only the "#" is passed.
      const ParseInput name = skip_whitespace_and_comments(cursor.advanced(1));
      const bool name_ahead = !name.empty() && (is_name_start(name.byte(0)) || name.byte(0) == '\'' ||
                                                 name.byte(0) == '$') && !is_reserved_name(name);
      // The text after "#" becomes the next stop, so a reserved word standing there can still be
      // found by the check.
      if (!name_ahead) {
        cursor = cursor.advanced(1);
        continue;
      }
      ParseInput token = name;
      cursor = skip_metadata_token(name);
      // In "# Safety :: Critical part" the first token is "Safety"; the "::" found after the blank
      // leads to "Critical", and as no separator follows that, the name ends before "part".
      for (;;) {
        // Further segments and chained features, blanks around "::" and "."
        // (a token that ends in a separator, "a." or "$::", goes on after them).
        const char last = cursor.offset > token.offset ? cursor.fragment.data()[-1] : '\0';
        const ParseInput q = skip_whitespace_and_comments(cursor);
        // A separator already inside the token needs no bytes passed, which is why 0 has two
        // meanings here and the next line asks for `last` again.
        const std::size_t separator = last == '.' || last == ':' ? 0 : q.starts_with("::") ? 2 : q.starts_with('.') ? 1 : 0;
        if (separator == 0 && last != '.' && last != ':') break;
        token = skip_whitespace_and_comments(q.advanced(separator));
        cursor = skip_metadata_token(token);
        // No name after the separator: the metadata name ends here and the scan goes on from this
        // place.
        if (cursor.offset == token.offset) break;
      }
      continue;
    }
    if (const std::string_view word = lookahead_prefix_list.match(t); !word.empty()) {
      if (word == "end") after_end = true;
      cursor = cursor.advanced(word.size());
      continue;
    }
    // The text was already shown to `at` above, so ending here loses no candidate.
    if (!after_end) return false;
    // After "end", the names, multiplicity and specializations of the end's
    // cross feature ("end [1] x : T port p").
    std::size_t i = 0;
    // From here on names are passed without asking whether they are keywords. In "end [1] x : T
    // port p" the stops include "port p", but a check that refuses it also gets "p"; the scan ends
    // only at text that fits none of these cases, such as ";".
    if (t.front() == ':' || t.front() == '~' || t.front() == ',' || t.front() == '.' || t.front() == '>') {
      while (i < t.size() && (t[i] == ':' || t[i] == '~' || t[i] == ',' || t[i] == '.' || t[i] == '>')) ++i;
    } else if (t.front() == '\'') {
      const auto end = skip_quoted(t, 0);
      if (!end) return false;
      i = *end;
    } else if (t.front() == '[') {
      // Counts nesting to find the bracket that closes the first one: in "[a[1]] x" the depth goes
      // 1, 2, 1, 0 and the scan resumes at index 6. The text starts with "[", so the depth is at
      // least 1 before the first "]".
      std::size_t depth = 0;
      for (; i < t.size(); ++i) {
        if (t[i] == '[') {
          ++depth;
        } else if (t[i] == ']' && --depth == 0) {
          break;
        }
      }
      if (i >= t.size()) return false;
      ++i;
    } else if (is_name_start(static_cast<unsigned char>(t.front()))) {
      i = name_run_length(t);
    } else {
      return false;
    }
    cursor = cursor.advanced(i);
  }
}

// Member dispatchers ask this many times at one member start with different
// keywords: the places the scan stands are kept in the context and only the
// check runs again.
template <class Check>
bool peek_after_prefixes(const ParseInput& input, Check&& check) noexcept {
  if (input.context == nullptr) return scan_prefix_stops(input, check);
  ParseContext::PrefixScan& scan = input.context->prefix_scan();
  // The key is the address and length of the text, not its content, so the text must stay
  // unchanged in place as long as the context is in use. The length is needed because a shorter
  // view may start at the same address.
  if (scan.from != input.fragment.data() || scan.size != input.fragment.size()) {
    scan.from = input.fragment.data();
    scan.size = input.fragment.size();
    scan.count = 0;
    // The recorder answers false to be led through all the stops. It answers true only when the
    // array is full or an offset does not fit 32 bits, and that early end marks the record as
    // incomplete.
    scan.complete = !scan_prefix_stops(input, [&scan, &input](std::string_view t) {
      const std::size_t at = static_cast<std::size_t>(t.data() - input.fragment.data());
      if (scan.count == scan.stops.size() || at > UINT32_MAX) return true;
      scan.stops[scan.count++] = static_cast<std::uint32_t>(at);
      return false;
    });
  }
  // An incomplete record would miss later stops, so the scan is run afresh. The key stays set,
  // which avoids a new attempt to record the same input.
  if (!scan.complete) return scan_prefix_stops(input, check);
  // Replays the stops in scan order with the same text a fresh scan would give. The last offset
  // may equal the size, for which substr gives an empty view.
  for (std::size_t i = 0; i < scan.count; ++i) {
    if (check(input.fragment.substr(scan.stops[i]))) return true;
  }
  return false;
}

// The cross feature after "end" with the prefix words read, when the
// usage's own words ("#" metadata, "ref" or a kind keyword) follow it.
ParseResult<Node<EndCrossFeature>> read_end_cross_feature_from(const ParseInput& input,
                                                               const BasicUsagePrefixWithRef& prefix,
                                                               const ParseInput& after_prefix) {
  const ParseInput q = skip_whitespace_and_comments(after_prefix);
  Identification identification;
  ParseInput part_start = q;
  const std::size_t run = name_run_length(q.fragment);
  // A reserved word here belongs to the usage, not to the cross feature, so the identification
  // stays empty. A run of 0 still goes to the identification parser, since a quoted name does not
  // begin with a name character.
  if (run == 0 || !is_reserved_word_in_dialect(q, q.fragment.substr(0, run))) {
    auto id = parse_identification(q);
    if (!id.ok()) return id.failed();
    part_start = id.rest();
    identification = id.take();
  }
  auto declaration = parse_feature_specialization_node(q, part_start, std::move(identification));
  if (!declaration.ok()) return declaration.failed();
  // The cross feature is its prefix words, its declaration or both.
  if (feature_specialization_is_empty(declaration.value().payload) && prefix.basic.empty() && !prefix.reference) {
    // This is the case of "end port p": no prefix words and no declaration before the keyword, so
    // there is no cross feature and "port p" is the usage itself.
    return mismatch(input, ParseFailureKind::Other);
  }
  const ParseInput keyword = skip_whitespace_and_comments(declaration.rest());
  // What follows decides whether the declaration was a cross feature. "end x : T port p" has one,
  // while in "end x : T;" the name and type belong to the end itself.
  if (!keyword.starts_with('#') && !matches_keyword(keyword.fragment, "ref") && !starts_with_usage_keyword(keyword)) {
    return mismatch(input, ParseFailureKind::Other);
  }
  EndCrossFeature cross{prefix.basic, prefix.reference, declaration.take()};
  // The span covers the prefix words and the declaration and stops before the blanks that lead to
  // the keyword, whereas the result continues at the keyword.
  const Span span = span_between(input, declaration.rest());
  return success(keyword, Node<EndCrossFeature>{std::move(cross), span});
}

// Expects the input just after "end". The prefix value is read without a test because the basic
// prefix parsers always succeed.
ParseResult<Node<EndCrossFeature>> read_end_cross_feature(const ParseInput& input) {
  auto prefix = parse_basic_usage_prefix_with_ref(input);
  auto cross = read_end_cross_feature_from(input, prefix.value(), prefix.rest());
  if (cross.ok() || cross.is_hard() || !prefix.value().reference) return cross;
  // "end constant ref ...": the "ref" is the usage's own.
  auto basic = parse_basic_usage_prefix(input);
  // For "constant ref x : T;" the first attempt fails as no keyword follows the type; the second
  // takes "constant" alone as the cross feature and stops at "ref". With no word before "ref"
  // there is nothing to retry, so the first failure stands.
  if (basic.value().empty()) return cross;
  return read_end_cross_feature_from(input, BasicUsagePrefixWithRef{basic.value(), std::nullopt}, basic.rest());
}

}  // namespace

// Skips blanks and notes before the word, unlike parse_symbol, which needs the word right at the
// input. In both the span covers the word alone and the rest starts after the blanks and notes
// behind it.
ParseResult<Span> parse_keyword_token(const ParseInput& input, std::string_view word) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!matches_keyword(at.fragment, word)) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput end = at.advanced(word.size());
  return success(skip_whitespace_and_comments(end), span_between(at, end));
}

ParseResult<Span> parse_symbol(const ParseInput& input, std::string_view word) {
  if (!matches_keyword(input.fragment, word)) return mismatch(input, ParseFailureKind::Literal);
  const ParseInput end = input.advanced(word.size());
  return success(skip_whitespace_and_comments(end), span_between(input, end));
}

// Absence is a success with no value and the input unmoved, so callers need not test for failure.
// Unlike parse_direction it keeps the span of the word.
ParseResult<std::optional<SpannedKeyword<FeatureDirection>>> parse_direction_keyword(const ParseInput& input) {
  // Every direction word begins with "i" or "o"; most inputs begin with
  // neither.
  if (!input.starts_with('i') && !input.starts_with('o')) {
    return ParseResult<std::optional<SpannedKeyword<FeatureDirection>>>(input, std::nullopt);
  }
  for (const auto& [word, direction] : {std::pair{std::string_view("inout"), FeatureDirection::InOut},
                                        std::pair{std::string_view("in"), FeatureDirection::In},
                                        std::pair{std::string_view("out"), FeatureDirection::Out}}) {
    if (auto taken = parse_symbol(input, word); taken.ok()) {
      return success(taken.rest(), std::optional<SpannedKeyword<FeatureDirection>>(
                                       SpannedKeyword<FeatureDirection>{direction, taken.value()}));
    }
  }
  return ParseResult<std::optional<SpannedKeyword<FeatureDirection>>>(input, std::nullopt);
}

// Reads the optional words in a fixed order and always succeeds, with an empty prefix if none is
// there. The input must already stand past leading blanks, as the first word is looked for right
// at it.
ParseResult<BasicUsagePrefix> parse_basic_usage_prefix(const ParseInput& input) {
  BasicUsagePrefix prefix;
  auto direction = parse_direction_keyword(input);
  prefix.direction = direction.value();
  ParseInput cursor = direction.rest();
  take_span(cursor, "derived", prefix.derived);
  if (auto taken = parse_symbol(cursor, "abstract"); taken.ok()) {
    prefix.abstract_or_variation = SpannedKeyword<AbstractOrVariation>{AbstractOrVariation::Abstract, taken.value()};
    cursor = taken.rest();
  } else if (auto other = parse_symbol(cursor, "variation"); other.ok()) {
    prefix.abstract_or_variation = SpannedKeyword<AbstractOrVariation>{AbstractOrVariation::Variation, other.value()};
    cursor = other.rest();
  }
  take_span(cursor, "constant", prefix.constant);
  return success(cursor, prefix);
}

ParseResult<BasicUsagePrefixWithRef> parse_basic_usage_prefix_with_ref(const ParseInput& input) {
  auto basic = parse_basic_usage_prefix(input);
  BasicUsagePrefixWithRef prefix{basic.value(), std::nullopt};
  ParseInput cursor = basic.rest();
  take_span(cursor, "ref", prefix.reference);
  return success(cursor, prefix);
}

// Always succeeds, and the result starts past leading blanks even when no prefix is found. From
// "ref individual #Safety part p" it takes the reference, the individual mark and one metadata
// entry, and stops at "part p".
ParseResult<UsagePrefix> parse_occurrence_prefix(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  if (!can_start_prefix(p)) return success(p, UsagePrefix{});
  UsagePrefix prefix;
  ParseInput cursor = p;
  if (auto end = parse_symbol(p, "end"); end.ok()) {
    EndUsagePrefixHead head;
    head.end_keyword = end.value();
    cursor = end.rest();
    // A cross feature is optional: when this fails the cursor stays after "end", the head holds
    // the keyword alone, and what follows is left for the usage.
    auto cross = parse_end_cross_feature(cursor);
    if (cross.ok()) {
      cursor = cross.rest();
      head.cross_feature = Box<Node<EndCrossFeature>>(cross.take());
    }
    prefix.head = std::move(head);
  } else {
    auto basic = parse_basic_usage_prefix_with_ref(p);
    BasicUsagePrefixHead head{basic.value().basic, basic.value().reference, std::nullopt, std::nullopt};
    cursor = basic.rest();
    take_span(cursor, "individual", head.individual);
    head.portion = take_portion(cursor);
    prefix.head = head;
  }
  // Comes last for both kinds of head. A cross feature ends right at the usage's own words, so a
  // "#" there is picked up here.
  auto metadata = parse_prefix_metadata_list(cursor);
  prefix.metadata = metadata.take();
  return success(metadata.rest(), std::move(prefix));
}

// Takes neither "end" nor "ref": both pass the first byte filter, but no step reads them, so they
// remain in the rest.
ParseResult<ControlNodePrefix> parse_control_node_prefix(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  if (!can_start_prefix(p)) return success(p, ControlNodePrefix{});
  ControlNodePrefix prefix;
  auto basic = parse_basic_usage_prefix(p);
  prefix.basic = basic.value();
  ParseInput cursor = basic.rest();
  take_span(cursor, "individual", prefix.individual);
  prefix.portion = take_portion(cursor);
  auto metadata = parse_prefix_metadata_list(cursor);
  prefix.metadata = metadata.take();
  return success(metadata.rest(), std::move(prefix));
}

ParseResult<Node<EndCrossFeature>> parse_end_cross_feature(const ParseInput& input) {
  return attempt_with_rollback(read_end_cross_feature, input);
}

// Parses the whole cross feature rather than guessing from the next word: "end x : T port p" gives
// true and "end port p" false.
bool starts_with_end_cross_feature(const ParseInput& input) {
  auto end = parse_symbol(skip_whitespace_and_comments(input), "end");
  return end.ok() && probe(parse_end_cross_feature, end.rest());
}

ParseResult<Node<PrefixMetadata>> parse_prefix_metadata(const ParseInput& input) {
  const ParseInput hash = skip_whitespace_and_comments(input);
  // The mismatch is placed after the skipped blanks, where the "#" was expected.
  if (!hash.starts_with('#')) return mismatch(hash, ParseFailureKind::Literal);
  // The metadata type: a qualified name or a feature chain.
  auto name = parse_qualified_name(hash.advanced(1), QualifiedNameOptions{.allow_dot = true, .refuse_reserved = true});
  if (!name.ok()) return name.failed();
  const PrefixMetadata metadata{span_between(hash, hash.advanced(1)), name.value()};
  return success(name.rest(), with_span(hash, name.rest(), metadata));
}

// The first "#" must stand right at the input. An entry that fails ends the list without failing
// it: earlier entries are kept and the cursor stays before that "#".
ParseResult<std::vector<Node<PrefixMetadata>>> parse_prefix_metadata_list(const ParseInput& input) {
  std::vector<Node<PrefixMetadata>> list;
  ParseInput cursor = input;
  while (cursor.starts_with('#')) {
    auto entry = attempt_with_rollback(parse_prefix_metadata, cursor);
    if (!entry.ok()) break;
    list.push_back(entry.value());
    // The loop test looks at a single byte, so the blanks between two entries must be gone by
    // then.
    cursor = skip_whitespace_and_comments(entry.rest());
  }
  return success(cursor, std::move(list));
}

// The prefix words are stops as well, so in "ref part p" both "ref" and "part" are found.
bool peek_keyword_after_prefixes(const ParseInput& input, std::string_view keyword) noexcept {
  return peek_after_prefixes(input, [keyword](std::string_view t) { return matches_keyword(t, keyword); });
}

bool peek_metadata_after_prefixes(const ParseInput& input) noexcept {
  return peek_after_prefixes(input, [](std::string_view t) { return !t.empty() && t.front() == '#'; });
}

// Only blanks may stand between the two words; a note there makes the check fail. With "use" and
// "case", the text "use  case c" is matched again from index 5.
bool peek_keyword_pair_after_prefixes(const ParseInput& input, std::string_view first,
                                      std::string_view second) noexcept {
  return peek_after_prefixes(input, [first, second](std::string_view t) {
    if (!matches_keyword(t, first)) return false;
    std::size_t i = first.size();
    while (i < t.size() && is_wide_blank(static_cast<unsigned char>(t[i]))) ++i;
    return matches_keyword(t.substr(i), second);
  });
}

// False at the end of the input and for a quoted name, whose quote gives a run of 0.
bool next_word_is_reserved(const ParseInput& input) noexcept {
  const ParseInput p = skip_whitespace_and_comments(input);
  const std::size_t run = name_run_length(p.fragment);
  return run > 0 && is_reserved_word_in_dialect(p, p.fragment.substr(0, run));
}

// True only when "#", "ref" or "end" is reached; the other prefix words are passed but do not
// count by themselves. So "in ref x" gives true and "in x" false.
bool starts_with_usage_prefix(ParseInput cursor) noexcept {
  static constexpr detail::KeywordList skipped{std::array<std::string_view, 10>{
      "inout", "in", "out", "derived", "abstract", "variation", "constant", "individual", "snapshot", "timeslice"}};
  for (;;) {
    cursor = skip_whitespace_and_comments(cursor);
    const std::string_view t = cursor.fragment;
    if (t.empty()) return false;
    if (t.front() == '#' || matches_keyword(t, "ref") || matches_keyword(t, "end")) return true;
    const std::string_view word = skipped.match(t);
    if (word.empty()) return false;
    cursor = cursor.advanced(word.size());
  }
}

}  // namespace velmar::sysml_parser
