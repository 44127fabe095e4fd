/*
 * Turns the raw inside of a comment into plain text, dropping leading blanks on each line, the '*'
 * that may open every line after the first, and one space behind that '*'.
 */
#include "velmar/sysml_parser/comment_text.hpp"

#include <string>

namespace velmar::sysml_parser {

MaybeOwnedText normalize_comment_body(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t first_nl = text.find('\n');
  const std::string_view first = first_nl == std::string_view::npos ? text : text.substr(0, first_nl + 1);
  std::size_t i = 0;
  while (i < first.size() && (first[i] == ' ' || first[i] == '\t' || first[i] == '\f' || first[i] == '\r')) ++i;
  if (first_nl == std::string_view::npos) {
    if (i == first.size()) return MaybeOwnedText(std::string_view{});
    return i == 0 ? MaybeOwnedText(text) : MaybeOwnedText(text.substr(i));
  }
  // The loop above cannot pass the '\n' that ends first, so first[i] is in range. A first line of
  // blanks alone goes together with its newline: "\n * a\n * b" becomes "a\nb".
  if (first[i] != '\n') out.append(first.substr(i));

  std::size_t pos = first_nl + 1;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const bool terminated = nl != std::string_view::npos;
    std::string_view content = text.substr(pos, terminated ? nl - pos : std::string_view::npos);
    if (terminated && !content.empty() && content.back() == '\r') content.remove_suffix(1);
    std::size_t j = 0;
    while (j < content.size() && (content[j] == ' ' || content[j] == '\t' || content[j] == '\f')) ++j;
    if (j < content.size()) {
      if (content[j] == '*') {
        ++j;
        if (j < content.size() && content[j] == ' ') ++j;
      }
      out.append(content.substr(j));
    }
    // Blank lines still yield their newline, so later line breaks keep their count.
    if (terminated) out.push_back('\n');
    pos = terminated ? nl + 1 : text.size();
  }
  if (out == text) return MaybeOwnedText(text);
  return MaybeOwnedText(std::move(out));
}

}  // namespace velmar::sysml_parser
