#pragma once

// Annotating elements: comments, documentation, textual representations and
// metadata usages, the members that almost every body admits beside its
// own, and the strict metadata body of a metadata usage.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

/// A comment: a plain "/* ... */", a "comment" member or a "locale" comment.
/// `text` is the bytes strictly between "/*" and the first "*/".
struct CommentDecl {
  std::optional<Span> keyword;  // "comment" (comment members only)
  std::optional<Span> locale;   // the locale string literal, quotes included
  std::vector<RecordNumber> about;
  std::optional<Identification> identification;  // never present with both names absent
  Span text;

  friend bool operator==(const CommentDecl&, const CommentDecl&) = default;
};

/// A "doc" or "rep" member. `literal` is the locale of a doc member or the
/// language of a rep member (quotes included).
struct TextualAnnotationDecl {
  std::optional<Span> literal;
  std::optional<Identification> identification;
  Span text;

  friend bool operator==(const TextualAnnotationDecl&, const TextualAnnotationDecl&) = default;
};

/// One "#" reference to a metadata definition: the qualified-name record of
/// the name and the span of the "#" alone.
struct MetadataTypeReference {
  RecordNumber name = 0;
  Span hash_span;

  friend constexpr bool operator==(const MetadataTypeReference&, const MetadataTypeReference&) = default;
};

/// The declared names of a metadata usage written before ":" or "typed by";
/// the node spans from the names to the end of the typing keyword.
struct MetadataDeclarationHead {
  Identification identification;

  friend constexpr bool operator==(const MetadataDeclarationHead&, const MetadataDeclarationHead&) = default;
};

struct MetadataUsageDecl;

/// An annotating member. Doc and rep members share their node type; the
/// kind tells them apart. Every alternative is boxed: the member
/// enumerations of bodies hold this member inline, so its size is the floor
/// of every body member's size (an inline comment made each one 384 bytes).
struct AnnotatingMember {
  enum class Kind : std::uint8_t { MetadataUsage, Documentation, Comment, Representation };
  Kind kind = Kind::Comment;
  OptionalVisibility visibility;  // written before the element (its span is empty when absent)
  std::variant<Box<Node<MetadataUsageDecl>>, Box<Node<TextualAnnotationDecl>>, Box<Node<CommentDecl>>> value;

  friend bool operator==(const AnnotatingMember&, const AnnotatingMember&);  // ast/equality.cpp
};

struct ExtendedDefinitionDecl;
struct AttributeBodyElement;
struct AliasMemberDecl;
using AliasDecl = AliasMemberDecl;
struct ImportDecl;
struct RefRedefinitionMemberDecl;

/// A member of the strict metadata body of a metadata usage.
struct MetadataBodyElement {
  std::variant<Box<RecoveredMember>,                  //
               AnnotatingMember,                      // also a "metadata" usage
               Box<Node<ExtendedDefinitionDecl>>,     // generic definition member
               Box<Node<RefRedefinitionMemberDecl>>,  //
               Box<Node<AttributeBodyElement>>,       // an attribute body member
               Box<Node<AliasDecl>>,                  //
               Box<Node<ImportDecl>>,  //
               Box<Node<PackageBodyElement>>>  // read by the package member grammar
      value;

  friend bool operator==(const MetadataBodyElement&, const MetadataBodyElement&);  // ast/equality.cpp
};

using MetadataBody = DeclarationBody<MetadataBodyElement>;

/// The redefinition operator written in a metadata body member.
enum class RedefinitionOperator : std::uint8_t { None = 0, Symbol = 1, Keyword = 2 };

/// A member of a strict metadata body that assigns a feature of the
/// metadata: `[ref] [:>> | redefines] feature [value] (body | ;)`.
struct RefRedefinitionMemberDecl {
  bool is_ref = false;
  RedefinitionOperator redefinition = RedefinitionOperator::None;
  RecordNumber target = 0;  // qualified-name record (a feature chain too)
  std::optional<Node<FeatureSpecialization>> specialization;  // clauses after the target
  std::optional<Node<FeatureValue>> value;
  MetadataBody body;

  friend bool operator==(const RefRedefinitionMemberDecl&, const RefRedefinitionMemberDecl&);
};

/// "@" or "metadata" usage: `[#prefix...] (@ | metadata) [head] Type [about
/// a, b] (body | ;)`.
struct MetadataUsageDecl {
  enum class Form : std::uint8_t { AtSign, Keyword };
  std::vector<Node<PrefixMetadata>> prefix_metadata;
  Form keyword_form = Form::AtSign;
  Span keyword_span;
  std::optional<Node<MetadataDeclarationHead>> head;
  RecordNumber metadata_type = 0;
  Span metadata_type_span;
  std::vector<RecordNumber> about;
  MetadataBody body;

  friend bool operator==(const MetadataUsageDecl&, const MetadataUsageDecl&);
};

}  // namespace velmar::sysml_parser

// The member payloads above are declared only; these complete them.
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
