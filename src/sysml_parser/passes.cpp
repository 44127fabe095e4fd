/*
 * Derives diagnostics from finished syntax trees by walking them with visitors. One walk reports
 * the diagnostic sites and, on the same pass, gathers the spans of lone ";" members. Only if it
 * found such spans does a second walk gather the ends of nodes and closed bodies; these lists are
 * sorted and searched to tell which semicolons directly follow a closing brace. The two kinds of
 * finding stay in separate lists until run_finished_tree_passes appends them to its sink. Spans
 * are offsets into the source, so the text passed in has to be the one the trees were read from.
 */
#include "velmar/sysml_parser/passes.hpp"

#include <algorithm>
#include <atomic>

#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/recovery.hpp"
#include "velmar/sysml_parser/source_text.hpp"
#include "velmar/sysml_parser/walk.hpp"
#include "reported_pieces.hpp"
#include "text_util.hpp"

namespace velmar::sysml_parser {
namespace {

// One count for the whole process, shared by all threads. It orders no other memory, so relaxed
// operations are enough for both accessors below.
std::atomic<std::uint64_t> reported_pieces{0};

// The value of a double-quoted string literal: the text after the opening
// quote, without a closing quote, with its escapes read ("\t", "\n", "\r",
// "\f", an escaped blank, quote or backslash). None when the text does not
// begin with a double quote.
std::optional<std::string> escaped_string_value(std::string_view text) {
  if (!text.starts_with('"')) return std::nullopt;
  text.remove_prefix(1);
  // The opening quote is already gone, so a text of one lone quote is empty here and yields an
  // empty value, not none.
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  std::string value;
  value.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash in the last place has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      value.push_back(text[i]);
      continue;
    }
    const char escaped = text[++i];
    switch (escaped) {
      case 't': value.push_back('\t'); break;
      case 'n': value.push_back('\n'); break;
      case 'r': value.push_back('\r'); break;
      case 'f': value.push_back('\f'); break;
      case ' ':
      case '"':
      case '\\':
      case '\'': value.push_back(escaped); break;
      default:
        // An unknown escape keeps its backslash: \q stays two characters.
        value.push_back('\\');
        value.push_back(escaped);
    }
  }
  return value;
}

// Copies the position of a span into a new diagnostic. An empty span gets length 1, so that the
// finding still marks a character.
ParseDiagnostic at_span(const Span& span) {
  ParseDiagnostic d;
  d.offset = span.offset;
  d.column = span.column;
  d.line = span.line;
  d.length = span.len == 0 ? 1 : span.len;
  return d;
}

// The finding of text a declaration read and did not keep, by what it is.
struct IgnoredClauseText {
  const char* message;
  std::string_view code;
  const char* expected;
  const char* hint;
};

// The enumerator's value is the index into the table, so the entries must stand in the order of
// IgnoredClauseKind, and a new kind needs its entry at the same place.
const IgnoredClauseText& ignored_clause_text(IgnoredClauseKind kind) {
  static const IgnoredClauseText texts[] = {
      {"text of a ':' clause in a definition header is not read: a definition specializes with ':>'",
       codes::invalid_typing_operator, "':>' specialization operator",
       "Write the specialization as `:> Base`, naming each target once."},
      {"clause of an attribute definition is not read: a definition specializes with one ':>' list",
       codes::invalid_typing_operator, "one ':>' specialization list",
       "Name every general definition in one list: `attribute def A :> B, C;`."},
      {"multiplicity is not read: a reference usage takes one multiplicity, and the one after its type holds",
       codes::parse_error, "one multiplicity, after the name or after the type",
       "Write the multiplicity once: `ref x : T [1];`."},
  };
  return texts[static_cast<std::size_t>(kind)];
}

// The findings kept at the diagnostic sites of a tree: reserved words used
// as declared names, imports without visibility, recovered members, rep
// annotations without a language and ignored header clauses.
class SiteReporter {
 public:
  SiteReporter(std::vector<ParseDiagnostic>& sink, std::string_view text) : sink_(sink), text_(text) {}

  // Turns one site into at most one diagnostic, chosen by the alternative the site holds. The
  // source text is needed only to quote what was found and to read the language literal of a rep
  // annotation.
  void report(const DiagnosticSite& site) {
    if (const auto* name = std::get_if<DeclaredNameSite>(&site)) {
      const Span& span = name->name->span;
      ParseDiagnostic d;
      d.offset = span.offset;
      d.column = span.column;
      d.line = span.line;
      d.length = span.len;
      d.message = "a reserved keyword cannot be an unquoted declaration name";
      d.code = std::string(codes::reserved_declaration_name);
      // The end is compared with the text size first, so that the boundary tests and substr work
      // inside the text. A span that fails a test still gives the finding, only without the quoted
      // text.
      const std::uint64_t end = span.end();
      if (end <= text_.size() && is_char_boundary(text_, span.offset) &&
          is_char_boundary(text_, end)) {
        d.found = std::string(text_.substr(span.offset, span.len));
      }
      d.hint = "Quote the name using single quotes.";
      d.advisory = false;
      d.category = 0;
      sink_.push_back(std::move(d));
    } else if (const auto* import = std::get_if<ImportWithoutVisibilitySite>(&site)) {
      sink_.push_back(recovery_record_to_diagnostic(missing_import_visibility_diagnostic(import->span), import->span));
    } else if (const auto* recovered = std::get_if<RecoveredNodeSite>(&site)) {
      sink_.push_back(recovery_record_to_diagnostic(recovered->node->payload, recovered->node->span));
    } else if (const auto* rep = std::get_if<RepAnnotationSite>(&site)) {
      check_rep_language(*rep->node);
    } else if (const auto* ignored = std::get_if<IgnoredClauseSite>(&site)) {
      ParseDiagnostic d = at_span(ignored->span);
      const IgnoredClauseText& texts = ignored_clause_text(ignored->kind);
      d.message = texts.message;
      d.code = std::string(texts.code);
      d.expected = texts.expected;
      d.hint = texts.hint;
      const std::uint64_t end = ignored->span.end();
      // Quotes the first line of the clause, shortened. The snippet may be none, for instance when
      // that line is blank.
      if (end <= text_.size() && is_char_boundary(text_, ignored->span.offset) && is_char_boundary(text_, end)) {
        d.found = leading_line_snippet(text_.substr(ignored->span.offset, ignored->span.len));
      }
      d.advisory = false;
      d.category = 0;
      sink_.push_back(std::move(d));
    }
  }

 private:
  // A textual representation without a language clause, or whose language
  // is a string literal with nothing but white space in it.
  void check_rep_language(const Node<TextualAnnotationDecl>& rep) {
    // Without a literal there is no narrower place to point at, so the whole annotation is marked.
    if (!rep.payload.literal) {
      ParseDiagnostic d = at_span(rep.span);
      d.message = "rep body is missing the required 'language' keyword and string value";
      d.code = std::string(codes::missing_rep_language);
      d.advisory = false;
      d.category = 0;
      sink_.push_back(std::move(d));
      return;
    }
    const Span& literal = *rep.payload.literal;
    const std::uint64_t end = literal.end();
    // A literal that cannot be cut out of the text cannot be judged, so nothing is reported for
    // it.
    if (end > text_.size() || !is_char_boundary(text_, literal.offset) ||
        !is_char_boundary(text_, end)) {
      return;
    }
    const std::optional<std::string> value = escaped_string_value(text_.substr(literal.offset, literal.len));
    // Escapes are read before trimming, so a literal holding only \t counts as blank just like one
    // holding spaces. A language that does not begin with a double quote has no value here and is
    // accepted.
    if (!value || !detail::trim_unicode_whitespace(*value).empty()) return;
    ParseDiagnostic d = at_span(literal);
    d.message = "rep language value must be a non-empty string";
    d.code = std::string(codes::invalid_rep_language);
    d.advisory = false;
    d.category = 0;
    sink_.push_back(std::move(d));
  }

  std::vector<ParseDiagnostic>& sink_;
  std::string_view text_;
};

// Passes each visited site on to a SiteReporter; it serves the check that looks at sites without
// looking for semicolons.
class ReservedNameVisitor final : public SyntaxVisitor {
 public:
  ReservedNameVisitor(std::vector<ParseDiagnostic>& sink, std::string_view text) : reporter_(sink, text) {}

  void visit_site(const DiagnosticSite& site) override { reporter_.report(site); }

 private:
  SiteReporter reporter_;
};

// Finds the empty anonymous usages (a lone ";" member). The member forms
// that can be one override their operation here. With a reporter it also
// reports the findings of the sites it passes, so that one walk does both.
class EmptyUsageFinder final : public SyntaxVisitor {
 public:
  void visit_site(const DiagnosticSite& site) override {
    // With no reporter set, the walk only gathers empty usages and passes the sites silently.
    if (reporter != nullptr) reporter->report(site);
  }

  // A lone ";" read as a keyword-less feature member.
  void visit_FeatureMemberDecl(const Node<FeatureMemberDecl>& node) override {
    const FeatureMemberDecl& d = node.payload;
    // A member is empty only if every optional part is absent. A part added to the declaration
    // must be tested here too, or a member consisting of that part alone would be taken for a lone
    // ";". The default-constructed specialization part stands for no clauses.
    if (!d.visibility.visibility && d.prefix.empty() && d.identification.empty() &&
        d.specialization == FeatureSpecializationPart{} && !d.value && d.body.end == BodyEnd::Semicolon) {
      empty_usage_spans.push_back(d.body.closing_span);
    }
    // The override replaces the default visit, so it has to descend itself; without this call
    // nothing nested in the member would be visited.
    walk_FeatureMemberDecl(*this, node);
  }

  // A lone ";" read as a KerML feature without kind, name or clauses.
  void visit_KermlMemberDecl(const Node<KermlMemberDecl>& node) override {
    const KermlMemberDecl& d = node.payload;
    // A null pointer means the prefix holds another alternative than plain words, and the member
    // is then not empty.
    const auto* words = std::get_if<KermlPrefixWords>(&d.prefix.words);
    if (!d.visibility.visibility && !d.member_keyword && words != nullptr && words->empty() &&
        d.prefix.metadata.empty() && !d.end_declaration && !d.kind && !d.all_keyword && !d.short_name && !d.name &&
        !d.multiplicity && d.multiplicity_properties.empty() && d.relationships.empty() && !d.conjugation &&
        d.kerml_relationships.empty() && !d.value && d.body.end == BodyEnd::Semicolon) {
      empty_usage_spans.push_back(d.body.closing_span);
    }
    walk_KermlMemberDecl(*this, node);
  }

  // A ";" kept by a calc or constraint body member after its closing brace.
  void visit_CalcBodyElement(const Node<CalcBodyElement>& node) override {
    // The span is stored before the walk descends, so a semicolon behind a member is listed ahead
    // of those nested in it.
    if (node.payload.trailing_semicolon) empty_usage_spans.push_back(*node.payload.trailing_semicolon);
    walk_CalcBodyElement(*this, node);
  }
  void visit_ConstraintBodyElement(const Node<ConstraintBodyElement>& node) override {
    if (node.payload.trailing_semicolon) empty_usage_spans.push_back(*node.payload.trailing_semicolon);
    walk_ConstraintBodyElement(*this, node);
  }

  // A lone ";" read by the general usage grammar.
  void visit_GeneralUsageDecl(const Node<GeneralUsageDecl>& node) override {
    const GeneralUsageDecl& d = node.payload;
    // The body is a variant: only a plain declaration body ended by ";" can belong to an empty
    // usage.
    const auto* body = std::get_if<DeclarationBody<DefinitionBodyElement>>(&d.body);
    if (!d.then_keyword && !d.visibility.visibility && d.membership == GeneralMembership::None && d.prefix.empty() &&
        d.kind == GeneralUsageKind::None &&
        d.keywords.empty() && !d.referenced && !d.declaration && !d.value && d.ends.empty() && body != nullptr &&
        body->end == BodyEnd::Semicolon) {
      empty_usage_spans.push_back(body->closing_span);
    }
    walk_GeneralUsageDecl(*this, node);
  }

  // A lone ";" read as an enumerated value without name or clauses.
  void visit_EnumeratedValueDecl(const Node<EnumeratedValueDecl>& node) override {
    const EnumeratedValueDecl& d = node.payload;
    if (!d.member_prefix.visibility && d.prefix_metadata.empty() && !d.enum_keyword_span &&
        d.identification.payload.empty() && d.feature_specialization == FeatureSpecializationPart{} && !d.value &&
        d.body.end == BodyEnd::Semicolon) {
      empty_usage_spans.push_back(d.body.closing_span);
    }
    walk_EnumeratedValueDecl(*this, node);
  }

  // Spans in the order of the walk, across all roots visited with this finder. They are not sorted
  // by offset, and the findings come out in the same order.
  std::vector<Span> empty_usage_spans;
  // Not owned, and must outlive the walk. It may be exchanged between roots, as
  // finished_tree_findings does.
  SiteReporter* reporter = nullptr;
};

// Records where non-empty spans end and where bodies close. The offsets arrive in walk order, with
// duplicates where nested nodes end together, so they need sort_unique before a search.
class ExtentCollector final : public SyntaxVisitor {
 public:
  void visit_span(const Span& span) override {
    // An empty span must not count. With a brace ending at 10, an empty span at 11 and ";" at 12,
    // its end would be the nearest one and hide the brace.
    if (span.len != 0) extent_ends.push_back(span.end());
  }
  void visit_closed_body(const Span& closing) override { body_ends.push_back(closing.end()); }

  std::vector<std::uint64_t> extent_ends;
  std::vector<std::uint64_t> body_ends;
};

void sort_unique(std::vector<std::uint64_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// True for a root that is as a whole a recovered member. The tree passes report no sites for such
// a root.
bool is_recovered_root(const Node<RootElement>& root) {
  const auto* element = std::get_if<Box<Node<PackageBodyElement>>>(&root.payload.value);
  return element != nullptr && std::holds_alternative<Box<RecoveredMember>>((*element)->payload.value);
}

}  // namespace

std::uint64_t detail::reported_pieces_noted() noexcept { return reported_pieces.load(std::memory_order_relaxed); }
void detail::note_reported_piece() noexcept { reported_pieces.fetch_add(1, std::memory_order_relaxed); }

void check_reserved_names(const Node<RootElement>& root, std::vector<ParseDiagnostic>& sink, std::string_view text) {
  // The sink is left as it was for a recovered root; otherwise findings are appended behind what
  // it already holds.
  if (is_recovered_root(root)) return;
  ReservedNameVisitor visitor(sink, text);
  visitor.visit_RootElement(root);
}

// Takes the last extent end at or before the span and asks whether a body closed there. Both lists
// must be sorted. For "part a { } ;" the brace ends at 10 and the semicolon starts at 11: among
// the ends 6, 10 and 12 the search lands on 12, the one before it is 10, and 10 is a body end. Any
// node ending between the two would make the answer false.
bool follows_closing_brace(const std::vector<std::uint64_t>& extent_ends, const std::vector<std::uint64_t>& body_ends,
                           const Span& span) noexcept {
  const auto it = std::upper_bound(extent_ends.begin(), extent_ends.end(), span.offset);
  // Nothing ends before the semicolon, so no brace can precede it.
  if (it == extent_ends.begin()) return false;
  return std::binary_search(body_ends.begin(), body_ends.end(), *(it - 1));
}

std::vector<ParseDiagnostic> redundant_semicolon_findings(const std::vector<Span>& empty_usage_spans,
                                                          const std::vector<std::uint64_t>& extent_ends,
                                                          const std::vector<std::uint64_t>& body_ends) {
  std::vector<ParseDiagnostic> findings;
  for (const Span& span : empty_usage_spans) {
    // An empty usage elsewhere, say after another ";", is left alone. The finding is advisory
    // because a lone ";" is still read as a usage.
    if (!follows_closing_brace(extent_ends, body_ends, span)) continue;
    ParseDiagnostic d = at_span(span);
    d.message = "possible redundant ';' after a closing '}': parsed as an empty anonymous usage";
    d.code = std::string(codes::redundant_semicolon_after_body);
    d.found = ";";
    d.hint = "Remove the ';' if the empty usage was unintended.";
    d.advisory = true;
    d.category = 0;
    findings.push_back(std::move(d));
  }
  return findings;
}

namespace {

// The redundant-semicolon findings of the empty usages a walk of `roots`
// found.
std::vector<ParseDiagnostic> empty_usage_findings(const std::vector<Node<RootElement>>& roots,
                                                  const EmptyUsageFinder& finder) {
  // Saves the second walk for trees without any empty usage.
  if (finder.empty_usage_spans.empty()) return {};
  ExtentCollector collector;
  // One collector takes the ends of all roots, since a ";" that is a root of its own may follow
  // the brace of the root before it.
  for (const auto& root : roots) collector.visit_RootElement(root);
  sort_unique(collector.extent_ends);
  sort_unique(collector.body_ends);
  return redundant_semicolon_findings(finder.empty_usage_spans, collector.extent_ends, collector.body_ends);
}

}  // namespace

// Returns the redundant-semicolon findings, not the extents, which are used only on the way. The
// finder has no reporter here, so no site is reported.
std::vector<ParseDiagnostic> collect_node_extents(const std::vector<Node<RootElement>>& roots) {
  EmptyUsageFinder finder;
  for (const auto& root : roots) finder.visit_RootElement(root);
  return empty_usage_findings(roots, finder);
}

// Does both checks for a whole tree with one main walk and leaves them in separate lists. The
// reporter writes straight into found.sites while the walk runs.
TreeFindings finished_tree_findings(const std::vector<Node<RootElement>>& roots, std::string_view text) {
  TreeFindings found;
  SiteReporter reporter(found.sites, text);
  EmptyUsageFinder finder;
  for (const auto& root : roots) {
    // The reporter is chosen anew for each root: a recovered root stays silent about its sites,
    // but its empty usages are still gathered.
    finder.reporter = is_recovered_root(root) ? nullptr : &reporter;
    finder.visit_RootElement(root);
  }
  // Has to wait for the end of the loop, because the finder must hold the spans of all roots.
  found.empty_usages = empty_usage_findings(roots, finder);
  return found;
}

// The same two checks for a single package member. The ends come from this member alone, so a
// semicolon is judged only against nodes inside the member.
TreeFindings finished_member_findings(const Node<PackageBodyElement>& member, std::string_view text) {
  TreeFindings found;
  SiteReporter reporter(found.sites, text);
  EmptyUsageFinder finder;
  finder.reporter = &reporter;
  finder.visit_PackageBodyElement(member);
  if (!finder.empty_usage_spans.empty()) {
    ExtentCollector collector;
    collector.visit_PackageBodyElement(member);
    sort_unique(collector.extent_ends);
    sort_unique(collector.body_ends);
    found.empty_usages = redundant_semicolon_findings(finder.empty_usage_spans, collector.extent_ends, collector.body_ends);
  }
  return found;
}

void run_finished_tree_passes(const std::vector<Node<RootElement>>& roots, std::vector<ParseDiagnostic>& sink,
                              std::string_view text) {
  // Site findings go in first and semicolon findings after them, so the sink is not ordered by
  // position.
  TreeFindings found = finished_tree_findings(roots, text);
  for (auto& finding : found.sites) sink.push_back(std::move(finding));
  for (auto& finding : found.empty_usages) sink.push_back(std::move(finding));
}

}  // namespace velmar::sysml_parser
