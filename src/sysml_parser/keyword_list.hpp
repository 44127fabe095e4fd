#pragma once

// A fixed list of keywords tested at the start of a text (private to the
// module). The member dispatch and the lookaheads over prefix words ask
// such lists at nearly every member; `matches_keyword` word by word compares
// every word that shares the text's first byte in full, and checks each
// word for symbols as it goes. A list made of words (name characters only)
// answers from a table of first bytes and the length of the text's leading
// word, which it measures once.

#include <array>
#include <cstddef>
#include <string_view>

#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser::detail {

template <std::size_t N>
class KeywordList {
 public:
  constexpr explicit KeywordList(const std::array<std::string_view, N>& words) : words_(words) {
    for (const std::string_view word : words_) {
      if (word.empty()) throw "a keyword list holds no empty word";
      first_bytes_[static_cast<unsigned char>(word.front())] = true;
      for (const char c : word) all_names_ = all_names_ && is_name_char(static_cast<unsigned char>(c));
    }
  }

  [[nodiscard]] constexpr const std::array<std::string_view, N>& words() const noexcept { return words_; }

  /// The first word of the list that `matches_keyword` finds at the start of
  /// `text`, or an empty view.
  [[nodiscard]] std::string_view match(std::string_view text) const noexcept {
    if (text.empty() || !first_bytes_[static_cast<unsigned char>(text.front())]) return {};
    if (!all_names_) {
      for (const std::string_view word : words_) {
        if (matches_keyword(text, word)) return word;
      }
      return {};
    }
    // A word matches when it is the text's whole leading word; only one can.
    std::size_t length = 1;
    while (length < text.size() && name_bytes[static_cast<unsigned char>(text[length])]) ++length;
    for (const std::string_view word : words_) {
      if (word.size() != length || word.front() != text.front()) continue;
      std::size_t i = 1;
      while (i < length && word[i] == text[i]) ++i;
      if (i == length) return word;
    }
    return {};
  }

  /// Whether any word of the list starts `text` (`starts_with_any_keyword`).
  [[nodiscard]] bool starts(std::string_view text) const noexcept { return !match(text).empty(); }

 private:
  static constexpr std::array<bool, 256> name_bytes = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = is_name_char(static_cast<unsigned char>(c));
    return table;
  }();

  std::array<std::string_view, N> words_;
  std::array<bool, 256> first_bytes_{};
  bool all_names_ = true;
};

}  // namespace velmar::sysml_parser::detail
