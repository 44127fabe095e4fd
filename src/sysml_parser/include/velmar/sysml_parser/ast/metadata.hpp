#pragma once

// Metadata definitions, metadata members and "#" metadata members.

#include <optional>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/definition_header.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

/// The second metadata body: the body of metadata definitions and of "#"
/// metadata members.
using AttributeBody = DeclarationBody<AttributeBodyElement>;

/// "#" Name followed by a body or ";", or "#" Name standing in front of a
/// declaration (then without body: the declaration is the next member).
struct PrefixMetadataMemberDecl {
  MetadataTypeReference reference;
  std::optional<AttributeBody> body;

  friend bool operator==(const PrefixMetadataMemberDecl&, const PrefixMetadataMemberDecl&);
};

/// `[visibility] metadata [head] Type [about a, b] (body | ;)`.
struct MetadataMemberDecl {
  std::optional<Visibility> visibility;
  Span visibility_span;
  bool is_usage = true;
  std::optional<Node<MetadataDeclarationHead>> head;
  RecordNumber metadata_type = 0;
  std::vector<RecordNumber> about;
  MetadataBody body;

  friend bool operator==(const MetadataMemberDecl&, const MetadataMemberDecl&);
};

/// `[visibility] [abstract] metadata def <identification> [:> targets]
/// (body | ;)`, the body a definition body. The header's prefix metadata
/// list is not kept.
struct MetadataDefinitionDecl {
  DefinitionHeader header;
  bool is_abstract = false;
  bool is_usage = false;
  DeclarationBody<DefinitionBodyElement> body;

  friend bool operator==(const MetadataDefinitionDecl&, const MetadataDefinitionDecl&);
};

}  // namespace velmar::sysml_parser
