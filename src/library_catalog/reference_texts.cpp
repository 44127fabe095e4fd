// The reference summary of a parsed document: the qualified names written
// in declaration headers and expressions, the import targets and the
// declared packages, collected from the syntax tree with one explicit work
// stack (no recursion over nesting or expression depth).

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ascii_text.hpp"
#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/sysml_parser/ast/attributes.hpp"
#include "velmar/sysml_parser/ast/metadata.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"
#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"

namespace velmar::library_catalog {
namespace {

namespace sp = velmar::sysml_parser;


// What is left to walk, one item at a time. Each kind of body has its own
// item type, because the same node contributes differently by where it
// stands.
struct RootItem {
  const sp::RootElement* root;
};
struct PackageItem {  // a package, library package or namespace declaration
  const sp::PackageBody* body;
  const sp::Identification* identification;
};
struct PackageMember {
  const sp::PackageBodyElement* member;
};
struct PartDefMember {
  const sp::StructureMemberValue* value;
};
struct PartUsageMember {
  const sp::StructureMemberValue* value;
};
struct PortUsageMember {
  const sp::StructureMemberValue* value;
};
struct PortDefMember {
  const sp::StructureMemberValue* value;
};
struct AttributeMember {
  const sp::AttributeBodyElement* member;
};
struct ViewDefMember {
  const sp::ViewDefinitionBodyElement* member;
};
struct ViewMember {
  const sp::ViewBodyElement* member;
};
struct MetadataMember {
  const sp::MetadataBodyElement* member;
};
struct ExpressionItem {
  const sp::ExpressionNode* node;
};
// Only the first name an expression holds (the end of a connection).
struct FirstNameOf {
  const sp::ExpressionNode* node;
};
struct ReferenceName {
  std::uint32_t record;
};
struct ImportItem {
  const sp::ImportDecl* import;
};
struct CloseRecord {
  std::size_t index;
};

using Item = std::variant<RootItem, PackageItem, PackageMember, PartDefMember, PartUsageMember, PortUsageMember,
                          PortDefMember, AttributeMember, ViewDefMember, ViewMember, MetadataMember, ExpressionItem,
                          FirstNameOf, ReferenceName, ImportItem, CloseRecord>;

struct Task {
  Item item;
  std::int32_t record;  // the package record the texts also go to; -1 for none
  bool can_record;      // a package declared here gets a record
};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The boxed node a member holds, when it holds one of type T.
template <class T, class Variant>
const T* boxed(const Variant& value) {
  if (const auto* box = std::get_if<sp::Box<sp::Node<T>>>(&value)) return &(**box).payload;
  return nullptr;
}
template <class T, class Variant>
const T* held(const Variant& value) {
  if (const auto* node = std::get_if<sp::Node<T>>(&value)) return &node->payload;
  return nullptr;
}

class ReferenceCollector {
 public:
  explicit ReferenceCollector(const sp::ParseOutput& parsed) : parsed_(parsed) {}

  DocumentReferenceSummary run() {
    for (auto it = parsed_.roots.rbegin(); it != parsed_.roots.rend(); ++it) {
      stack_.push_back(Task{RootItem{&it->payload}, -1, true});
    }
    while (!stack_.empty()) {
      const Task task = std::move(stack_.back());
      stack_.pop_back();
      current_ = &task;
      std::visit([this](const auto& item) { handle(item); }, task.item);
      flush(task.record, task.can_record);
    }
    summary_.mentions_unit_type = references_.mentions_unit_type;
    summary_.references = std::move(references_.texts);
    summary_.has_unit_literal = has_unit_literal(parsed_.source.text());
    return std::move(summary_);
  }

 private:
  // ---- steps of the current item, pushed after it in order ----

  void add(Item item) { steps_.push_back(std::move(item)); }
  void flush(std::int32_t record, bool can_record) {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
      stack_.push_back(Task{std::move(*it), record, can_record});
    steps_.clear();
  }

  void add_names(const std::vector<sp::QualifiedNameRef>& names) {
    for (const auto& name : names) add(ReferenceName{name.record});
  }
  void add_records(const std::vector<std::uint32_t>& records) {
    for (const std::uint32_t record : records) add(ReferenceName{record});
  }
  void add_typing(const std::optional<sp::Node<sp::TypingClause>>& typing) {
    if (typing) add_names(typing->payload.types);
  }
  void add_specialization(const std::optional<sp::Node<sp::SpecializationList>>& list) {
    if (list) add_records(list->payload.targets);
  }
  // The first target of each given clause that is present.
  void add_first_of(std::initializer_list<const std::vector<sp::QualifiedNameRef>*> clauses) {
    for (const auto* clause : clauses) {
      if (clause != nullptr && !clause->empty()) add(ReferenceName{clause->front().record});
    }
  }
  void add_value(const std::optional<sp::Node<sp::FeatureValue>>& value) {
    if (value && value->payload.value) add(ExpressionItem{value->payload.value.get()});
  }
  template <class Member, class MakeItem>
  void add_body(const sp::DeclarationBody<Member>& body, MakeItem make) {
    for (const auto& member : body.members) add(make(member.payload));
  }
  void add_attribute_body(const sp::AttributeBody& body) {
    add_body(body, [](const sp::AttributeBodyElement& member) { return AttributeMember{&member}; });
  }

  static const std::vector<sp::QualifiedNameRef>* targets(const std::optional<sp::FeatureRelationship>& clause) {
    return clause ? &clause->targets : nullptr;
  }

  // ---- texts ----

  std::optional<std::string_view> reference_text(std::uint32_t record) const {
    const auto view = sp::qualified_reference_segments_at(parsed_.qualified_names, parsed_.name_segments,
                                                          parsed_.source.text(), record);
    if (!view) return std::nullopt;
    return view->reference_text;
  }

  void emit_reference(std::uint32_t record) {
    const auto text = reference_text(record);
    if (!text) return;
    const std::size_t before = references_.texts.size();
    push_reference_text(*text, references_);
    if (references_.texts.size() == before || current_->record < 0) return;
    summary_.package_records[static_cast<std::size_t>(current_->record)].references.push_back(references_.texts.back());
  }

  void emit_import(const sp::ImportDecl& import) {
    const auto text = reference_text(import.target);
    if (!text) return;
    const std::string_view target = ascii::trim_blanks(*text);
    if (target.empty()) return;
    std::string full(target);
    switch (import.suffix.form) {
      case sp::ImportForm::Namespace:
        full += "::*";
        break;
      case sp::ImportForm::RecursiveNamespace:
        full += "::*::**";
        break;
      case sp::ImportForm::RecursiveMembership:
        full += "::**";
        break;
      case sp::ImportForm::Membership:
        break;
    }
    if (current_->record >= 0)
      summary_.package_records[static_cast<std::size_t>(current_->record)].imports.push_back(full);
    summary_.imports.push_back(std::move(full));
  }

  // The declared name of a package: the identifier unquoted and trimmed;
  // a name written as a qualified name is joined from its segments.
  std::string package_name(const sp::Identification& identification) const {
    std::string name;
    const std::string_view text = parsed_.source.text();
    if (identification.name) {
      const sp::Span& span = identification.name->span;
      if (span.offset <= text.size() && span.len <= text.size() - span.offset) {
        if (auto unescaped = sp::unescape_name(text.substr(span.offset, span.len))) name = unescaped->str();
      }
    } else if (identification.qualified_name) {
      const auto view = sp::qualified_reference_segments_at(parsed_.qualified_names, parsed_.name_segments, text,
                                                            identification.qualified_name->record);
      if (view) {
        for (std::size_t i = 0; i < view->segments.size(); ++i) {
          const auto segment = sp::name_token_text_at(*view, i);
          if (!segment) return {};
          if (i > 0) name += "::";
          name += segment->view();
        }
      }
    }
    return std::string(ascii::trim_blanks(name));
  }

  // ---- items ----

  void handle(const RootItem& item) {
    std::visit(Overloaded{
                   [&](const sp::Box<sp::Node<sp::PackageDecl>>& p) {
                     add(PackageItem{&p->payload.body, &p->payload.identification});
                   },
                   [&](const sp::Box<sp::Node<sp::LibraryPackageDecl>>& p) {
                     add(PackageItem{&p->payload.body, &p->payload.identification});
                   },
                   [&](const sp::Box<sp::Node<sp::NamespaceDecl>>& p) {
                     add(PackageItem{&p->payload.body, &p->payload.identification});
                   },
                   [&](const sp::Box<sp::Node<sp::ImportDecl>>& p) { add(ImportItem{&p->payload}); },
                   [&](const sp::Box<sp::Node<sp::PackageBodyElement>>& p) { add(PackageMember{&p->payload}); },
               },
               item.root->value);
  }

  void handle(const PackageItem& item) {
    const std::string name = package_name(*item.identification);
    if (name.empty() || !current_->can_record) {
      // An anonymous package: its texts belong to the enclosing record, and
      // nothing nested in it gets a record of its own.
      add_body(*item.body, [](const sp::PackageBodyElement& member) { return PackageMember{&member}; });
      flush(current_->record, false);
      return;
    }
    std::string qualified =
        current_->record >= 0 ? summary_.package_records[static_cast<std::size_t>(current_->record)].name + "::" + name
                              : name;
    summary_.declared_packages.insert(qualified);
    const std::size_t index = summary_.package_records.size();
    summary_.package_records.push_back(PackageReferenceRecord{std::move(qualified), {}, {}, 0});
    // The record closes after everything nested in it.
    stack_.push_back(Task{CloseRecord{index}, -1, false});
    add_body(*item.body, [](const sp::PackageBodyElement& member) { return PackageMember{&member}; });
    flush(static_cast<std::int32_t>(index), true);
  }

  void handle(const CloseRecord& item) {
    summary_.package_records[item.index].subtree_end = summary_.package_records.size();
  }
  void handle(const ReferenceName& item) { emit_reference(item.record); }
  void handle(const ImportItem& item) { emit_import(*item.import); }

  void handle(const PackageMember& item) {
    const auto& value = item.member->value;
    if (const auto* p = boxed<sp::PackageDecl>(value)) return add(PackageItem{&p->body, &p->identification});
    if (const auto* p = boxed<sp::LibraryPackageDecl>(value)) return add(PackageItem{&p->body, &p->identification});
    if (const auto* p = boxed<sp::NamespaceDecl>(value)) return add(PackageItem{&p->body, &p->identification});
    if (const auto* p = boxed<sp::ImportDecl>(value)) return add(ImportItem{p});
    if (const auto* p = boxed<sp::PartDefinitionDecl>(value)) return part_definition(*p);
    if (const auto* p = boxed<sp::PartUsageDecl>(value)) return part_usage(*p);
    if (const auto* p = boxed<sp::PortDefinitionDecl>(value)) {
      add_specialization(p->specialization);
      return add_body(p->body, [](const sp::PortDefinitionBodyElement& m) { return PortDefMember{&m.value}; });
    }
    if (const auto* p = boxed<sp::AttributeDefinitionDecl>(value)) return attribute_definition(*p);
    if (const auto* p = boxed<sp::AttributeUsageDecl>(value)) return attribute_usage(*p);
    if (const auto* p = boxed<sp::ItemDefinitionDecl>(value)) return add_specialization(p->header.specialization);
    if (const auto* p = boxed<sp::ViewDefinitionDecl>(value)) {
      add_specialization(p->header.specialization);
      return add_body(p->body, [](const sp::ViewDefinitionBodyElement& m) { return ViewDefMember{&m}; });
    }
    if (const auto* p = boxed<sp::ViewUsageDecl>(value)) return view_usage(*p);
    if (const auto* p = boxed<sp::MetadataDefinitionDecl>(value)) {
      add_specialization(p->header.specialization);
      return add_attribute_body(p->body);
    }
    if (const auto* p = boxed<sp::MetadataMemberDecl>(value))
      return metadata_usage(p->metadata_type, p->about, p->body);
    if (const auto* p = boxed<sp::PrefixMetadataMemberDecl>(value)) {
      add(ReferenceName{p->reference.name});
      if (p->body) add_attribute_body(*p->body);
      return;
    }
    if (const auto* annotation = std::get_if<sp::AnnotatingMember>(&value)) {
      if (const auto* usage = std::get_if<sp::Box<sp::Node<sp::MetadataUsageDecl>>>(&annotation->value)) {
        const sp::MetadataUsageDecl& m = (**usage).payload;
        metadata_usage(m.metadata_type, m.about, m.body);
      }
    }
  }

  void part_definition(const sp::PartDefinitionDecl& p) {
    add_specialization(p.header.specialization);
    add_body(p.body, [](const sp::PartDefinitionBodyElement& m) { return PartDefMember{&m.value}; });
  }

  void part_usage(const sp::PartUsageDecl& p) {
    const sp::FeatureSpecializationPart& s = p.specialization;
    add_typing(s.typing);
    add_first_of({targets(s.redefines)});
    if (s.subsets) add_names(s.subsets->targets);
    add_body(p.body, [](const sp::PartUsageBodyElement& m) { return PartUsageMember{&m.value}; });
  }

  void port_usage(const sp::PortUsageDecl& p) {
    add_typing(p.typing);
    // The redefinition written in the name's place comes first.
    std::vector<sp::QualifiedNameRef> redefines;
    if (p.redefined) redefines = p.redefined->targets;
    if (p.relationships.redefines) {
      redefines.insert(redefines.end(), p.relationships.redefines->targets.begin(),
                       p.relationships.redefines->targets.end());
    }
    add_first_of({&redefines, targets(p.relationships.references), targets(p.relationships.crosses)});
    if (p.relationships.subsets) add_names(p.relationships.subsets->targets);
    add_body(p.body, [](const sp::PortBodyElement& m) { return PortUsageMember{&m.value}; });
  }

  void attribute_definition(const sp::AttributeDefinitionDecl& p) {
    add_typing(p.specialization);
    add_value(p.value);
    add_attribute_body(p.body);
  }

  void attribute_usage(const sp::AttributeUsageDecl& p) {
    const sp::DeclaredFeatureForm& form = p.declared_form;
    if (form.kind == sp::DeclaredFeatureFormKind::Name && p.typing && !p.typing->payload.types.empty()) {
      const auto first = reference_text(p.typing->payload.types.front().record);
      if (first && first->find("Unit") != std::string_view::npos) references_.mentions_unit_type = true;
    }
    add_typing(p.typing);
    // A relationship written in the name's place leads its clause.
    const auto clause = [&](sp::DeclaredFeatureFormKind kind, const std::optional<sp::FeatureRelationship>& written) {
      std::vector<sp::QualifiedNameRef> all;
      if (form.kind == kind && form.targets) all = form.targets->targets;
      if (written) all.insert(all.end(), written->targets.begin(), written->targets.end());
      return all;
    };
    const auto redefines = clause(sp::DeclaredFeatureFormKind::Redefines, p.relationships.redefines);
    const auto references = clause(sp::DeclaredFeatureFormKind::References, p.relationships.references);
    add_first_of({&redefines, &references, targets(p.relationships.crosses)});
    add_value(p.value);
    add_attribute_body(p.body);
  }

  // The keyword-less feature of an attribute body, walked like an
  // attribute usage without the unit test.
  void default_reference(const sp::FeatureMemberDecl& p) {
    const sp::FeatureSpecializationPart& s = p.specialization;
    add_typing(s.typing);
    add_first_of({targets(s.redefines), targets(s.references), targets(s.crosses)});
    add_value(p.value);
    add_attribute_body(p.body);
  }

  void view_usage(const sp::ViewUsageDecl& p) {
    add_typing(p.specialization.typing);
    for (const auto& member : p.body.members) {
      if (boxed<sp::ViewUsageDecl>(member.payload.value) != nullptr) add(ViewMember{&member.payload});
    }
  }

  void metadata_usage(std::uint32_t type, const std::vector<std::uint32_t>& about, const sp::MetadataBody& body) {
    add(ReferenceName{type});
    add_records(about);
    add_body(body, [](const sp::MetadataBodyElement& m) { return MetadataMember{&m}; });
  }

  // A usage whose kind is written in the usage itself: its types only.
  // An import inside a definition or usage body names a library package as
  // much as one at package level does.
  bool structure_import(const sp::StructureMemberValue& value) {
    const auto* p = boxed<sp::ImportDecl>(value);
    if (p != nullptr) add(ImportItem{p});
    return p != nullptr;
  }

  bool generic_usage(const sp::StructureMemberValue& value) {
    if (structure_import(value)) return true;
    if (const auto* p = boxed<sp::ReferenceUsageDecl>(value)) {
      add_typing(p->typing);
      return true;
    }
    if (const auto* p = boxed<sp::ExtendedUsageDecl>(value)) {
      add_typing(p->declaration.payload.typing);
      return true;
    }
    return false;
  }

  void handle(const PartDefMember& item) {
    const auto& value = *item.value;
    if (const auto* p = boxed<sp::AttributeDefinitionDecl>(value)) return attribute_definition(*p);
    if (const auto* p = boxed<sp::AttributeUsageDecl>(value)) return attribute_usage(*p);
    if (const auto* p = boxed<sp::ItemDefinitionDecl>(value)) return add_specialization(p->header.specialization);
    if (const auto* p = boxed<sp::ExhibitStateUsageDecl>(value)) return add_typing(p->typing);
    if (const auto* p = boxed<sp::ItemUsageDecl>(value)) {
      add_typing(p->specialization.typing);
      return add_attribute_body(p->body);
    }
    if (const auto* p = boxed<sp::PartUsageDecl>(value)) return part_usage(*p);
    if (const auto* p = boxed<sp::PartDefinitionDecl>(value)) return part_definition(*p);
    if (const auto* p = boxed<sp::PortUsageDecl>(value)) return port_usage(*p);
    if (const auto* p = boxed<sp::ConnectionUsageDecl>(value)) {
      add_typing(p->specialization.typing);
      if (p->connect_ends) {
        add(FirstNameOf{&p->connect_ends->first.payload.reference});
        add(FirstNameOf{&p->connect_ends->second.payload.reference});
      }
      return;
    }
    generic_usage(value);
  }

  void handle(const PartUsageMember& item) {
    const auto& value = *item.value;
    if (const auto* p = boxed<sp::AttributeUsageDecl>(value)) return attribute_usage(*p);
    if (const auto* p = boxed<sp::PartUsageDecl>(value)) return part_usage(*p);
    if (const auto* p = boxed<sp::PortUsageDecl>(value)) return port_usage(*p);
    generic_usage(value);
  }

  void handle(const PortUsageMember& item) {
    if (const auto* p = boxed<sp::PortUsageDecl>(*item.value)) port_usage(*p);
  }

  void handle(const PortDefMember& item) {
    const auto& value = *item.value;
    if (const auto* p = boxed<sp::AttributeDefinitionDecl>(value)) return attribute_definition(*p);
    if (const auto* p = boxed<sp::AttributeUsageDecl>(value)) return attribute_usage(*p);
    if (const auto* p = boxed<sp::PortUsageDecl>(value)) return port_usage(*p);
    if (const auto* p = boxed<sp::FeatureMemberDecl>(value)) {
      add_typing(p->specialization.typing);
      add_attribute_body(p->body);
    }
  }

  void handle(const AttributeMember& item) {
    const auto& value = item.member->value;
    if (const auto* p = held<sp::AttributeDefinitionDecl>(value)) return attribute_definition(*p);
    if (const auto* p = held<sp::AttributeUsageDecl>(value)) return attribute_usage(*p);
    if (const auto* p = held<sp::FeatureMemberDecl>(value)) return default_reference(*p);
    if (const auto* p = boxed<sp::ReferenceUsageDecl>(value)) return add_typing(p->typing);
    if (const auto* p = boxed<sp::ExtendedUsageDecl>(value)) add_typing(p->declaration.payload.typing);
  }

  void handle(const ViewDefMember& item) {
    if (const auto* p = boxed<sp::ViewUsageDecl>(item.member->value)) view_usage(*p);
  }
  void handle(const ViewMember& item) {
    if (const auto* p = boxed<sp::ViewUsageDecl>(item.member->value)) view_usage(*p);
  }

  void handle(const MetadataMember& item) {
    if (const auto* p = boxed<sp::RefRedefinitionMemberDecl>(item.member->value)) {
      add(ReferenceName{p->target});
      add_body(p->body, [](const sp::MetadataBodyElement& m) { return MetadataMember{&m}; });
    }
  }

  // The references of an expression: operands in order, and a node's own
  // qualified name after its operands.
  void handle(const ExpressionItem& item) {
    const sp::Expression& e = item.node->payload;
    const auto sub = [&](const sp::ExprBox& box) {
      if (box) add(ExpressionItem{box.get()});
    };
    const auto arguments = [&](const std::vector<sp::Argument>& list) {
      for (const sp::Argument& argument : list) sub(argument.value);
    };
    const auto elements = [&](const sp::Box<sp::BracketedArguments>& list) {
      for (const sp::BracketedElement& element : list->elements) sub(element.value);
    };
    namespace ex = sp::expr;
    std::visit(Overloaded{
                   [&](const ex::NameReference& n) { add(ReferenceName{n.name.record}); },
                   [&](const ex::FeatureChainReference& n) { add(ReferenceName{n.name.record}); },
                   [&](const ex::AtTypeReference& n) { add(ReferenceName{n.type_name.record}); },
                   [&](const ex::Extent& n) { add(ReferenceName{n.type_name.record}); },
                   [&](const ex::MemberAccess& n) {
                     sub(n.target);
                     add(ReferenceName{n.member.record});
                   },
                   [&](const ex::DotQuestionAccess& n) {
                     sub(n.target);
                     add(ReferenceName{n.member.record});
                   },
                   [&](const ex::DotStarStarAccess& n) {
                     sub(n.target);
                     add(ReferenceName{n.member.record});
                   },
                   [&](const ex::MetaCast& n) {
                     sub(n.target);
                     add(ReferenceName{n.type_name.record});
                   },
                   [&](const ex::Classification& n) {
                     if (n.operand) sub(*n.operand);
                     add(ReferenceName{n.type_name.record});
                   },
                   [&](const ex::Instantiation& n) {
                     arguments(n.arguments);
                     add(ReferenceName{n.type_name.record});
                   },
                   [&](const ex::Binary& n) {
                     sub(n.left);
                     sub(n.right);
                   },
                   [&](const ex::Unary& n) { sub(n.operand); },
                   [&](const ex::MetadataAccess& n) { sub(n.target); },
                   [&](const ex::Invocation& n) {
                     sub(n.callee);
                     arguments(n.arguments);
                   },
                   [&](const ex::IndexAccess& n) {
                     sub(n.target);
                     elements(n.arguments);
                   },
                   [&](const ex::BracketAccess& n) {
                     sub(n.target);
                     elements(n.arguments);
                   },
                   [&](const ex::ArrowInvocation& n) {
                     sub(n.target);
                     arguments(n.arguments);
                   },
                   [&](const ex::Conditional& n) {
                     sub(n.condition);
                     sub(n.then_value);
                     sub(n.else_value);
                   },
                   [&](const ex::Sequence& n) { elements(n.arguments); },
                   [](const auto&) {},
               },
               e.value);
  }

  // The first qualified name the expression contributes, found by a walk
  // of its own.
  void handle(const FirstNameOf& item) {
    std::vector<Item> saved_steps;
    saved_steps.swap(steps_);
    std::vector<Item> pending{ExpressionItem{item.node}};
    std::optional<std::uint32_t> first;
    while (!pending.empty() && !first) {
      Item next = std::move(pending.back());
      pending.pop_back();
      if (const auto* name = std::get_if<ReferenceName>(&next)) {
        if (reference_text(name->record)) first = name->record;
        continue;
      }
      if (const auto* expression = std::get_if<ExpressionItem>(&next)) {
        handle(*expression);
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) pending.push_back(std::move(*it));
        steps_.clear();
      }
    }
    steps_.swap(saved_steps);
    if (first) add(ReferenceName{*first});
  }

  const sp::ParseOutput& parsed_;
  std::vector<Task> stack_;
  std::vector<Item> steps_;
  const Task* current_ = nullptr;
  ReferenceTextList references_;
  DocumentReferenceSummary summary_;
};

}  // namespace

void push_reference_text(std::string_view text, ReferenceTextList& list) {
  const std::string_view trimmed = ascii::trim_blanks(text);
  if (trimmed.empty() || trimmed.starts_with("checks meta ")) return;
  list.texts.emplace_back(trimmed);
}

bool has_unit_literal(std::string_view text) {
  if (text.size() < 3) return false;
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    if (!ascii::is_digit(text[i])) continue;
    std::size_t j = i + 1;
    while (j < text.size() && (ascii::is_digit(text[j]) || text[j] == '.')) ++j;
    while (j < text.size() &&
           (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r' || text[j] == '\f')) {
      ++j;
    }
    if (j < text.size() && text[j] == '[') return true;
    // Everything up to j was scanned from i; a later start inside the same
    // number cannot end differently.
    i = j - 1;
  }
  return false;
}

std::vector<std::string> name_prefixes(std::string_view text) {
  text = ascii::trim_blanks(text);
  while (text.ends_with("::*")) text.remove_suffix(3);
  while (text.ends_with("::**")) text.remove_suffix(4);
  std::vector<std::string> prefixes;
  if (text.empty()) return prefixes;
  std::size_t search = 0;
  while (true) {
    const std::size_t separator = text.find("::", search);
    if (separator == std::string_view::npos) {
      prefixes.emplace_back(text);
      return prefixes;
    }
    prefixes.emplace_back(text.substr(0, separator));
    search = separator + 2;
  }
}

DocumentReferenceSummary summarize_document_references(const sysml_parser::ParseOutput& parsed) {
  return ReferenceCollector(parsed).run();
}

}  // namespace velmar::library_catalog
