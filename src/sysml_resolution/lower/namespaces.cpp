// The declarations that organise namespaces: packages, library packages and
// namespaces with their bodies, imports, aliases, exposes, dependencies,
// filter members, and `variant` members.

#include "lower/construct.hpp"
#include "velmar/sysml_parser/source_access.hpp"

namespace velmar::sysml_resolution::lower {
namespace namespaces_impl {

// A package-like declaration: its element, membership and body.
Status lower_package_like(LoweredModel& model, const MemberSite& site, ElementKind kind,
                          const sp::Identification& identification, const std::optional<sp::Visibility>& visibility,
                          std::uint8_t member_kind_code, bool is_standard, const Span& span,
                          const sp::PackageBody& body,
                          const std::vector<sp::Node<sp::PrefixMetadata>>& prefix_metadata) {
  // A package is an owned member.
  if (member_kind_code != 0) return refuse_membership(model, site.scope, site.range);
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  detail.is_standard = is_standard;
  // The membership kind is fixed to `kOwned` here, which agrees with the code 0 that the test
  // above lets through. Only the visibility is still taken from what was written.
  auto element = lower_declared_element(model, site.scope, kind, identification, std::move(detail),
                                        membership_kind::kOwned, visibility_code(visibility), span);
  if (!element.ok()) return element.error();
  // The metadata prefixes and the body members are both recorded under the new element's index, so
  // neither can come before its creation. A failure in either ends the lowering with that status,
  // and nothing here takes the element back out.
  if (Status s = record_metadata_prefixes(model, document, element.value(), prefix_metadata); !s.ok()) return s;
  return lower_package_body_members(model, document, element.value(), body);
}

// The reference of an import or expose and its filter conditions.
struct ImportForm {
  // The defaults describe a plain membership import, so `import_form_of` has to set `kind` and
  // `form` only for the namespace and filtered cases.
  ReferenceKind kind = ReferenceKind::MembershipImport;
  std::uint8_t form = 0;  // 0 membership, 1 namespace, 2 filtered
  std::uint8_t recursive = 0;
  // Kept apart from `form` because a filtered import always has `form` 2. This marker is then what
  // still tells whether the target was written in the namespace form.
  std::uint8_t namespace_marker = 0;
};

// Splits the written suffix into independent parts. A `RecursiveNamespace` suffix without filters
// gives `NamespaceImport`, form 1, recursive 1, marker 1. The same suffix with filters gives
// `FilterImport` and form 2, with recursive and marker still 1. An unfiltered
// `RecursiveMembership` keeps the default kind and form 0, with recursive 1 and marker 0.
ImportForm import_form_of(const sp::ImportTargetSuffix& suffix, bool filtered) {
  ImportForm f;
  const bool namespace_form =
      suffix.form == sp::ImportForm::Namespace || suffix.form == sp::ImportForm::RecursiveNamespace;
  f.recursive =
      suffix.form == sp::ImportForm::RecursiveNamespace || suffix.form == sp::ImportForm::RecursiveMembership ? 1 : 0;
  f.namespace_marker = namespace_form ? 1 : 0;
  // The filter test has to come before the namespace test: a filtered namespace import meets both
  // conditions and must end up as form 2, not 1.
  if (filtered) {
    f.kind = ReferenceKind::FilterImport;
    f.form = 2;
  } else if (namespace_form) {
    f.kind = ReferenceKind::NamespaceImport;
    f.form = 1;
  }
  return f;
}

// Attaches the conditions to `owner` in written order and stops at the first failure, so
// conditions before the failing one stay recorded. `form` is handed on unchanged: imports pass 2
// and exposes pass 0. An empty list succeeds without recording anything.
Status lower_filters(LoweredModel& model, DocumentIdx document, ElementIdx owner, std::uint8_t form,
                     const std::vector<sp::Node<sp::FilterCondition>>& filters) {
  for (const auto& filter : filters) {
    // A filter without an expression is passed over and does not fail the declaration, and the
    // filters after it are still lowered.
    if (!filter.payload.expression) continue;
    if (Status s = lower_filter_condition(model, document, owner, form, *filter.payload.expression); !s.ok()) return s;
  }
  return Status::success();
}

// The kind a `variant` member's usage kind gives a node that several kinds
// share.
std::optional<ElementKind> variant_usage_kind(sp::VariantUsageKind kind) {
  // The result becomes the `member_kind` of the site handed to the usage's lowering. An empty
  // result therefore means that the usage's own node has to settle the kind.
  switch (kind) {
    case sp::VariantUsageKind::Case:
      return ElementKind::Case;
    case sp::VariantUsageKind::AnalysisCase:
      return ElementKind::Analysis;
    case sp::VariantUsageKind::VerificationCase:
      return ElementKind::Verification;
    case sp::VariantUsageKind::UseCase:
      return ElementKind::UseCase;
    default:
      return std::nullopt;
  }
}

}  // namespace namespaces_impl

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::PackageDecl>& node) {
  const sp::PackageDecl& d = node.payload;
  return namespaces_impl::lower_package_like(model, site, ElementKind::Package, d.identification,
                                             d.member_prefix.visibility, d.member_prefix.member_kind_code, false,
                                             node.span, d.body, d.prefix_metadata);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::LibraryPackageDecl>& node) {
  const sp::LibraryPackageDecl& d = node.payload;
  // This is the one package-like declaration that hands on a written `is_standard`; packages and
  // namespaces pass false.
  return namespaces_impl::lower_package_like(model, site, ElementKind::LibraryPackage, d.identification,
                                             d.member_prefix.visibility, d.member_prefix.member_kind_code,
                                             d.is_standard, node.span, d.body, d.prefix_metadata);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::NamespaceDecl>& node) {
  const sp::NamespaceDecl& d = node.payload;
  return namespaces_impl::lower_package_like(model, site, ElementKind::Namespace, d.identification,
                                             d.member_prefix.visibility, d.member_prefix.member_kind_code, false,
                                             node.span, d.body, d.prefix_metadata);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ImportDecl>& node) {
  const sp::ImportDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // An import has no name of its own, so the element is created with an absent one. It must exist
  // before the reference is recorded, because the request names it by index.
  auto element =
      create_member_element(model, site.scope, ElementKind::Import, NameValue::absent(), node.span, ElementDetail{},
                            membership_kind::kImport, visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  // Whether the import counts as filtered depends on the list being non-empty, not on its
  // contents. A single filter without an expression still gives `FilterImport` and form 2,
  // although `lower_filters` then records no condition for it.
  const namespaces_impl::ImportForm form = namespaces_impl::import_form_of(d.suffix, !d.filters.empty());
  ReferenceRequest request;
  request.span = d.target_span;
  request.element = element.value();
  request.document = document;
  request.qualified_reference = d.target;
  request.kind = form.kind;
  request.import_descriptor = ImportDescriptor{form.form, form.recursive};
  // The order of these four values differs from the one used for `ViewExpose` references:
  // recursive, namespace marker, `all`, and a constant 0. A recursive namespace import written
  // with `all` gives {1, 1, 1, 0}. The form is not among them, as the descriptor above carries it.
  request.import_detail = {form.recursive, form.namespace_marker, static_cast<std::uint8_t>(d.all ? 1 : 0), 0};
  if (auto reference = record_reference(model, request); !reference.ok()) return reference.error();
  // The 2 is the filter form that a `filter` member gets outside view and rendering bodies. It is
  // passed for every import and does not come from `form.form`.
  if (Status s = namespaces_impl::lower_filters(model, document, element.value(), 2, d.filters); !s.ok()) return s;
  return lower_annotation_list(model, document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::AliasMemberDecl>& node) {
  const sp::AliasMemberDecl& d = node.payload;
  // A constraint body holds no aliases.
  if (site.scope.body == BodyKind::Constraint) return unsupported_member(model, site.scope, site.range);
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  auto element = lower_declared_element(model, site.scope, ElementKind::Alias, d.identification, std::move(detail),
                                        membership_kind::kAlias, visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  // The alias itself holds just its own names; what it stands for is kept as an `AliasBinding`
  // reference from the new element to the written target.
  if (Status s = record_named_reference(model, document, element.value(), d.target.record, ReferenceKind::AliasBinding);
      !s.ok()) {
    return s;
  }
  return lower_annotation_list(model, document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::DependencyDecl>& node) {
  const sp::DependencyDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  auto element = lower_declared_element(model, site.scope, ElementKind::Dependency, d.name, d.short_name,
                                        std::move(detail), membership_kind::kFeature,
                                        visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  if (Status s = record_metadata_prefixes(model, document, element.value(), d.prefix_metadata); !s.ok()) return s;
  // Clients are recorded before suppliers, each in written order, and the reference kind is what
  // separates the two lists afterwards. Clients a and b with supplier c give two
  // `DependencyClient` references and then one `DependencySupplier`, all on the same element. An
  // empty list adds nothing.
  for (const sp::QualifiedNameRef& client : d.clients) {
    if (Status s =
            record_named_reference(model, document, element.value(), client.record, ReferenceKind::DependencyClient);
        !s.ok()) {
      return s;
    }
  }
  for (const sp::QualifiedNameRef& supplier : d.suppliers) {
    if (Status s = record_named_reference(model, document, element.value(), supplier.record,
                                          ReferenceKind::DependencySupplier);
        !s.ok()) {
      return s;
    }
  }
  return lower_annotation_list(model, document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ExposeDecl>& node) {
  // Unlike an import, an expose needs an owning element, so one at the root is skipped before
  // anything is created.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  const sp::ExposeDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  auto element = create_member_element(model, site.scope, ElementKind::Expose, NameValue::absent(), node.span,
                                       ElementDetail{}, membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  // Passing false keeps `form` at 0 or 1 even when filters are written, so the detail below still
  // describes the suffix. The filters are recorded separately, further down.
  const namespaces_impl::ImportForm form = namespaces_impl::import_form_of(d.suffix, false);
  ReferenceRequest request;
  request.span = d.target_span;
  request.element = element.value();
  request.document = document;
  request.qualified_reference = d.target.record;
  // The kind is `ViewExpose` for every suffix, and `form.kind` is left unread. The difference
  // between membership and namespace exposes survives only in `import_detail`, which starts with
  // the form here: a recursive namespace expose gives {1, 1, 1, 0}, a plain membership expose {0,
  // 0, 0, 0}.
  request.kind = ReferenceKind::ViewExpose;
  request.import_detail = {form.form, form.recursive, form.namespace_marker, 0};
  if (auto reference = record_reference(model, request); !reference.ok()) return reference.error();
  if (Status s = namespaces_impl::lower_filters(model, document, element.value(), 0, d.filters); !s.ok()) return s;
  return lower_annotation_list(model, document, element.value(), d.body);
}

// A package's `filter` member: a filter condition of the package.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::FilterMemberDecl>& node) {
  // The owner is dereferenced in the last line, because the condition is recorded on the owner
  // itself and no element is created for the `filter` member.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  // A `filter` without a condition counts as lowered and leaves no record.
  if (!node.payload.condition) return Status::success();
  // The filter form: 0 in views, 1 in renderings, 2 elsewhere.
  std::uint8_t form = 2;
  if (site.scope.body == BodyKind::View || site.scope.body == BodyKind::ViewDefinition) form = 0;
  if (site.scope.body == BodyKind::RenderingDefinition || site.scope.body == BodyKind::RenderingUsage) form = 1;
  return lower_filter_condition(model, site.scope.document, *site.scope.owner, form, *node.payload.condition);
}

// `variant` and a usage, or `variant` and the feature chain of an existing
// feature: an owned member with the variant role.
Status lower_prefixed_body_member(LoweredModel& model, const MemberSite& site,
                                  const sp::Node<sp::VariantMemberDecl>& node) {
  // This test must stay ahead of `set_pending_membership`. Leaving after that call without
  // creating an element would leave the variant membership pending for whatever is lowered next.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  const sp::VariantMemberDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // The membership is set up before either branch creates its element, since the usage branch goes
  // through the general member lowering, whose call has no argument for the variant role.
  if (Status s = set_pending_membership(model, membership_kind::kOwned, visibility_code(d.visibility.visibility),
                                        membership_role::kVariant, 0, node.span);
      !s.ok()) {
    return s;
  }
  if (const auto* usage = std::get_if<sp::VariantUsage>(&d.member)) {
    // The copy keeps the scope but widens the range to the whole `variant` member. It also
    // replaces the member kind, so a kind meant for the outer member cannot reach the usage; for
    // kinds outside the four shared ones it becomes empty.
    MemberSite inner = site;
    inner.range = node.span;
    inner.member_kind = namespaces_impl::variant_usage_kind(usage->kind);
    if (Status s = lower_structure_member(model, inner, usage->node); !s.ok()) return s;
    // A successful lowering must have used up the pending membership. If it is still there, no
    // element took the variant role, and the error keeps it from passing unnoticed to a later
    // member.
    if (model.pending_membership.pending()) return LoweringError::InvalidMembership;
    return Status::success();
  }
  // The feature named after `variant` is subset; the clauses written after
  // it (`variant a.b : T :> c [2]`) are the variant's own, and so is the
  // value of its subsetting (`variant a :> c = v`), as a usage's value.
  const auto& reference = std::get<sp::VariantReference>(d.member);
  ElementDetail detail;
  // Must run before `detail` is moved into the element. It also passes the clause to
  // `note_multiplicity_bounds`, so the bounds of `[2]` can be found by offset and length while a
  // scope is open.
  set_multiplicity(detail, reference.specialization.multiplicity, reference.specialization.properties);
  auto element = create_named_element(model, document, site.scope.owner, ElementKind::Ref, NameValue::absent(),
                                      node.span, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx variant = element.value();
  // `create_named_element` takes no membership arguments, unlike `create_member_element`, so the
  // membership is recorded as a step of its own.
  if (Status s = record_membership(model, variant, membership_kind::kOwned, 0, node.span); !s.ok()) return s;
  // Both the outer and the inner value have to be present before the double dereference below.
  if (const auto& value = reference.specialization.subsetting_value; value && *value) {
    if (Status s = lower_written_value(model, document, variant, **value, (*value)->span, site.scope.code); !s.ok()) {
      return s;
    }
  }
  if (Status s = lower_usage_body(model, document, variant, site.scope.code, reference.body); !s.ok()) return s;
  // The feature named after `variant` is recorded as a `Subsetting` before the specialization part
  // is handled, so for `variant a.b :> c` the reference to a.b is recorded ahead of the written
  // clauses.
  if (Status s = record_named_reference(model, document, variant, reference.name.record, ReferenceKind::Subsetting);
      !s.ok()) {
    return s;
  }
  return record_specialization_part(model, document, variant, reference.specialization, 0, 255);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::VariantMemberDecl>& node) {
  return lower_prefixed_body_member(model, site, node);
}

}  // namespace velmar::sysml_resolution::lower
