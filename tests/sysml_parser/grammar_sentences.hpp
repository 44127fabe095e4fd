#pragma once

// Random sentences of the standard textual grammar. The grammar is read from
// the release's `.kebnf` files (SysML rules over the KerML rules they build
// on); sentences are derived from the root rule with a bounded depth, names,
// numbers, strings and comments drawn from small pools. A derivation is kept
// as a tree, so a sentence the parser refuses can be shrunk to a small one
// that is still derived from the grammar and still refused.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmar::sysml_parser::testing {

/// One node of a grammar expression.
struct GrammarExpr {
  enum class Kind { Terminal, Rule, Sequence, Choice, Optional, Star, Plus, Pool };
  Kind kind = Kind::Sequence;
  std::string text;                 // terminal text, rule name or pool name
  std::vector<GrammarExpr> items;   // sequence items, alternatives, repeated item
  std::size_t rule = 0;             // resolved rule index (Rule)
  std::size_t min_tokens = 0;       // fewest tokens any derivation yields
  std::size_t min_height = 0;       // rule nesting of that derivation
};

/// The rules of one dialect, with their references resolved.
class SentenceGrammar {
 public:
  enum class Language { KerML, SysML };

  /// Reads the grammar of `language` from the release's `bnf` folder. On
  /// failure returns nothing and says why in `error`.
  static std::optional<SentenceGrammar> load(const std::filesystem::path& bnf_dir, Language language,
                                             std::string& error);

  [[nodiscard]] Language language() const { return language_; }
  [[nodiscard]] std::size_t root() const { return root_; }
  [[nodiscard]] const GrammarExpr& body(std::size_t rule) const { return rules_[rule].body; }
  [[nodiscard]] const std::string& name(std::size_t rule) const { return rules_[rule].name; }
  [[nodiscard]] std::size_t rule_count() const { return rules_.size(); }
  [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const;
  /// The reserved words the grammar lists (never drawn as names).
  [[nodiscard]] const std::vector<std::string>& reserved_words() const { return reserved_; }

 private:
  struct Rule {
    std::string name;
    GrammarExpr body;
  };
  Language language_ = Language::SysML;
  std::vector<Rule> rules_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::string> reserved_;
  std::size_t root_ = 0;

  friend class GrammarReader;
};

/// One derivation: the expression it derives and what was chosen.
struct Derivation {
  const GrammarExpr* expr = nullptr;
  std::size_t choice = 0;             // alternative (Choice) or pool entry (Pool)
  std::vector<Derivation> children;   // the rule body, sequence items, chosen alternative or repetitions
};

/// Derives, renders and shrinks sentences of one grammar.
class SentenceGenerator {
 public:
  struct Limits {
    std::size_t max_depth = 40;    // rule nesting before derivations turn minimal
    std::size_t max_tokens = 400;  // tokens before derivations turn minimal
  };

  explicit SentenceGenerator(const SentenceGrammar& grammar);

  /// A random derivation of the root rule (of `rule` when given).
  [[nodiscard]] Derivation derive(std::uint64_t seed, std::optional<std::size_t> rule = std::nullopt) const;
  /// A random derivation with explicit limits.
  [[nodiscard]] Derivation derive(std::uint64_t seed, const Limits& limits,
                                  std::optional<std::size_t> rule = std::nullopt) const;
  /// The tokens of a derivation, in order.
  [[nodiscard]] std::vector<std::string> tokens(const Derivation& derivation) const;
  /// The text of a derivation: tokens separated by blanks, line breaks and
  /// notes chosen by `layout` (0: single spaces only).
  [[nodiscard]] std::string render(const Derivation& derivation, std::uint64_t layout) const;

  /// Shrinks a derivation while `still_fails` holds for its text: subtrees
  /// become their smallest derivations, repetitions lose items.
  [[nodiscard]] Derivation shrink(Derivation derivation, std::uint64_t layout,
                                  const std::function<bool(const std::string&)>& still_fails) const;

  /// The pools drawn for lexical rules.
  static const std::vector<std::string>& pool(std::string_view name);

 private:
  const SentenceGrammar& grammar_;

  struct Run;
  void derive_into(const GrammarExpr& expr, Derivation& out, Run& run, std::size_t depth) const;
  [[nodiscard]] Derivation minimal(const GrammarExpr& expr) const;
};

}  // namespace velmar::sysml_parser::testing
