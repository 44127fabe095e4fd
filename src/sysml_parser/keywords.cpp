#include "velmar/sysml_parser/keywords.hpp"

#include <array>
#include <cstddef>

namespace velmar::sysml_parser {
namespace {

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

// std::string_view compares with char_traits<char>::compare, which is
// memcmp-based and therefore compares unsigned bytes.
template <std::size_t N>
bool search(const std::array<std::string_view, N>& table, std::string_view word) noexcept {
  std::size_t base = 0;
  std::size_t size = N;
  while (size > 1) {
    const std::size_t half = size / 2;
    if (!(table[base + half] > word)) base += half;
    size -= half;
  }
  return table[base] == word;
}

}  // namespace

std::span<const std::string_view> reserved_keywords(Dialect dialect) noexcept {
  if (dialect == Dialect::KerML) return kerml_keywords;
  return sysml_keywords;
}

bool lookup_reserved_keyword(Dialect dialect, std::string_view word) noexcept {
  return dialect == Dialect::KerML ? search(kerml_keywords, word) : search(sysml_keywords, word);
}

}  // namespace velmar::sysml_parser
