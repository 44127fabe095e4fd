/*
 * Builds the guillemet label that names a node's kind, and measures and shortens UTF-8 text by
 * whole characters. count_chars and char_prefix_bytes walk the text one decoded code point at a
 * time; truncate_chars_with_ellipsis cuts at an offset from the latter, so the cut falls between
 * characters and not inside a byte sequence. The constant keyword table is the one piece of shared
 * data, and metaclass_keyword_label searches it from the top.
 */
#include "velmar/diagram/node/keywords.hpp"

#include <array>
#include <utility>

#include "velmar/common/utf8.hpp"

namespace velmar::diagram {

namespace {

// Metaclass name and keyword; the names are distinct, so the order decides
// nothing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 53> kKeywordRows = {{
    {"PartDefinition", "part def"},
    {"PartUsage", "part"},
    {"PortDefinition", "port def"},
    {"PortUsage", "port"},
    {"AttributeDefinition", "attribute def"},
    {"AttributeUsage", "attribute"},
    {"ItemDefinition", "item def"},
    {"ItemUsage", "item"},
    {"OccurrenceDefinition", "occurrence def"},
    {"OccurrenceUsage", "occurrence"},
    {"ConnectionDefinition", "connection def"},
    {"ConnectionUsage", "connection"},
    {"InterfaceDefinition", "interface def"},
    {"InterfaceUsage", "interface"},
    {"AllocationDefinition", "allocation def"},
    {"AllocationUsage", "allocation"},
    {"ActionDefinition", "action def"},
    {"ActionUsage", "action"},
    {"StateDefinition", "state def"},
    {"StateUsage", "state"},
    {"CalculationDefinition", "calc def"},
    {"CalculationUsage", "calc"},
    {"ConstraintDefinition", "constraint def"},
    {"ConstraintUsage", "constraint"},
    {"RequirementDefinition", "requirement def"},
    {"RequirementUsage", "requirement"},
    {"ConcernDefinition", "concern def"},
    {"ConcernUsage", "concern"},
    {"CaseDefinition", "case def"},
    {"CaseUsage", "case"},
    {"AnalysisCaseDefinition", "analysis def"},
    {"AnalysisCaseUsage", "analysis"},
    {"VerificationCaseDefinition", "verification def"},
    {"VerificationCaseUsage", "verification"},
    {"UseCaseDefinition", "use case def"},
    {"UseCaseUsage", "use case"},
    {"ViewDefinition", "view def"},
    {"ViewUsage", "view"},
    {"ViewpointDefinition", "viewpoint def"},
    {"ViewpointUsage", "viewpoint"},
    {"RenderingDefinition", "rendering def"},
    {"RenderingUsage", "rendering"},
    {"MetadataDefinition", "metadata def"},
    {"MetadataUsage", "metadata"},
    {"ReferenceUsage", "ref"},
    {"EnumerationDefinition", "enum def"},
    {"EnumerationUsage", "enum"},
    // Usages written with a keyword of their own before the kind's.
    {"PerformActionUsage", "perform action"},
    {"ExhibitStateUsage", "exhibit state"},
    {"SatisfyRequirementUsage", "satisfy requirement"},
    {"AssertConstraintUsage", "assert constraint"},
    {"IncludeUseCaseUsage", "include use case"},
    {"EventOccurrenceUsage", "event occurrence"},
}};

}  // namespace

// Counts decoded code points, so a letter followed by a separate combining mark counts as two. An
// empty text gives 0.
std::size_t count_chars(std::string_view text) noexcept {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += common::decode_utf8_at(text, at).length) ++count;
  return count;
}

// The result is a byte offset, at most text.size(): asking for more characters than the text has
// gives its full size. In "aéb", two characters take 1 + 2 = 3 bytes.
std::size_t char_prefix_bytes(std::string_view text, std::size_t chars) noexcept {
  std::size_t at = 0;
  for (std::size_t n = 0; n < chars && at < text.size(); ++n) at += common::decode_utf8_at(text, at).length;
  return at;
}

std::string metaclass_keyword_label(std::string_view name) {
  // A leading "ref " or "end " is the usage's own keyword before its kind's.
  std::string_view prefix;
  // Both prefixes are four bytes long with their space, which stays in `prefix` and so separates
  // it from the keyword: "ref PartUsage" gives «ref part». Left on the name, the prefix would make
  // the exact comparison below miss.
  if (name.starts_with("ref ") || name.starts_with("end ")) {
    prefix = name.substr(0, 4);
    name.remove_prefix(4);
  }
  std::string word;
  for (const auto& [metaclass, keyword] : kKeywordRows) {
    if (metaclass == name) {
      word = keyword;
      break;
    }
  }
  // A name that is not in the table stands for itself, with underscores as spaces: "flow_end"
  // gives «flow end». An empty word can mean "not found" because no row has an empty keyword.
  if (word.empty()) {
    word = name;
    for (char& c : word) {
      if (c == '_') c = ' ';
    }
  }
  // The escapes are the UTF-8 bytes of the two guillemets, two bytes for each.
  return "\xC2\xAB" + std::string(prefix) + word + "\xC2\xBB";
}

std::string truncate_chars_with_ellipsis(std::string_view text, std::size_t max_chars) {
  // One place of the limit is held back for the ellipsis. With a limit of 5, "abcdef" keeps 4
  // characters and gives "abcd…", while "abcde" comes back whole, since the single character after
  // those four still fits.
  const std::size_t keep = max_chars < 2 ? 0 : max_chars - 1;
  const std::size_t keep_bytes = char_prefix_bytes(text, keep);
  // Within the limit when nothing follows the first max_chars characters.
  if (char_prefix_bytes(text.substr(keep_bytes), max_chars - keep) == text.size() - keep_bytes) {
    return std::string(text);
  }
  return std::string(text.substr(0, keep_bytes)) + std::string(kEllipsis);
}

}  // namespace velmar::diagram
