/*
 * Tells whether a word is reserved in the SysML or KerML notation, and hands out the full word
 * list of either. Each notation has a sorted table, and an index built from it at compile time
 * maps a first byte to the stretch of words that begin with it. A lookup picks the table and its
 * index by dialect and compares the words of that stretch. The tables and indexes are constants,
 * so calls share no mutable state.
 */
#include "velmar/sysml_parser/keywords.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmar::sysml_parser {
namespace {

// Words with the same first byte must stay adjacent, which the ascending order ensures: a
// misplaced word would stretch that byte's range over words of other letters. The array size must
// equal the word count, since a larger one leaves an empty view at the end, whose front() stops
// the index from compiling.
constexpr std::array<std::string_view, 128> sysml_keywords = {
    "about", "abstract", "accept", "action", "actor", "after", "alias", "all", "allocate",
    "allocation", "analysis", "and", "as", "assert", "assign", "assume", "at", "attribute", "bind",
    "binding", "by", "calc", "case", "comment", "concern", "connect", "connection", "constant",
    "constraint", "crosses", "decide", "def", "default", "defined", "dependency", "derived", "do",
    "doc", "else", "end", "entry", "enum", "event", "exhibit", "exit", "expose", "false", "filter",
    "first", "flow", "for", "fork", "frame", "from", "hastype", "if", "implies", "import", "in",
    "include", "individual", "inout", "interface", "istype", "item", "join", "language", "library",
    "locale", "loop", "merge", "message", "meta", "metadata", "nonunique", "not", "null",
    "objective", "occurrence", "of", "or", "ordered", "out", "package", "parallel", "part",
    "perform", "port", "private", "protected", "public", "redefines", "ref", "references", "render",
    "rendering", "rep", "require", "requirement", "return", "satisfy", "send", "snapshot",
    "specializes", "stakeholder", "standard", "state", "subject", "subsets", "succession",
    "terminate", "then", "timeslice", "to", "transition", "true", "until", "use", "variant",
    "variation", "verification", "verify", "via", "view", "viewpoint", "when", "while", "xor",
};

constexpr std::array<std::string_view, 101> kerml_keywords = {
    "about", "abstract", "alias", "all", "and", "as", "assoc", "behavior", "binding", "bool", "by",
    "chains", "class", "classifier", "comment", "composite", "conjugate", "conjugates",
    "conjugation", "connector", "const", "crosses", "datatype", "default", "dependency", "derived",
    "differences", "disjoining", "disjoint", "doc", "else", "end", "expr", "false", "feature",
    "featured", "featuring", "filter", "first", "flow", "for", "from", "function", "hastype", "if",
    "implies", "import", "in", "inout", "interaction", "intersects", "inv", "inverse", "inverting",
    "istype", "language", "library", "locale", "member", "meta", "metaclass", "metadata",
    "multiplicity", "namespace", "nonunique", "not", "null", "of", "or", "ordered", "out",
    "package", "portion", "predicate", "private", "protected", "public", "redefines",
    "redefinition", "references", "rep", "return", "specialization", "specializes", "standard",
    "step", "struct", "subclassifier", "subset", "subsets", "subtype", "succession", "then", "to",
    "true", "type", "typed", "typing", "unions", "var", "xor",
};

// The words of a sorted table that begin with each byte: [first, last).
struct FirstByteIndex {
  std::array<std::uint8_t, 256> first{};
  // Zero marks a byte that begins no word; first is then zero too, and the range is empty.
  std::array<std::uint8_t, 256> last{};
};

template <std::size_t N>
constexpr FirstByteIndex index_by_first_byte(const std::array<std::string_view, N>& table) {
  // An end position can be as large as N and is stored in one byte.
  static_assert(N < 256);
  FirstByteIndex index;
  for (std::size_t i = N; i-- > 0;) {
    const auto c = static_cast<unsigned char>(table[i].front());
    // Going backwards, the first word met for a byte is its last one and fixes the end, while the
    // start is overwritten down to the lowest position. In the SysML table "by" at 20 sets the end
    // for 'b' to 21, and "bind" at 18 leaves the start at 18.
    if (index.last[c] == 0) index.last[c] = static_cast<std::uint8_t>(i + 1);
    index.first[c] = static_cast<std::uint8_t>(i);
  }
  return index;
}

constexpr auto sysml_index = index_by_first_byte(sysml_keywords);
constexpr auto kerml_index = index_by_first_byte(kerml_keywords);

// Looked up for every name the parser reads: only the words with the same
// first byte are compared, and a length check comes before the bytes.
template <std::size_t N>
bool search(const std::array<std::string_view, N>& table, const FirstByteIndex& index,
            std::string_view word) noexcept {
  if (word.empty()) return false;
  const auto c = static_cast<unsigned char>(word.front());
  for (std::size_t i = index.first[c]; i < index.last[c]; ++i) {
    const std::string_view candidate = table[i];
    // The index guarantees that byte 0 is equal, so comparison starts at byte 1.
    if (candidate.size() == word.size() && candidate.compare(1, std::string_view::npos, word.substr(1)) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::span<const std::string_view> reserved_keywords(Dialect dialect) noexcept {
  // The span refers to a static table and stays valid for the whole run.
  if (dialect == Dialect::KerML) return kerml_keywords;
  return sysml_keywords;
}

bool lookup_reserved_keyword(Dialect dialect, std::string_view word) noexcept {
  return dialect == Dialect::KerML ? search(kerml_keywords, kerml_index, word) : search(sysml_keywords, sysml_index, word);
}

}  // namespace velmar::sysml_parser
