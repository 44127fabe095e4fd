/*
 * Renders a parsed expression as one line of text by switching on the node kind and printing the
 * children in prefix form, so a test can compare a whole tree with one string. Names and several
 * literals are held as spans or record indexes rather than text, so the functions take the
 * ParseContext the tree was parsed with and look the text up there. Printing and the helpers for
 * arguments, brackets and bodies call each other until the leaves are reached.
 */
#pragma once

// Prints expression trees as S-expressions for compact test expectations:
// "(+ a (* b c))", "(call f x=1)", "([ 5 kg)", "(-> forAll xs isValid)".
// Recursive: for small trees only.

#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser::testing {

// Follows the record index to a span and returns the name as written in the source. An index past
// the end gives a visible marker, so a stale reference shows up in the compared string instead of
// reading outside the vector. An index that is in range but belongs to another context is not
// noticed.
inline std::string name_text(const ParseContext& context, QualifiedNameRef ref) {
  const auto& records = context.qualified_names();
  if (ref.record >= records.size()) return "<bad name>";
  const Span& span = records[ref.record].span;
  return std::string(context.text().substr(span.offset, span.len));
}

// The offset must lie within the text, since substr throws beyond its end; a length that runs over
// the end is clipped.
inline std::string span_text(const ParseContext& context, const Span& span) {
  return std::string(context.text().substr(span.offset, span.len));
}

// Declared ahead because the helpers below call it and it calls them.
inline std::string print_expression(const ParseContext& context, const ExpressionNode& node);

// Each argument brings its own leading blank, so an empty list adds nothing and a call without
// arguments prints as "(call f)". Every argument must have a value; the name is optional and
// printed as "x=".
inline std::string print_arguments(const ParseContext& context, const std::vector<Argument>& arguments) {
  std::string out;
  for (const Argument& a : arguments) {
    out += ' ';
    if (a.name) out += name_text(context, *a.name) + "=";
    out += print_expression(context, *a.value);
  }
  return out;
}

inline std::string print_bracketed(const ParseContext& context, const BracketedArguments& arguments) {
  std::string out;
  for (const BracketedElement& e : arguments.elements) out += ' ' + print_expression(context, *e.value);
  // Keeps a list with a trailing comma distinct from one without: a sequence of one element prints
  // as "(seq a ,)" or "(seq a)".
  if (arguments.trailing_comma) out += " ,";
  return out;
}

// Shows the shape of a body, not its full content: documentation and members appear only as
// markers, while parameters show their names and the result is printed in full. One parameter x,
// one member and the result a give "{(param x) (member) a}"; an unnamed parameter gives "(param
// )". The markers end in a blank, which remains before the brace when there is no result.
inline std::string print_body(const ParseContext& context, const BodyExpressionDecl& body) {
  std::string out = "{";
  if (body.documentation) out += "(doc) ";
  for (const Node<BodyParameterDecl>& parameter : body.parameters) {
    const auto& name = parameter.payload.declaration.payload.identification.name;
    out += "(param " + (name ? span_text(context, name->span) : std::string()) + ") ";
  }
  for (std::size_t i = 0; i < body.members.size(); ++i) out += "(member) ";
  if (body.result) out += print_expression(context, **body.result);
  return out + "}";
}

inline std::string print_expression(const ParseContext& context, const ExpressionNode& node) {
  using namespace expr;
  const Expression& e = node.payload;
  // The kind picks the case, and the case dereferences as<> for the matching type, so the two must
  // be changed together. There is no default, which lets a compiler with switch warnings on point
  // out a kind that has no case.
  switch (e.kind()) {
    case ExpressionKind::IntegerLiteral: return std::to_string(e.as<IntegerLiteral>()->value);
    // Uses the source spelling, so no rounding or number formatting gets into expectations; the
    // "r" tells a real from an integer.
    case ExpressionKind::RealLiteral: return "r" + span_text(context, e.as<RealLiteral>()->text_span);
    case ExpressionKind::StringLiteral: return span_text(context, node.span);
    case ExpressionKind::BooleanLiteral: return e.as<BooleanLiteral>()->value ? "true" : "false";
    case ExpressionKind::InfinityLiteral: return "*";
    case ExpressionKind::NameReference: return name_text(context, e.as<NameReference>()->name);
    case ExpressionKind::MemberAccess: {
      const auto* m = e.as<MemberAccess>();
      // Separator 0 prints as "::" and any other value as ".".
      return std::string("(") + (m->separator == 0 ? "::" : ".") + " " + print_expression(context, *m->target) + " " +
             name_text(context, m->member) + ")";
    }
    case ExpressionKind::IndexAccess: {
      const auto* m = e.as<IndexAccess>();
      // The operator is printed as "#(", so this form has one more opening than closing
      // parenthesis: "(#( xs 1)".
      return "(#( " + print_expression(context, *m->target) + print_bracketed(context, *m->arguments) + ")";
    }
    case ExpressionKind::BracketAccess: {
      const auto* m = e.as<BracketAccess>();
      return "([ " + print_expression(context, *m->target) + print_bracketed(context, *m->arguments) + ")";
    }
    case ExpressionKind::Binary: {
      const auto* b = e.as<Binary>();
      return "(" + std::string(binary_operator_text(b->op)) + " " + print_expression(context, *b->left) + " " +
             print_expression(context, *b->right) + ")";
    }
    case ExpressionKind::Unary: {
      const auto* u = e.as<Unary>();
      return "(" + std::string(unary_operator_text(u->op)) + " " + print_expression(context, *u->operand) + ")";
    }
    case ExpressionKind::Invocation: {
      const auto* c = e.as<Invocation>();
      return "(call " + print_expression(context, *c->callee) + print_arguments(context, c->arguments) + ")";
    }
    case ExpressionKind::AtTypeReference: return "(@ " + name_text(context, e.as<AtTypeReference>()->type_name) + ")";
    case ExpressionKind::MetaCast: {
      const auto* m = e.as<MetaCast>();
      return "(meta " + print_expression(context, *m->target) + " " + name_text(context, m->type_name) + ")";
    }
    case ExpressionKind::Classification: {
      const auto* c = e.as<Classification>();
      std::string out = "(" + std::string(classification_operator_text(c->op));
      // The operand may be absent, and then only the operator and the type name are printed.
      if (c->operand) out += " " + print_expression(context, **c->operand);
      return out + " " + name_text(context, c->type_name) + ")";
    }
    case ExpressionKind::DotQuestionAccess: {
      const auto* m = e.as<DotQuestionAccess>();
      return "(.? " + print_expression(context, *m->target) + " " + name_text(context, m->member) + ")";
    }
    case ExpressionKind::DotStarStarAccess: {
      const auto* m = e.as<DotStarStarAccess>();
      return "(.** " + print_expression(context, *m->target) + " " + name_text(context, m->member) + ")";
    }
    case ExpressionKind::Null: return "null";
    case ExpressionKind::Sequence: return "(seq" + print_bracketed(context, *e.as<Sequence>()->arguments) + ")";
    case ExpressionKind::Instantiation: {
      const auto* n = e.as<Instantiation>();
      return "(new " + name_text(context, n->type_name) + print_arguments(context, n->arguments) + ")";
    }
    case ExpressionKind::FeatureChainReference:
      return "(chain " + name_text(context, e.as<FeatureChainReference>()->name) + ")";
    case ExpressionKind::ArrowInvocation: {
      const auto* a = e.as<ArrowInvocation>();
      // A function without a code of its own is printed as spelled in the source with a "?" in
      // front, so expectations can tell it from a known one.
      std::string function = a->function.code == ArrowFunctionCode::Other ? "?" + span_text(context, a->function.span)
                                                                         : std::string(arrow_function_name(a->function.code));
      // The function comes before the target, unlike in the source, followed by the arguments and
      // then the body if there is one. The opening "(.{ " or "(-> " records which of the two
      // notations was used.
      std::string out = std::string(a->dot_form ? "(.{ " : "(-> ") + function + " " + print_expression(context, *a->target);
      out += print_arguments(context, a->arguments);
      if (a->body) out += " " + print_body(context, **a->body);
      return out + ")";
    }
    case ExpressionKind::MetadataAccess:
      return "(.metadata " + print_expression(context, *e.as<MetadataAccess>()->target) + ")";
    case ExpressionKind::Conditional: {
      const auto* c = e.as<Conditional>();
      return "(if " + print_expression(context, *c->condition) + " " + print_expression(context, *c->then_value) + " " +
             print_expression(context, *c->else_value) + ")";
    }
    case ExpressionKind::Extent: return "(all " + name_text(context, e.as<Extent>()->type_name) + ")";
    case ExpressionKind::Body: return print_body(context, *e.as<Body>()->body);
  }
  // Reached only when the kind matches none of the cases above.
  return "<?>";
}

/// The texts of the names, comma-separated.
inline std::string names(const ParseContext& c, const std::vector<QualifiedNameRef>& refs) {
  std::string out;
  // The comma depends on whether anything has been written yet, so there is none at the start and
  // an empty list gives an empty string.
  for (const QualifiedNameRef& r : refs) out += (out.empty() ? "" : ",") + name_text(c, r);
  return out;
}

}  // namespace velmar::sysml_parser::testing
