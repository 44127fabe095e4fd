#pragma once

// Model tables written directly, without a source, for the name-resolution
// tests and benchmarks: elements with names, kinds and owners (each with
// its membership) and references with their paths.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lower/model.hpp"
#include "resolve/lookup.hpp"

namespace velmar::sysml_resolution::testing {

/// Tables written directly, without a source: elements with names, kinds
/// and owners (each with its membership), references with their paths.
struct TableBuilder {
  lower::TextInterner texts;
  lower::PathInterner paths;
  lower::LoweredTables tables;

  resolve::NameId name(std::string_view text) { return texts.intern(text).value(); }

  /// An element; its membership kind follows its kind (import 2, alias 3,
  /// features 1, else 0).
  lower::ElementIdx element(lower::ElementKind kind, std::optional<lower::ElementIdx> owner, std::string_view text = {},
                            std::uint8_t visibility = 0) {
    lower::ElementRow row;
    row.owner = owner;
    row.kind = kind;
    if (!text.empty()) {
      row.name_state = lower::NameState::Interned;
      row.name = name(text);
    }
    const auto e = static_cast<lower::ElementIdx>(tables.elements.size());
    row.span.offset = e;
    tables.elements.push_back(row);
    tables.details.emplace_back();
    lower::MembershipEntry membership;
    membership.member = e;
    membership.visibility = visibility;
    membership.kind = kind == lower::ElementKind::Import  ? lower::membership_kind::kImport
                      : kind == lower::ElementKind::Alias ? lower::membership_kind::kAlias
                      : lower::is_feature_kind(kind)      ? lower::membership_kind::kFeature
                                                          : lower::membership_kind::kOwned;
    tables.memberships.push_back(membership);
    return e;
  }
  /// A reference to the "::"-separated path ("$::" first for a rooted one).
  std::uint32_t reference(lower::ElementIdx element, lower::ReferenceKind kind, std::string_view path) {
    bool rooted = false;
    if (path.starts_with("$::")) {
      rooted = true;
      path.remove_prefix(3);
    }
    std::vector<lower::TextId> ids;
    for (std::size_t at = 0;;) {
      const std::size_t next = path.find("::", at);
      ids.push_back(name(path.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at)));
      if (next == std::string_view::npos) break;
      at = next + 2;
    }
    lower::ReferenceRow row;
    row.element = element;
    row.kind = kind;
    row.path = paths.intern(ids, rooted ? 1 : 0).value();
    tables.references.push_back(std::move(row));
    return static_cast<std::uint32_t>(tables.references.size() - 1);
  }
  /// A namespace import ("::*" appended is implied), with its flags.
  std::uint32_t import(lower::ElementIdx import_element, std::string_view path, bool namespace_form,
                       bool recursive = false, bool all = false) {
    const std::uint32_t r = reference(
        import_element, namespace_form ? lower::ReferenceKind::NamespaceImport : lower::ReferenceKind::MembershipImport,
        path);
    tables.references.edit(r).import_detail = {static_cast<std::uint8_t>(recursive ? 1 : 0),
                                          static_cast<std::uint8_t>(namespace_form ? 1 : 0),
                                          static_cast<std::uint8_t>(all ? 1 : 0), 0};
    return r;
  }
  [[nodiscard]] resolve::ModelView view() const { return resolve::ModelView{&tables, &paths}; }
};

/// n part definitions, each specializing the next, the last owning x; a
/// part p typed by the first redefines x with an unnamed attribute.
struct SpecializationChain {
  TableBuilder b;
  std::vector<lower::ElementIdx> defs;
  lower::ElementIdx x = 0;
  lower::ElementIdx p = 0;
  std::uint32_t typing = 0;
  std::uint32_t redefinition = 0;
};
inline void build_specialization_chain(SpecializationChain& c, std::uint32_t length) {
  TableBuilder& b = c.b;
  for (std::uint32_t i = 0; i < length; ++i) {
    c.defs.push_back(b.element(lower::ElementKind::PartDef, std::nullopt, "D" + std::to_string(i)));
  }
  c.x = b.element(lower::ElementKind::Attribute, c.defs.back(), "x");
  for (std::uint32_t i = 0; i + 1 < length; ++i) {
    b.reference(c.defs[i], lower::ReferenceKind::Specialization, "D" + std::to_string(i + 1));
  }
  c.p = b.element(lower::ElementKind::Part, std::nullopt, "p");
  c.typing = b.reference(c.p, lower::ReferenceKind::FeatureTyping, "D0");
  const auto redefining = b.element(lower::ElementKind::Attribute, c.p);
  c.redefinition = b.reference(redefining, lower::ReferenceKind::Redefinition, "x");
}

/// n packages, each owning a part definition and re-exporting the one
/// before (`public import P<k-1>::*;`); a part u in the last typed by D0,
/// which only the whole chain brings there.
struct ReExportChain {
  TableBuilder b;
  std::vector<lower::ElementIdx> packages;
  lower::ElementIdx u = 0;
  std::uint32_t typing = 0;
};
inline void build_reexport_chain(ReExportChain& c, std::uint32_t length) {
  TableBuilder& b = c.b;
  for (std::uint32_t i = 0; i < length; ++i) {
    const auto package = b.element(lower::ElementKind::Package, std::nullopt, "P" + std::to_string(i));
    c.packages.push_back(package);
    b.element(lower::ElementKind::PartDef, package, "D" + std::to_string(i));
    if (i == 0) continue;
    const auto import = b.element(lower::ElementKind::Import, package, {}, 1);
    b.import(import, "P" + std::to_string(i - 1), true);
  }
  c.u = b.element(lower::ElementKind::Part, c.packages.back(), "u");
  c.typing = b.reference(c.u, lower::ReferenceKind::FeatureTyping, "D0");
}

/// n aliases, each for the next, the last for the part definition T; a part
/// u typed by the first.
struct AliasChain {
  TableBuilder b;
  lower::ElementIdx t = 0;
  std::vector<lower::ElementIdx> aliases;
  lower::ElementIdx u = 0;
  std::uint32_t typing = 0;
};
inline void build_alias_chain(AliasChain& c, std::uint32_t length) {
  TableBuilder& b = c.b;
  c.t = b.element(lower::ElementKind::PartDef, std::nullopt, "T");
  for (std::uint32_t i = 0; i < length; ++i) {
    c.aliases.push_back(b.element(lower::ElementKind::Alias, std::nullopt, "A" + std::to_string(i)));
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    b.reference(c.aliases[i], lower::ReferenceKind::AliasBinding, i + 1 < length ? "A" + std::to_string(i + 1) : "T");
  }
  c.u = b.element(lower::ElementKind::Part, std::nullopt, "u");
  c.typing = b.reference(c.u, lower::ReferenceKind::FeatureTyping, "A0");
}

/// n packages, each owning the next, a part definition T and a part u : T;
/// the innermost also owns z : Top, Top a root part definition.
struct OwnerChain {
  TableBuilder b;
  lower::ElementIdx top = 0;
  std::vector<std::uint32_t> local;
  std::uint32_t far = 0;
};
inline void build_owner_chain(OwnerChain& c, std::uint32_t length) {
  TableBuilder& b = c.b;
  c.top = b.element(lower::ElementKind::PartDef, std::nullopt, "Top");
  std::optional<lower::ElementIdx> owner;
  for (std::uint32_t i = 0; i < length; ++i) {
    const auto package = b.element(lower::ElementKind::Package, owner, "P" + std::to_string(i));
    b.element(lower::ElementKind::PartDef, package, "T");
    const auto usage = b.element(lower::ElementKind::Part, package, "u");
    c.local.push_back(b.reference(usage, lower::ReferenceKind::FeatureTyping, "T"));
    owner = package;
  }
  const auto z = b.element(lower::ElementKind::Part, owner, "z");
  c.far = b.reference(z, lower::ReferenceKind::FeatureTyping, "Top");
}

}  // namespace velmar::sysml_resolution::testing
