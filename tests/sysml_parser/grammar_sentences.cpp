/*
 * Reads the KerML and SysML grammar files, builds random texts that follow them, and cuts a
 * failing text down to a smaller one. SentenceGrammar::load turns rule text into GrammarExpr
 * trees, replaces some rules, links references to rule indexes and stores the least cost of each
 * node. SentenceGenerator then walks these trees to build a Derivation, which render writes out as
 * text. Derivation nodes point into the rule bodies, so the grammar must stay in place while they
 * are used. The stored costs are what lets minimal and shrink finish recursive rules.
 */
#include "grammar_sentences.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>

namespace velmar::sysml_parser::testing {

namespace {

// Where the published grammar is incomplete or contradicts the notation its
// own examples and library use, these rules take the place of the published
// ones (or define what it references but never defines).
constexpr std::string_view kerml_corrections = R"(
// Used by FunctionOperationExpression but never defined: the function after "->".
InvocationTypeMember =
    [QualifiedName]

// The metaclassification operators are "@@" and "meta"; the published rule
// names the classification operators instead and leaves "@@" unused.
MetaclassificationExpression : OperatorExpression =
    ownedRelationship += MetadataArgumentMember
    ( operator = MetaclassificationTestOperator
      ownedRelationship += TypeReferenceMember
    | operator = MetaCastOperator
      ownedRelationship += TypeResultMember
    )
    ownedRelationship += EmptyResultMember

// "standard" is optional before "library".
LibraryPackage =
    ( isStandard ?= 'standard' )? 'library'
    ( ownedRelationship += PrefixMetadataMember )*
    PackageDeclaration PackageBody
)";

// add_rules reads this after the SysML file, so a rule named here takes the body given here. The
// "//" lines are grammar comments that kebnf_tokens skips. Continuation lines are indented because
// split_rules takes a name at the start of a line followed by "=" as a new rule.
constexpr std::string_view sysml_corrections = R"(
// A SysML body expression holds calculation body members, not KerML type
// members.
ExpressionBody : Expression =
    '{' CalculationBodyPart '}'

// A SysML annotating metadata element is a metadata usage (the published
// rule names the KerML metadata feature, whose body admits KerML members).
MetadataFeature : MetadataUsage =
    MetadataUsage

// Used by FilterPackage but never defined: the import a filter applies to.
FilterPackageImport : Import =
      importedMembership = [QualifiedName]
      ( '::' isRecursive ?= '**' )?
    | importedNamespace = [QualifiedName] '::' '*'
      ( '::' isRecursive ?= '**' )?

// Used by FramedConcernUsage but never defined.
CalculationUsageDeclaration : CalculationUsage =
    UsageDeclaration ValuePart?

// A "." separates the subsetted feature of a flow end from its flow feature
// ("flow a.b to c.d"); the published rule leaves it out in one alternative.
FlowEndSubsetting : ReferenceSubsetting =
      referencedFeature = [QualifiedName] '.'
    | referencedFeature = FeatureChainPrefix

// "not" is optional after "assert" (the published rule makes it mandatory).
SatisfyRequirementUsage =
    OccurrenceUsagePrefix 'assert' ( isNegated ?= 'not' )? 'satisfy'
    ( ownedRelationship += OwnedReferenceSubsetting
      FeatureSpecializationPart?
    | 'requirement' UsageDeclaration )
    ValuePart?
    ( 'by' ownedRelationship += SatisfactionSubjectMember )?
    RequirementBody
)";

// Lexical rules drawn from pools instead of derived character by character.
const std::vector<std::pair<std::string_view, std::vector<std::string>>>& lexical_pools() {
  // Each key must name a rule of the loaded grammar, or load fails. A Derivation stores an index
  // into the list, so reordering or adding entries changes the text a seed gives. No list may be
  // empty, since the generator takes a remainder by its size.
  static const std::vector<std::pair<std::string_view, std::vector<std::string>>> pools = {
      {"NAME", {"a", "b", "x1", "Foo", "_u", "'a name'", "'it\\'s'"}},
      {"STRING_VALUE", {"\"s\"", "\"\"", "\"a \\\"q\\\" b\""}},
      {"DECIMAL_VALUE", {"0", "1", "42"}},
      {"EXPONENTIAL_VALUE", {"1e3", "2E-4", "5e+2"}},
      {"RealValue", {"1.5", ".5", "0.25e3", "2E5", "3.0E-2"}},
      {"REGULAR_COMMENT", {"/* c */", "/**/", "/* two\n   lines */", "/** doc */"}},
  };
  return pools;
}

// ---- reading .kebnf ----

struct KebnfToken {
  enum class Kind { Ident, Terminal, Symbol, End };
  Kind kind = Kind::End;
  std::string text;
};

// Failure is told through error, with an empty list returned. On success the list ends with an End
// token, which the parser's peek relies on.
std::vector<KebnfToken> kebnf_tokens(std::string_view body, std::string& error) {
  std::vector<KebnfToken> out;
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (c == '/' && i + 1 < body.size() && body[i + 1] == '/') {
      while (i < body.size() && body[i] != '\n') ++i;
    } else if (c == '\'') {
      std::string text;
      ++i;
      while (i < body.size() && body[i] != '\'') {
        // Copying the backslash and the character after it together keeps an escaped quote from
        // ending the terminal. The backslash stays in the stored text.
        if (body[i] == '\\' && i + 1 < body.size()) text.push_back(body[i++]);
        text.push_back(body[i++]);
      }
      if (i >= body.size()) {
        error = "unterminated terminal";
        return {};
      }
      ++i;
      out.push_back({KebnfToken::Kind::Terminal, std::move(text)});
    } else if (c == '{') {
      // An action: skipped, braces balanced.
      int depth = 0;
      // depth starts at 0 and the first pass counts the opening brace, so the test has to come
      // after the body. "{a {b} c}" goes 1, 2, 1, 0 and ends after the last brace.
      do {
        if (body[i] == '{') ++depth;
        if (body[i] == '}') --depth;
        ++i;
      } while (i < body.size() && depth > 0);
    } else if (std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_') {
      std::size_t j = i;
      while (j < body.size() && (std::isalnum(static_cast<unsigned char>(body[j])) != 0 || body[j] == '_' ||
                                 body[j] == '.')) {
        ++j;
      }
      out.push_back({KebnfToken::Kind::Ident, std::string(body.substr(i, j - i))});
      i = j;
    } else if ((c == '+' || c == '?') && i + 1 < body.size() && body[i + 1] == '=') {
      // Tested before the single characters, otherwise "x += A" would give a "+" that postfix
      // takes as a repetition of x.
      out.push_back({KebnfToken::Kind::Symbol, std::string(body.substr(i, 2))});
      i += 2;
    } else if (std::string_view("=|()*+?[]~").find(c) != std::string_view::npos) {
      out.push_back({KebnfToken::Kind::Symbol, std::string(1, c)});
      ++i;
    } else {
      error = std::string("unexpected character '") + c + "'";
      return {};
    }
  }
  out.push_back({KebnfToken::Kind::End, {}});
  return out;
}

// Recursive descent, loosest binding first: choice calls sequence, sequence calls postfix, postfix
// calls primary, and primary calls choice again for a group. A problem sets error_, which stops
// the loops on the way out, and parse then discards the partial tree. The token list must hold at
// least the End token, because peek subtracts one from its size.
class KebnfBodyParser {
 public:
  explicit KebnfBodyParser(std::vector<KebnfToken> tokens) : tokens_(std::move(tokens)) {}

  std::optional<GrammarExpr> parse(std::string& error) {
    GrammarExpr expr = choice();
    // sequence stops at a ")" it did not open, so a body such as "A )" comes back here with tokens
    // left and is refused as trailing text.
    if (!error_.empty() || peek().kind != KebnfToken::Kind::End) {
      error = error_.empty() ? "trailing text '" + peek().text + "'" : error_;
      return std::nullopt;
    }
    return expr;
  }

 private:
  std::vector<KebnfToken> tokens_;
  std::size_t at_ = 0;
  std::string error_;

  const KebnfToken& peek(std::size_t ahead = 0) const { return tokens_[std::min(at_ + ahead, tokens_.size() - 1)]; }
  bool symbol(std::string_view s) const { return peek().kind == KebnfToken::Kind::Symbol && peek().text == s; }

  GrammarExpr choice() {
    GrammarExpr first = sequence();
    if (!symbol("|")) return first;
    GrammarExpr out{GrammarExpr::Kind::Choice, {}, {}};
    out.items.push_back(std::move(first));
    while (symbol("|") && error_.empty()) {
      ++at_;
      out.items.push_back(sequence());
    }
    return out;
  }

  GrammarExpr sequence() {
    GrammarExpr out{GrammarExpr::Kind::Sequence, {}, {}};
    while (error_.empty()) {
      const KebnfToken& t = peek();
      if (t.kind == KebnfToken::Kind::End || (t.kind == KebnfToken::Kind::Symbol && (t.text == "|" || t.text == ")"))) {
        break;
      }
      out.items.push_back(postfix());
    }
    // One item needs no wrapper. With none, as in the second half of "( A | )", the empty Sequence
    // stays and stands for empty text.
    if (out.items.size() == 1) return std::move(out.items.front());
    return out;
  }

  GrammarExpr postfix() {
    GrammarExpr item = primary();
    while (error_.empty() && (symbol("*") || symbol("+") || symbol("?"))) {
      const std::string op = peek().text;
      ++at_;
      GrammarExpr wrap{op == "*"   ? GrammarExpr::Kind::Star
                       : op == "+" ? GrammarExpr::Kind::Plus
                                   : GrammarExpr::Kind::Optional,
                       {},
                       {}};
      wrap.items.push_back(std::move(item));
      item = std::move(wrap);
    }
    return item;
  }

  GrammarExpr primary() {
    const KebnfToken t = peek();
    if (t.kind == KebnfToken::Kind::Terminal) {
      ++at_;
      return GrammarExpr{GrammarExpr::Kind::Terminal, t.text, {}};
    }
    if (symbol("(")) {
      ++at_;
      GrammarExpr inner = choice();
      if (!symbol(")")) {
        error_ = "expected ')'";
        return {};
      }
      ++at_;
      return inner;
    }
    // The "~" adds no text and is accepted only before a "[": t still holds the "~", so with
    // anything else after it the code falls through to the error at the end.
    if (symbol("~")) ++at_;
    if (symbol("[")) {
      ++at_;
      if (peek().kind != KebnfToken::Kind::Ident || peek(1).text != "]") {
        error_ = "expected a reference '[Name]'";
        return {};
      }
      GrammarExpr ref{GrammarExpr::Kind::Rule, peek().text, {}};
      at_ += 2;
      return ref;
    }
    if (t.kind == KebnfToken::Kind::Ident) {
      ++at_;
      const KebnfToken& next = peek();
      if (next.kind == KebnfToken::Kind::Symbol && (next.text == "=" || next.text == "+=" || next.text == "?=")) {
        ++at_;  // a property assignment: only what is assigned is text
        // Returning primary leaves a repetition sign to the calling postfix: "x += A*" becomes a
        // Star around A, with x dropped.
        return primary();
      }
      return GrammarExpr{GrammarExpr::Kind::Rule, t.text, {}};
    }
    error_ = "unexpected '" + t.text + "'";
    return {};
  }
};

// Splits a .kebnf text into rules: a rule starts with its name at the start
// of a line, followed by an optional ": Type" and "=".
std::vector<std::pair<std::string, std::string>> split_rules(std::string_view text) {
  // "A : B =" followed by an indented "C D" gives the name A and a body holding "C D". Text before
  // the first rule is dropped. A line that starts with a name but has no "=" in the right place
  // belongs to the rule above it.
  std::vector<std::pair<std::string, std::string>> rules;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool starts = !line.empty() && (std::isalpha(static_cast<unsigned char>(line[0])) != 0 || line[0] == '_');
    std::size_t eq = std::string::npos;
    std::string name;
    if (starts) {
      std::size_t j = 0;
      while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) != 0 || line[j] == '_')) ++j;
      name = line.substr(0, j);
      std::size_t k = j;
      while (k < line.size() && line[k] == ' ') ++k;
      if (k < line.size() && line[k] == ':') {
        ++k;
        while (k < line.size() && (line[k] == ' ' || std::isalnum(static_cast<unsigned char>(line[k])) != 0 ||
                                   line[k] == '_')) {
          ++k;
        }
      }
      if (k < line.size() && line[k] == '=') eq = k;
      starts = eq != std::string::npos;
    }
    if (starts) {
      rules.emplace_back(name, line.substr(eq + 1) + "\n");
    } else if (!rules.empty()) {
      // The line break is put back because a "//" comment in the body runs up to it; without it
      // the comment would swallow the next line.
      rules.back().second += line + "\n";
    }
  }
  return rules;
}

void collect_terminals(const GrammarExpr& e, std::vector<std::string>& out) {
  if (e.kind == GrammarExpr::Kind::Terminal) out.push_back(e.text);
  for (const auto& item : e.items) collect_terminals(item, out);
}

std::string read_text(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, which load reports as unreadable.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Marks a cost not known to be finite. The code tests for this exact value, and the distance to
// the top of the range keeps small sums from wrapping.
constexpr std::size_t unreachable_cost = std::numeric_limits<std::size_t>::max() / 4;

}  // namespace

class GrammarReader {
 public:
  // A name already known keeps its index and gets the new body, so the text read last wins and
  // indexes stay valid. On failure the rules read so far remain in g, and load gives that grammar
  // up.
  static bool add_rules(SentenceGrammar& g, std::string_view text, std::string& error) {
    for (auto& [name, body] : split_rules(text)) {
      std::string why;
      auto tokens = kebnf_tokens(body, why);
      std::optional<GrammarExpr> expr;
      if (why.empty()) expr = KebnfBodyParser(std::move(tokens)).parse(why);
      if (!expr) {
        error = "rule " + name + ": " + why;
        return false;
      }
      // The last definition wins here too, so a list in the SysML file replaces the KerML one.
      // This has to happen before expr is moved from below.
      if (name == "RESERVED_KEYWORD") {
        g.reserved_.clear();
        collect_terminals(*expr, g.reserved_);
      }
      const auto found = g.index_.find(name);
      if (found != g.index_.end()) {
        g.rules_[found->second].body = std::move(*expr);
      } else {
        g.index_.emplace(name, g.rules_.size());
        g.rules_.push_back({name, std::move(*expr)});
      }
    }
    return true;
  }

  static bool resolve(SentenceGrammar& g, GrammarExpr& e, std::string& error) {
    if (e.kind == GrammarExpr::Kind::Rule) {
      const auto found = g.index_.find(e.text);
      if (found == g.index_.end()) {
        error = "undefined rule " + e.text;
        return false;
      }
      e.rule = found->second;
    }
    for (auto& item : e.items) {
      if (!resolve(g, item, error)) return false;
    }
    return true;
  }

  // Fewest tokens and, among those, the least rule nesting: minimal
  // derivations follow these costs, and the nesting strictly decreases
  // along them, so they always end.
  static bool compute_costs(SentenceGrammar& g) {
    // Costs start unreachable and can only fall, so the passes end. For A = 'x' | '(' A ')' the
    // first pass gives the body (1, 0) and A (1, 1); the second prices the other alternative at
    // (3, 1), which is no better, and nothing changes.
    std::vector<std::pair<std::size_t, std::size_t>> rule_cost(g.rules_.size(), {unreachable_cost, unreachable_cost});
    bool changed = true;
    while (changed) {
      changed = false;
      for (std::size_t r = 0; r < g.rules_.size(); ++r) {
        auto body = cost_of(g.rules_[r].body, rule_cost);
        // The marker must stay exact, so the level for the rule itself is added only to a real
        // height.
        body.second = body.second == unreachable_cost ? unreachable_cost : body.second + 1;
        if (body < rule_cost[r]) {
          rule_cost[r] = body;
          changed = true;
        }
      }
    }
    for (auto& rule : g.rules_) store_costs(rule.body, rule_cost);
    return true;
  }

 private:
  static std::pair<std::size_t, std::size_t> cost_of(const GrammarExpr& e,
                                                     const std::vector<std::pair<std::size_t, std::size_t>>& rules) {
    using K = GrammarExpr::Kind;
    switch (e.kind) {
      case K::Terminal:
      case K::Pool:
        return {1, 0};
      case K::Rule:
        return rules[e.rule];
      case K::Optional:
      case K::Star:
        return {0, 0};
      case K::Plus:
        return cost_of(e.items.front(), rules);
      case K::Sequence: {
        // Tokens add up while nesting takes the deepest item: costs (1, 0), (0, 0) and (2, 3) give
        // (3, 3). One item without a finite derivation makes the whole sequence underivable.
        std::pair<std::size_t, std::size_t> sum{0, 0};
        for (const auto& item : e.items) {
          const auto c = cost_of(item, rules);
          if (c.first == unreachable_cost) return {unreachable_cost, unreachable_cost};
          sum.first += c.first;
          sum.second = std::max(sum.second, c.second);
        }
        return sum;
      }
      case K::Choice: {
        std::pair<std::size_t, std::size_t> best{unreachable_cost, unreachable_cost};
        for (const auto& item : e.items) best = std::min(best, cost_of(item, rules));
        return best;
      }
    }
    return {unreachable_cost, unreachable_cost};
  }

  static void store_costs(GrammarExpr& e, const std::vector<std::pair<std::size_t, std::size_t>>& rules) {
    for (auto& item : e.items) store_costs(item, rules);
    const auto cost = cost_of(e, rules);
    e.min_tokens = cost.first;
    e.min_height = cost.second;
  }
};

// The steps depend on their order: rule text first, then the pools that replace rules, then links,
// then costs. When a step fails, error says why and no grammar is returned.
std::optional<SentenceGrammar> SentenceGrammar::load(const std::filesystem::path& bnf_dir, Language language,
                                                     std::string& error) {
  SentenceGrammar g;
  g.language_ = language;
  const std::string kerml = read_text(bnf_dir / "KerML-textual-bnf.kebnf");
  if (kerml.empty()) {
    error = "cannot read " + (bnf_dir / "KerML-textual-bnf.kebnf").string();
    return std::nullopt;
  }
  if (!GrammarReader::add_rules(g, kerml, error) || !GrammarReader::add_rules(g, kerml_corrections, error)) {
    return std::nullopt;
  }
  if (language == Language::SysML) {
    const std::string sysml = read_text(bnf_dir / "SysML-textual-bnf.kebnf");
    if (sysml.empty()) {
      error = "cannot read " + (bnf_dir / "SysML-textual-bnf.kebnf").string();
      return std::nullopt;
    }
    if (!GrammarReader::add_rules(g, sysml, error) || !GrammarReader::add_rules(g, sysml_corrections, error)) {
      return std::nullopt;
    }
  }
  for (const auto& [name, entries] : lexical_pools()) {
    const auto found = g.index_.find(std::string(name));
    if (found == g.index_.end()) {
      error = "the grammar has no rule " + std::string(name);
      return std::nullopt;
    }
    // Done after the rule texts are read, since a later definition would overwrite the pool.
    g.rules_[found->second].body = GrammarExpr{GrammarExpr::Kind::Pool, std::string(name), {}};
  }
  // Only rules reachable from the root need to resolve.
  const auto root = g.index_.find("RootNamespace");
  if (root == g.index_.end()) {
    error = "the grammar has no rule RootNamespace";
    return std::nullopt;
  }
  g.root_ = root->second;
  std::vector<bool> seen(g.rules_.size(), false);
  std::vector<std::size_t> todo{g.root_};
  while (!todo.empty()) {
    const std::size_t r = todo.back();
    todo.pop_back();
    // A rule can be queued by several references and can refer to itself; seen keeps the walk
    // finite.
    if (seen[r]) continue;
    seen[r] = true;
    if (!GrammarReader::resolve(g, g.rules_[r].body, error)) {
      error = "rule " + g.rules_[r].name + ": " + error;
      return std::nullopt;
    }
    std::vector<const GrammarExpr*> stack{&g.rules_[r].body};
    while (!stack.empty()) {
      const GrammarExpr* e = stack.back();
      stack.pop_back();
      if (e->kind == GrammarExpr::Kind::Rule) todo.push_back(e->rule);
      for (const auto& item : e->items) stack.push_back(&item);
    }
  }
  // Unreachable rules may reference rules that do not exist: drop their
  // bodies so that costs only see resolved references.
  for (std::size_t r = 0; r < g.rules_.size(); ++r) {
    if (!seen[r]) g.rules_[r].body = GrammarExpr{GrammarExpr::Kind::Choice, {}, {}};
  }
  GrammarReader::compute_costs(g);
  if (g.rules_[g.root_].body.min_tokens >= unreachable_cost) {
    error = "the root rule derives no sentence";
    return std::nullopt;
  }
  // A keyword taken from the pool would be written where a name belongs, and a correct parser
  // would then refuse a text that is meant to be valid.
  for (const auto& word : g.reserved_) {
    for (const auto& name : SentenceGenerator::pool("NAME")) {
      if (name == word) {
        error = "the name pool holds the reserved word " + word;
        return std::nullopt;
      }
    }
  }
  return g;
}

std::optional<std::size_t> SentenceGrammar::find(std::string_view name) const {
  const auto found = index_.find(std::string(name));
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

// ---- deriving ----

namespace {

// The alternative a minimal derivation takes.
std::size_t minimal_choice(const GrammarExpr& e) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < e.items.size(); ++i) {
    const auto& a = e.items[i];
    const auto& b = e.items[best];
    // Ties keep the earlier alternative because the comparison is strict. Costs (1, 2), (1, 1) and
    // (3, 0) give index 1: fewer tokens count first, then less nesting.
    if (std::pair(a.min_tokens, a.min_height) < std::pair(b.min_tokens, b.min_height)) best = i;
  }
  return best;
}

std::size_t count_tokens(const Derivation& d) {
  std::size_t n = 0;
  std::vector<const Derivation*> stack{&d};
  while (!stack.empty()) {
    const Derivation* x = stack.back();
    stack.pop_back();
    if (x->expr->kind == GrammarExpr::Kind::Terminal || x->expr->kind == GrammarExpr::Kind::Pool) ++n;
    for (const auto& c : x->children) stack.push_back(&c);
  }
  return n;
}

bool name_like(std::string_view t) {
  return !t.empty() && (std::isalpha(static_cast<unsigned char>(t.front())) != 0 || t.front() == '_' ||
                        t.front() == '\'' || t.front() == '$');
}

// Whether two tokens may be written without a blank between them and still
// read as the same two tokens.
bool joinable(std::string_view prev, std::string_view next) {
  constexpr std::string_view brackets = "(){}[];,";
  if (brackets.find(prev.back()) != std::string_view::npos) return next.substr(0, 2) != "//";
  if (brackets.find(next.front()) != std::string_view::npos) return true;
  // Brackets aside, a "." joins only a name: "a" and "." may touch, but "." and "5" may not, since
  // ".5" would read as one number.
  if (prev == "." || next == ".") return name_like(prev == "." ? next : prev);
  if (prev == "::") return name_like(next) || next == "*" || next == "**";
  if (next == "::") return name_like(prev);
  return false;
}

}  // namespace

struct SentenceGenerator::Run {
  std::mt19937_64 rng;
  Limits limits;
  std::size_t tokens = 0;

  // n must not be zero. A plain remainder is used and not a standard distribution, whose results
  // may differ between standard libraries, so the text for a seed does not depend on the library.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
  bool chance(unsigned percent) { return rng() % 100 < percent; }
};

SentenceGenerator::SentenceGenerator(const SentenceGrammar& grammar) : grammar_(grammar) {}

const std::vector<std::string>& SentenceGenerator::pool(std::string_view name) {
  for (const auto& [pool_name, entries] : lexical_pools()) {
    if (pool_name == name) return entries;
  }
  static const std::vector<std::string> none;
  return none;
}

// Takes no random choices and relies on the stored costs. The expression must have a finite cost,
// since that is what bounds the recursion.
Derivation SentenceGenerator::minimal(const GrammarExpr& expr) const {
  Derivation d;
  d.expr = &expr;
  using K = GrammarExpr::Kind;
  switch (expr.kind) {
    case K::Terminal:
    case K::Pool:
    case K::Optional:
    case K::Star:
      break;
    case K::Rule:
      d.children.push_back(minimal(grammar_.body(expr.rule)));
      break;
    case K::Plus:
      d.children.push_back(minimal(expr.items.front()));
      break;
    case K::Sequence:
      for (const auto& item : expr.items) d.children.push_back(minimal(item));
      break;
    case K::Choice:
      d.choice = minimal_choice(expr);
      d.children.push_back(minimal(expr.items[d.choice]));
      break;
  }
  return d;
}

void SentenceGenerator::derive_into(const GrammarExpr& expr, Derivation& out, Run& run, std::size_t depth) const {
  out.expr = &expr;
  // The limits are soft: once one is passed, open rules are finished in their shortest form, so a
  // text can end up longer than max_tokens. Depth grows at Rule nodes alone, not at groups or
  // repetitions.
  const bool small = depth > run.limits.max_depth || run.tokens > run.limits.max_tokens;
  using K = GrammarExpr::Kind;
  const auto repeat = [&](std::size_t at_least) {
    std::size_t n = at_least;
    // The count stops at four. From zero, the first item is added with 55 percent and each further
    // one with 40, so a Star is left empty in about 45 of 100 cases. A Plus starts at one and goes
    // on with 40 percent.
    if (!small) {
      while (n < 4 && run.chance(n == 0 ? 55 : 40)) ++n;
    }
    out.children.resize(n);
    for (auto& child : out.children) derive_into(expr.items.front(), child, run, depth);
  };
  switch (expr.kind) {
    case K::Terminal:
      ++run.tokens;
      break;
    case K::Pool:
      out.choice = run.below(pool(expr.text).size());
      ++run.tokens;
      break;
    case K::Rule:
      if (small) {
        out = minimal(expr);
        // minimal does not touch run, so the tokens it writes are added here.
        run.tokens += expr.min_tokens;
        break;
      }
      out.children.resize(1);
      derive_into(grammar_.body(expr.rule), out.children.front(), run, depth + 1);
      break;
    case K::Sequence:
      out.children.resize(expr.items.size());
      for (std::size_t i = 0; i < expr.items.size(); ++i) derive_into(expr.items[i], out.children[i], run, depth);
      break;
    case K::Choice:
      out.choice = small ? minimal_choice(expr) : run.below(expr.items.size());
      out.children.resize(1);
      derive_into(expr.items[out.choice], out.children.front(), run, depth);
      break;
    case K::Optional:
      if (!small && run.chance(50)) {
        out.children.resize(1);
        derive_into(expr.items.front(), out.children.front(), run, depth);
      }
      break;
    case K::Star:
      repeat(0);
      break;
    case K::Plus:
      repeat(1);
      break;
  }
}

Derivation SentenceGenerator::derive(std::uint64_t seed, std::optional<std::size_t> rule) const {
  // The limits come from a second generator, so drawing them does not shift the sequence used for
  // the text. Depth falls in 12 to 47 and tokens in 40 to 439.
  Run probe{std::mt19937_64(seed ^ 0x5eedULL), {}, 0};
  Limits limits;
  limits.max_depth = 12 + probe.below(36);
  limits.max_tokens = 40 + probe.below(400);
  return derive(seed, limits, rule);
}

Derivation SentenceGenerator::derive(std::uint64_t seed, const Limits& limits, std::optional<std::size_t> rule) const {
  Run run{std::mt19937_64(seed), limits, 0};
  Derivation d;
  // An empty text says little: derive again until something is written.
  for (int attempt = 0; attempt < 8 && run.tokens == 0; ++attempt) {
    // run.rng carries on from the last attempt, so a new attempt can differ. After eight empty
    // ones the empty derivation is returned.
    d = Derivation{};
    derive_into(grammar_.body(rule.value_or(grammar_.root())), d, run, 0);
  }
  return d;
}

std::vector<std::string> SentenceGenerator::tokens(const Derivation& derivation) const {
  std::vector<std::string> out;
  std::vector<const Derivation*> stack{&derivation};
  while (!stack.empty()) {
    const Derivation* d = stack.back();
    stack.pop_back();
    if (d->expr->kind == GrammarExpr::Kind::Terminal) {
      out.push_back(d->expr->text);
    } else if (d->expr->kind == GrammarExpr::Kind::Pool) {
      out.push_back(pool(d->expr->text)[d->choice]);
    }
    // Children go on the stack in reverse, so the leftmost is taken off first and the words come
    // out in text order.
    for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

std::string SentenceGenerator::render(const Derivation& derivation, std::uint64_t layout) const {
  const auto words = tokens(derivation);
  std::mt19937_64 rng(layout);
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      // One number is drawn for each gap whether or not the words can join, so a gap's draw
      // depends on its position and the layout seed alone. Layout 0 gives single blanks. Otherwise
      // about 15 in 100 gaps are closed where joinable allows, 10 become line breaks, 5 hold a
      // note and the rest are a blank.
      const unsigned r = layout == 0 ? 0 : static_cast<unsigned>(rng() % 100);
      if (r >= 85 && joinable(words[i - 1], words[i])) {
        // no blank
      } else if (r >= 75 && r < 85) {
        out += "\n    ";
      } else if (r >= 72 && r < 75) {
        out += " // note\n";
      } else if (r >= 70 && r < 72) {
        out += " //* note */ ";
      } else {
        out += ' ';
      }
    }
    out += words[i];
  }
  out += '\n';
  return out;
}

// ---- shrinking ----

namespace {

Derivation* node_at(Derivation& root, const std::vector<std::size_t>& path) {
  Derivation* d = &root;
  for (const std::size_t i : path) d = &d->children[i];
  return d;
}

void collect_paths(const Derivation& d, std::vector<std::size_t>& path, std::vector<std::vector<std::size_t>>& out) {
  // A node is listed before its children, so shrink tries the larger cuts first.
  out.push_back(path);
  for (std::size_t i = 0; i < d.children.size(); ++i) {
    path.push_back(i);
    collect_paths(d.children[i], path, out);
    path.pop_back();
  }
}

}  // namespace

// Greedy search: puts a smaller subtree in place of a node, keeps it if still_fails accepts the
// whole rendered text, and starts over from the root. When nothing smaller fails, the derivation
// comes back unchanged.
Derivation SentenceGenerator::shrink(Derivation derivation, std::uint64_t layout,
                                     const std::function<bool(const std::string&)>& still_fails) const {
  bool changed = true;
  std::size_t budget = 20000;  // candidate parses
  while (changed && budget > 0) {
    changed = false;
    // Paths and not pointers, since replacing a subtree frees the nodes below it. They are
    // collected again after each change because the old ones may lead nowhere.
    std::vector<std::vector<std::size_t>> paths;
    std::vector<std::size_t> path;
    collect_paths(derivation, path, paths);
    for (const auto& p : paths) {
      Derivation* node = node_at(derivation, p);
      const std::size_t before = count_tokens(*node);
      std::vector<Derivation> candidates;
      if (before > node->expr->min_tokens) candidates.push_back(minimal(*node->expr));
      if (node->expr->kind == GrammarExpr::Kind::Choice) {
        // minimal may switch to a cheaper alternative and lose the failure; this candidate keeps
        // the alternative and shortens what is inside.
        Derivation keep;
        keep.expr = node->expr;
        keep.choice = node->choice;
        keep.children.push_back(minimal(node->expr->items[node->choice]));
        candidates.push_back(std::move(keep));
      }
      const bool repeated = node->expr->kind == GrammarExpr::Kind::Star ||
                            node->expr->kind == GrammarExpr::Kind::Plus ||
                            node->expr->kind == GrammarExpr::Kind::Optional;
      const std::size_t floor = node->expr->kind == GrammarExpr::Kind::Plus ? 1 : 0;
      if (repeated && node->children.size() > floor) {
        // Drops one item at a time. With three items of two tokens, before is 6 and each such
        // candidate has 4. A Plus keeps one item so that the text still follows the grammar.
        for (std::size_t i = 0; i < node->children.size(); ++i) {
          Derivation fewer = *node;
          fewer.children.erase(fewer.children.begin() + static_cast<std::ptrdiff_t>(i));
          candidates.push_back(std::move(fewer));
        }
      }
      for (auto& candidate : candidates) {
        // An accepted candidate must have fewer tokens, so the total falls with each change and
        // the loop ends.
        if (count_tokens(candidate) >= before) continue;
        if (budget == 0) break;
        --budget;
        // The candidate is put into the tree itself because render needs the whole text; saved
        // goes back if the failure is gone.
        Derivation saved = std::move(*node);
        *node = std::move(candidate);
        if (still_fails(render(derivation, layout))) {
          changed = true;
          break;
        }
        *node = std::move(saved);
      }
      if (changed) break;
    }
  }
  return derivation;
}

}  // namespace velmar::sysml_parser::testing
