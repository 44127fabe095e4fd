/*
 * Compiles a list of glob patterns into one small automaton and runs candidate paths through it.
 * GlobSet::compile parses each pattern into tokens, emits instructions for them and ends each
 * pattern with a Match instruction that carries its index; splits placed before the patterns chain
 * them together. GlobSet::run then advances all possible positions together, one code point at a
 * time, so it never backtracks. Character classes sit in a table shared by the patterns and are
 * referred to by index. A pattern matches only if it covers the whole candidate.
 */
#include "velmar/workspace/glob.hpp"

#include <algorithm>

#include "text_util.hpp"

namespace velmar::workspace {
namespace {

using Inst = GlobSet::Inst;
using Op = Inst::Op;

// Tokens of one pattern.
struct Token {
  enum class Kind {
    Literal,            // one code point
    AnyChar,            // ?
    Star,               // *
    RecursivePrefix,    // **/ at the start: any leading components, or none
    RecursiveSuffix,    // /** at the end: "/" and anything
    RecursiveMiddle,    // /**/: "/" or "/" any components "/"
    RecursiveAll,       // ** alone
    Class,              // [...]
    Alternates,         // {a,b}
  };
  Kind kind;
  std::uint32_t value = 0;  // literal code point or class index
  std::vector<std::vector<Token>> alternatives;
};

struct ParseError {
  std::string message;
};

// Turns one pattern, already decoded to code points, into tokens. An object is good for a single
// parse, since i_ is not reset. classes_ refers to the table of the whole set, so class indices
// continue from pattern to pattern.
class PatternParser {
 public:
  PatternParser(std::u32string pattern, const GlobOptions& options, std::vector<GlobSet::CharClass>& classes)
      : p_(std::move(pattern)), options_(options), classes_(classes) {}

  std::optional<std::vector<Token>> parse(std::string& error) {
    std::vector<Token> top;
    std::vector<std::vector<Token>>* group = nullptr;  // alternatives of the open brace group
    std::vector<std::vector<Token>> alternatives;
    // New tokens go to the last alternative while a brace group is open and to the pattern itself
    // otherwise. Groups do not nest, so one pointer is enough to hold this state.
    auto current = [&]() -> std::vector<Token>& { return group ? group->back() : top; };
    while (i_ < p_.size()) {
      const char32_t c = p_[i_++];
      if (c == '\\' && !options_.backslash_is_separator) {
        if (i_ >= p_.size()) return fail(error, "dangling '\\'");
        current().push_back(literal(p_[i_++]));
      } else if (c == '?') {
        current().push_back(Token{Token::Kind::AnyChar});
      } else if (c == '*') {
        if (i_ < p_.size() && p_[i_] == '*') {
          ++i_;
          if (group) return fail(error, "invalid use of **; must be one path component");
          if (!recursive(top, error)) return std::nullopt;
        } else {
          current().push_back(Token{Token::Kind::Star});
        }
      } else if (c == '[') {
        if (!char_class(current(), error)) return std::nullopt;
      } else if (c == '{' && options_.braces) {
        if (group) return fail(error, "nested alternate groups are not allowed");
        alternatives.clear();
        alternatives.emplace_back();
        group = &alternatives;
      } else if (c == ',' && options_.braces && group) {
        group->emplace_back();
      } else if (c == '}' && options_.braces) {
        if (!group) return fail(error, "unopened alternate group; missing '{'");
        // Empty alternatives vanish: "{,a}" matches just "a", and "{}" adds no token at all, so
        // "x{}" equals "x".
        Token token{Token::Kind::Alternates};
        for (auto& alt : *group) {
          if (!alt.empty()) token.alternatives.push_back(std::move(alt));  // empty alternatives are dropped
        }
        group = nullptr;
        if (!token.alternatives.empty()) top.push_back(std::move(token));
      } else {
        current().push_back(literal(c));
      }
    }
    if (group) return fail(error, "unclosed alternate group; missing '}'");
    return top;
  }

 private:
  static Token literal(char32_t c) { return Token{Token::Kind::Literal, static_cast<std::uint32_t>(c)}; }

  std::nullopt_t fail(std::string& error, const char* message) {
    error = message;
    return std::nullopt;
  }

  // "**" just consumed; it must form a whole path component.
  bool recursive(std::vector<Token>& tokens, std::string& error) {
    const std::size_t start = i_ - 2;
    const bool at_start = start == 0;
    const bool after_slash = !at_start && p_[start - 1] == '/';
    const bool at_end = i_ == p_.size();
    const bool before_slash = !at_end && p_[i_] == '/';
    if ((!at_start && !after_slash) || (!at_end && !before_slash)) {
      error = "invalid use of **; must be one path component";
      return false;
    }
    if (at_start) {
      if (at_end) {
        tokens.push_back(Token{Token::Kind::RecursiveAll});
      } else {
        ++i_;  // the "/"
        tokens.push_back(Token{Token::Kind::RecursivePrefix});
      }
      return true;
    }
    // Replace the "/" literal before "**".
    if (!tokens.empty() && tokens.back().kind == Token::Kind::Literal && tokens.back().value == '/') tokens.pop_back();
    if (at_end) {
      tokens.push_back(Token{Token::Kind::RecursiveSuffix});
    } else {
      ++i_;
      tokens.push_back(Token{Token::Kind::RecursiveMiddle});
    }
    return true;
  }

  bool char_class(std::vector<Token>& tokens, std::string& error) {
    GlobSet::CharClass cls;
    if (i_ < p_.size() && (p_[i_] == '!' || p_[i_] == '^')) {
      cls.negated = true;
      ++i_;
    }
    // A ']' in first place, also after '!' or '^', is a member and does not close the class:
    // "[]a]" holds ']' and 'a'.
    bool first = true;
    while (true) {
      if (i_ >= p_.size()) {
        error = "unclosed character class; missing ']'";
        return false;
      }
      char32_t c = p_[i_++];
      if (c == ']' && !first) break;
      first = false;
      if (c == '\\' && !options_.backslash_is_separator && i_ < p_.size()) c = p_[i_++];
      char32_t hi = c;
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
        hi = p_[i_ + 1];
        i_ += 2;
        if (hi == '\\' && !options_.backslash_is_separator && i_ < p_.size()) hi = p_[i_++];
        if (hi < c) {
          error = "invalid character range";
          return false;
        }
      }
      cls.ranges.emplace_back(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(hi));
    }
    tokens.push_back(Token{Token::Kind::Class, static_cast<std::uint32_t>(classes_.size())});
    classes_.push_back(std::move(cls));
    return true;
  }

  std::u32string p_;
  std::size_t i_ = 0;
  GlobOptions options_;
  std::vector<GlobSet::CharClass>& classes_;
};

// Emits automaton instructions for a token list.
class Emitter {
 public:
  explicit Emitter(std::vector<Inst>& program) : prog_(program) {}

  void tokens(const std::vector<Token>& list) {
    for (const Token& t : list) token(t);
  }

 private:
  std::uint32_t pc() const { return static_cast<std::uint32_t>(prog_.size()); }
  // Returns the index and not a reference, since a later push may move the vector's storage. Jump
  // targets not yet known are patched through that index.
  std::uint32_t emit(Inst inst) {
    prog_.push_back(inst);
    return pc() - 1;
  }

  // (op)* : L1: split L2, L3; L2: op; jump L1; L3:
  void star(Op op) {
    const std::uint32_t split = emit({Op::Split});
    emit({op});
    emit({Op::Jump, split});
    prog_[split].a = split + 1;
    prog_[split].b = pc();
  }

  // (.*/)? : split body, end; body: (.)* "/"
  void optional_components() {
    const std::uint32_t split = emit({Op::Split});
    prog_[split].a = pc();
    star(Op::Any);
    emit({Op::Char, '/'});
    prog_[split].b = pc();
  }

  void token(const Token& t) {
    switch (t.kind) {
      case Token::Kind::Literal: emit({Op::Char, t.value}); break;
      case Token::Kind::AnyChar: emit({Op::AnyButSlash}); break;
      case Token::Kind::Star: star(Op::AnyButSlash); break;
      case Token::Kind::RecursivePrefix: optional_components(); break;
      case Token::Kind::RecursiveSuffix:
        emit({Op::Char, '/'});
        star(Op::Any);
        break;
      case Token::Kind::RecursiveMiddle:
        emit({Op::Char, '/'});
        optional_components();
        break;
      case Token::Kind::RecursiveAll: star(Op::Any); break;
      case Token::Kind::Class: emit({Op::Class, t.value}); break;
      case Token::Kind::Alternates: {
        // Each branch but the last ends in a jump to the common end, which is known only after all
        // are emitted. "{a,b}" starting at 0 gives: split 1 or 3, char a, jump 4, char b.
        std::vector<std::uint32_t> jumps;
        for (std::size_t k = 0; k < t.alternatives.size(); ++k) {
          const bool last = k + 1 == t.alternatives.size();
          std::uint32_t split = 0;
          if (!last) {
            split = emit({Op::Split});
            prog_[split].a = pc();
          }
          tokens(t.alternatives[k]);
          if (!last) {
            jumps.push_back(emit({Op::Jump}));
            prog_[split].b = pc();
          }
        }
        for (std::uint32_t j : jumps) prog_[j].a = pc();
        break;
      }
    }
  }

  std::vector<Inst>& prog_;
};

// A set of program counters with O(1) insert, membership and clear.
class SparseSet {
 public:
  explicit SparseSet(std::size_t capacity) : dense_(capacity), sparse_(capacity) {}
  // sparse_ may hold stale values after clear, so an entry counts only if dense_ points back to
  // it.
  bool contains(std::uint32_t v) const { return sparse_[v] < size_ && dense_[sparse_[v]] == v; }
  // The caller must have checked contains first: a repeated insert would list v twice and could
  // run past the end of dense_.
  void insert(std::uint32_t v) {
    sparse_[v] = static_cast<std::uint32_t>(size_);
    dense_[size_++] = v;
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  std::uint32_t operator[](std::size_t i) const { return dense_[i]; }

 private:
  std::vector<std::uint32_t> dense_;
  std::vector<std::uint32_t> sparse_;
  std::size_t size_ = 0;
};

bool class_matches(const GlobSet::CharClass& cls, std::uint32_t c) {
  // The test comes before the negation, so that "[!a]" does not accept a slash either.
  if (c == '/') return false;  // a class never matches the separator
  bool in = false;
  for (const auto& [lo, hi] : cls.ranges) {
    if (c >= lo && c <= hi) {
      in = true;
      break;
    }
  }
  return in != cls.negated;
}

}  // namespace

std::optional<GlobSet> GlobSet::compile(std::span<const std::string> patterns, const GlobOptions& options,
                                        std::string* error) {
  GlobSet set;
  set.pattern_count_ = patterns.size();
  // No patterns gives an empty program, which matches nothing.
  if (patterns.empty()) return set;
  // Entry: a chain of splits, one branch per pattern.
  std::vector<std::uint32_t> splits;
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    std::string text = patterns[k];
    // With this option no backslash is left for the parser, so the pattern has no escapes; the
    // error text below still quotes the pattern as given.
    if (options.backslash_is_separator) std::replace(text.begin(), text.end(), '\\', '/');
    std::string why;
    PatternParser parser(decode_utf8_lossy(text), options, set.classes_);
    auto tokens = parser.parse(why);
    if (!tokens) {
      if (error) *error = "error parsing glob '" + patterns[k] + "': " + why;
      return std::nullopt;
    }
    const bool last = k + 1 == patterns.size();
    std::uint32_t split = 0;
    // The split offers this pattern or the rest. For "a" and "b" the program is: split 1 or 3,
    // char a, match 0, char b, match 1.
    if (!last) {
      split = static_cast<std::uint32_t>(set.program_.size());
      set.program_.push_back({Op::Split, split + 1, 0});
    }
    Emitter(set.program_).tokens(*tokens);
    set.program_.push_back({Op::Match, static_cast<std::uint32_t>(k)});
    if (!last) set.program_[split].b = static_cast<std::uint32_t>(set.program_.size());
  }
  return set;
}

void GlobSet::run(std::string_view candidate, std::vector<std::size_t>* all, bool& any) const {
  any = false;
  if (program_.empty()) return;
  const std::size_t n = program_.size();
  SparseSet current(n);
  SparseSet next(n);
  std::vector<std::uint32_t> stack;
  // Adds an instruction and everything reachable from it through splits and jumps without
  // consuming input. The contains test keeps each counter listed once, which also keeps the sets
  // within their capacity n.
  auto add = [&](SparseSet& set, std::uint32_t start) {
    stack.push_back(start);
    while (!stack.empty()) {
      const std::uint32_t pc = stack.back();
      stack.pop_back();
      if (set.contains(pc)) continue;
      set.insert(pc);
      const Inst& inst = program_[pc];
      if (inst.op == Op::Split) {
        stack.push_back(inst.b);
        stack.push_back(inst.a);
      } else if (inst.op == Op::Jump) {
        stack.push_back(inst.a);
      }
    }
  };
  add(current, 0);
  std::size_t pos = 0;
  while (pos < candidate.size() && current.size() > 0) {
    const std::uint32_t c = next_code_point(candidate, pos);
    next.clear();
    for (std::size_t k = 0; k < current.size(); ++k) {
      const std::uint32_t pc = current[k];
      const Inst& inst = program_[pc];
      bool step = false;
      switch (inst.op) {
        case Op::Char: step = inst.a == c; break;
        case Op::AnyButSlash: step = c != '/'; break;
        case Op::Any: step = true; break;
        case Op::Class: step = class_matches(classes_[inst.a], c); break;
        // Match does not step, so a pattern that is complete before the candidate ends drops out.
        default: break;
      }
      if (step) add(next, pc + 1);
    }
    std::swap(current, next);
  }
  if (pos < candidate.size()) return;
  for (std::size_t k = 0; k < current.size(); ++k) {
    const Inst& inst = program_[current[k]];
    if (inst.op != Op::Match) continue;
    any = true;
    if (!all) return;
    all->push_back(inst.a);
  }
  // Matches are found in the order of the run, not of the patterns. A pattern has one Match
  // instruction, so no index repeats.
  if (all) std::sort(all->begin(), all->end());
}

bool GlobSet::is_match(std::string_view candidate) const {
  bool any = false;
  run(candidate, nullptr, any);
  return any;
}

std::vector<std::size_t> GlobSet::matches(std::string_view candidate) const {
  std::vector<std::size_t> all;
  bool any = false;
  run(candidate, &all, any);
  return all;
}

}  // namespace velmar::workspace
