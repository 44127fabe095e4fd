// The expression reader: prefix operators, primaries, postfix forms and
// binary operators resolved by precedence in one left-to-right pass.
//
// Operands, pending binary operators and prefix operators live on three
// shared heap stacks. Every open bracket and every conditional is a frame on
// a fourth; a frame remembers where the enclosing level's entries end on the
// stacks (and its pending argument name), and the enclosing level resumes
// there when the frame closes. A conditional that cannot be completed is not an
// error by itself: the reader returns to its "if" and tries the remaining
// primary forms there, as an ordered choice would.

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "expr/expression_internal.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

using namespace expr_detail;

namespace {

// A prefix operator waiting for its operand. The span is kept because the Unary node built later
// starts at the operator, not at the operand.
struct PrefixOperator {
  UnaryOperator op;
  Span span;
};

// A binary operator whose right operand may still grow. A higher level binds tighter:
// push_operator reduces a pending operator when its level is above that of the incoming one.
struct PendingOperator {
  BinaryOperator op;
  std::uint8_t level;
};

// One list element or bracket level: where its operands, pending operators
// and prefix operators begin on the reader's shared stacks, and the name of
// a named argument.
struct Level {
  // The bases are stack sizes taken when the level opened. Loops that reduce or apply prefixes
  // stop at them, so entries of the enclosing level are never consumed from inside a bracket.
  std::size_t operand_base = 0;
  std::size_t operator_base = 0;
  std::size_t prefix_base = 0;
  // Set by named_argument before the argument's value is read, and used up when that value is
  // complete. Empty for a positional argument.
  std::optional<QualifiedNameRef> pending_name;
};

enum class FrameKind : std::uint8_t { Sequence, Invocation, Index, Bracket, ArrowArguments, NewArguments, Conditional };

// Decides where a finished element goes: into Frame::arguments with its name for these kinds, into
// Frame::elements with its separator for the other bracket kinds. Conditional frames are handled
// before this is asked.
bool takes_named_arguments(FrameKind kind) noexcept {
  return kind == FrameKind::Invocation || kind == FrameKind::ArrowArguments || kind == FrameKind::NewArguments;
}

bool takes_trailing_comma(FrameKind kind) noexcept {
  return kind == FrameKind::Sequence || kind == FrameKind::Index || kind == FrameKind::Bracket;
}

// An unfinished construct, from its opening until close_frame or close_conditional turns it into a
// node. Which fields are filled depends on kind.
struct Frame {
  FrameKind kind = FrameKind::Sequence;
  char closing = ')';
  Span start;  // where the finished node's span begins
  Span open;   // the opening bracket
  // The operand already read on the left, moved out of current_ for Invocation, Index, Bracket and
  // ArrowArguments. It stays empty for the kinds that begin as a primary.
  ExprBox target;
  QualifiedNameRef type_name;
  ArrowFunction function;
  std::vector<Argument> arguments;
  std::vector<BracketedElement> elements;
  // The comma before the element now being read, empty for the first one. In "(a, b)" the element
  // a has no separator and b carries the comma's span.
  std::optional<Span> next_separator;
  std::optional<Span> trailing_comma;
  // Restored when the frame closes or is abandoned. It includes the enclosing pending name, so in
  // "f(x = (a))" the name x survives the inner bracket.
  Level saved;  // the enclosing level
  // Its bases are the stack sizes at the moment of opening, which is where the stacks are cut back
  // to when a conditional is abandoned.
  Level inner;  // the level opened with the frame
  // Conditional frames.
  std::uint8_t stage = 0;  // 0 condition, 1 value, 2 alternative
  ExprBox condition;
  ExprBox then_value;
  // Where reading restarts if the conditional fails; its offset also goes into
  // failed_conditionals_.
  ParseInput if_position;
  // The context's record position before anything of the conditional was read, so that records
  // made during a failed attempt can be dropped.
  RecordMark mark;
};

Span one_byte_span(const ParseInput& at) { return span_between(at, at.advanced(1)); }

template <class T>
void release_if_large(std::vector<T>& v, std::size_t kept_capacity) noexcept {
  // clear() keeps the capacity, so storage is given back only by swapping with an empty temporary,
  // which takes the old buffer with it when destroyed.
  if (v.capacity() > kept_capacity) {
    std::vector<T>().swap(v);
  } else {
    v.clear();
  }
}

class ExpressionReader {
 public:
  /// With `first`, the first primary has been read and ends at `input`:
  /// the run goes on with its postfix forms and the operators after it.
  ParseResult<ExprBox> run(const ParseInput& input, ExprBox first = ExprBox());
  /// Drops what a run left behind (after a failure). Storage is kept for
  /// the next expression unless a deeply nested one made it large.
  void reset() noexcept {
    // Counted in elements of each stack, not in bytes.
    constexpr std::size_t kept_capacity = 256;
    cur_ = Level{};
    release_if_large(operands_, kept_capacity);
    release_if_large(operators_, kept_capacity);
    release_if_large(prefixes_, kept_capacity);
    release_if_large(frames_, kept_capacity);
    current_ = ExprBox();
    release_if_large(failed_conditionals_, kept_capacity);
    failure_ = ParseInput{};
    context_ = nullptr;
  }

 private:
  // What the main loop reads next. A plain operand goes Operand, Primary, Postfix, Operator; a
  // binary operator or a newly opened frame leads back to Operand, and a closed frame goes to
  // Postfix, since its node can itself take postfix forms.
  enum class Step : std::uint8_t { Operand, Primary, Postfix, Operator };

  // Outcome of one primary or postfix step.
  enum class Outcome : std::uint8_t { Done, Opened, Failed };

  // Done leaves the new node in current_ and moves pos past it. Opened means a frame was pushed
  // and its first operand comes next. Failed leaves pos alone and has recorded the failure through
  // fail().
  Outcome read_primary(ParseInput& pos, bool skip_conditional);
  Outcome read_postfix(ParseInput& pos);
  Outcome read_body_form(ParseInput& pos, const ParseInput& brace, bool dot_form, ArrowFunction function);
  // Returns false both when no classification follows and when one lacks its type. The second case
  // also sets failure_, which is how the caller tells them apart.
  bool read_classification(ParseInput& pos);
  Level fresh_level() const noexcept { return Level{operands_.size(), operators_.size(), prefixes_.size(), {}}; }
  // The order matters: the enclosing level is saved before cur_ is replaced. The new bases equal
  // the current stack sizes, so the new level starts empty without moving what lies below. Pushing
  // may reallocate frames_, so references to earlier frames do not survive this call.
  void open_frame(Frame frame) {
    frame.saved = cur_;
    cur_ = fresh_level();
    frame.inner = cur_;
    frames_.push_back(std::move(frame));
  }
  // Called for the first argument and again after each comma. It overwrites the pending name each
  // time, so a name cannot carry over to the next argument.
  ParseInput named_argument(const ParseInput& at) {
    auto named = try_named_argument_prefix(at);
    cur_.pending_name = named.value();
    return named.rest();
  }
  void apply_prefixes();
  void push_operator(const BinaryOperatorToken& token);
  void reduce_top();
  ExprBox finish_level();
  ExprBox close_frame(Frame& frame, const ParseInput& after);
  ExprBox close_conditional(Frame& frame, ExprBox otherwise, const ParseInput& after);

  // Only records the failure. The caller still has to report it, and run() then decides between
  // going back to an open conditional and giving up.
  void fail(const ParseInput& at, ParseFailureKind kind) {
    failure_ = at;
    failure_kind_ = kind;
  }

  ParseContext* context_ = nullptr;
  Level cur_;
  std::vector<ExprBox> operands_;
  std::vector<PendingOperator> operators_;
  std::vector<PrefixOperator> prefixes_;
  std::vector<Frame> frames_;
  // The operand being built, not yet on operands_. Primaries create it, postfix forms wrap it, and
  // the Operator step pushes it once its prefixes are applied.
  ExprBox current_;
  // Offsets of "if" keywords whose conditional failed in this run. Such an "if" is never opened as
  // a conditional again, so there is at most one return per offset and nested failures cannot
  // multiply the rereading.
  std::vector<std::uint64_t> failed_conditionals_;
  // A non-null context in here means that a failure is recorded, so it must be empty whenever
  // reading goes on.
  ParseInput failure_;
  ParseFailureKind failure_kind_ = ParseFailureKind::Alternative;
};

// Runs the state machine until a level ends with no frame open, or until a failure finds no
// conditional to return to. The nesting of brackets and conditionals grows frames_ rather than the
// call stack.
ParseResult<ExprBox> ExpressionReader::run(const ParseInput& input, ExprBox first) {
  context_ = input.context;
  // Taken before anything is read, so a failed run can drop all the records it added.
  const RecordMark entry = context_->record_mark();
  ParseInput pos = input;
  Step step = Step::Operand;
  if (first) {
    current_ = std::move(first);
    step = Step::Postfix;
  }
  bool skip_conditional = false;
  for (;;) {
    bool failed = false;
    switch (step) {
      case Step::Operand: {
        // Prefix operators, each after whitespace.
        for (;;) {
          // Leaves pos on the first byte of the operand, which read_primary relies on: it does not
          // skip blanks itself, and it starts the node's span at pos.
          pos = skip_whitespace_and_comments(pos);
          UnaryOperator op;
          std::size_t n = 1;
          if (matches_keyword(pos.fragment, "not")) {
            op = UnaryOperator::Not;
            n = 3;
          } else if (pos.starts_with('~')) {
            op = UnaryOperator::Tilde;
          } else if (pos.starts_with('+')) {
            op = UnaryOperator::Plus;
          } else if (pos.starts_with('-')) {
            op = UnaryOperator::Minus;
          } else {
            break;
          }
          prefixes_.push_back(PrefixOperator{op, span_between(pos, pos.advanced(n))});
          pos = pos.advanced(n);
        }
        // The flag holds for one retry only. A return to an "if" enters at Primary and bypasses
        // this line, while each ordinary operand passes through it.
        skip_conditional = false;
        step = Step::Primary;
        break;
      }
      case Step::Primary: {
        const Outcome outcome = read_primary(pos, skip_conditional);
        if (outcome == Outcome::Failed) {
          failed = true;
        } else {
          step = outcome == Outcome::Done ? Step::Postfix : Step::Operand;
        }
        break;
      }
      case Step::Postfix: {
        const Outcome outcome = read_postfix(pos);
        if (outcome == Outcome::Failed) {
          failed = true;
        } else {
          step = outcome == Outcome::Done ? Step::Operator : Step::Operand;
        }
        break;
      }
      case Step::Operator: {
        // Prefixes are applied after the postfix chain but before any binary operator is looked
        // at. So "-a.b" negates a.b, and "-a * b" multiplies the negated a by b; this holds for
        // operators of the exponent level too.
        apply_prefixes();
        operands_.push_back(std::move(current_));
        // The classification took its operand back off operands_ and left the new node in
        // current_. Going through Postfix leads here again, where that node is pushed, so the
        // level keeps one operand more than it has operators.
        if (read_classification(pos)) {
          step = Step::Postfix;
          break;
        }
        if (failure_.context != nullptr) {  // a classification keyword without its type
          failed = true;
          break;
        }
        auto op = read_binary_operator(pos);
        if (op.ok()) {
          push_operator(op.value());
          pos = op.rest();
          step = Step::Operand;
          break;
        }
        // No operator follows, so the level is complete. Blanks after the expression are not
        // consumed: pos still stands directly behind its last token.
        ExprBox value = finish_level();
        if (frames_.empty()) return success(pos, std::move(value));

        // Valid only until close_frame or close_conditional pops the frame; the branches that call
        // them leave the switch at once.
        Frame& frame = frames_.back();
        if (frame.kind == FrameKind::Conditional) {
          const ParseInput p = skip_whitespace_and_comments(pos);
          // The three parts share one level, because finish_level brings the stacks back to its
          // bases after each part.
          if (frame.stage == 0) {
            if (!p.starts_with('?')) {
              fail(p, ParseFailureKind::Literal);
              failed = true;
              break;
            }
            frame.condition = std::move(value);
            frame.stage = 1;
            pos = p.advanced(1);
          } else if (frame.stage == 1) {
            if (!matches_keyword(p.fragment, "else")) {
              fail(p, ParseFailureKind::Literal);
              failed = true;
              break;
            }
            frame.then_value = std::move(value);
            frame.stage = 2;
            pos = p.advanced(4);
          } else {
            // The alternative ends only where no operator follows, so it reaches as far right as
            // possible: in "if c ? a else b + 1" it is b + 1.
            current_ = close_conditional(frame, std::move(value), pos);
            step = Step::Postfix;
            break;
          }
          cur_.pending_name.reset();
          step = Step::Operand;
          break;
        }

        // A list element is complete.
        if (takes_named_arguments(frame.kind)) {
          frame.arguments.push_back(Argument{cur_.pending_name, std::move(value)});
        } else {
          frame.elements.push_back(BracketedElement{frame.next_separator, std::move(value)});
        }
        cur_.pending_name.reset();
        const ParseInput p = skip_whitespace_and_comments(pos);
        if (p.starts_with(',')) {
          const Span comma = one_byte_span(p);
          const ParseInput q = skip_whitespace_and_comments(p.advanced(1));
          // In "(a,)" the comma is kept as the trailing one and the frame closes with a single
          // element. Argument lists skip this branch and go on to read an operand at the bracket.
          if (takes_trailing_comma(frame.kind) && q.starts_with(frame.closing)) {
            frame.trailing_comma = comma;
            pos = q.advanced(1);
            current_ = close_frame(frame, pos);
            step = Step::Postfix;
            break;
          }
          frame.next_separator = comma;
          pos = takes_named_arguments(frame.kind) ? named_argument(q) : q;
          step = Step::Operand;
          break;
        }
        if (p.starts_with(frame.closing)) {
          pos = p.advanced(1);
          current_ = close_frame(frame, pos);
          step = Step::Postfix;
          break;
        }
        fail(p, ParseFailureKind::Literal);
        failed = true;
        break;
      }
    }
    if (!failed) continue;

    // Back to the innermost open conditional, if any: its "if" is read by the
    // remaining primary forms instead.
    const auto conditional = std::find_if(frames_.rbegin(), frames_.rend(),
                                          [](const Frame& f) { return f.kind == FrameKind::Conditional; });
    // The stacks still hold partial work at this point; run_reader clears it with reset().
    if (conditional == frames_.rend()) {
      context_->truncate_records(entry);
      return mismatch(failure_, failure_kind_);
    }
    // Turns the reverse iterator into a forward index. With five frames and the conditional at
    // index 2, the distance to rend() is 3, and subtracting 1 gives 2.
    const std::size_t index = static_cast<std::size_t>(frames_.rend() - conditional) - 1;
    // Moved out first, because the erase destroys this frame along with those above it.
    Frame frame = std::move(frames_[index]);
    frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(index), frames_.end());
    // Cuts the stacks to their sizes at the "if". For "a + -if ..." that keeps the operand a, the
    // pending + and the prefix -, which then apply to whatever is read in place of the
    // conditional.
    operands_.resize(frame.inner.operand_base);
    operators_.resize(frame.inner.operator_base);
    prefixes_.resize(frame.inner.prefix_base);
    cur_ = frame.saved;
    current_ = ExprBox();
    context_->truncate_records(frame.mark);
    failed_conditionals_.push_back(frame.if_position.offset);
    // Without this the next Operator step would take the old failure for a classification that
    // lacks its type.
    failure_ = ParseInput{};
    pos = frame.if_position;
    skip_conditional = true;
    step = Step::Primary;
  }
}

// An ordered choice on the first byte and then on keywords. Names come last, so the keyword forms
// get the first try. Some forms fail outright when incomplete, others fall through to the tests
// below them.
ExpressionReader::Outcome ExpressionReader::read_primary(ParseInput& pos, bool skip_conditional) {
  const std::string_view t = pos.fragment;
  if (t.empty()) {
    fail(pos, ParseFailureKind::EndOfInput);
    return Outcome::Failed;
  }
  // The span is computed from the old pos, before pos moves to rest.
  const auto done = [&](auto payload, const ParseInput& rest) {
    current_ = make_expression(std::move(payload), span_between(pos, rest));
    pos = rest;
    return Outcome::Done;
  };
  const char c = t.front();

  // "(": "()" or a sequence.
  if (c == '(') {
    // Empty parentheses give the same Null payload as the keyword "null". A single parenthesised
    // expression is not unwrapped: "(a)" becomes a Sequence of one element.
    const ParseInput q = skip_whitespace_and_comments(pos.advanced(1));
    if (q.starts_with(')')) return done(expr::Null{}, q.advanced(1));
    Frame frame;
    frame.kind = FrameKind::Sequence;
    frame.closing = ')';
    frame.start = span_at(pos);
    frame.open = one_byte_span(pos);
    open_frame(std::move(frame));
    pos = q;
    return Outcome::Opened;
  }

  // "{": a body expression.
  if (c == '{') {
    // A failure is reported at the brace, not at the place inside the body where reading stopped.
    auto body = parse_calc_body_members(pos);
    if (!body.ok()) {
      fail(pos, ParseFailureKind::Literal);
      return Outcome::Failed;
    }
    const ParseInput rest = body.rest();
    return done(expr::Body{BodyBox(std::move(body.value().payload))}, rest);
  }

  if (c == 'n' && matches_keyword(t, "new")) {
    auto type = parse_plain_qualified_name(pos.advanced(3));
    if (type.ok()) {
      const ParseInput r = skip_whitespace_and_comments(type.rest());
      // Without a "(" the node ends at the type name and the blanks after it stay unread. "new T"
      // and "new T()" give equal payloads and differ only in their spans.
      if (!r.starts_with('(')) return done(expr::Instantiation{type.value(), {}}, type.rest());
      const ParseInput s = skip_whitespace_and_comments(r.advanced(1));
      if (s.starts_with(')')) return done(expr::Instantiation{type.value(), {}}, s.advanced(1));
      Frame frame;
      frame.kind = FrameKind::NewArguments;
      frame.closing = ')';
      frame.start = span_at(pos);
      frame.open = one_byte_span(r);
      frame.type_name = type.value();
      open_frame(std::move(frame));
      pos = named_argument(s);
      return Outcome::Opened;
    }
  }

  if (c == 'i' && !skip_conditional && matches_keyword(t, "if") &&
      std::find(failed_conditionals_.begin(), failed_conditionals_.end(), pos.offset) == failed_conditionals_.end()) {
    Frame frame;
    frame.kind = FrameKind::Conditional;
    frame.start = span_at(pos);
    frame.if_position = pos;
    // Taken before the frame opens and the condition is read, so truncating to it undoes just this
    // attempt.
    frame.mark = context_->record_mark();
    open_frame(std::move(frame));
    pos = pos.advanced(2);
    return Outcome::Opened;
  }

  // "all" is no name: without its type there is no expression here.
  if (c == 'a' && matches_keyword(t, "all")) {
    auto type = parse_plain_qualified_name(pos.advanced(3));
    if (type.ok()) return done(expr::Extent{type.value()}, type.rest());
    fail(pos, ParseFailureKind::Alternative);
    return Outcome::Failed;
  }
  if (c == 't' && matches_keyword(t, "true")) return done(expr::BooleanLiteral{true}, pos.advanced(4));
  if (c == 'f' && matches_keyword(t, "false")) return done(expr::BooleanLiteral{false}, pos.advanced(5));

  // A leading dot counts only with a digit after it, as in ".5". A sign is never part of the
  // number; it has already been read as a prefix operator.
  if (is_ascii_digit(static_cast<unsigned char>(c)) ||
      (c == '.' && t.size() > 1 && is_ascii_digit(static_cast<unsigned char>(t[1])))) {
    auto number = scan_number_token(pos);
    if (!number.ok()) {
      fail(pos, ParseFailureKind::Number);
      return Outcome::Failed;
    }
    const std::string_view text = t.substr(0, number.value().len);
    if (is_real_number_text(text)) return done(expr::RealLiteral{number.value()}, number.rest());
    // An integer token that yields no value fails the primary as a number; it does not fall
    // through to the other forms.
    const auto value = integer_token_value(text);
    if (!value) {
      fail(pos, ParseFailureKind::Number);
      return Outcome::Failed;
    }
    return done(expr::IntegerLiteral{*value}, number.rest());
  }

  if (c == '"') {
    auto literal = parse_string_literal_node(pos);
    // The literal arrives as a finished node with its own span, so it is boxed directly instead of
    // going through done.
    current_ = ExprBox::from_node(std::move(literal).value());
    pos = literal.rest();
    return Outcome::Done;
  }
  if (c == '*' && !t.starts_with("**")) return done(expr::InfinityLiteral{}, pos.advanced(1));
  if (c == 'n' && matches_keyword(t, "null")) return done(expr::Null{}, pos.advanced(4));
  // Without a name directly after the "@" this is not a failure; the classification test below
  // gets its turn.
  if (c == '@') {
    auto type = parse_plain_qualified_name(pos.advanced(1));
    if (type.ok()) return done(expr::AtTypeReference{type.value()}, type.rest());
  }
  // A classification with nothing on its left, hence the empty target. One that follows an operand
  // is read by read_classification.
  if (auto op = read_classification_operator(pos); op.ok()) {
    auto type = parse_plain_qualified_name(op.rest());
    if (type.ok()) return done(expr::Classification{op.value(), type.value(), std::nullopt}, type.rest());
  }
  auto name = parse_plain_qualified_name(pos);
  if (name.ok()) return done(expr::NameReference{name.value()}, name.rest());
  fail(pos, ParseFailureKind::Alternative);
  return Outcome::Failed;
}

// Shared by the "." and ".?" body forms and by "->" with a body; dot_form tells them apart in the
// node. brace is the position of the "{", while pos still stands before the postfix form.
ExpressionReader::Outcome ExpressionReader::read_body_form(ParseInput& pos, const ParseInput& brace, bool dot_form,
                                                           ArrowFunction function) {
  auto body = parse_calc_body_members(brace);
  if (!body.ok()) {
    fail(brace, ParseFailureKind::Literal);
    return Outcome::Failed;
  }
  // Computed before current_ is moved into the node, since it needs the span of the target.
  const Span span = span_to(current_->span, body.rest().offset);
  expr::ArrowInvocation node;
  node.dot_form = dot_form;
  node.body = BodyBox(std::move(body.value().payload));
  node.target = std::move(current_);
  node.function = function;
  current_ = make_expression(std::move(node), span);
  pos = body.rest();
  return Outcome::Done;
}

// Wraps current_ once per turn, so "a.b(c)" nests from left to right. Done leaves pos behind the
// last form read, before any blanks. Opened means that current_ has been moved into the frame and
// is empty until the next primary.
ExpressionReader::Outcome ExpressionReader::read_postfix(ParseInput& pos) {
  for (;;) {
    const ParseInput p = skip_whitespace_and_comments(pos);
    const std::string_view t = p.fragment;
    if (t.empty()) return Outcome::Done;
    // A reference into the node that current_ holds. replace reads it after current_ has been
    // moved into the payload, so moving an ExprBox must leave the node itself in place.
    const Span& target = current_->span;
    // Each wrapping node begins where the first operand began and ends at the new rest, so the
    // spans of a chain contain one another.
    const auto replace = [&](auto payload, const ParseInput& rest) {
      current_ = make_expression(std::move(payload), span_to(target, rest.offset));
      pos = rest;
    };

    switch (t.front()) {
      case '(': {
        const ParseInput q = skip_whitespace_and_comments(p.advanced(1));
        if (q.starts_with(')')) {
          replace(expr::Invocation{std::move(current_), {}}, q.advanced(1));
          continue;
        }
        Frame frame;
        frame.kind = FrameKind::Invocation;
        frame.closing = ')';
        // Copied into the frame, because the target node may be nested in others by the time the
        // frame closes.
        frame.start = target;
        frame.open = one_byte_span(p);
        frame.target = std::move(current_);
        open_frame(std::move(frame));
        pos = named_argument(q);
        return Outcome::Opened;
      }
      case '#': {
        // Blanks may stand between "#" and "(", but the bracket is required. There is no shortcut
        // for an empty list here or for "[": the next step demands an operand.
        const ParseInput q = skip_whitespace_and_comments(p.advanced(1));
        if (!q.starts_with('(')) {
          fail(q, ParseFailureKind::Literal);
          return Outcome::Failed;
        }
        Frame frame;
        frame.kind = FrameKind::Index;
        frame.closing = ')';
        frame.start = target;
        frame.open = one_byte_span(q);
        frame.target = std::move(current_);
        open_frame(std::move(frame));
        pos = q.advanced(1);
        return Outcome::Opened;
      }
      case '[': {
        Frame frame;
        frame.kind = FrameKind::Bracket;
        frame.closing = ']';
        frame.start = target;
        frame.open = one_byte_span(p);
        frame.target = std::move(current_);
        open_frame(std::move(frame));
        pos = p.advanced(1);
        return Outcome::Opened;
      }
      case ':': {
        // "::" member access; "::>" is the references operator of a clause.
        if (!t.starts_with("::") || t.starts_with("::>")) return Outcome::Done;
        auto member = parse_plain_qualified_name(p.advanced(2));
        if (!member.ok()) {
          fail(p, ParseFailureKind::Identifier);
          return Outcome::Failed;
        }
        // The leading 0 marks access through "::"; accesses written with "." or "->" pass 1.
        replace(expr::MemberAccess{0, member.value(), std::move(current_)}, member.rest());
        continue;
      }
      case '.': {
        // Two dots are not a member access, so they are left for the Operator step to look at.
        if (t.starts_with("..")) return Outcome::Done;
        // ".", or ".?", then a body: a collect or select expression.
        if (const ParseInput brace = skip_whitespace_and_comments(p.advanced(1)); brace.starts_with('{')) {
          if (read_body_form(pos, brace, true, ArrowFunction{ArrowFunctionCode::Collect, {}}) == Outcome::Failed)
            return Outcome::Failed;
          continue;
        }
        if (const ParseInput brace = skip_whitespace_and_comments(p.advanced(2));
            t.starts_with(".?") && brace.starts_with('{')) {
          if (read_body_form(pos, brace, true, ArrowFunction{ArrowFunctionCode::Select, {}}) == Outcome::Failed)
            return Outcome::Failed;
          continue;
        }
        if (t.starts_with(".?") || t.starts_with(".**")) {
          // Selects how many bytes to skip: 2 for ".?" and 3 for ".**". If no name follows, the
          // failure is placed at the dot.
          const bool question = t[1] == '?';
          auto member = parse_plain_qualified_name(p.advanced(question ? 2 : 3));
          if (!member.ok()) {
            fail(p, ParseFailureKind::Identifier);
            return Outcome::Failed;
          }
          if (question) {
            replace(expr::DotQuestionAccess{member.value(), std::move(current_)}, member.rest());
          } else {
            replace(expr::DotStarStarAccess{member.value(), std::move(current_)}, member.rest());
          }
          continue;
        }
        const ParseInput q = skip_whitespace_and_comments(p.advanced(1));
        if (q.starts_with('$')) {
          // A chained feature named from the global scope.
          auto member = parse_plain_qualified_name(q);
          if (!member.ok()) {
            fail(q, ParseFailureKind::Identifier);
            return Outcome::Failed;
          }
          replace(expr::MemberAccess{1, member.value(), std::move(current_)}, member.rest());
          continue;
        }
        // Reads just the first name, to see whether it is "metadata". In "a.metadata::x" the
        // metadata access is thus built first, and the next turn applies "::x" to it.
        auto name = parse_name(q);
        if (!name.ok()) {
          fail(q, ParseFailureKind::Identifier);
          return Outcome::Failed;
        }
        if (q.fragment.substr(0, name.value().span.len) == "metadata") {
          replace(expr::MetadataAccess{std::move(current_)}, name.rest());
          continue;
        }
        // Reads again from the same place, this time as a whole, so the member after the dot may
        // be a qualified name.
        auto member = parse_plain_qualified_name(q);
        if (!member.ok()) {
          fail(q, ParseFailureKind::Identifier);
          return Outcome::Failed;
        }
        replace(expr::MemberAccess{1, member.value(), std::move(current_)}, member.rest());
        continue;
      }
      case '-': {
        // A minus without ">" is the binary operator and ends the postfix chain.
        if (!t.starts_with("->")) return Outcome::Done;
        const ParseInput q = skip_whitespace_and_comments(p.advanced(2));
        // The function: a name, or a qualified name (an operation of the
        // library or any other function).
        auto function_name = with_records_restored(
            [](const ParseInput& in) { return parse_plain_qualified_name(in); }, q);
        if (!function_name.ok()) {
          fail(q, ParseFailureKind::Identifier);
          return Outcome::Failed;
        }
        const ParseInput after_function = function_name.rest();
        const Span function_span = span_between(q, after_function);
        const std::string_view text = q.fragment.substr(0, function_span.len);
        const ArrowFunction function = classify_arrow_function(text, function_span);
        const ParseInput r = skip_whitespace_and_comments(after_function);
        if (r.starts_with('(')) {
          const ParseInput s = skip_whitespace_and_comments(r.advanced(1));
          if (s.starts_with(')')) {
            expr::ArrowInvocation node;
            node.target = std::move(current_);
            node.function = function;
            replace(std::move(node), s.advanced(1));
            continue;
          }
          Frame frame;
          frame.kind = FrameKind::ArrowArguments;
          frame.closing = ')';
          frame.start = target;
          frame.open = one_byte_span(r);
          frame.target = std::move(current_);
          frame.function = function;
          open_frame(std::move(frame));
          pos = named_argument(s);
          return Outcome::Opened;
        }
        if (r.starts_with('{')) {
          if (read_body_form(pos, r, false, function) == Outcome::Failed) return Outcome::Failed;
          continue;
        }
        // The form with a bare name as its single argument, as in "a->f g". Without the
        // reserved-word test, a keyword that continues the surrounding construct would be
        // swallowed as the argument.
        if (!r.empty() && (is_name_start(r.byte(0)) || r.byte(0) == '\'' || r.starts_with('$')) &&
            !is_reserved_name(r)) {
          auto reference = parse_plain_qualified_name(r);
          if (!reference.ok()) {
            fail(r, ParseFailureKind::Identifier);
            return Outcome::Failed;
          }
          expr::ArrowInvocation node;
          node.target = std::move(current_);
          node.function = function;
          node.arguments.push_back(Argument{
              std::nullopt, make_expression(expr::NameReference{reference.value()}, span_between(r, reference.rest()))});
          replace(std::move(node), reference.rest());
          continue;
        }
        // No argument form follows the name, so "a->b" becomes a member access with the same
        // marker as "a.b".
        auto member = parse_plain_qualified_name(q);
        if (!member.ok()) {
          fail(q, ParseFailureKind::Identifier);
          return Outcome::Failed;
        }
        replace(expr::MemberAccess{1, member.value(), std::move(current_)}, member.rest());
        continue;
      }
      default:
        return Outcome::Done;
    }
  }
}

// Expects the left operand on top of operands_. Pending operators above level_classification are
// reduced first and so become part of the target; those at or below that level stay pending and
// later take the classification as their right operand.
bool ExpressionReader::read_classification(ParseInput& pos) {
  const ParseInput p = skip_whitespace_and_comments(pos);
  const std::string_view t = p.fragment;
  // A quick rejection by first byte. The set holds the initials of the forms tested below, so a
  // new keyword needs its initial here too.
  if (t.empty() || std::string_view("@iham").find(t.front()) == std::string_view::npos) return false;
  // Stays empty for "meta", which builds a MetaCast and has no ClassificationOperator.
  std::optional<ClassificationOperator> op;
  std::size_t n = 0;
  bool meta = false;
  // Must be tested before the single "@", which would match it as well.
  if (t.starts_with("@@")) {
    op = ClassificationOperator::MetaIsType;
    n = 2;
  } else if (t.starts_with('@')) {
    op = ClassificationOperator::IsType;
    n = 1;
  } else if (matches_keyword(t, "istype")) {
    op = ClassificationOperator::IsType;
    n = 6;
  } else if (matches_keyword(t, "hastype")) {
    op = ClassificationOperator::HasType;
    n = 7;
  } else if (matches_keyword(t, "as")) {
    op = ClassificationOperator::As;
    n = 2;
  } else if (matches_keyword(t, "meta")) {
    meta = true;
    n = 4;
  } else {
    return false;
  }
  while (operators_.size() > cur_.operator_base && operators_.back().level > level_classification) reduce_top();
  auto type = parse_plain_qualified_name(p.advanced(n));
  if (!type.ok()) {
    fail(p, ParseFailureKind::Identifier);
    return false;
  }
  // After the reductions this is the complete left side. It leaves the stack here and comes back
  // inside the new node at the next Operator step.
  ExprBox target = std::move(operands_.back());
  operands_.pop_back();
  const Span span = span_to(target->span, type.rest().offset);
  if (meta) {
    current_ = make_expression(expr::MetaCast{std::move(target), type.value()}, span);
  } else {
    current_ = make_expression(expr::Classification{*op, type.value(), std::move(target)}, span);
  }
  pos = type.rest();
  return true;
}

// Works from the most recent prefix outwards: for "not -a" the minus is popped first, giving
// not(-(a)). Stopping at prefix_base keeps the minus of "-(a)" away from the a inside the bracket.
void ExpressionReader::apply_prefixes() {
  while (prefixes_.size() > cur_.prefix_base) {
    const PrefixOperator prefix = prefixes_.back();
    prefixes_.pop_back();
    const Span span = span_to(prefix.span, current_->span.end());
    current_ = make_expression(expr::Unary{prefix.op, std::move(current_)}, span);
  }
}

// Reduces whatever binds at least as tightly, then pushes. For "a - b - c" the second minus finds
// an equal level and builds (a - b) first. At the exponent level equal operators stay pending, so
// the right pair is built first. Within one level the pending operators therefore never decrease
// in level from bottom to top.
void ExpressionReader::push_operator(const BinaryOperatorToken& token) {
  const bool right_associative = token.level == level_exponent;
  while (operators_.size() > cur_.operator_base) {
    const std::uint8_t top = operators_.back().level;
    if (top > token.level || (top == token.level && !right_associative)) {
      reduce_top();
    } else {
      break;
    }
  }
  operators_.push_back(PendingOperator{token.op, token.level});
}

// Needs one pending operator and two operands of the current level. The right operand was pushed
// last, so it is popped first.
void ExpressionReader::reduce_top() {
  const PendingOperator op = operators_.back();
  operators_.pop_back();
  ExprBox right = std::move(operands_.back());
  operands_.pop_back();
  ExprBox left = std::move(operands_.back());
  operands_.pop_back();
  const Span span = span_to(left->span, right->span.end());
  operands_.push_back(make_expression(expr::Binary{op.op, std::move(left), std::move(right)}, span));
}

// Called right after an operand was pushed, when the level has one operand more than operators.
// Reducing them all leaves exactly one value, and taking it returns the operand stack to the
// level's base.
ExprBox ExpressionReader::finish_level() {
  while (operators_.size() > cur_.operator_base) reduce_top();
  ExprBox value = std::move(operands_.back());
  operands_.pop_back();
  return value;
}

// Builds the node from what the frame collected, then restores the enclosing level and pops the
// frame. The reference passed in must be to the top frame and is dead on return.
ExprBox ExpressionReader::close_frame(Frame& frame, const ParseInput& after) {
  const Span span = span_to(frame.start, after.offset);
  // The list has a span of its own, from the opening bracket, while the node's span starts at the
  // target. In "a[1, 2]" the first begins at "[" and the second at a.
  const auto bracketed = [&] {
    BracketedArguments arguments;
    arguments.elements = std::move(frame.elements);
    arguments.trailing_comma = frame.trailing_comma;
    arguments.span = span_to(frame.open, after.offset);
    return Box<BracketedArguments>(std::move(arguments));
  };
  ExprBox node;
  switch (frame.kind) {
    case FrameKind::Sequence:
      node = make_expression(expr::Sequence{bracketed()}, span);
      break;
    case FrameKind::Invocation:
      node = make_expression(expr::Invocation{std::move(frame.target), std::move(frame.arguments)}, span);
      break;
    case FrameKind::Index:
      node = make_expression(expr::IndexAccess{std::move(frame.target), bracketed()}, span);
      break;
    case FrameKind::Bracket:
      node = make_expression(expr::BracketAccess{std::move(frame.target), bracketed()}, span);
      break;
    case FrameKind::ArrowArguments: {
      expr::ArrowInvocation arrow;
      arrow.target = std::move(frame.target);
      arrow.arguments = std::move(frame.arguments);
      arrow.function = frame.function;
      node = make_expression(std::move(arrow), span);
      break;
    }
    case FrameKind::NewArguments:
      node = make_expression(expr::Instantiation{frame.type_name, std::move(frame.arguments)}, span);
      break;
    // Conditionals are closed by close_conditional, which also needs the alternative.
    case FrameKind::Conditional:
      break;
  }
  // Must come before pop_back, which destroys the frame that holds the saved level.
  cur_ = frame.saved;
  frames_.pop_back();
  return node;
}

// The counterpart of close_frame for conditionals. The alternative is passed in directly because
// it ends the construct and is never stored in the frame.
ExprBox ExpressionReader::close_conditional(Frame& frame, ExprBox otherwise, const ParseInput& after) {
  ExprBox node = make_expression(
      expr::Conditional{std::move(frame.condition), std::move(frame.then_value), std::move(otherwise)},
      span_to(frame.start, after.offset));
  cur_ = frame.saved;
  frames_.pop_back();
  return node;
}

}  // namespace

namespace {

ParseResult<ExprBox> run_reader(const ParseInput& input, ExprBox first) {
  // Readers are reused on their thread, so their stacks keep their storage
  // from one expression to the next; a body expression inside an expression
  // takes a reader of its own.
  thread_local std::vector<std::unique_ptr<ExpressionReader>> idle;
  std::unique_ptr<ExpressionReader> reader;
  if (idle.empty()) {
    reader = std::make_unique<ExpressionReader>();
  } else {
    reader = std::move(idle.back());
    idle.pop_back();
  }
  auto result = reader->run(input, std::move(first));
  // Needed after a success as well: the recorded offsets of failed conditionals belong to this
  // input and would block an "if" at the same offset in the next one.
  reader->reset();
  idle.push_back(std::move(reader));
  return result;
}

}  // namespace

// The empty box makes the reader start with prefix operators and a primary.
ParseResult<ExprBox> expression_as_value(const ParseInput& input) { return run_reader(input, ExprBox()); }

// For a caller that has already read the first primary. after must be the position where it ends,
// since reading resumes there with postfix forms; prefix operators before it are not seen.
ParseResult<ExprBox> expression_after_operand(ExprBox first, const ParseInput& after) {
  return run_reader(after, std::move(first));
}

ParseResult<ExpressionNode> parse_expression(const ParseInput& input) {
  auto boxed = expression_as_value(input);
  if (!boxed.ok()) return boxed.failed();
  // Moves the root node out of its box; the nodes below it remain boxed.
  ExpressionNode node = std::move(*boxed.value());
  return success(boxed.rest(), std::move(node));
}

}  // namespace velmar::sysml_parser
