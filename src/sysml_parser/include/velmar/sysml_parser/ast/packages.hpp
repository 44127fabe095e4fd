#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

/// The record at the front of most declaration nodes. `visibility_span` is
/// the visibility keyword (an empty span at the declaration's start when no
/// visibility is written).
struct MemberPrefix {
  Span visibility_span;
  std::uint8_t member_kind_code = 0;
  std::optional<Visibility> visibility;

  friend constexpr bool operator==(const MemberPrefix&, const MemberPrefix&) = default;
};

struct PackageBodyElement;
using PackageBody = DeclarationBody<PackageBodyElement>;

/// `[visibility] package <identification> (body | ;)`
struct PackageDecl {
  MemberPrefix member_prefix;
  Identification identification;
  PackageBody body;

  friend bool operator==(const PackageDecl&, const PackageDecl&) = default;
};

/// `[visibility] [standard] library package <identification> (body | ;)`
struct LibraryPackageDecl {
  MemberPrefix member_prefix;
  bool is_standard = false;
  Identification identification;
  PackageBody body;

  friend bool operator==(const LibraryPackageDecl&, const LibraryPackageDecl&) = default;
};

/// KerML `namespace <identification> (body | ;)`
struct NamespaceDecl {
  Identification identification;
  PackageBody body;

  friend bool operator==(const NamespaceDecl&, const NamespaceDecl&) = default;
};

/// A member of a package body. Every grammar family adds its member forms
/// here (and to the walk); a member that fails to parse is recovered.
struct PackageBodyElement {
  std::variant<Box<RecoveredMember>,             //
               Box<Node<PackageDecl>>,           //
               Box<Node<LibraryPackageDecl>>,    //
               Box<Node<NamespaceDecl>>,         //
               Box<Node<ImportDecl>>>
      value;

  friend bool operator==(const PackageBodyElement&, const PackageBodyElement&) = default;
};

}  // namespace velmar::sysml_parser
