#pragma once

// The root element and the package, library package and namespace
// declarations with their package bodies.

#include <span>
#include <string_view>
#include <variant>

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
/// package, or any other package member (grammar/package_members.hpp).
ParseResult<Node<RootElement>> parse_root_element(const ParseInput& input);

ParseResult<Node<PackageDecl>> parse_package_declaration(const ParseInput& input);
ParseResult<Node<LibraryPackageDecl>> parse_library_package_declaration(const ParseInput& input);
ParseResult<Node<NamespaceDecl>> parse_namespace_declaration(const ParseInput& input);

/// A package body, or ";".
ParseResult<PackageBody> parse_package_body_or_semicolon(const ParseInput& input);
/// "{" package body elements "}" with the package body's own recovery; each
/// member is parsed through the stack guard. Members that fail are
/// recovered; a member that consumes nothing, or a recovery that cannot
/// move, is a hard failure. End of text closes the body (CutOff).
ParseResult<PackageBody> parse_package_body(const ParseInput& input);
/// The visibility keyword of a package declaration; never fails.
ParseResult<MemberPrefix> parse_package_visibility(const ParseInput& input);
/// Short name and/or (qualified) name; a mismatch when neither is present.
ParseResult<Identification> parse_package_identification(const ParseInput& input);

/// A package declaration when the next keyword after the prefixes is
/// "package" (under rollback); otherwise a mismatch of kind Literal.
ParseResult<Node<PackageDecl>> try_package_declaration_member(const ParseInput& input);
/// The same for the entry of part definition bodies.
ParseResult<Node<PackageDecl>> try_package_member(const ParseInput& input);
/// A library package declaration when "library" (or else "standard")
/// follows the prefixes (under rollback); otherwise a mismatch.
ParseResult<Node<LibraryPackageDecl>> try_library_package(const ParseInput& input);

/// A package or library package written inside a body, taken whole or not
/// at all (under rollback): the declaration when "package", "library" or
/// "standard" comes next, otherwise a mismatch of kind Literal after the
/// blanks and notes.
struct NestedPackage {
  std::variant<Node<PackageDecl>, Node<LibraryPackageDecl>> declaration;
};
ParseResult<NestedPackage> try_nested_package_declaration(const ParseInput& input);

}  // namespace velmar::sysml_parser
