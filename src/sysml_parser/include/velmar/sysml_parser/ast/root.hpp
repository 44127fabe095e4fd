#pragma once

#include <variant>

#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"

namespace velmar::sysml_parser {

/// One element of a document's root list: a package, library package or
/// namespace declaration, an import, or any other package member (a root
/// element that failed to parse is a recovered package member).
struct RootElement {
  std::variant<Box<Node<PackageDecl>>,         //
               Box<Node<LibraryPackageDecl>>,  //
               Box<Node<NamespaceDecl>>,       //
               Box<Node<ImportDecl>>,          //
               Box<Node<PackageBodyElement>>>
      value;

  friend bool operator==(const RootElement&, const RootElement&);
};

}  // namespace velmar::sysml_parser
