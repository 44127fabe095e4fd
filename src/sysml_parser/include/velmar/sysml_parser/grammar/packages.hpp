#pragma once

// The root element and the package, library package and namespace
// declarations with their package bodies.

#include <span>
#include <string_view>

#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/parse_input.hpp"
#include "velmar/sysml_parser/recovery.hpp"

namespace velmar::sysml_parser {

/// The words that begin package body members (recovery points and diagnosis).
[[nodiscard]] std::span<const std::string_view> package_body_keywords() noexcept;
/// The recovery parameters of package bodies.
[[nodiscard]] const BodyKind& package_body_kind() noexcept;

/// One top-level element: an import, a namespace, a library package, a
/// package, or any other package member.
ParseResult<Node<RootElement>> parse_root_element(const ParseInput& input);
/// One member of a package body.
ParseResult<Node<PackageBodyElement>> parse_package_body_element(const ParseInput& input);

ParseResult<Node<PackageDecl>> parse_package_declaration(const ParseInput& input);
ParseResult<Node<LibraryPackageDecl>> parse_library_package_declaration(const ParseInput& input);
ParseResult<Node<NamespaceDecl>> parse_namespace_declaration(const ParseInput& input);

/// A package body, or ";".
ParseResult<PackageBody> parse_package_body_or_semicolon(const ParseInput& input);
/// "{" package body elements "}" with the package body's own recovery.
ParseResult<PackageBody> parse_package_body(const ParseInput& input);
/// The visibility keyword of a package declaration; never fails.
ParseResult<MemberPrefix> parse_package_visibility(const ParseInput& input);
/// Short name and/or (qualified) name; a mismatch when neither is present.
ParseResult<Identification> parse_package_identification(const ParseInput& input);

/// A package declaration when the next keyword after the prefixes is
/// "package" (under rollback); otherwise a mismatch of kind Literal.
ParseResult<Node<PackageDecl>> try_package_declaration_member(const ParseInput& input);

}  // namespace velmar::sysml_parser
