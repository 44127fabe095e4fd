#include "publication_index/resolved_expressions.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/source_access.hpp"
#include "publication_index/elements.hpp"
#include "core/pass_collection.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/sorted_order.hpp"

namespace velmar::sysml_resolution::index {
namespace resolved_impl {

namespace sp = sysml_parser;
namespace ex = sysml_parser::expr;
using sp::ExpressionKind;
using sp::ExpressionNode;

constexpr std::uint64_t kRowLimit = std::uint64_t{1} << 32;

bool is_empty_span(const Span& span) noexcept { return span == Span{}; }

// From the smaller start to the end of the span that starts later, with the
// line and column of the earlier one.
Span span_union(const Span& a, const Span& b) noexcept {
  const Span& first = a.offset <= b.offset ? a : b;
  const Span& later = a.offset <= b.offset ? b : a;
  Span joined = first;
  joined.len = later.end() - first.offset;
  return joined;
}

// (document, role, span offset, span length) of a callee or cast-target
// reference.
using RoleKey = std::tuple<DocumentIdx, std::uint8_t, std::uint64_t, std::uint64_t>;

class RoleIndex {
 public:
  void reserve(std::size_t n) { entries_.reserve(n); }
  void add(RoleKey key, std::uint32_t reference) { entries_.emplace_back(key, reference); }
  void seal() {
    stable_sort_unless_sorted(entries_.begin(), entries_.end(),
                              [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // The entries of `key`. One element's lookups come mostly in ascending
  // key order (a callee before the callees of its arguments, which follow
  // it in the text): `hint`, where the previous lookup's run ended, is where
  // the search gallops forward from when the key lies past it, so a nest of
  // calls many levels deep finds each callee in a few steps, not in a search
  // of the whole list; a key before it is searched in the whole list.
  [[nodiscard]] std::span<const std::pair<RoleKey, std::uint32_t>> find(const RoleKey& key, std::size_t& hint) const {
    const std::size_t size = entries_.size();
    const auto key_less = [](const auto& a, const RoleKey& b) { return a.first < b; };
    std::size_t first = 0;
    if (hint <= size && (hint == 0 || entries_[hint - 1].first < key)) {
      // entries_[lo - 1] lies below the key; entries_[hi], when there, not.
      std::size_t lo = hint;
      std::size_t hi = lo;
      for (std::size_t step = 1; hi < size && entries_[hi].first < key; step <<= 1) {
        lo = hi + 1;
        hi = lo + step;
      }
      hi = std::min(hi, size);
      first = static_cast<std::size_t>(
          std::lower_bound(entries_.begin() + static_cast<std::ptrdiff_t>(lo),
                           entries_.begin() + static_cast<std::ptrdiff_t>(hi), key, key_less) -
          entries_.begin());
    } else {
      first = static_cast<std::size_t>(std::lower_bound(entries_.begin(), entries_.end(), key, key_less) -
                                       entries_.begin());
    }
    // A key's run is its few references at one span.
    std::size_t last = first;
    while (last < size && !(key < entries_[last].first)) ++last;
    hint = last;
    return {entries_.data() + first, last - first};
  }

 private:
  std::vector<std::pair<RoleKey, std::uint32_t>> entries_;
};

// Per element from `first` on a run of reference indexes (compressed rows).
struct ReferenceRows {
  ElementIdx first = 0;
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> values;
  [[nodiscard]] std::span<const std::uint32_t> of(ElementIdx e) const noexcept {
    if (e < first || e - first + 1 >= starts.size()) return {};
    const ElementIdx l = e - first;
    return std::span<const std::uint32_t>(values).subspan(starts[l], starts[l + 1] - starts[l]);
  }
};

// The references of one kind per element from `first` on (those from
// position `first_reference` on), in recording order.
ReferenceRows rows_of_kind(const lower::LoweredTables& t, lower::ReferenceKind kind, ElementIdx first = 0,
                           std::size_t first_reference = 0) {
  const std::size_t n = t.elements.size() - first;
  ReferenceRows rows;
  rows.first = first;
  rows.starts.assign(n + 1, 0);
  for (std::size_t i = first_reference; i < t.references.size(); ++i) {
    const lower::ReferenceRow& r = t.references[i];
    if (r.kind == kind && r.element >= first && r.element - first < n) ++rows.starts[r.element - first + 1];
  }
  for (std::size_t e = 0; e < n; ++e) rows.starts[e + 1] += rows.starts[e];
  rows.values.resize(rows.starts[n]);
  std::vector<std::uint32_t> next(rows.starts.begin(), rows.starts.end() - 1);
  for (std::size_t i = first_reference; i < t.references.size(); ++i) {
    const lower::ReferenceRow& r = t.references[i];
    if (r.kind == kind && r.element >= first && r.element - first < n) {
      rows.values[next[r.element - first]++] = static_cast<std::uint32_t>(i);
    }
  }
  // Recording order is ordinal order; keep it stable on the sequence field.
  // Most rows are empty, one reference long or in order already: those are
  // left as they stand (what a stable sort leaves of them).
  const auto by_sequence = [&](std::uint32_t a, std::uint32_t b) {
    return t.references[a].sequence < t.references[b].sequence;
  };
  for (std::size_t e = 0; e < n; ++e) {
    if (rows.starts[e + 1] - rows.starts[e] < 2) continue;
    auto first = rows.values.begin() + rows.starts[e];
    auto last = rows.values.begin() + rows.starts[e + 1];
    if (!std::is_sorted(first, last, by_sequence)) std::stable_sort(first, last, by_sequence);
  }
  return rows;
}

// One entry of the build's work stack. The stack holds an entry per level
// of nesting at once, so an entry is kept to a pointer, a span and a word.
struct BuildItem {
  enum class Step : std::uint8_t { Enter, List, Binary, Unary, Cast, DotQuestion };
  enum class SpanFrom : std::uint8_t { Given, FirstChild, GivenOrFirst };

  explicit BuildItem(Step step_, const ExpressionNode* node_ = nullptr, const Span& span_ = {},
                     ResolvedNodeKind kind_ = ResolvedNodeKind::Group) noexcept
      : node(node_), span(span_), step(step_), kind(kind_) {}

  const ExpressionNode* node = nullptr;
  Span span;  ///< Enter: the span to build with; Unary: the given span; Cast: the type name's span
  std::uint32_t count = 0;
  Step step = Step::Enter;
  ResolvedNodeKind kind = ResolvedNodeKind::Group;
  ResolvedOperator op = ResolvedOperator::And;
  SpanFrom span_from = SpanFrom::Given;
};
static_assert(sizeof(BuildItem) <= sizeof(void*) + sizeof(Span) + 8);

// The state of building one element's expressions.
class ExpressionBuilder {
 public:
  ExpressionBuilder(const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& resolution,
                    const RoleIndex& roles, std::span<const std::uint32_t> operands,
                    std::span<const std::uint32_t> member_accesses)
      : model_(model),
        resolution_(resolution),
        roles_(roles),
        operands_(operands),
        pending_(member_accesses.begin(), member_accesses.end()),
        taken_(member_accesses.size(), 0) {
    const auto& references = model.tables.references;
    for (std::size_t i = 0; i < pending_.size(); ++i) by_span_.emplace(span_key(references.at(pending_[i]).span), i);
  }

  void set_source(const sp::ParseOutput* source, DocumentIdx document) {
    source_ = source;
    document_ = document;
  }
  [[nodiscard]] std::uint32_t cursor() const noexcept { return cursor_; }
  [[nodiscard]] std::size_t operand_count() const noexcept { return operands_.size(); }
  ResolvedNodes& nodes() noexcept { return out_; }
  /// Frees the work lists once every expression is built, before the node
  /// lists are trimmed (which copies them).
  void release_work_lists() noexcept {
    std::vector<BuildItem>().swap(stack_);
    std::vector<std::uint32_t>().swap(results_);
    std::vector<std::uint32_t>().swap(pending_);
    std::vector<std::uint8_t>().swap(taken_);
    by_span_.clear();
  }

  /// The nodes of one expression; the index of its top node.
  std::optional<std::uint32_t> build(const ExpressionNode& root, const Span& span) {
    stack_.clear();
    results_.clear();
    stack_.push_back(BuildItem{BuildItem::Step::Enter, &root, span});
    while (!stack_.empty()) {
      const BuildItem item = stack_.back();
      stack_.pop_back();
      if (!step(item)) return std::nullopt;
    }
    if (results_.size() != 1) return std::nullopt;
    return results_.back();
  }

  std::uint32_t push_node(ResolvedNodeKind kind, const Span& span) {
    ResolvedNode node;
    node.kind = kind;
    node.span = span;
    out_.nodes.push_back(node);
    return static_cast<std::uint32_t>(out_.nodes.size() - 1);
  }

 private:
  std::uint32_t push_reference(ResolvedReference reference, const Span& span) {
    const std::uint32_t node = push_node(ResolvedNodeKind::Reference, span);
    out_.nodes[node].payload = static_cast<std::uint32_t>(out_.references.size());
    out_.references.push_back(std::move(reference));
    return node;
  }
  ResolvedReference reference_record(std::uint32_t index) const {
    const lower::ReferenceRow& row = model_.tables.references.at(index);
    return ResolvedReference{reference_path_text(model_.texts, model_.paths, row.path), resolution_.target_of(index),
                             index};
  }

  std::uint32_t next_operand_reference(const Span& span) {
    const std::uint32_t value = cursor_;
    if (cursor_ != UINT32_MAX) ++cursor_;
    if (value < operands_.size()) return push_reference(reference_record(operands_[value]), span);
    return push_reference(ResolvedReference{}, span);
  }
  // The first pending member-access reference (with the empty span) or the
  // first recorded at exactly `span`, taken out of the pending list.
  std::optional<std::uint32_t> take_member_access_reference(const Span& span) {
    const auto& references = model_.tables.references;
    std::size_t position = 0;
    if (is_empty_span(span)) {
      while (front_ < pending_.size() && taken_[front_] != 0) ++front_;
      if (front_ == pending_.size()) return std::nullopt;
      position = front_;
      const auto range = by_span_.equal_range(span_key(references.at(pending_[position]).span));
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second == position) {
          by_span_.erase(it);
          break;
        }
      }
    } else {
      // Equal spans keep their recording order: the first one is taken.
      const auto key = span_key(span);
      const auto it = by_span_.lower_bound(key);
      if (it == by_span_.end() || it->first != key) return std::nullopt;
      position = it->second;
      by_span_.erase(it);
    }
    taken_[position] = 1;
    const std::uint32_t index = pending_[position];
    return push_reference(reference_record(index), references.at(index).span);
  }
  static std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t> span_key(const Span& span) {
    return {span.offset, span.len, span.line, span.column};
  }
  std::optional<std::uint32_t> lookup_role_reference(lower::ReferenceKind role, const Span& span) {
    const auto found =
        roles_.find(RoleKey{document_, static_cast<std::uint8_t>(role), span.offset, span.len}, role_hint_);
    if (found.empty()) return std::nullopt;
    ResolvedReference reference = reference_record(found.front().second);
    reference.target.reset();
    std::optional<ElementIdx> common;
    bool all = true;
    for (const auto& [key, index] : found) {
      const auto target = resolution_.target_of(index);
      if (!target || (common && *common != *target)) {
        all = false;
        break;
      }
      common = target;
    }
    if (all) reference.target = common;
    return push_reference(std::move(reference), span);
  }

  void enter_later(const ExpressionNode* node) { stack_.push_back(BuildItem{BuildItem::Step::Enter, node, node->span}); }
  void finish_later(BuildItem item) { stack_.push_back(item); }
  // Schedules a node over the given children, entered left to right.
  template <class Items, class Get>
  bool schedule_list(ResolvedNodeKind kind, BuildItem::SpanFrom from, const Span& span, const ExpressionNode* first,
                     const Items& items, Get get) {
    BuildItem finish{BuildItem::Step::List, nullptr, span, kind};
    finish.span_from = from;
    finish.count = first != nullptr ? 1 : 0;
    for (const auto& item : items) {
      if (get(item) == nullptr) return false;
      ++finish.count;
    }
    finish_later(finish);
    for (auto it = items.rbegin(); it != items.rend(); ++it) enter_later(get(*it));
    if (first != nullptr) enter_later(first);
    return true;
  }

  // Takes the last `count` results as the children of a new node.
  std::uint32_t make_parent(ResolvedNodeKind kind, const Span& span, std::uint32_t count) {
    const std::size_t first = results_.size() - count;
    const std::uint32_t node = push_node(kind, span);
    out_.nodes[node].first_child = static_cast<std::uint32_t>(out_.children.size());
    out_.nodes[node].child_count = count;
    out_.children.insert(out_.children.end(), results_.begin() + static_cast<std::ptrdiff_t>(first), results_.end());
    results_.resize(first);
    return node;
  }

  bool step(const BuildItem& item) {
    switch (item.step) {
      case BuildItem::Step::Enter:
        return enter(*item.node, item.span);
      case BuildItem::Step::List: {
        Span span = item.span;
        const Span first_span = item.count > 0 ? out_.nodes[results_[results_.size() - item.count]].span : Span{};
        if (item.span_from == BuildItem::SpanFrom::FirstChild ||
            (item.span_from == BuildItem::SpanFrom::GivenOrFirst && is_empty_span(item.span))) {
          span = first_span;
        }
        results_.push_back(make_parent(item.kind, span, item.count));
        return true;
      }
      case BuildItem::Step::Binary: {
        const Span left = out_.nodes[results_[results_.size() - 2]].span;
        const Span right = out_.nodes[results_.back()].span;
        const std::uint32_t node = make_parent(ResolvedNodeKind::Operator, span_union(left, right), 2);
        out_.nodes[node].op = item.op;
        if (source_ != nullptr) {
          if (const auto token = find_operator_span(source_->source.text(), left, right.offset, item.op)) {
            out_.operator_spans.push_back(*token);
            out_.nodes[node].payload = static_cast<std::uint32_t>(out_.operator_spans.size());
          }
        }
        results_.push_back(node);
        return true;
      }
      case BuildItem::Step::Unary: {
        const Span operand = out_.nodes[results_.back()].span;
        const Span span = is_empty_span(item.span) ? operand : span_union(item.span, operand);
        const std::uint32_t node = make_parent(ResolvedNodeKind::Operator, span, 1);
        out_.nodes[node].op = item.op;
        results_.push_back(node);
        return true;
      }
      case BuildItem::Step::Cast: {
        const Span operand = out_.nodes[results_.back()].span;
        const auto target = lookup_role_reference(lower::ReferenceKind::MetaCastTarget, item.span);
        if (!target) return false;
        results_.push_back(*target);
        results_.push_back(make_parent(ResolvedNodeKind::Cast, span_union(operand, item.span), 2));
        return true;
      }
      case BuildItem::Step::DotQuestion: {
        const Span operand = out_.nodes[results_.back()].span;
        results_.push_back(next_operand_reference(operand));
        results_.push_back(make_parent(ResolvedNodeKind::Group, operand, 2));
        return true;
      }
    }
    return false;
  }

  bool enter(const ExpressionNode& node, const Span& span) {
    switch (node.payload.kind()) {
      case ExpressionKind::IntegerLiteral:
      case ExpressionKind::RealLiteral:
      case ExpressionKind::StringLiteral:
      case ExpressionKind::BooleanLiteral:
      case ExpressionKind::BracketAccess: {
        if (source_ == nullptr) return false;
        const auto outcome = evaluate::evaluate_literal(*source_, node);
        if (!outcome) return false;
        auto value = evaluate::literal_to_value(*outcome);
        if (!value) return false;
        const std::uint32_t literal = push_node(ResolvedNodeKind::Literal, span);
        out_.nodes[literal].payload = static_cast<std::uint32_t>(out_.literals.size());
        out_.literals.push_back(std::move(*value));
        results_.push_back(literal);
        return true;
      }
      case ExpressionKind::NameReference:
      case ExpressionKind::FeatureChainReference:
        results_.push_back(next_operand_reference(span));
        return true;
      case ExpressionKind::MemberAccess: {
        const auto access = take_member_access_reference(span);
        if (!access) return false;
        results_.push_back(*access);
        return true;
      }
      case ExpressionKind::IndexAccess: {
        const auto* access = node.payload.as<ex::IndexAccess>();
        if (!access->target) return false;
        return schedule_list(ResolvedNodeKind::Group, BuildItem::SpanFrom::FirstChild, span, access->target.get(),
                             access->arguments->elements,
                             [](const sp::BracketedElement& e) { return e.value.get(); });
      }
      case ExpressionKind::Binary: {
        const auto* binary = node.payload.as<ex::Binary>();
        const auto op = resolved_operator_of(static_cast<std::uint8_t>(binary->op));
        if (!op || !binary->left || !binary->right) return false;
        BuildItem finish{BuildItem::Step::Binary};
        finish.op = *op;
        finish_later(finish);
        enter_later(binary->right.get());
        enter_later(binary->left.get());
        return true;
      }
      case ExpressionKind::Unary: {
        const auto* unary = node.payload.as<ex::Unary>();
        if (!unary->operand) return false;
        BuildItem finish{BuildItem::Step::Unary, nullptr, span};
        if (unary->op == sp::UnaryOperator::Minus) {
          finish.op = ResolvedOperator::Negate;
        } else if (unary->op == sp::UnaryOperator::Not) {
          finish.op = ResolvedOperator::Not;
        } else {
          return false;
        }
        finish_later(finish);
        enter_later(unary->operand.get());
        return true;
      }
      case ExpressionKind::Invocation: {
        const auto* call = node.payload.as<ex::Invocation>();
        if (!call->callee) return false;
        auto callee = lookup_role_reference(lower::ReferenceKind::InvocationCallee, call->callee->span);
        if (!callee) callee = take_member_access_reference(call->callee->span);
        if (callee) {
          results_.push_back(*callee);
          BuildItem finish{BuildItem::Step::List, nullptr, span, ResolvedNodeKind::Invocation};
          finish.span_from = BuildItem::SpanFrom::GivenOrFirst;
          finish.count = 1;
          for (const auto& argument : call->arguments) {
            if (!argument.value) return false;
            ++finish.count;
          }
          finish_later(finish);
          for (auto it = call->arguments.rbegin(); it != call->arguments.rend(); ++it) enter_later(it->value.get());
          return true;
        }
        return schedule_list(ResolvedNodeKind::Group, BuildItem::SpanFrom::Given, span, nullptr, call->arguments,
                             [](const sp::Argument& a) { return a.value.get(); });
      }
      case ExpressionKind::MetaCast: {
        const auto* cast = node.payload.as<ex::MetaCast>();
        if (!cast->target || source_ == nullptr) return false;
        const auto type = sp::qualified_reference_at(*source_, cast->type_name.record);
        if (!type) return false;
        finish_later(BuildItem{BuildItem::Step::Cast, nullptr, type->reference->span});
        enter_later(cast->target.get());
        return true;
      }
      case ExpressionKind::Classification: {
        const auto* test = node.payload.as<ex::Classification>();
        if (test->operand && *test->operand) {
          const std::vector<const ExpressionNode*> operand{test->operand->get()};
          return schedule_list(ResolvedNodeKind::Group, BuildItem::SpanFrom::Given, span, nullptr, operand,
                               [](const ExpressionNode* e) { return e; });
        }
        results_.push_back(make_parent(ResolvedNodeKind::Group, span, 0));
        return true;
      }
      case ExpressionKind::DotQuestionAccess: {
        const auto* access = node.payload.as<ex::DotQuestionAccess>();
        if (!access->target) return false;
        finish_later(BuildItem{BuildItem::Step::DotQuestion});
        enter_later(access->target.get());
        return true;
      }
      case ExpressionKind::Sequence: {
        const auto& elements = node.payload.as<ex::Sequence>()->arguments->elements;
        if (elements.size() == 1) {
          if (!elements.front().value) return false;
          enter_later(elements.front().value.get());
          return true;
        }
        return schedule_list(ResolvedNodeKind::Sequence, BuildItem::SpanFrom::Given, span, nullptr, elements,
                             [](const sp::BracketedElement& e) { return e.value.get(); });
      }
      case ExpressionKind::Instantiation:
        return schedule_list(ResolvedNodeKind::Group, BuildItem::SpanFrom::Given, span, nullptr,
                             node.payload.as<ex::Instantiation>()->arguments,
                             [](const sp::Argument& a) { return a.value.get(); });
      case ExpressionKind::ArrowInvocation: {
        const auto* arrow = node.payload.as<ex::ArrowInvocation>();
        if (!arrow->target) return false;
        return schedule_list(ResolvedNodeKind::Group, BuildItem::SpanFrom::FirstChild, span, arrow->target.get(),
                             arrow->arguments, [](const sp::Argument& a) { return a.value.get(); });
      }
      case ExpressionKind::Body: {
        const sp::BodyExpressionDecl* body = node.payload.as<ex::Body>()->body.get();
        if (body == nullptr || !body->parameters.empty() || !body->result || !*body->result) return false;
        enter_later(body->result->get());
        return true;
      }
      default:
        return false;
    }
  }

  const lower::FrozenLoweredModel& model_;
  const resolve::ResolutionResults& resolution_;
  const RoleIndex& roles_;
  std::size_t role_hint_ = 0;  ///< where the last role lookup's run ended
  std::span<const std::uint32_t> operands_;
  // The pending member-access references: in recording order with a taken
  // mark, and by span (equal spans in recording order).
  std::vector<std::uint32_t> pending_;
  std::vector<std::uint8_t> taken_;
  std::size_t front_ = 0;
  std::multimap<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t>, std::size_t> by_span_;
  const sp::ParseOutput* source_ = nullptr;
  DocumentIdx document_ = 0;
  std::uint32_t cursor_ = 0;
  ResolvedNodes out_;
  std::vector<BuildItem> stack_;
  std::vector<std::uint32_t> results_;
};

const sp::ParseOutput* output_of(evaluate::ParsedDocuments documents, DocumentIdx document) {
  if (document >= documents.size() || !documents[document]) return nullptr;
  return &documents[document]->output();
}

ResolvedExpression not_representable(DocumentIdx document) {
  ResolvedExpression slot;
  slot.document = document;
  slot.status = expression_status::kNotRepresentable;
  return slot;
}

}  // namespace resolved_impl

// ---------------------------------------------------------------------------
// Operators, paths and spans

std::string_view resolved_operator_text(ResolvedOperator op) noexcept {
  static constexpr std::string_view kTexts[] = {"==", "!=", "===", "!==", "<", "<=", ">", ">=", "+", "-",
                                                "*",  "/",  "%",   "^",   "and", "or", "xor", "implies", "-", "not"};
  const auto code = static_cast<std::size_t>(op);
  return code < std::size(kTexts) ? kTexts[code] : std::string_view();
}

std::optional<ResolvedOperator> resolved_operator_of(std::uint8_t binary_code) noexcept {
  if (binary_code <= 12) return static_cast<ResolvedOperator>(binary_code);
  switch (binary_code) {
    case 13:
    case 14:
      return ResolvedOperator::Power;
    case 15:
    case 21:
      return ResolvedOperator::And;
    case 16:
    case 20:
      return ResolvedOperator::Or;
    case 17:
      return ResolvedOperator::Xor;
    case 18:
      return ResolvedOperator::Implies;
    default:
      return std::nullopt;
  }
}

std::string reference_path_text(const lower::TextPool& texts, const lower::PathPool& paths, lower::PathId path) {
  const auto view = paths.path(path);
  if (!view || view->segments.empty()) return {};
  std::string text = view->flag != 0 ? "$::" : "";
  for (std::size_t i = 0; i < view->segments.size(); ++i) {
    if (i > 0) text += "::";
    if (const auto name = texts.text(view->segments[i])) text += *name;
  }
  text.shrink_to_fit();
  return text;
}

std::optional<Span> find_operator_span(std::string_view source, const Span& left, std::uint64_t right_offset,
                                       ResolvedOperator op) {
  std::uint64_t gap_start = 0;
  if (__builtin_add_overflow(left.offset, left.len, &gap_start)) return std::nullopt;
  if (right_offset < gap_start || right_offset > source.size()) return std::nullopt;
  const auto is_continuation = [&](std::uint64_t at) {
    return at < source.size() && (static_cast<unsigned char>(source[at]) & 0xC0) == 0x80;
  };
  if (is_continuation(gap_start) || is_continuation(right_offset)) return std::nullopt;
  std::string_view gap = source.substr(gap_start, right_offset - gap_start);
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  std::size_t front = 0;
  while (front < gap.size() && space(gap[front])) ++front;
  std::size_t back = gap.size();
  while (back > front && space(gap[back - 1])) --back;
  const std::string_view trimmed = gap.substr(front, back - front);
  if (trimmed.empty() || trimmed != resolved_operator_text(op)) return std::nullopt;
  Span span = left;
  span.offset = gap_start + front;
  span.len = trimmed.size();
  return span;
}

std::optional<sysml_parser::ExpressionKind> unrepresentable_form(evaluate::ParsedDocuments documents,
                                                                 const lower::LoweredExpression& expression) {
  const sysml_parser::ParseOutput* source = resolved_impl::output_of(documents, expression.document);
  if (source == nullptr || !expression.expression) return std::nullopt;
  if (expression.invocation != 0) return sysml_parser::ExpressionKind::Invocation;
  std::uint32_t counter = expression.first_operand;
  return evaluate::fold_term_failure(*source, *expression.expression, counter);
}

// ---------------------------------------------------------------------------
// The contextual map

namespace resolved_impl {

// The entry of `key` among runs in key order; null when none.
const ContextualMap::Entry* find_in_runs(const std::vector<std::vector<ContextualMap::Entry>>& runs,
                                         ContextualMap::Key key) {
  const auto run = std::lower_bound(runs.begin(), runs.end(), key, [](const auto& r, const ContextualMap::Key& k) {
    return r.back().first < k;
  });
  if (run == runs.end()) return nullptr;
  const auto it = std::lower_bound(run->begin(), run->end(), key,
                                   [](const ContextualMap::Entry& e, const ContextualMap::Key& k) { return e.first < k; });
  return it != run->end() && it->first == key ? &*it : nullptr;
}

}  // namespace resolved_impl

ContextualMap::ContextualMap(std::shared_ptr<const ContextualMap> base) : base_(std::move(base)) {
  if (base_ && base_->base_) throw InternalError("a contextual map's base has a base of its own");
}

void ContextualMap::hide_base_contexts(std::vector<ElementIdx> contexts) {
  if (own_size_ != 0 || !hidden_.empty()) throw InternalError("contexts are hidden before any own entry");
  if (!std::is_sorted(contexts.begin(), contexts.end()) ||
      std::adjacent_find(contexts.begin(), contexts.end()) != contexts.end()) {
    throw InternalError("hidden contexts must ascend");
  }
  hidden_ = std::move(contexts);
  hidden_entries_ = 0;
  if (!base_) return;
  // Per hidden context, its entries: from the first run that reaches it.
  const auto& runs = base_->runs_;
  for (const ElementIdx c : hidden_) {
    auto run = std::lower_bound(runs.begin(), runs.end(), c,
                                [](const std::vector<Entry>& r, ElementIdx k) { return r.back().first.first < k; });
    for (; run != runs.end() && run->front().first.first <= c; ++run) {
      const auto lo = std::lower_bound(run->begin(), run->end(), c,
                                       [](const Entry& e, ElementIdx k) { return e.first.first < k; });
      const auto hi = std::upper_bound(lo, run->end(), c,
                                       [](ElementIdx k, const Entry& e) { return k < e.first.first; });
      hidden_entries_ += static_cast<std::size_t>(hi - lo);
    }
  }
}

void ContextualMap::put(Key key, ContextualExpression entry) {
  const Key* last = last_key();
  if (last != nullptr && *last == key) {
    runs_.back().back().second = std::move(entry);
    return;
  }
  const bool after_base = base_size() == 0 || base_->last_key() == nullptr || *base_->last_key() < key ||
                          hidden(key.first);
  if ((last != nullptr && key < *last) || !after_base) {
    throw InternalError("contextual keys must arrive in ascending order");
  }
  if (runs_.empty()) runs_.emplace_back();
  runs_.back().emplace_back(key, std::move(entry));
  ++own_size_;
}

void ContextualMap::append_runs(std::vector<std::vector<Entry>>&& runs) {
  for (auto& run : runs) {
    if (run.empty()) continue;
    const Key* last = last_key();
    for (std::size_t i = 0; i < run.size(); ++i) {
      const Key& key = run[i].first;
      const bool after_base = base_size() == 0 || base_->last_key() == nullptr || *base_->last_key() < key ||
                              hidden(key.first);
      const bool ascending = i > 0 ? run[i - 1].first < key : last == nullptr || *last < key;
      if (!after_base || !ascending) throw InternalError("contextual keys must arrive in ascending order");
    }
    own_size_ += run.size();
    runs_.push_back(std::move(run));
  }
  runs.clear();
}

const ContextualExpression* ContextualMap::find(Key key) const noexcept {
  if (base_ && !hidden(key.first)) {
    if (const Entry* entry = resolved_impl::find_in_runs(base_->runs_, key)) return &entry->second;
  }
  const Entry* entry = resolved_impl::find_in_runs(runs_, key);
  return entry != nullptr ? &entry->second : nullptr;
}

bool ContextualMap::in_base(Key key) const noexcept {
  return base_ && !hidden(key.first) && resolved_impl::find_in_runs(base_->runs_, key) != nullptr;
}

ContextualExpression* ContextualMap::find(Key key) noexcept {
  const Entry* entry = resolved_impl::find_in_runs(runs_, key);
  return entry != nullptr ? const_cast<ContextualExpression*>(&entry->second) : nullptr;
}

std::vector<ContextualMap::Entry*> ContextualMap::own_entry_list() {
  std::vector<Entry*> list;
  list.reserve(own_size_);
  for (auto& run : runs_) {
    for (Entry& entry : run) list.push_back(&entry);
  }
  return list;
}

void ContextualMap::take_base_entries() {
  if (!base_) return;
  std::vector<Entry> all;
  all.reserve(size());
  for_each([&](const Entry& entry) { all.push_back(entry); });
  runs_.clear();
  own_size_ = all.size();
  if (!all.empty()) runs_.push_back(std::move(all));
  base_.reset();
  hidden_.clear();
  hidden_entries_ = 0;
}

// ---------------------------------------------------------------------------
// Contextual expressions

namespace contextual_impl {

// The overriding edges of an element: closure entries with the
// redefinition bit.
template <class F>
void for_each_overridden(const TypeIndex& types, ElementIdx element, F f) {
  for (const TypeEdge& edge : types.supertype_closure.row(element)) {
    if ((edge.flags & specialization_flags::kRedefinition) != 0) f(edge.target);
  }
}

bool overrides(const TypeIndex& types, ElementIdx a, ElementIdx b) {
  return types.closure_has(a, b, specialization_flags::kRedefinition);
}

// Keeps every entry that no other entry of the list overrides (judged
// against the list as it was).
void retain_most_specific(std::vector<ElementIdx>& list, const TypeIndex& types) {
  if (list.size() < 2) return;
  const std::vector<ElementIdx> all = list;
  std::erase_if(list, [&](ElementIdx t) {
    return std::any_of(all.begin(), all.end(), [&](ElementIdx other) { return other != t && overrides(types, other, t); });
  });
}

// The same for the entries of `list` from `start` to `end`, judged against
// a copy kept in `all`: the kept ones move to the range's front, in order;
// the range's new end.
std::size_t retain_most_specific(std::vector<ElementIdx>& list, std::size_t start, std::size_t end,
                                 std::vector<ElementIdx>& all, const TypeIndex& types) {
  const auto first = list.begin() + static_cast<std::ptrdiff_t>(start);
  const auto last = list.begin() + static_cast<std::ptrdiff_t>(end);
  all.assign(first, last);
  const auto overridden = [&](ElementIdx t) {
    return std::any_of(all.begin(), all.end(),
                       [&](ElementIdx other) { return other != t && overrides(types, other, t); });
  };
  return static_cast<std::size_t>(std::remove_if(first, last, overridden) - list.begin());
}

void sort_unique(std::vector<ElementIdx>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

class ContextualPass {
 public:
  ContextualPass(const ResolvedExpressionInputs& in, const ResolvedExpressionIndex& index)
      : in_(in), index_(index) {}

  // The marks of elements `first` .. n - 1 after those of `base` (none:
  // `first` is 0), into `out`; a later slot's reference marks what it
  // names, earlier elements included.
  void mark(ElementIdx first, const ResolvedExpressionIndex* base, ResolvedExpressionIndex& out) {
    const auto n = static_cast<ElementIdx>(in_.model.tables.elements.size());
    // The base's marks are read in place; the later elements' follow.
    lower::LayeredRows<std::uint8_t> has_expression;
    lower::LayeredRows<std::uint8_t> referenced;
    if (base != nullptr) {
      if (base->has_expression.size() != first || base->referenced.size() != first) {
        throw InternalError("contextual pass: the base marks do not cover the base's elements");
      }
      has_expression = lower::LayeredRows<std::uint8_t>::over(base->has_expression);
      referenced = lower::LayeredRows<std::uint8_t>::over(base->referenced);
    }
    std::vector<std::uint8_t> later(n - first, 0);
    note_own_expressions(n, first);
    for (ElementIdx e = first; e < n; ++e) {
      bool has = owns_expression(e);
      if (!has) {
        for_each_overridden(in_.types, e, [&](ElementIdx t) { has = has || owns_expression(t); });
      }
      later[e - first] = has ? 1 : 0;
    }
    referenced.append(later);
    has_expression.append(std::move(later));
    // A base element a later slot names is marked beside the base's rows.
    const auto mark_referenced = [&](ElementIdx e) {
      if (e >= n || referenced[e] != 0) return;
      if (e >= first) {
        referenced.edit(e) = 1;
      } else {
        referenced.replace(e, 1);
      }
    };
    for (std::size_t i = first; i < index_.expressions.size(); ++i) {
      const auto& slot = index_.expressions[i];
      if (!slot || !slot->nodes) continue;
      for (const ResolvedReference& reference : slot->nodes->references) {
        if (reference.target) mark_referenced(*reference.target);
        if (const auto head = chain_head(reference)) mark_referenced(*head);
      }
    }
    // Finished: a build on this index reads them in place.
    has_expression.freeze();
    referenced.freeze();
    out.has_expression = std::move(has_expression);
    out.referenced = std::move(referenced);
  }

  // The entries of the earlier contexts `again`, then of the contexts from
  // `first` on, into `map`, read with the index's marks.
  std::optional<StorageError> run(ElementIdx first, std::span<const std::uint32_t> again, ContextualMap& map) {
    const auto& elements = in_.model.tables.elements;
    if (elements.size() >= resolved_impl::kRowLimit) return StorageError::capacity();
    const auto n = static_cast<ElementIdx>(elements.size());
    if (first > n || index_.has_expression.size() != n || index_.referenced.size() != n) {
      throw InternalError("contextual pass: the marks do not cover the model's elements");
    }
    note_own_expressions(n, first);
    for (const ElementIdx c : again) {
      if (c >= first) throw InternalError("contextual pass: a changed context outside the base");
    }
    // Every context is read on its own: chunks of contexts run on the pool
    // (unless a resolver is given, which may not be safe to share), each
    // collecting its entries in key order; the chunks' entries join in
    // chunk order and the lowest failing chunk's error is the pass's.
    const std::size_t count = again.size() + (n - first);
    const auto context_at = [&](std::size_t i) {
      return i < again.size() ? static_cast<ElementIdx>(again[i]) : static_cast<ElementIdx>(first + (i - again.size()));
    };
    constexpr std::size_t kChunk = 256;
    const std::size_t chunks = (count + kChunk - 1) / kChunk;
    // First the contexts that have a member with an expression, and the
    // members they read; then each such member's keys, once per build
    // instead of once per context that holds it (an inherited member sits
    // in the row of every subtype).
    // A context mostly has about one entry per member with an expression:
    // their count sizes a chunk's entries before they are made (the list
    // grows past it when needed, and gives back what it does not use).
    std::vector<std::vector<ElementIdx>> contexts(chunks);
    std::vector<std::size_t> expected(chunks, 0);
    std::vector<std::uint8_t> needed(n, 0);
    (void)run_pass_jobs(chunks, !in_.resolver, [&](std::size_t k) {
      // Read through locals: the marks' stores below would otherwise
      // reload them member by member.
      const lower::LayeredRows<std::uint8_t>& has = index_.has_expression;
      std::size_t expect = 0;
      // A row shared by several contexts of the chunk is read once: per
      // row (by where its values lie) its members with an expression (0:
      // none, and the context is passed over).
      std::unordered_map<resolve::MemberRow::Place, std::size_t, resolve::MemberRow::PlaceHash> read;
      for (std::size_t i = k * kChunk; i < std::min(count, (k + 1) * kChunk); ++i) {
        const ElementIdx c = context_at(i);
        const resolve::MemberRow members = in_.members.member_row(c);
        if (members.empty()) continue;
        const auto [known, fresh] = read.try_emplace(members.place(), 0);
        if (!fresh) {
          if (known->second != 0) {
            contexts[k].push_back(c);
            expect += known->second;
          }
          continue;
        }
        const auto pieces = members.pieces();
        if (std::none_of(pieces.begin(), pieces.end(), [&](std::span<const std::uint32_t> piece) {
              return std::any_of(piece.begin(), piece.end(), [&](ElementIdx m) { return m < n && has[m] != 0; });
            })) {
          continue;
        }
        contexts[k].push_back(c);
        std::size_t with_expression = 0;
        for (const auto piece : pieces) {
          for (const ElementIdx m : piece) {
            if (m >= n) continue;
            std::atomic_ref<std::uint8_t>(needed[m]).store(1, std::memory_order_relaxed);
            with_expression += has[m];
          }
        }
        known->second = with_expression;
        expect += with_expression;
      }
      expected[k] = expect;
      return true;
    });
    collect_keys(n, needed);
    std::vector<std::uint8_t>().swap(needed);
    std::vector<std::vector<ContextualMap::Entry>> found(chunks);
    std::vector<std::optional<StorageError>> errors(chunks);
    const auto lowest = run_pass_jobs(chunks, !in_.resolver, [&](std::size_t k) {
      Scratch scratch;
      found[k].reserve(expected[k]);
      for (const ElementIdx c : contexts[k]) {
        const auto members = in_.members.member_row(c);
        if (auto error = context(c, members, scratch, found[k])) {
          errors[k] = error;
          return false;
        }
      }
      // The runs stay for the map's lifetime: without the room they grew.
      found[k].shrink_to_fit();
      return true;
    });
    if (lowest) return errors[*lowest];
    map.append_runs(std::move(found));
    return std::nullopt;
  }

 private:
  bool has_slot(ElementIdx e) const { return e < index_.expressions.size() && index_.expressions[e].has_value(); }
  bool has_own_expression(ElementIdx e) const {
    if (has_slot(e)) return true;
    const auto value = e < index_.value_expressions.size() ? index_.value_expressions[e] : std::nullopt;
    return value && has_slot(*value);
  }

  // `has_own_expression`, read for the built elements from the flags
  // `note_own_expressions` keeps (a slot is a large row; the pass asks of
  // the same elements in many contexts).
  bool owns_expression(ElementIdx e) const {
    return e >= first_ && e - first_ < own_expression_.size() ? own_expression_[e - first_] != 0
                                                               : has_own_expression(e);
  }
  void note_own_expressions(ElementIdx n, ElementIdx first) {
    first_ = first;
    own_expression_.assign(n - first, 0);
    for (ElementIdx e = first; e < n; ++e) own_expression_[e - first] = has_own_expression(e) ? 1 : 0;
  }

  // The resolved first segment of a reference's feature chain.
  std::optional<ElementIdx> chain_head(const ResolvedReference& reference) const {
    if (!reference.reference) return std::nullopt;
    const auto* chain = in_.resolution.chain_of(*reference.reference);
    if (chain == nullptr || chain->empty() || !chain->front().resolved()) return std::nullopt;
    return chain->front().element;
  }

  bool referenced(ElementIdx e) const { return e < index_.referenced.size() && index_.referenced[e] != 0; }

  // Per needed element m, the keys a context holding m files it under: m
  // itself when it is referenced, then every referenced element m
  // redefines, in closure order. Built in chunks of elements on the pool
  // and joined in element order.
  void collect_keys(ElementIdx n, const std::vector<std::uint8_t>& needed) {
    constexpr std::size_t kElements = 4096;
    const std::size_t chunks = (std::size_t{n} + kElements - 1) / kElements;
    std::vector<std::vector<ElementIdx>> values(chunks);
    key_starts_.assign(std::size_t{n} + 1, 0);
    (void)run_pass_jobs(chunks, !in_.resolver, [&](std::size_t k) {
      const std::size_t to = std::min<std::size_t>(n, (k + 1) * kElements);
      for (std::size_t m = k * kElements; m < to; ++m) {
        const auto before = values[k].size();
        if (needed[m] != 0) {
          const auto e = static_cast<ElementIdx>(m);
          if (referenced(e)) values[k].push_back(e);
          for_each_overridden(in_.types, e, [&](ElementIdx t) {
            if (referenced(t)) values[k].push_back(t);
          });
        }
        key_starts_[m + 1] = static_cast<std::uint32_t>(values[k].size() - before);
      }
      return true;
    });
    std::size_t total = 0;
    for (const auto& chunk : values) total += chunk.size();
    if (total > UINT32_MAX) throw InternalError("contextual pass: more keys than a 32-bit table holds");
    key_values_.clear();
    key_values_.reserve(total);
    for (const auto& chunk : values) key_values_.insert(key_values_.end(), chunk.begin(), chunk.end());
    for (std::size_t m = 0; m < n; ++m) key_starts_[m + 1] += key_starts_[m];
  }

  // Per referenced element, the members of a context that are it or
  // override it, one list per key. A context holds a few dozen keys, so
  // they are found through a small hash table of their positions that a
  // chunk keeps from context to context: neither a sort of the context's
  // pairs nor a search per look-up is needed. Most keys have one member,
  // kept in the key's own slot; only the keys with more get a list.
  struct Overriders {
    static constexpr std::uint32_t kAlone = std::numeric_limits<std::uint32_t>::max();
    struct Slot {
      ElementIdx key = 0;
      ElementIdx first = 0;  ///< the member first listed
      ElementIdx last = 0;   ///< the member last listed
      std::uint32_t start = kAlone;  ///< into `values`; kAlone: `first` alone
      std::uint32_t end = 0;
    };
    /// (key, position plus one) by open addressing, a power of two long and
    /// at most half full; 0 marks a free place.
    std::vector<std::pair<ElementIdx, std::uint32_t>> table;
    std::size_t mask = 0;
    std::vector<Slot> slots;  ///< per key, in the order first met
    std::vector<std::pair<std::uint32_t, ElementIdx>> later;  ///< (key position, member) after a key's first
    std::vector<ElementIdx> values;

    static std::size_t hash(ElementIdx key) noexcept {
      return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32);
    }
    // An empty table for at most `most` keys.
    void clear(std::size_t most) {
      std::size_t size = 16;
      while (size < 2 * most) size *= 2;
      if (table.size() == size) {
        // A free place is all zero bytes.
        std::memset(static_cast<void*>(table.data()), 0, table.size() * sizeof(table[0]));
      } else {
        table.assign(size, {0, 0});
      }
      mask = size - 1;
      if (slots.size() < most) slots.resize(most);
      later.clear();
      values.clear();
    }
    // The place of `key`: its own, or the free one it would take.
    std::pair<ElementIdx, std::uint32_t>& place(ElementIdx key) noexcept {
      for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
        if (table[i].second == 0 || table[i].first == key) return table[i];
      }
    }
    [[nodiscard]] std::optional<std::span<const ElementIdx>> find(ElementIdx key) const {
      for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
        if (table[i].second == 0) return std::nullopt;
        if (table[i].first != key) continue;
        return list_of(table[i].second - 1);
      }
    }
    /// The members of the key in slot `k`.
    [[nodiscard]] std::span<const ElementIdx> list_of(std::size_t k) const {
      const Slot& slot = slots[k];
      if (slot.start == kAlone) return std::span<const ElementIdx>(&slot.first, 1);
      return std::span<const ElementIdx>(values).subspan(slot.start, slot.end - slot.start);
    }
  };
  // The (reference record, new target) pairs that re-target a node list in
  // a context, by record.
  using Retargets = std::vector<std::pair<std::uint32_t, ElementIdx>>;
  // A reference of an applied expression (its record in the node list),
  // with the resolved head of its chain and its target when the context may
  // re-target them; kNone for neither.
  struct CheckedReference {
    static constexpr ElementIdx kNone = std::numeric_limits<ElementIdx>::max();
    std::uint32_t record = 0;
    ElementIdx head = kNone;
    ElementIdx target = kNone;
  };
  // Contexts whose member rows are one (rows that read the same members
  // alone share their values) file the same members under the same keys:
  // their entries differ only in the context's key and in whether the
  // context is or specializes the owner of each applied element. Per key,
  // the entry the first of them made (by its position among the chunk's
  // entries), and the owner that gates it.
  struct RowEntry {
    static constexpr ElementIdx kAlways = std::numeric_limits<ElementIdx>::max();
    static constexpr std::uint32_t kNotMade = std::numeric_limits<std::uint32_t>::max();
    ElementIdx key = 0;
    /// kAlways: the entry stands in every context of the row; else the
    /// owner of the applied element.
    ElementIdx owner = kAlways;
    /// kNotMade: the context that read the row did not specialize `owner`.
    std::uint32_t position = kNotMade;
  };
  struct RowEntries {
    std::vector<RowEntry> entries;
  };
  // What one chunk reuses from context to context. A member inherited into
  // many contexts is mostly re-targeted alike in each of them: one copy of
  // its node list per list copied and pairs applied serves them all (the
  // lists are never changed once made).
  struct Scratch {
    Overriders overriders;
    std::map<std::pair<const ResolvedNodes*, Retargets>, SharedResolvedNodes> copies;
    std::vector<ElementIdx> list;
    std::vector<ElementIdx> candidates;
    std::vector<std::pair<ElementIdx, std::uint32_t>> ordered;
    /// The context's members that file under a key, with their keys.
    std::vector<std::pair<ElementIdx, std::span<const ElementIdx>>> keyed;
    /// Per applied element, its references a context may re-target.
    std::unordered_map<ElementIdx, std::vector<CheckedReference>> checked;
    /// Per member row met (by where its values lie), the entries the last
    /// context of that row made.
    std::unordered_map<resolve::MemberRow::Place, RowEntries, resolve::MemberRow::PlaceHash> rows;
    /// The entries of the context being read, kept for its row.
    std::vector<RowEntry> made;
  };

  // The entries of context c into `sink`. Without a resolver (which may
  // answer otherwise per context) a context whose member row was read
  // before takes that context's entries, under its own key, unless it
  // specializes an owner the other did not (whose entry that one never
  // made): then it is read afresh.
  std::optional<StorageError> context(ElementIdx c, const resolve::MemberRow& members, Scratch& scratch,
                                      std::vector<ContextualMap::Entry>& sink) const {
    if (in_.resolver || members.empty()) return read_context(c, members, scratch, sink);
    const auto known = scratch.rows.find(members.place());
    if (known != scratch.rows.end()) {
      const std::size_t start = sink.size();
      bool complete = true;
      // A row's members mostly come from one owner: its test is kept.
      ElementIdx tested = RowEntry::kAlways;
      bool specializes = false;
      for (const RowEntry& made : known->second.entries) {
        if (made.owner != RowEntry::kAlways && made.owner != c) {
          if (made.owner != tested) {
            tested = made.owner;
            specializes = in_.types.closure_has(c, made.owner, specialization_flags::kAny);
          }
          if (!specializes) continue;
        }
        if (made.position == RowEntry::kNotMade) {
          complete = false;
          break;
        }
        // Copied before the sink may grow.
        ContextualExpression entry = sink[made.position].second;
        sink.emplace_back(ContextualMap::Key{c, made.key}, std::move(entry));
      }
      if (complete) return std::nullopt;
      sink.resize(start);
    }
    scratch.made.clear();
    if (auto error = read_context(c, members, scratch, sink)) return error;
    RowEntries& row = scratch.rows[members.place()];
    row.entries.swap(scratch.made);
    return std::nullopt;
  }

  std::optional<StorageError> read_context(ElementIdx c, const resolve::MemberRow& members, Scratch& scratch,
                                           std::vector<ContextualMap::Entry>& sink) const {
    Overriders& overriders = scratch.overriders;
    // The pairs the members give at most: the room of every table below.
    // Most members file under no key: the others are kept with their keys,
    // so the gathering below walks only them.
    std::size_t most = 0;
    auto& keyed = scratch.keyed;
    keyed.clear();
    // Every member of every context passes here: the key table is read
    // through locals, not reloaded past each store to `keyed`.
    const std::uint32_t* const key_starts = key_starts_.data();
    const std::size_t key_rows = key_starts_.size();
    const ElementIdx* const key_values = key_values_.data();
    for (const auto piece : members.pieces()) {
      for (const ElementIdx m : piece) {
        if (std::size_t{m} + 1 >= key_rows) continue;
        const std::uint32_t start = key_starts[m];
        const std::uint32_t end = key_starts[m + 1];
        if (start == end) continue;
        keyed.emplace_back(m, std::span<const ElementIdx>(key_values + start, end - start));
        most += end - start;
      }
    }
    overriders.clear(most);
    // Each key's members ascending and distinct: the order a key's list is
    // judged in (one member needs none). The member row is ascending and a
    // member's pairs are gathered together, so a repeat is the key's last.
    std::size_t key_count = 0;
    for (const auto& [m, keys] : keyed) {
      for (const ElementIdx key : keys) {
        auto& place = overriders.place(key);
        if (place.second == 0) {
          overriders.slots[key_count] = Overriders::Slot{key, m, m, Overriders::kAlone, 0};
          place = {key, static_cast<std::uint32_t>(++key_count)};
          continue;
        }
        Overriders::Slot& slot = overriders.slots[place.second - 1];
        if (slot.last == m) continue;
        slot.last = m;
        overriders.later.emplace_back(place.second - 1, m);
      }
    }
    // The lists of the keys with more than one member, each judged: the
    // first member, then the later ones in the order listed.
    auto& later = overriders.later;
    std::stable_sort(later.begin(), later.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < later.size();) {
      Overriders::Slot& slot = overriders.slots[later[i].first];
      slot.start = static_cast<std::uint32_t>(overriders.values.size());
      overriders.values.push_back(slot.first);
      for (const std::uint32_t k = later[i].first; i < later.size() && later[i].first == k; ++i) {
        overriders.values.push_back(later[i].second);
      }
      slot.end = static_cast<std::uint32_t>(
          retain_most_specific(overriders.values, slot.start, overriders.values.size(), scratch.list, in_.types));
    }
    // The keys with an expression, ascending: the order of the entries;
    // each with its slot, so that its list is read without a search.
    std::vector<std::pair<ElementIdx, std::uint32_t>>& ordered = scratch.ordered;
    ordered.clear();
    for (std::size_t k = 0; k < key_count; ++k) {
      const ElementIdx x = overriders.slots[k].key;
      if (index_.has_expression[x] != 0) ordered.emplace_back(x, static_cast<std::uint32_t>(k));
    }
    std::sort(ordered.begin(), ordered.end());
    const auto& elements = in_.model.tables.elements;
    for (const auto& [x, k] : ordered) {
      const std::span<const ElementIdx> list = overriders.list_of(k);
      if (list.size() >= 2) {
        ContextualExpression entry;
        entry.outcome = ContextualExpression::Outcome::Candidates;
        entry.candidates.assign(list.begin(), list.end());
        entry.applied = x;
        entry.overrider = x;
        scratch.made.push_back({x, RowEntry::kAlways, static_cast<std::uint32_t>(sink.size())});
        sink.emplace_back(ContextualMap::Key{c, x}, std::move(entry));
        continue;
      }
      if (list.empty()) continue;
      const ElementIdx o = list.front();
      std::vector<ElementIdx>& candidates = scratch.candidates;
      candidates.clear();
      if (owns_expression(o)) {
        candidates.push_back(o);
      } else {
        for_each_overridden(in_.types, o, [&](ElementIdx t) {
          if (owns_expression(t)) candidates.push_back(t);
        });
        retain_most_specific(candidates, in_.types);
      }
      if (candidates.empty()) continue;
      if (candidates.size() >= 2) {
        ContextualExpression entry;
        entry.outcome = ContextualExpression::Outcome::Candidates;
        entry.candidates.assign(candidates.begin(), candidates.end());
        entry.applied = x;
        entry.overrider = o;
        scratch.made.push_back({x, RowEntry::kAlways, static_cast<std::uint32_t>(sink.size())});
        sink.emplace_back(ContextualMap::Key{c, x}, std::move(entry));
        continue;
      }
      const ElementIdx a = candidates.front();
      if (a >= elements.size() || !elements[a].owner) continue;
      const ElementIdx a_owner = *elements[a].owner;
      if (a_owner != c && !in_.types.closure_has(c, a_owner, specialization_flags::kAny)) {
        scratch.made.push_back({x, a_owner, RowEntry::kNotMade});
        continue;
      }
      const ResolvedExpression* applied = nullptr;
      if (has_slot(a)) {
        applied = &*index_.expressions[a];
      } else if (const auto value = index_.value_expressions[a]; value && has_slot(*value)) {
        applied = &*index_.expressions[*value];
      } else {
        return StorageError::invalid();
      }
      scratch.made.push_back({x, a_owner, static_cast<std::uint32_t>(sink.size())});
      if (auto error = apply(c, x, a, o, a_owner, *applied, scratch, sink)) return error;
    }
    return std::nullopt;
  }

  // The references of an applied expression that a context may re-target:
  // those with a resolved chain head, and those whose target's owner is the
  // applied element's owner or one of its supertypes. What a reference is
  // checked for here does not depend on the context, so each applied
  // element's list is made once per chunk of contexts.
  const std::vector<CheckedReference>& checked_references(ElementIdx a, ElementIdx a_owner, const ResolvedNodes& nodes,
                                                          Scratch& scratch) const {
    const auto [it, inserted] = scratch.checked.try_emplace(a);
    if (!inserted) return it->second;
    const auto& elements = in_.model.tables.elements;
    std::vector<CheckedReference>& list = it->second;
    for (std::uint32_t r = 0; r < nodes.references.size(); ++r) {
      const ResolvedReference& reference = nodes.references[r];
      CheckedReference checked{r, CheckedReference::kNone, CheckedReference::kNone};
      if (const auto head = chain_head(reference)) checked.head = *head;
      if (reference.target) {
        const ElementIdx y = *reference.target;
        if (y < elements.size() && elements[y].owner) {
          const ElementIdx y_owner = *elements[y].owner;
          if (y_owner == a_owner || in_.types.closure_has(a_owner, y_owner, specialization_flags::kAny)) {
            checked.target = y;
          }
        }
      }
      if (checked.head != CheckedReference::kNone || checked.target != CheckedReference::kNone) {
        list.push_back(checked);
      }
    }
    return list;
  }

  std::optional<StorageError> apply(ElementIdx c, ElementIdx x, ElementIdx a, ElementIdx o, ElementIdx a_owner,
                                    const ResolvedExpression& applied, Scratch& scratch,
                                    std::vector<ContextualMap::Entry>& sink) const {
    const Overriders& overriders = scratch.overriders;
    bool not_resolvable = false;
    std::vector<ElementIdx> candidates;
    Retargets retargets;
    if (applied.nodes) {
      const ResolvedNodes& nodes = *applied.nodes;
      for (const CheckedReference& checked : checked_references(a, a_owner, nodes, scratch)) {
        const std::uint32_t r = checked.record;
        if (checked.head != CheckedReference::kNone && overriders.find(checked.head)) {
          const ResolvedReference& reference = nodes.references[r];
          ContextResolution answer;
          if (in_.resolver) {
            const lower::ReferenceRow& row = in_.model.tables.references.at(*reference.reference);
            auto resolved = in_.resolver(row, *reference.reference, c);
            if (!resolved.ok()) return resolved.error();
            answer = std::move(resolved).value();
          }
          switch (answer.tag) {
            case ContextResolution::Tag::Element:
              if (reference.target != answer.element) retargets.emplace_back(r, answer.element);
              break;
            case ContextResolution::Tag::Candidates:
              candidates.insert(candidates.end(), answer.candidates.begin(), answer.candidates.end());
              break;
            case ContextResolution::Tag::None:
              not_resolvable = true;
              break;
          }
          continue;
        }
        if (checked.target == CheckedReference::kNone) continue;
        const ElementIdx y = checked.target;
        const auto found = overriders.find(y);
        if (!found || found->empty()) {
          not_resolvable = true;
        } else if (found->size() == 1) {
          if (found->front() != y) retargets.emplace_back(r, found->front());
        } else {
          candidates.insert(candidates.end(), found->begin(), found->end());
        }
      }
    }
    // The entry is made in its place in the sink.
    auto& [key, entry] = sink.emplace_back();
    key = ContextualMap::Key{c, x};
    entry.applied = a;
    entry.overrider = o;
    if (not_resolvable) {
      entry.outcome = ContextualExpression::Outcome::NotResolvable;
    } else if (!candidates.empty()) {
      sort_unique(candidates);
      entry.outcome = ContextualExpression::Outcome::Candidates;
      entry.candidates = std::move(candidates);
    } else {
      entry.outcome = ContextualExpression::Outcome::Expression;
      // The applied expression without its type: the entry's type in the
      // context is made when read.
      entry.expression.nodes = applied.nodes;
      entry.expression.root = applied.root;
      entry.expression.node_count = applied.node_count;
      entry.expression.document = applied.document;
      entry.expression.has_root = applied.has_root;
      entry.expression.status = applied.status;
      if (!retargets.empty()) {
        std::pair<const ResolvedNodes*, Retargets> copy_key{applied.nodes.get(), std::move(retargets)};
        auto it = scratch.copies.find(copy_key);
        if (it == scratch.copies.end()) {
          auto copy = std::make_shared<ResolvedNodes>(*applied.nodes);
          for (const auto& [r, target] : copy_key.second) copy->references[r].target = target;
          it = scratch.copies.emplace(std::move(copy_key), std::move(copy)).first;
        }
        entry.expression.nodes = it->second;
      }
    }
    return std::nullopt;
  }

  const ResolvedExpressionInputs& in_;
  const ResolvedExpressionIndex& index_;
  /// Per element from `first_` on, `has_own_expression`.
  ElementIdx first_ = 0;
  std::vector<std::uint8_t> own_expression_;
  std::vector<std::uint32_t> key_starts_;
  std::vector<ElementIdx> key_values_;
};

}  // namespace contextual_impl

// ---------------------------------------------------------------------------
// The index

Indexed<ResolvedExpressionIndex> index_resolved_expressions(const ResolvedExpressionInputs& inputs) {
  namespace impl = resolved_impl;
  const lower::LoweredTables& t = inputs.model.tables;
  const std::size_t n = t.elements.size();
  if (t.references.size() >= impl::kRowLimit || n >= impl::kRowLimit) return StorageError::capacity();
  // On a library base, the elements from `first` on (and the references
  // and expressions after the library's) are built.
  const ResolvedExpressionIndex* base = inputs.library ? &inputs.library.index->resolved_expressions : nullptr;
  const ElementIdx first = inputs.library ? inputs.library.elements : 0;
  const std::size_t first_reference = inputs.library ? inputs.library.references : 0;
  const std::size_t first_expression = inputs.library ? inputs.library.index->model.tables.retained_expressions.size() : 0;
  if (first > n || first_expression > t.retained_expressions.size()) return StorageError::invalid();
  ResolvedExpressionIndex index;
  if (base != nullptr) {
    if (base->expressions.size() != first) return StorageError::invalid();
    index.expressions = ExpressionSlots::over(base->expressions);
  }
  index.expressions.resize(n);

  const auto is_role = [](const lower::ReferenceRow& row) {
    return row.kind == lower::ReferenceKind::InvocationCallee || row.kind == lower::ReferenceKind::MetaCastTarget;
  };
  impl::RoleIndex roles;
  {
    std::size_t count = 0;
    for (std::size_t r = first_reference; r < t.references.size(); ++r) count += is_role(t.references[r]) ? 1 : 0;
    roles.reserve(count);
  }
  for (std::size_t r = first_reference; r < t.references.size(); ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (!is_role(row)) continue;
    if (row.element >= n) return StorageError::invalid();
    if (row.element < first) throw InternalError("resolved expressions: a workspace reference of a library element");
    roles.add(impl::RoleKey{t.elements[row.element].document, static_cast<std::uint8_t>(row.kind), row.span.offset,
                            row.span.len},
              static_cast<std::uint32_t>(r));
  }
  roles.seal();
  const impl::ReferenceRows operands =
      impl::rows_of_kind(t, lower::ReferenceKind::ExpressionOperand, first, first_reference);
  const impl::ReferenceRows accesses =
      impl::rows_of_kind(t, lower::ReferenceKind::MemberAccessOperand, first, first_reference);

  // The expressions of each element, by first operand.
  std::vector<std::uint32_t> order;
  order.reserve(t.retained_expressions.size() - first_expression);
  for (auto i = static_cast<std::uint32_t>(first_expression); i < t.retained_expressions.size(); ++i) {
    const ElementIdx element = t.retained_expressions[i].element;
    if (element < first) throw InternalError("resolved expressions: a workspace expression of a library element");
    order.push_back(i);
  }
  stable_sort_unless_sorted(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const auto& x = t.retained_expressions[a];
    const auto& y = t.retained_expressions[b];
    return std::tie(x.element, x.first_operand) < std::tie(y.element, y.first_operand);
  });
  // One group per element; each group is built on its own, so chunks of
  // groups run on the pool, each writing its elements' slots.
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  for (std::size_t begin = 0; begin < order.size();) {
    const ElementIdx element = t.retained_expressions[order[begin]].element;
    std::size_t end = begin;
    while (end < order.size() && t.retained_expressions[order[end]].element == element) ++end;
    groups.emplace_back(begin, end);
    begin = end;
  }
  // Every group writes its element's slot: the slots are made first, in
  // element order, so that the groups only fill them.
  {
    std::vector<ElementIdx> owners;
    owners.reserve(groups.size());
    for (const auto& [begin, end] : groups) {
      const ElementIdx element = t.retained_expressions[order[begin]].element;
      if (element < n) owners.push_back(element);
    }
    index.expressions.make_slots(owners);
  }
  const auto build_group = [&](std::size_t begin, std::size_t end) {
    const ElementIdx element = t.retained_expressions[order[begin]].element;
    const std::span<const std::uint32_t> group(order.data() + begin, end - begin);
    if (element >= n) return;
    const DocumentIdx first_document = t.retained_expressions[group.front()].document;
    bool representable = true;
    for (const std::uint32_t i : group) {
      const lower::LoweredExpression& e = t.retained_expressions[i];
      const sysml_parser::ParseOutput* source = impl::output_of(inputs.documents, e.document);
      std::uint32_t counter = e.first_operand;
      if (source == nullptr || e.invocation != 0 || !e.expression ||
          !evaluate::fold_term_builds(*source, *e.expression, counter)) {
        representable = false;
        break;
      }
    }
    if (!representable) {
      index.expressions.edit(element) = impl::not_representable(first_document);
      return;
    }
    impl::ExpressionBuilder builder(inputs.model, inputs.resolution, roles, operands.of(element),
                                    accesses.of(element));
    std::vector<std::uint32_t> roots;
    for (const std::uint32_t i : group) {
      const lower::LoweredExpression& e = t.retained_expressions[i];
      builder.set_source(impl::output_of(inputs.documents, e.document), e.document);
      const auto root = builder.build(*e.expression, Span{});
      if (!root) {
        representable = false;
        break;
      }
      roots.push_back(*root);
    }
    if (!representable || roots.empty() || builder.cursor() != builder.operand_count()) {
      index.expressions.edit(element) = impl::not_representable(first_document);
      return;
    }
    ResolvedNodes& nodes = builder.nodes();
    std::uint32_t root = roots.front();
    if (roots.size() > 1) {
      root = builder.push_node(ResolvedNodeKind::Operator, Span{});
      nodes.nodes[root].op = ResolvedOperator::And;
      nodes.nodes[root].first_child = static_cast<std::uint32_t>(nodes.children.size());
      nodes.nodes[root].child_count = static_cast<std::uint32_t>(roots.size());
      nodes.children.insert(nodes.children.end(), roots.begin(), roots.end());
    }
    builder.release_work_lists();
    ResolvedExpression slot;
    slot.has_root = true;
    slot.root = root;
    slot.node_count = static_cast<std::uint32_t>(nodes.nodes.size());
    // The lists grew by doubling and are kept as long as the index: at
    // their size they take up to half less.
    nodes.nodes.shrink_to_fit();
    nodes.children.shrink_to_fit();
    nodes.literals.shrink_to_fit();
    nodes.references.shrink_to_fit();
    nodes.operator_spans.shrink_to_fit();
    slot.nodes = std::make_shared<const ResolvedNodes>(std::move(nodes));
    slot.document = first_document;
    slot.status = expression_status::kBuilt;
    index.expressions.edit(element) = std::move(slot);
  };
  constexpr std::size_t kGroups = 64;
  (void)run_pass_jobs((groups.size() + kGroups - 1) / kGroups, true, [&](std::size_t k) {
    for (std::size_t g = k * kGroups; g < std::min(groups.size(), (k + 1) * kGroups); ++g) {
      build_group(groups[g].first, groups[g].second);
    }
    return true;
  });

  if (base != nullptr) {
    // The library's slots are read in place, the later elements' follow.
    const auto& library_tables = inputs.library.index->model.tables;
    index.value_expressions = lower::LayeredRows<std::optional<ElementIdx>>::over(base->value_expressions);
    index.value_expressions.append(value_expression_table(t, first, library_tables.memberships.size(),
                                                          library_tables.feature_values.size()));
  } else {
    index.value_expressions = value_expression_table(t);
  }
  index.value_expressions.freeze();
  // The marks serve the contextual map, and a build that takes this index
  // as its base. A build on a library that makes no entries needs neither
  // (such an index is no base: it holds no marks), so it leaves them out
  // and spares the closure walk of every workspace element.
  if (base == nullptr || inputs.contextual_entries) {
    contextual_impl::ContextualPass(inputs, index).mark(first, base, index);
  }
  if (base == nullptr) index.expressions.shrink_to_fit();
  return index;
}

Indexed<ContextualMap> build_contextual_map(const ResolvedExpressionInputs& inputs, const ResolvedExpressionIndex& index,
                                            bool copy_library_entries) {
  ContextualMap map;
  if (!inputs.contextual_entries) return map;
  const ElementIdx first = inputs.library ? inputs.library.elements : 0;
  std::span<const std::uint32_t> again;
  if (inputs.library) {
    // The library's entries are shared: keys of library contexts, which
    // come before every workspace context's; a library context whose member
    // row changed gets its entries again.
    const PublicationIndex& library = *inputs.library.index;
    const ContextualMap& base = library.contextual_map();
    if (auto error = library.contextual_memo.map_error(library)) return *error;
    map = ContextualMap(std::shared_ptr<const ContextualMap>(inputs.library.index, &base));
    if (inputs.changes != nullptr) {
      map.hide_base_contexts(inputs.changes->member_rows);
      again = inputs.changes->member_rows;
    }
  }
  if (auto error = contextual_impl::ContextualPass(inputs, index).run(first, again, map)) return *error;
  if (copy_library_entries) map.take_base_entries();
  return map;
}

}  // namespace velmar::sysml_resolution::index
