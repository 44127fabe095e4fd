// The reference summary of a parsed document: the qualified names written
// anywhere in it (declaration headers, every kind of body, expressions),
// the import targets and the declared packages.
//
// The parser records every qualified name it accepts in one table; the
// references are that table less the names that are not references (import
// targets, the qualified names packages are declared with, declared names
// that a parse attempt recorded before it gave way), each given to the
// innermost package declaration whose text holds it. The syntax tree is
// walked once for the packages and imports, through the parser's generic
// walk, with every node deferred to one explicit work stack: no recursion
// over nesting or expression depth, and no member kind left out.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ascii_text.hpp"
#include "name_prefix.hpp"
#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/reparse.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::library_catalog {
namespace {

namespace sp = velmar::sysml_parser;

// A stretch of the text: [begin, end).
struct TextRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

TextRange range_of(const sp::Span& span) { return TextRange{span.offset, span.end()}; }

// A package declaration with a record: its text and its record.
struct PackageScope {
  TextRange range;
  std::size_t record = 0;
};

class SummaryWalk final : public sp::SyntaxVisitor {
 public:
  explicit SummaryWalk(const sp::ParseOutput& parsed) : parsed_(parsed) {}
  // The walk of one root element and of the names recorded from its first
  // byte to the next element's.
  SummaryWalk(const sp::ParseOutput& parsed, std::size_t root) : parsed_(parsed), root_(root) {
    const auto& roots = parsed_.roots;
    names_from_ = root == 0 ? 0 : roots[root].span.offset;
    names_to_ = root + 1 < roots.size() ? roots[root + 1].span.offset : UINT64_MAX;
  }

  // The walk of one member of a package body and of the names recorded
  // inside its text.
  SummaryWalk(const sp::ParseOutput& parsed, const sp::Node<sp::PackageBodyElement>& member)
      : parsed_(parsed), member_(&member) {
    names_from_ = member.span.offset;
    names_to_ = member.span.end();
  }

  // Where each reference is read, when asked.
  void keep_places(ReferencePlaces* places) { places_ = places; }

  DocumentReferenceSummary run() {
    if (member_ != nullptr) {
      visit_PackageBodyElement(*member_);
    } else if (root_) {
      visit_RootElement(parsed_.roots[*root_]);
    } else {
      for (const auto& root : parsed_.roots) visit_RootElement(root);
    }
    push_steps(-1, true);
    while (!stack_.empty()) {
      const Pending pending = stack_.back();
      stack_.pop_back();
      record_ = pending.record;
      can_record_ = pending.can_record;
      keeps_scope_ = false;
      pending.enter(*this, pending.node);
      // Nothing but packages and package bodies passes the right to a
      // record on: a package inside a definition is not named by its
      // enclosing packages' names alone.
      push_steps(record_, can_record_ && keeps_scope_);
    }
    collect_references();
    if (!root_ && member_ == nullptr) summary_.has_unit_literal = has_unit_literal(parsed_.source.text());
    return std::move(summary_);
  }

  // Every node is deferred to the work stack; its children are deferred in
  // turn when it is walked.
#define VELMAR_SUMMARY_DEFER(T)                                                            \
  void visit_##T(const sp::Node<sp::T>& node) override {                                   \
    steps_.push_back(Pending{&node, [](SummaryWalk& walk, const void* n) {                  \
                               walk.enter(*static_cast<const sp::Node<sp::T>*>(n));         \
                             },                                                            \
                             0, false});                                                   \
  }
  VELMAR_SYNTAX_NODE_TYPES(VELMAR_SUMMARY_DEFER)
#undef VELMAR_SUMMARY_DEFER

  void visit_text(const sp::Span& span, sp::TextKind kind) override {
    if (kind == sp::TextKind::Name) declared_names_.push_back(range_of(span));
  }
  // A member that failed to parse is no part of the model: the names its
  // attempts recorded are not references.
  void visit_RecoveredMember(const sp::RecoveredMember& node) override { recovered_.push_back(range_of(node.span)); }

 private:
  struct Pending {
    const void* node;
    void (*enter)(SummaryWalk&, const void*);
    std::int32_t record;  // the package record of the node's text; -1 for none
    bool can_record;      // a package declared here gets a record
  };

  void push_steps(std::int32_t record, bool can_record) {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
      stack_.push_back(Pending{it->node, it->enter, record, can_record});
    }
    steps_.clear();
  }

  // ---- the nodes ----

  // The parser's own walk of the node, whose children come back deferred.
#define VELMAR_SUMMARY_WALK(T) \
  void walk_node(const sp::Node<sp::T>& node) { sp::walk_##T(*this, node); }
  VELMAR_SYNTAX_NODE_TYPES(VELMAR_SUMMARY_WALK)
#undef VELMAR_SUMMARY_WALK

  template <class T>
  void enter(const sp::Node<T>& node) {
    walk_node(node);
  }

  void enter(const sp::Node<sp::RootElement>& node) {
    keeps_scope_ = true;
    walk_node(node);
  }
  void enter(const sp::Node<sp::PackageBodyElement>& node) {
    keeps_scope_ = true;
    walk_node(node);
  }
  void enter(const sp::Node<sp::PackageDecl>& node) { package(node, node.payload.identification); }
  void enter(const sp::Node<sp::LibraryPackageDecl>& node) { package(node, node.payload.identification); }
  void enter(const sp::Node<sp::NamespaceDecl>& node) { package(node, node.payload.identification); }

  void enter(const sp::Node<sp::ImportDecl>& node) {
    import(node.payload);
    walk_node(node);
  }

  // A named attribute usage whose first type is written with "Unit".
  void enter(const sp::Node<sp::AttributeUsageDecl>& node) {
    const sp::AttributeUsageDecl& usage = node.payload;
    if (usage.declared_form.kind == sp::DeclaredFeatureFormKind::Name && usage.typing &&
        !usage.typing->payload.types.empty()) {
      const auto first = reference_text(usage.typing->payload.types.front().record);
      if (first && first->find("Unit") != std::string_view::npos) summary_.mentions_unit_type = true;
    }
    walk_node(node);
  }

  template <class Decl>
  void package(const sp::Node<Decl>& node, const sp::Identification& identification) {
    if (identification.qualified_name) not_references_.push_back(identification.qualified_name->record);
    const std::string name = package_name(identification);
    if (name.empty() || !can_record_) {
      // An anonymous package: its texts belong to the enclosing record, and
      // nothing nested in it gets a record of its own.
      can_record_ = false;
      walk_node(node);
      return;
    }
    std::string qualified = record_ >= 0 ? record_at(record_).name + "::" + name : name;
    summary_.declared_packages.insert(qualified);
    const std::size_t index = summary_.package_records.size();
    summary_.package_records.push_back(PackageReferenceRecord{std::move(qualified), {}, {}, 0});
    scopes_.push_back(PackageScope{range_of(node.span), index});
    if (places_ != nullptr) places_->record_offsets.push_back(node.span.offset);
    // The record closes after everything nested in it.
    stack_.push_back(Pending{
        nullptr,
        [](SummaryWalk& walk, const void*) {
          auto& closed = walk.summary_.package_records[static_cast<std::size_t>(walk.record_)];
          closed.subtree_end = walk.summary_.package_records.size();
        },
        static_cast<std::int32_t>(index), false});
    record_ = static_cast<std::int32_t>(index);
    keeps_scope_ = true;
    walk_node(node);
  }

  PackageReferenceRecord& record_at(std::int32_t index) {
    return summary_.package_records[static_cast<std::size_t>(index)];
  }

  // ---- texts ----

  // The name as written; a name with quoted segments is written again from
  // its segments, each unquoted, as declared package names are recorded:
  // `'A B'::X` is looked up as the package "A B" declares, wherever it is.
  std::optional<std::string> reference_text(std::uint32_t record) const {
    const auto view = sp::qualified_reference_segments_at(parsed_.qualified_names, parsed_.name_segments,
                                                          parsed_.source.text(), record);
    if (!view) return std::nullopt;
    if (view->reference_text.find('\'') == std::string_view::npos) return std::string(view->reference_text);
    std::string joined;
    for (std::size_t i = 0; i < view->segments.size(); ++i) {
      const auto segment = sp::name_token_text_at(*view, i);
      if (!segment) return std::string(view->reference_text);
      if (i > 0) joined += "::";
      joined += segment->view();
    }
    return joined;
  }

  void import(const sp::ImportDecl& import) {
    not_references_.push_back(import.target);
    const auto text = reference_text(import.target);
    if (!text) return;
    const std::string_view target = ascii::trim_blanks(*text);
    if (target.empty()) return;
    std::string full(target);
    switch (import.suffix.form) {
      case sp::ImportForm::Namespace:
        full += "::*";
        break;
      case sp::ImportForm::RecursiveNamespace:
        full += "::*::**";
        break;
      case sp::ImportForm::RecursiveMembership:
        full += "::**";
        break;
      case sp::ImportForm::Membership:
        break;
    }
    if (record_ >= 0) record_at(record_).imports.push_back(full);
    summary_.imports.push_back(std::move(full));
  }

  // The declared name of a package: the identifier unquoted and trimmed;
  // a name written as a qualified name is joined from its segments.
  std::string package_name(const sp::Identification& identification) const {
    std::string name;
    const std::string_view text = parsed_.source.text();
    if (identification.name) {
      const sp::Span& span = identification.name->span;
      if (span.offset <= text.size() && span.len <= text.size() - span.offset) {
        if (auto unescaped = sp::unescape_name(text.substr(span.offset, span.len))) name = unescaped->str();
      }
    } else if (identification.qualified_name) {
      const auto view = sp::qualified_reference_segments_at(parsed_.qualified_names, parsed_.name_segments, text,
                                                            identification.qualified_name->record);
      if (view) {
        for (std::size_t i = 0; i < view->segments.size(); ++i) {
          const auto segment = sp::name_token_text_at(*view, i);
          if (!segment) return {};
          if (i > 0) name += "::";
          name += segment->view();
        }
      }
    }
    return std::string(ascii::trim_blanks(name));
  }

  // The recorded names in text order, each once, less those that are not
  // references; each goes to the whole document and to the innermost
  // package record whose declaration holds it.
  void collect_references() {
    const auto& records = parsed_.qualified_names;
    std::vector<std::uint32_t> order;
    order.reserve(records.size());
    references_.texts.reserve(records.size());
    std::sort(not_references_.begin(), not_references_.end());
    for (std::uint32_t i = 0; i < records.size(); ++i) {
      if (records[i].span.offset < names_from_ || records[i].span.offset >= names_to_) continue;
      if (!std::binary_search(not_references_.begin(), not_references_.end(), i)) order.push_back(i);
    }
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
      const sp::Span& x = records[a].span;
      const sp::Span& y = records[b].span;
      return x.offset != y.offset ? x.offset < y.offset : x.len < y.len;
    };
    if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
    const auto by_begin = [](const TextRange& a, const TextRange& b) {
      return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    };
    std::sort(declared_names_.begin(), declared_names_.end(), by_begin);
    std::sort(recovered_.begin(), recovered_.end(), by_begin);
    // Package declarations nest: sorted by start (the outer first when two
    // start together), a stack of the open ones finds the innermost.
    std::stable_sort(scopes_.begin(), scopes_.end(), [](const PackageScope& a, const PackageScope& b) {
      return a.range.begin != b.range.begin ? a.range.begin < b.range.begin : a.range.end > b.range.end;
    });
    std::vector<const PackageScope*> open;
    std::size_t next_scope = 0;
    std::size_t next_name = 0;
    std::size_t next_recovered = 0;
    std::optional<TextRange> last;
    for (const std::uint32_t i : order) {
      const TextRange range = range_of(records[i].span);
      if (last && last->begin == range.begin && last->end == range.end) continue;  // the same name again
      last = range;
      while (next_name < declared_names_.size() && by_begin(declared_names_[next_name], range)) ++next_name;
      if (next_name < declared_names_.size() && declared_names_[next_name].begin == range.begin &&
          declared_names_[next_name].end == range.end) {
        continue;
      }
      while (next_recovered < recovered_.size() && recovered_[next_recovered].end <= range.begin) ++next_recovered;
      if (next_recovered < recovered_.size() && recovered_[next_recovered].begin <= range.begin &&
          range.end <= recovered_[next_recovered].end) {
        continue;
      }
      while (!open.empty() && open.back()->range.end <= range.begin) open.pop_back();
      while (next_scope < scopes_.size() && scopes_[next_scope].range.begin <= range.begin) {
        const PackageScope& scope = scopes_[next_scope++];
        while (!open.empty() && open.back()->range.end <= scope.range.begin) open.pop_back();
        open.push_back(&scope);
      }
      while (!open.empty() && open.back()->range.end < range.end) open.pop_back();
      const auto text = reference_text(i);
      if (!text) continue;
      const std::size_t count = references_.texts.size();
      push_reference_text(*text, references_);
      if (references_.texts.size() == count) continue;
      if (places_ != nullptr) {
        places_->offsets.push_back(range.begin);
        places_->records.push_back(open.empty() ? -1 : static_cast<std::int32_t>(open.back()->record));
      }
      if (open.empty()) continue;
      summary_.package_records[open.back()->record].references.push_back(references_.texts.back());
    }
    summary_.references = std::move(references_.texts);
  }

  const sp::ParseOutput& parsed_;
  // The one root element walked, and the recorded names read (by their
  // first byte); every element and name when none is given.
  std::optional<std::size_t> root_;
  const sp::Node<sp::PackageBodyElement>* member_ = nullptr;
  ReferencePlaces* places_ = nullptr;
  std::uint64_t names_from_ = 0;
  std::uint64_t names_to_ = UINT64_MAX;
  std::vector<Pending> stack_;
  std::vector<Pending> steps_;
  // The node being walked: its record, and what its children inherit.
  std::int32_t record_ = -1;
  bool can_record_ = true;
  bool keeps_scope_ = false;

  std::vector<std::uint32_t> not_references_;
  std::vector<TextRange> declared_names_;
  std::vector<TextRange> recovered_;
  std::vector<PackageScope> scopes_;
  ReferenceTextList references_;
  DocumentReferenceSummary summary_;
};

}  // namespace

void push_reference_text(std::string_view text, ReferenceTextList& list) {
  const std::string_view trimmed = ascii::trim_blanks(text);
  if (trimmed.empty() || trimmed.starts_with("checks meta ")) return;
  list.texts.emplace_back(trimmed);
}

bool has_unit_literal(std::string_view text) {
  // A number starts at a digit at most three bytes from the end; digits and
  // "." follow it, then blanks, then "[". Every start inside one run of
  // digits and "." reaches the same byte after it, so the text is searched
  // for "[" (far rarer than digits) and each is read backwards: the blanks
  // before it, the run before those, and the run's first digit.
  if (text.size() < 3) return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  const std::size_t last_start = text.size() - 3;
  for (std::size_t bracket = text.find('['); bracket != std::string_view::npos;
       bracket = text.find('[', bracket + 1)) {
    std::size_t run_end = bracket;
    while (run_end > 0 && blank(text[run_end - 1])) --run_end;
    std::size_t run_begin = run_end;
    while (run_begin > 0 && (ascii::is_digit(text[run_begin - 1]) || text[run_begin - 1] == '.')) --run_begin;
    for (std::size_t i = run_begin; i < run_end && i <= last_start; ++i) {
      if (ascii::is_digit(text[i])) return true;
    }
  }
  return false;
}

std::vector<std::string> name_prefixes(std::string_view text, std::size_t max_segments) {
  std::vector<std::string> prefixes;
  for_each_name_prefix(text, max_segments, [&](std::string_view prefix) { prefixes.emplace_back(prefix); });
  return prefixes;
}

DocumentReferenceSummary summarize_document_references(const sysml_parser::ParseOutput& parsed) {
  return SummaryWalk(parsed).run();
}

DocumentReferenceSummary summarize_root_references(const sysml_parser::ParseOutput& parsed, std::size_t root) {
  if (root >= parsed.roots.size()) return {};
  return SummaryWalk(parsed, root).run();
}

DocumentReferenceSummary summarize_root_references(const sysml_parser::ParseOutput& parsed, std::size_t root,
                                                   ReferencePlaces& places) {
  places = {};
  if (root >= parsed.roots.size()) return {};
  SummaryWalk walk(parsed, root);
  walk.keep_places(&places);
  return walk.run();
}

std::optional<ChangedMember> changed_package_member(const sysml_parser::ParseOutput& before,
                                                    const sysml_parser::ParseOutput& after, std::size_t root,
                                                    std::uint64_t start, std::uint64_t old_end, std::int64_t bytes) {
  if (root >= after.roots.size()) return std::nullopt;
  const auto old_path = sp::package_members_around(before, root, start, old_end);
  const auto new_path =
      sp::package_members_around(after, root, start, static_cast<std::uint64_t>(static_cast<std::int64_t>(old_end) + bytes));
  std::optional<ChangedMember> found;
  for (std::size_t level = 0; level < old_path.size() && level < new_path.size(); ++level) {
    const auto& old_members = old_path[level].body->members;
    const auto& new_members = new_path[level].body->members;
    const std::size_t at = old_path[level].member;
    if (old_members.size() != new_members.size() || new_path[level].member != at) break;
    // Every other member of the body where it was, those after moved by the
    // change; the changed one as long as before but for it.
    bool same = true;
    for (std::size_t m = 0; m < old_members.size() && same; ++m) {
      const sp::Span& o = old_members[m].span;
      const sp::Span& n = new_members[m].span;
      const std::int64_t moved = m > at ? bytes : 0;
      const std::int64_t longer = m == at ? bytes : 0;
      same = static_cast<std::int64_t>(n.offset) == static_cast<std::int64_t>(o.offset) + moved &&
             static_cast<std::int64_t>(n.len) == static_cast<std::int64_t>(o.len) + longer;
    }
    if (!same) break;
    found = ChangedMember{&old_members[at], &new_members[at]};
  }
  return found;
}

DocumentReferenceSummary summarize_member_references(const sysml_parser::ParseOutput& parsed,
                                                     const sysml_parser::Node<sysml_parser::PackageBodyElement>& member) {
  return SummaryWalk(parsed, member).run();
}

DocumentReferenceSummary summarize_member_references(const sysml_parser::ParseOutput& parsed,
                                                     const sysml_parser::Node<sysml_parser::PackageBodyElement>& member,
                                                     ReferencePlaces& places) {
  places = {};
  SummaryWalk walk(parsed, member);
  walk.keep_places(&places);
  return walk.run();
}

namespace {

// The places read inside [from, to) of one list of sorted offsets, as
// positions into it.
std::pair<std::size_t, std::size_t> run_between(const std::vector<std::uint64_t>& offsets, std::uint64_t from,
                                                std::uint64_t to) {
  const auto first = std::lower_bound(offsets.begin(), offsets.end(), from);
  const auto last = std::lower_bound(first, offsets.end(), to);
  return {static_cast<std::size_t>(first - offsets.begin()), static_cast<std::size_t>(last - offsets.begin())};
}

// `offsets` with the run [begin, end) replaced by `run` and those after it
// moved by `bytes`.
std::vector<std::uint64_t> offsets_with_run(const std::vector<std::uint64_t>& offsets, std::size_t begin,
                                            std::size_t end, const std::vector<std::uint64_t>& run, std::int64_t bytes) {
  std::vector<std::uint64_t> made;
  made.reserve(offsets.size() - (end - begin) + run.size());
  made.insert(made.end(), offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(begin));
  made.insert(made.end(), run.begin(), run.end());
  for (std::size_t i = end; i < offsets.size(); ++i) {
    made.push_back(static_cast<std::uint64_t>(static_cast<std::int64_t>(offsets[i]) + bytes));
  }
  return made;
}

bool places_fit(const ReferencePlaces& places, const DocumentReferenceSummary& summary) {
  return places.offsets.size() == summary.references.size() && places.records.size() == summary.references.size() &&
         places.record_offsets.size() == summary.package_records.size();
}

}  // namespace

std::optional<std::pair<DocumentReferenceSummary, ReferencePlaces>> splice_member_references(
    const DocumentReferenceSummary& share, const ReferencePlaces& places, const DocumentReferenceSummary& before,
    std::uint64_t from, std::uint64_t to, const DocumentReferenceSummary& after, const ReferencePlaces& after_places,
    std::int64_t bytes) {
  const auto& texts = share.references;
  if (!places_fit(places, share) || !places_fit(after_places, after)) return std::nullopt;
  // The member's packages keep their number and nesting (a letter typed
  // into one's name renames it and those inside it); its imports and its
  // unit-type mention stay, so the texts it writes are all that move.
  if (before.imports != after.imports || before.mentions_unit_type != after.mentions_unit_type ||
      before.package_records.size() != after.package_records.size()) {
    return std::nullopt;
  }
  for (std::size_t r = 0; r < before.package_records.size(); ++r) {
    if (before.package_records[r].subtree_end != after.package_records[r].subtree_end ||
        before.package_records[r].imports != after.package_records[r].imports) {
      return std::nullopt;
    }
  }
  // The member's runs: the texts and the records read inside its bytes.
  const auto [run_begin, run_end] = run_between(places.offsets, from, to);
  const auto [records_begin, records_end] = run_between(places.record_offsets, from, to);
  if (run_end - run_begin != before.references.size() || records_end - records_begin != before.package_records.size() ||
      !std::equal(before.references.begin(), before.references.end(), texts.begin() + static_cast<std::ptrdiff_t>(run_begin))) {
    return std::nullopt;
  }
  // The record around the member: the innermost before its records whose
  // subtree holds them, or the one its texts went to.
  std::int32_t around = -1;
  if (!before.package_records.empty()) {
    for (std::size_t r = records_begin; r-- > 0;) {
      if (share.package_records[r].subtree_end > records_begin) {
        around = static_cast<std::int32_t>(r);
        break;
      }
    }
  } else if (run_begin == run_end) {
    // It wrote no text: where those it writes now go is not known.
    if (!after.references.empty()) return std::nullopt;
  } else {
    around = places.records[run_begin];
  }
  // The record each text of the member goes to in the element's share.
  const auto record_in_share = [&, records_begin = records_begin](std::int32_t own) {
    return own < 0 ? around : static_cast<std::int32_t>(records_begin) + own;
  };
  const std::string prefix = around >= 0 ? share.package_records[static_cast<std::size_t>(around)].name + "::" : "";
  for (std::size_t r = 0; r < before.package_records.size(); ++r) {
    const PackageReferenceRecord& held = share.package_records[records_begin + r];
    const PackageReferenceRecord& own = before.package_records[r];
    if (held.name != prefix + own.name || held.references != own.references || held.imports != own.imports ||
        held.subtree_end != records_begin + own.subtree_end) {
      return std::nullopt;
    }
  }

  std::pair<DocumentReferenceSummary, ReferencePlaces> made;
  DocumentReferenceSummary& spliced = made.first;
  ReferencePlaces& moved = made.second;
  spliced.imports = share.imports;
  spliced.package_records = share.package_records;
  spliced.declared_packages = share.declared_packages;
  spliced.mentions_unit_type = share.mentions_unit_type;
  spliced.has_unit_literal = share.has_unit_literal;
  // The member's packages, named from the record around it.
  for (std::size_t r = 0; r < before.package_records.size(); ++r) {
    const std::string& name = share.package_records[records_begin + r].name;
    for (std::size_t other = 0; other < share.package_records.size(); ++other) {
      if ((other < records_begin || other >= records_end) && share.package_records[other].name == name) {
        return std::nullopt;  // declared elsewhere too: it stays declared
      }
    }
    spliced.declared_packages.erase(name);
  }
  for (std::size_t r = 0; r < after.package_records.size(); ++r) {
    PackageReferenceRecord record = after.package_records[r];
    record.name = prefix + record.name;
    record.subtree_end += records_begin;
    spliced.declared_packages.insert(record.name);
    spliced.package_records[records_begin + r] = std::move(record);
  }
  const auto begin_at = static_cast<std::ptrdiff_t>(run_begin);
  const auto end_at = static_cast<std::ptrdiff_t>(run_end);
  spliced.references.reserve(texts.size() - before.references.size() + after.references.size());
  spliced.references.insert(spliced.references.end(), texts.begin(), texts.begin() + begin_at);
  spliced.references.insert(spliced.references.end(), after.references.begin(), after.references.end());
  spliced.references.insert(spliced.references.end(), texts.begin() + end_at, texts.end());
  moved.offsets = offsets_with_run(places.offsets, run_begin, run_end, after_places.offsets, bytes);
  moved.record_offsets =
      offsets_with_run(places.record_offsets, records_begin, records_end, after_places.record_offsets, bytes);
  moved.records.reserve(spliced.references.size());
  moved.records.insert(moved.records.end(), places.records.begin(), places.records.begin() + begin_at);
  for (const std::int32_t own : after_places.records) moved.records.push_back(record_in_share(own));
  moved.records.insert(moved.records.end(), places.records.begin() + end_at, places.records.end());
  // The texts written outside the member's packages went to the record
  // around it, in its own list: where as many of its texts come before.
  std::vector<std::string> was_around;
  std::vector<std::string> now_around;
  for (std::size_t i = 0; i < before.references.size(); ++i) {
    const std::int32_t went = places.records[run_begin + i];
    if (went == around) {
      was_around.push_back(before.references[i]);
    } else if (went < static_cast<std::int32_t>(records_begin) || went >= static_cast<std::int32_t>(records_end)) {
      return std::nullopt;
    }
  }
  for (std::size_t i = 0; i < after.references.size(); ++i) {
    if (after_places.records[i] < 0) now_around.push_back(after.references[i]);
  }
  if (around >= 0) {
    const auto at = static_cast<std::ptrdiff_t>(std::count(places.records.begin(), places.records.begin() + begin_at, around));
    std::vector<std::string>& own = spliced.package_records[static_cast<std::size_t>(around)].references;
    const auto size = static_cast<std::ptrdiff_t>(was_around.size());
    if (at + size > static_cast<std::ptrdiff_t>(own.size()) || !std::equal(was_around.begin(), was_around.end(), own.begin() + at)) {
      return std::nullopt;
    }
    own.erase(own.begin() + at, own.begin() + at + size);
    own.insert(own.begin() + at, now_around.begin(), now_around.end());
  } else if (!now_around.empty() || !was_around.empty()) {
    return std::nullopt;
  }
  return made;
}

std::optional<ReferencePlaces> member_reference_places(const ReferencePlaces& places, std::uint64_t from,
                                                       std::uint64_t to, const ReferencePlaces& after_places,
                                                       std::int64_t bytes) {
  if (places.records.size() != places.offsets.size()) return std::nullopt;
  const auto [run_begin, run_end] = run_between(places.offsets, from, to);
  const auto [records_begin, records_end] = run_between(places.record_offsets, from, to);
  if (run_end - run_begin != after_places.offsets.size() ||
      records_end - records_begin != after_places.record_offsets.size()) {
    return std::nullopt;
  }
  ReferencePlaces moved;
  moved.offsets = offsets_with_run(places.offsets, run_begin, run_end, after_places.offsets, bytes);
  moved.record_offsets =
      offsets_with_run(places.record_offsets, records_begin, records_end, after_places.record_offsets, bytes);
  moved.records = places.records;
  return moved;
}

std::optional<ReferencePlaces> moved_reference_places(const ReferencePlaces& places, std::uint64_t start,
                                                      std::uint64_t old_end, std::int64_t bytes) {
  ReferencePlaces moved = places;
  for (std::vector<std::uint64_t>* offsets : {&moved.offsets, &moved.record_offsets}) {
    for (std::uint64_t& offset : *offsets) {
      if (offset >= old_end) {
        offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(offset) + bytes);
      } else if (offset >= start) {
        return std::nullopt;
      }
    }
  }
  return moved;
}

DocumentReferenceSummary join_root_summaries(std::span<const DocumentReferenceSummary> roots, bool has_unit_literal) {
  DocumentReferenceSummary joined;
  std::size_t imports = 0;
  std::size_t references = 0;
  std::size_t records = 0;
  for (const DocumentReferenceSummary& root : roots) {
    imports += root.imports.size();
    references += root.references.size();
    records += root.package_records.size();
  }
  joined.imports.reserve(imports);
  joined.references.reserve(references);
  joined.package_records.reserve(records);
  for (const DocumentReferenceSummary& root : roots) {
    joined.imports.insert(joined.imports.end(), root.imports.begin(), root.imports.end());
    joined.references.insert(joined.references.end(), root.references.begin(), root.references.end());
    // A record's subtree ends where its nested records end: counted from
    // the records of the elements before.
    const std::size_t base = joined.package_records.size();
    for (const PackageReferenceRecord& record : root.package_records) {
      joined.package_records.push_back(record);
      joined.package_records.back().subtree_end += base;
    }
    joined.declared_packages.insert(root.declared_packages.begin(), root.declared_packages.end());
    joined.mentions_unit_type = joined.mentions_unit_type || root.mentions_unit_type;
  }
  joined.has_unit_literal = has_unit_literal;
  return joined;
}

}  // namespace velmar::library_catalog
