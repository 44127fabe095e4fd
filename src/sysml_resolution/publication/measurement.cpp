/*
 * Answers which unit literal stands at a cursor position. The query gives nothing for an
 * incomplete publication or an unknown URI; otherwise it goes through the unit sites of the index
 * in table order and returns the first one of that document whose range holds the position. Each
 * site is converted on the way: its byte span becomes a line and character range, and its class
 * becomes a state with the ordinals of the units involved. Nothing is kept between calls, so each
 * call makes its own pass.
 */
#include "velmar/sysml_resolution/publication/measurement.hpp"

#include "publication_index/documents.hpp"
#include "publication_index/quantity_anchors.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::publication {

namespace measurement_impl {

using index::UnitSiteClass;

// The occurrence of a classified site; none for a site no literal
// explanation applies to, or one that cannot be placed.
std::optional<UnitLiteralOccurrence> occurrence_of(const SemanticPublication& p, const index::UnitSiteRecord& record) {
  const lower::QuantityUnit& site = record.site;
  const auto& positions = p.model().positions;
  if (site.document >= positions.size()) return std::nullopt;
  const auto range = syntax::range_of_bytes(positions[site.document].line_index, site.span.offset, site.span.len);
  if (!range) return std::nullopt;
  UnitLiteralOccurrence out;
  out.range = *range;
  out.symbol = std::string(p.model().texts.text(site.unit_text).value_or(std::string_view()));
  // Ordinal 0 marks an element without a rank and is dropped: elements with ordinals 4, 0 and 9
  // give the list 4, 9.
  const auto ordinals = [&](const std::vector<lower::ElementIdx>& elements) {
    std::vector<std::uint32_t> list;
    for (const lower::ElementIdx e : elements) {
      if (const std::uint32_t ordinal = ordinal_of_element(p, e); ordinal != 0) list.push_back(ordinal);
    }
    return list;
  };
  const UnitSiteClass& kind = record.site_class;
  switch (kind.tag) {
    case UnitSiteClass::Tag::UnitLookupOff:
      out.state = UnitLiteralState::NoCatalog;
      return out;
    case UnitSiteClass::Tag::SingleUnit:
      out.state = UnitLiteralState::Resolved;
      out.unit = ordinal_of_element(p, kind.unit);
      out.elements = ordinals(kind.units);
      return out;
    case UnitSiteClass::Tag::SeveralUnits:
      out.state = UnitLiteralState::Ambiguous;
      out.elements = ordinals(kind.units);
      return out;
    // These three leave the switch because their answer also depends on how the unit was written.
    case UnitSiteClass::Tag::NoMatch:
    case UnitSiteClass::Tag::ReferenceUnresolved:
    case UnitSiteClass::Tag::NotApplicable:
      break;
  }
  // A written expression names no one unit by itself.
  if (site.single_name == 0) {
    out.state = UnitLiteralState::Expression;
    return out;
  }
  // Tested after the expression case, so a site of this class that is not a single name is still
  // reported as Expression.
  if (kind.tag == UnitSiteClass::Tag::NotApplicable) return std::nullopt;
  out.state = UnitLiteralState::Undeclared;
  return out;
}

bool holds(const syntax::TextRange& r, std::uint32_t line, std::uint32_t character) {
  const bool after_start = r.start_line < line || (r.start_line == line && r.start_character <= character);
  const bool before_end = line < r.end_line || (line == r.end_line && character <= r.end_character);
  return after_start && before_end;
}

}  // namespace measurement_impl

std::optional<UnitLiteralOccurrence> publication_unit_literal_at(const SemanticPublication& publication,
                                                                 std::string_view uri, std::uint32_t line,
                                                                 std::uint32_t character) {
  if (publication.incomplete()) return std::nullopt;
  const auto document = index::find_document_by_uri(publication.index().documents, publication.model(), uri);
  if (!document) return std::nullopt;
  for (const index::UnitSiteRecord& record : publication.index().type_tables.unit_sites) {
    // Compared before the conversion, so sites of other documents cost no range or text lookup.
    if (record.site.document != *document) continue;
    auto occurrence = measurement_impl::occurrence_of(publication, record);
    if (occurrence && measurement_impl::holds(occurrence->range, line, character)) return occurrence;
  }
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::publication
