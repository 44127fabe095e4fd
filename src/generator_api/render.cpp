/*
 * Writes diagram references and the reasons for an incomplete diagram as one line of text, with
 * type names, field names and braces around the nested values. The render functions create a
 * Writer, whose methods append to one shared buffer in call order, and then move that buffer out.
 * Strings pass through render_quoted_text, which escapes whatever could end the quotes or be
 * invisible. Field order, spacing and names are all part of the output, so changing a literal
 * changes the text that callers receive.
 */
#include <utf8proc.h>

#include <array>

#include "velmar/generator_api/diagram_publication.hpp"

namespace velmar::generator_api {

namespace record_text {

// Indexed by the position of the alternative in DiagramIncompleteReason::value, without a bounds
// check. A new alternative needs its name at the same position here.
constexpr std::array<std::string_view, 16> reason_names = {
    "ParseRecovery",          "UnsupportedSyntax",      "NonConverged",
    "ExposureUnresolved",     "ExposureAmbiguous",      "ExposureUnsupported",
    "RelationshipUnresolved", "RelationshipAmbiguous",  "RelationshipUnsupported",
    "ViewFilterUnresolved",   "ViewFilterAmbiguous",    "ViewFilterUnsupported",
    "GeometryFactsUnavailable", "SequenceMessageEndpointOutsideLifeline", "SequenceOrderingCycle",
    "SequenceContentOmitted"};

// Indexed by the numeric value of SourceDomain, so the order must follow that enum.
constexpr std::array<std::string_view, 4> domain_names = {"Workspace", "StandardLibrary", "Library", "External"};

void hex_escape(std::string& out, std::uint32_t code) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), digits[code & 15]);
    code >>= 4;
  } while (code != 0);
  out += "\\u{" + hex + "}";
}

// Control, format, surrogate, private-use, unassigned, line and paragraph
// separators, and combining marks are written as escapes.
bool escaped_category(utf8proc_int32_t code) {
  // The category comes from the tables of the linked utf8proc. A character too new for them counts
  // as unassigned and is escaped, so its output can change with the library.
  switch (utf8proc_category(code)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME: return true;
    default: return false;
  }
}

// Each method appends its piece to `out` and returns nothing, so the order of calls is the order
// of the text. Callers also append literals to `out` directly between calls.
class Writer {
 public:
  std::string out;

  void text(std::string_view value) { out += render_quoted_text(value); }
  void number(std::uint64_t value) { out += std::to_string(value); }
  void range(const SourceRange& r) {
    out += "SourceRange { start_line: " + std::to_string(r.start_line) +
           ", start_character: " + std::to_string(r.start_character) + ", end_line: " + std::to_string(r.end_line) +
           ", end_character: " + std::to_string(r.end_character) + " }";
  }
  void source(const SourceReference& s) {
    out += "SourceReference { uri: ";
    text(s.uri);
    out += ", range: ";
    range(s.range);
    out += " }";
  }
  void domain(SourceDomain d) {
    const auto code = static_cast<std::size_t>(d);
    // A value past the table is written as "External" instead of being read out of bounds.
    out += code < domain_names.size() ? domain_names[code] : "External";
  }
  void metaclass(const Metaclass& m) {
    // A known metaclass is written as a bare name, an unknown one as quoted text inside
    // Unrecognized(), so the two cannot be confused.
    if (m.is_other()) {
      out += "Unrecognized(";
      text(m.other_text());
      out += ")";
    } else {
      out += metaclass_code_name(m.code());
    }
  }
  void kind(const RelationshipKind& k) {
    if (k.is_other()) {
      out += "Unrecognized(";
      text(k.other_text());
      out += ")";
    } else {
      out += relationship_kind_variant_name(k.code());
    }
  }
  // Each branch opens its own brace, and the closing one after the chain is shared. The last
  // branch takes whatever alternative remains, so a new one without the relationship fields will
  // not compile until it gets its own branch.
  void reference(const DiagramReference& r) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, QualifiedReference>) {
            out += "Qualified { document: ";
            text(v.document);
            out += ", qualified_name: ";
            text(v.qualified_name);
            out += ", source_domain: ";
            domain(v.source_domain);
          } else if constexpr (std::is_same_v<T, ToolingElementIdReference>) {
            out += "ToolingElementId { element_id: ";
            text(v.element_id);
            out += ", source_domain: ";
            domain(v.source_domain);
          } else if constexpr (std::is_same_v<T, SourceAnchorReference>) {
            out += "SourceAnchor { document: ";
            text(v.document);
            out += ", owner_qualified_name: ";
            // The optional name is written as Some("...") or None, which keeps an empty name apart
            // from a missing one.
            if (v.owner_qualified_name) {
              out += "Some(";
              text(*v.owner_qualified_name);
              out += ")";
            } else {
              out += "None";
            }
            out += ", metaclass: ";
            metaclass(v.metaclass);
            out += ", source_domain: ";
            domain(v.source_domain);
            out += ", range: ";
            range(v.range);
          } else {
            out += "Relationship { document: ";
            text(v.document);
            out += ", source_qualified_name: ";
            text(v.source_qualified_name);
            out += ", relationship_kind: ";
            kind(v.relationship_kind);
            out += ", ordinal: ";
            number(v.ordinal);
            out += ", source_domain: ";
            domain(v.source_domain);
          }
          out += " }";
        },
        r);
  }
  // The separator goes before each item but the first, so an empty list is "[]" and two items are
  // "[a, b]". The callback must write to the same `out`.
  template <typename T, typename F>
  void list(const std::vector<T>& items, F&& each) {
    out += "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i != 0) out += ", ";
      each(items[i]);
    }
    out += "]";
  }
  void identity(const DiagramOccurrenceIdentity& identity) {
    out += "DiagramOccurrenceIdentity { semantic_path: ";
    list(identity.semantic_path, [&](const DiagramReference& r) { reference(r); });
    out += " }";
  }
  void identities(const std::vector<DiagramOccurrenceIdentity>& items) {
    list(items, [&](const DiagramOccurrenceIdentity& i) { identity(i); });
  }
};

}  // namespace record_text

std::string render_quoted_text(std::string_view text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &code);
    if (length <= 0) {
      // A byte that starts no character: shown by its value.
      record_text::hex_escape(out, bytes[at]);
      ++at;
      continue;
    }
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (record_text::escaped_category(code)) {
          record_text::hex_escape(out, static_cast<std::uint32_t>(code));
        } else {
          // Copies the original bytes of the character, so printable text outside ASCII stays
          // readable.
          out.append(text.substr(at, static_cast<std::size_t>(length)));
        }
    }
    at += static_cast<std::size_t>(length);
  }
  out += "\"";
  return out;
}

std::string render_diagram_reference(const DiagramReference& reference) {
  record_text::Writer w;
  w.reference(reference);
  // A member of a local object is not moved implicitly on return, so without std::move the string
  // would be copied.
  return std::move(w.out);
}

// Writes the name of the reason, then its fields if one of the branches fits. A reason that fits
// none is just its name.
std::string render_incomplete_reason(const DiagramIncompleteReason& reason) {
  using R = DiagramIncompleteReason;
  record_text::Writer w;
  const std::size_t number = reason.value.index();
  w.out += record_text::reason_names[number];
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, R::UnsupportedSyntax>) {
          w.out += " { diagnostics: ";
          w.list(v.diagnostics, [&](const DiagramSyntaxDiagnostic& d) {
            w.out += "DiagramSyntaxDiagnostic { code: ";
            w.text(d.code);
            w.out += ", message: ";
            w.text(d.message);
            w.out += ", source: ";
            w.source(d.source);
            w.out += " }";
          });
          w.out += " }";
        } else if constexpr (std::is_same_v<T, R::SequenceOrderingCycle>) {
          w.out += " { witness: ";
          w.list(v.witness, [&](const SequenceCycleStep& step) {
            w.out += "SequenceCycleStep { source: ";
            w.identity(step.source);
            w.out += ", target: ";
            w.identity(step.target);
            w.out += ", events: ";
            w.identities(step.events);
            w.out += ", provenance: ";
            // Any provenance other than Authored is written as "Implied".
            w.out += step.provenance == DiagramProvenance::Authored ? "Authored" : "Implied";
            w.out += " }";
          });
          w.out += " }";
        } else if constexpr (std::is_same_v<T, R::SequenceContentOmitted>) {
          w.out += " { elements: ";
          w.identities(v.elements);
          // These two branches match on a member instead of a type, so one branch serves all
          // alternatives that have an `exposure` and the next those that have a
          // `relationship_kind`. The three types named above are tested first.
          w.out += " }";
        } else if constexpr (requires { v.exposure; }) {
          w.out += " { exposure: ";
          w.reference(v.exposure);
          w.out += " }";
        } else if constexpr (requires { v.relationship_kind; }) {
          w.out += " { relationship_kind: ";
          // The kind is plain text here and is written in quotes, unlike the bare name that
          // Writer::kind gives for a known kind.
          w.text(v.relationship_kind);
          w.out += " }";
        }
      },
      reason.value);
  return std::move(w.out);
}

}  // namespace velmar::generator_api
