// Comments, documentation, textual representations and metadata: the
// annotating members of every body, metadata usages and definitions with
// their `about` lists and bodies, extended definitions, and `#` members
// that carry a body of their own.

#include "lower/construct.hpp"
#include "velmar/sysml_parser/source_access.hpp"

namespace velmar::sysml_resolution::lower {
namespace annotations_impl {

// The index is not tested here: the two paths in this code that reach it, lower_annotation_member
// and the MetadataMemberDecl construct, compare it with the document count first. A dialect other
// than KerML gives the plain Metadata kind.
ElementKind metadata_kind_of(const LoweredModel& model, DocumentIdx document) {
  return model.documents[document].dialect == dialect_code::kKerML ? ElementKind::KermlMetadataFeature
                                                                   : ElementKind::Metadata;
}

// A comment or textual representation with its textual annotation record.
Lowered<ElementIdx> lower_textual_annotation(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                             ElementKind kind, const std::optional<sp::Identification>& identification,
                                             const std::optional<Span>& literal, const Span& text, const Span& span) {
  // Both texts are interned before the element is created, so a text that cannot be interned ends
  // the call without leaving an element that has no annotation record.
  auto literal_text = intern_span_name(model, document, literal);
  if (!literal_text.ok()) return literal_text.error();
  auto body = intern_identifier(model, document, text);
  if (!body.ok()) return body.error();
  const std::optional<sp::NameToken> none;
  auto element =
      create_textual_annotation_element(model, document, owner, kind, identification ? identification->name : none,
                                        identification ? identification->short_name : none, span);
  if (!element.ok()) return element.error();
  // Empty when the member has no literal; the range test below then leaves it out.
  const std::optional<TextId> literal_id = interned_text(literal_text.value());
  // The record below stores bare indices into the element and text tables, so each one is checked
  // against its table before it is stored.
  if (element.value() >= model.tables.elements.size() || body.value() >= model.texts.size() ||
      (literal_id && *literal_id >= model.texts.size())) {
    return LoweringError::InvalidIdentity;
  }
  // One literal feeds two exclusive fields. For a comment with the locale "en" the record starts
  // {id of "en", nullopt}; for a representation with the same literal it starts {nullopt, id of
  // "en"}.
  const bool comment = kind == ElementKind::Comment;
  model.tables.textual_annotations.push_back(
      TextualAnnotation{comment ? literal_id : std::nullopt, comment ? std::nullopt : literal_id, span, element.value(),
                        body.value(), comment ? AnnotationKind::Comment : AnnotationKind::TextualRepresentation});
  return element.value();
}

// A metadata usage written as an annotating member, under its owner.
Status lower_metadata_usage_member(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                   const sp::Node<sp::MetadataUsageDecl>& node) {
  const sp::MetadataUsageDecl& usage = node.payload;
  // A usage without a head is anonymous: the pointer stays null, an empty name is passed on, and
  // no short name is interned.
  const sp::Identification* identification = usage.head ? &usage.head->payload.identification : nullptr;
  auto name = intern_optional_name(model, document, identification ? identification->name : std::nullopt);
  if (!name.ok()) return name.error();
  ElementDetail detail;
  if (identification != nullptr) {
    if (Status s = intern_short_name(model, document, identification->short_name, detail); !s.ok()) return s;
  }
  auto element = create_named_element(model, document, owner, metadata_kind_of(model, document), name.value(),
                                      node.span, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx metadata = element.value();
  // create_named_element takes no membership arguments, so the membership is recorded here as a
  // step of its own, unlike in the member form, which hands its kind and visibility to
  // lower_declared_element.
  if (Status s = record_membership(model, metadata, membership_kind::kOwned, 0, node.span); !s.ok()) return s;
  model.tables.annotation_links.push_back(AnnotationLink{metadata, owner, 2});
  // The written type is recorded twice from the same metadata element, first as the annotation's
  // metadata and then as its feature typing. The member form below records the typing alone.
  for (const ReferenceKind kind : {ReferenceKind::MetadataAnnotation, ReferenceKind::FeatureTyping}) {
    if (Status s = record_named_reference(model, document, metadata, usage.metadata_type, kind); !s.ok()) return s;
  }
  if (Status s = record_metadata_prefixes(model, document, metadata, usage.prefix_metadata); !s.ok()) return s;
  if (Status s = record_about_references(model, document, metadata, usage.about); !s.ok()) return s;
  // The body comes last, so the element's own references are recorded before those of the elements
  // nested in it.
  return lower_metadata_body(model, document, metadata, usage.body);
}

}  // namespace annotations_impl

// Reached from the member dispatch with the scope's owner and code. MetadataUsage, Comment and
// Documentation are told apart by kind; whatever remains is lowered as a textual representation.
Status lower_annotation_member(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                               UnsupportedMemberContext reason, const sp::AnnotatingMember& member) {
  using Kind = sp::AnnotatingMember::Kind;
  if (document >= model.documents.size()) return LoweringError::InvalidIdentity;
  // Tested ahead of the general owner check because the outcomes differ: a metadata usage without
  // an owner leaves a skipped-member record, while the other kinds return success and leave no
  // trace.
  if (member.kind == Kind::MetadataUsage) {
    const auto& node = **std::get_if<sp::Box<sp::Node<sp::MetadataUsageDecl>>>(&member.value);
    if (!owner) {
      record_skipped_member(model, document, node.span, reason);
      return Status::success();
    }
    return annotations_impl::lower_metadata_usage_member(model, document, *owner, node);
  }
  // Comments, documentation and representations without an owner are not
  // kept.
  if (!owner) return Status::success();
  if (member.kind == Kind::Comment) {
    const auto* boxed_comment = std::get_if<sp::Box<sp::Node<sp::CommentDecl>>>(&member.value);
    // The kind and the alternative held in the value must agree. A member marked as a comment that
    // holds another alternative is refused rather than read as the wrong type.
    if (boxed_comment == nullptr) return LoweringError::InvalidParserReference;
    const sp::Node<sp::CommentDecl>* comment = boxed_comment->get();
    auto element = annotations_impl::lower_textual_annotation(model, document, *owner, ElementKind::Comment,
                                                              comment->payload.identification, comment->payload.locale,
                                                              comment->payload.text, comment->span);
    if (!element.ok()) return element.error();
    // A comment's targets are recorded as plain Annotation references, so record_about_references,
    // which uses the metadata kind, does not fit here. The first target that fails ends the loop
    // with its error.
    for (const std::uint32_t target : comment->payload.about) {
      if (Status s = record_named_reference(model, document, element.value(), target, ReferenceKind::Annotation);
          !s.ok()) {
        return s;
      }
    }
    return Status::success();
  }
  const auto* boxed_text = std::get_if<sp::Box<sp::Node<sp::TextualAnnotationDecl>>>(&member.value);
  if (boxed_text == nullptr) return LoweringError::InvalidParserReference;
  const sp::Node<sp::TextualAnnotationDecl>* text = boxed_text->get();
  const sp::TextualAnnotationDecl& d = text->payload;
  // Documentation and representations share one declaration type, and only the member kind
  // separates them. The same literal is the locale of a documentation and the literal passed on
  // for a representation.
  if (member.kind == Kind::Documentation) {
    DocumentationInput input;
    input.span = text->span;
    if (d.identification) {
      input.name = d.identification->name;
      input.short_name = d.identification->short_name;
    }
    input.locale = d.literal;
    input.body = d.text;
    // The caller needs only success or failure, so the new element's index is dropped.
    return lower_documentation(model, document, *owner, input).status();
  }
  return annotations_impl::lower_textual_annotation(model, document, *owner, ElementKind::TextualRepresentation,
                                                    d.identification, d.literal, d.text, text->span)
      .status();
}

// Shared by both metadata forms. Targets are recorded in written order, an empty list succeeds
// without recording a reference, and a failure leaves the targets before it recorded.
Status record_about_references(LoweredModel& model, DocumentIdx document, ElementIdx element,
                               const std::vector<sysml_parser::RecordNumber>& about) {
  for (const std::uint32_t target : about) {
    if (Status s = record_named_reference(model, document, element, target, ReferenceKind::MetadataAnnotationAbout);
        !s.ok()) {
      return s;
    }
  }
  return Status::success();
}

// A `#` member with a body of its own is not a prefix: it is not lowered.
Status lower_construct(LoweredModel& model, const MemberSite& site,
                       const sp::Node<sp::PrefixMetadataMemberDecl>& node) {
  // The record takes the site's range, which covers the whole member as its body holds it, and not
  // the span of the inner node. Bare members found by bare_prefix_in are queued by the body walks
  // and do not get this far.
  record_skipped_member(model, site.scope.document, site.range, site.scope.code);
  (void)node;
  return Status::success();
}

// `metadata M about a, b { ... }` written as a member.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::MetadataMemberDecl>& node) {
  const sp::MetadataMemberDecl& usage = node.payload;
  const DocumentIdx document = site.scope.document;
  if (document >= model.documents.size()) return LoweringError::InvalidIdentity;
  auto element =
      lower_declared_element(model, site.scope, annotations_impl::metadata_kind_of(model, document),
                             usage.head ? usage.head->payload.identification : sp::Identification{}, ElementDetail{},
                             membership_kind::kOwned, visibility_code(usage.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx metadata = element.value();
  if (Status s = record_named_reference(model, document, metadata, usage.metadata_type, ReferenceKind::FeatureTyping);
      !s.ok()) {
    return s;
  }
  // The link needs an element at both ends. Metadata 12 in owner 7 gives {12, 7, 2}; at the root,
  // where there is no owner, the metadata stands at both ends as {12, 12, 2}.
  model.tables.annotation_links.push_back(AnnotationLink{metadata, site.scope.owner.value_or(metadata), 2});
  if (Status s = record_about_references(model, document, metadata, usage.about); !s.ok()) return s;
  return lower_metadata_body(model, document, metadata, usage.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::MetadataDefinitionDecl>& node) {
  const sp::MetadataDefinitionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  set_definition_prefix(detail, d.header.abstract_or_variation);
  // Abstractness can come from the header's modifier or from the declaration's own flag. Either is
  // enough, so the flag must not overwrite what the prefix has set.
  detail.is_abstract = detail.is_abstract || d.is_abstract;
  auto element =
      lower_declared_element(model, site.scope, ElementKind::MetadataDef, d.header.identification, std::move(detail),
                             membership_kind::kOwned, visibility_code(d.header.visibility), node.span);
  if (!element.ok()) return element.error();
  if (Status s = record_metadata_prefixes(model, document, element.value(), d.header.prefix_metadata); !s.ok())
    return s;
  if (Status s = record_specialization_list(model, document, element.value(), d.header.specialization); !s.ok()) {
    return s;
  }
  // Members that this body cannot represent are recorded under the Attribute code, whereas an
  // extended definition uses the Package code for the same body type.
  return lower_definition_body(model, document, element.value(), UnsupportedMemberContext::Attribute, d.body);
}

Status lower_extended_definition(LoweredModel& model, const MemberSite& site,
                                 const sp::Node<sp::ExtendedDefinitionDecl>& node) {
  const sp::ExtendedDefinitionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // The usage form is turned away before any element or reference is made, so nothing has to be
  // undone.
  if (d.is_usage) return refuse_membership(model, site.scope, site.range);
  ElementDetail detail;
  set_definition_prefix(detail, d.modifier);
  auto element =
      lower_declared_element(model, site.scope, ElementKind::ExtendedDefinition, d.identification, std::move(detail),
                             membership_kind::kOwned, visibility_code(d.visibility), node.span);
  if (!element.ok()) return element.error();
  if (Status s = record_metadata_prefixes(model, document, element.value(), d.prefix_metadata); !s.ok()) return s;
  if (Status s = record_specialization_list(model, document, element.value(), d.specializations); !s.ok()) return s;
  return lower_definition_body(model, document, element.value(), UnsupportedMemberContext::Package, d.body);
}

// The dispatch picks a construct by node type alone; this overload makes the named function
// reachable from it.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ExtendedDefinitionDecl>& node) {
  return lower_extended_definition(model, site, node);
}

// A member of a metadata body that gives a feature of the metadata a value:
// an attribute named after the feature, redefining it.
Status lower_construct(LoweredModel& model, const MemberSite& site,
                       const sp::Node<sp::RefRedefinitionMemberDecl>& node) {
  const sp::RefRedefinitionMemberDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // The redefinition needs an enclosing element whose feature it sets, so the root case leaves
  // before a name is interned.
  if (!site.scope.owner) return skip_at_root(model, site.scope, node.span);
  // Only the last segment names the attribute: a target written `base::level` gives `level`. The
  // Redefinition reference recorded further down still takes the whole target.
  auto name = intern_last_segment(model, document, d.target);
  if (!name.ok()) return name.error();
  ElementDetail detail;
  detail.is_reference = d.is_ref;
  auto element = create_member_element(model, site.scope, ElementKind::Attribute, name.value(), node.span,
                                       std::move(detail), membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  if (Status s = record_named_reference(model, document, element.value(), d.target, ReferenceKind::Redefinition);
      !s.ok()) {
    return s;
  }
  // The value is lowered with the new attribute as its owner, and before the body, so what the
  // value creates precedes the nested members.
  if (Status s = lower_member_value(model, document, element.value(), d.value, UnsupportedMemberContext::Attribute);
      !s.ok()) {
    return s;
  }
  // Nested redefinitions in this body come back to this overload with the new attribute as their
  // owner, so the recursion is as deep as the written nesting.
  return lower_metadata_body(model, document, element.value(), d.body);
}

}  // namespace velmar::sysml_resolution::lower
