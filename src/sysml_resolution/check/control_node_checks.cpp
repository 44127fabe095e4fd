// Control nodes and the successions that attach to them: the end
// multiplicities each side must have, and the nodes that admit only one
// succession on one side.

#include "check/context.hpp"
#include "lower/vocabulary.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;

// Whether a succession end's multiplicity is comparable and differs from
// the expected interval; an end without one is never reported.
bool end_differs(const lower::MultiplicityPair* ends, const index::MultiplicityExpectation& expected) {
  if (ends == nullptr) return false;
  // An expectation with end 0 is compared with the first multiplicity of the pair, one with any
  // other end with the second.
  const auto& range = expected.end == 0 ? ends->first : ends->second;
  // An end without a range is passed on as null. When no interval results there is nothing to
  // compare, so the end counts as not different.
  const auto interval = multiplicity_interval(multiplicity_bounds(range ? &*range : nullptr));
  if (!interval) return false;
  if (static_cast<std::uint64_t>(interval->lower) != expected.lower) return true;
  // A missing upper bound is a value of its own here: two missing ones match, and one missing
  // against one present differs. With equal lowers, a found interval without an upper against an
  // expected upper of 1 gives false != true and is reported. This line must precede the last one,
  // which dereferences both uppers.
  if (!interval->upper || !expected.upper) return interval->upper.has_value() != expected.upper.has_value();
  return static_cast<std::uint64_t>(*interval->upper) != *expected.upper;
}

// The single-succession rule of a node kind on one side, if it has one.
std::optional<DiagnosticTag> single_succession_code(ElementKind node, bool outgoing) noexcept {
  switch (node) {
    case ElementKind::Decide: return outgoing ? std::nullopt : std::optional(DiagnosticTag::DecisionNodeMultipleIncoming);
    case ElementKind::Merge: return outgoing ? std::optional(DiagnosticTag::MergeNodeMultipleOutgoing) : std::nullopt;
    case ElementKind::Fork: return outgoing ? std::nullopt : std::optional(DiagnosticTag::ForkNodeMultipleIncoming);
    case ElementKind::Join: return outgoing ? std::optional(DiagnosticTag::JoinNodeMultipleOutgoing) : std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

Indexed<SemanticDiagnostic> report_control_node_succession(const index::PublicationIndex& publication, ElementIdx node,
                                                           ElementIdx succession, DiagnosticTag code) {
  auto finding = make_element_span_diagnostic(publication, succession, code, diagnose::severity::kWarning);
  if (!finding.ok()) return finding.error();
  auto related = related_location(publication, node, "The control node this succession attaches to.");
  if (!related.ok()) return related.error();
  finding.value().related.push_back(std::move(related).value());
  return finding;
}

Status check_control_node_successions(DocumentContext& context) {
  if (!context.input.resolution_available) return ok_status();
  // A document beyond the attachment table counts as having no attachments, whereas a bad position
  // or node index inside an entry below is an error.
  if (context.document >= context.tables.attachments.size()) return ok_status();
  const auto& attachments = context.resolution().pass_records.control_attachments;
  const auto& elements = context.model().tables.elements;
  const auto& details = context.model().tables.details;
  for (const AttachmentEntry& entry : context.tables.attachments[context.document]) {
    if (entry.position >= attachments.size()) return StorageError::invalid();
    const auto& attachment = attachments[entry.position];
    if (attachment.node >= elements.size()) return StorageError::invalid();
    const ElementKind kind = elements[attachment.node].kind;
    const bool outgoing = attachment.direction != 0;
    // A succession without a details row leaves this null, which end_differs takes as no
    // difference, so the single-succession rule below still runs for it.
    const lower::MultiplicityPair* ends =
        attachment.succession < details.size() ? details[attachment.succession].rare().end_multiplicities.get()
                                               : nullptr;
    // Each expectation is tested by itself, so one attachment can produce several findings when
    // more than one of its ends differs.
    for (const auto& expected : index::control_node_multiplicity_expectations(kind, outgoing)) {
      if (!end_differs(ends, expected)) continue;
      const auto code = diagnose::diagnostic_tag_of(expected.code);
      if (!code) throw index::InternalError("a control-node expectation names no diagnostic code");
      auto status = context.push(report_control_node_succession(context.publication, attachment.node,
                                                                attachment.succession, *code));
      if (!status.ok()) return status;
    }
    // This skip has to stay below the multiplicity loop, so that an entry with run 0 still has its
    // ends compared. Entries with runs 0, 1 and 2 on the incoming side of a Decide node give two
    // DecisionNodeMultipleIncoming findings, at the successions of the last two.
    if (entry.run == 0) continue;
    if (const auto code = single_succession_code(kind, outgoing)) {
      auto status =
          context.push(report_control_node_succession(context.publication, attachment.node, attachment.succession, *code));
      if (!status.ok()) return status;
    }
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
