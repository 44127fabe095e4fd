#pragma once

// The vocabularies that diagram products, diagram publications and
// generator queries share: view kinds, source domains, places in the
// source, and the names of element metaclasses and relationship kinds.
//
// `Metaclass` and `RelationshipKind` are open at the edge: a name outside
// their tables is held as its own text (`Other`), so a value read from a
// client or a generator survives a round trip byte for byte. They are not
// the semantic model's `MetaclassKind`: nothing converts one into the other
// through names. Generators receive every value as its variant number, so
// the orders of the tables (the .def files beside this header) are part of
// the generator interface.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmar::generator_api {

// The eight view kinds; the numbers are those generators and handles use.
enum class DiagramViewKind : std::uint8_t {
  GeneralView,
  InterconnectionView,
  ActionFlowView,
  StateTransitionView,
  SequenceView,
  BrowserView,
  GridView,
  GeometryView,
};
inline constexpr std::size_t kDiagramViewKindCount = 8;

// Where the document that holds an element comes from.
enum class SourceDomain : std::uint8_t { Workspace, StandardLibrary, Library, External };
inline constexpr std::size_t kSourceDomainCount = 4;

// A range in a source document, in the position convention of the
// publication's ranges; records copy the four numbers unchanged.
struct SourceRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;

  friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

// A place in a source document.
struct SourceReference {
  std::string uri;
  SourceRange range;

  friend bool operator==(const SourceReference&, const SourceReference&) = default;
};

// The 146 named metaclasses, numbered from 0 in table order, then `Other`
// (146) for any other name.
enum class MetaclassCode : std::uint8_t {
#define VELMAR_METACLASS(name) name,
#include "velmar/generator_api/metaclass_names.def"
#undef VELMAR_METACLASS
  Other,
};
inline constexpr std::size_t kNamedMetaclassCount = static_cast<std::size_t>(MetaclassCode::Other);
static_assert(kNamedMetaclassCount == 146);

// The 74 named relationship kinds, numbered from 0 in table order, then
// `Other` (74) for any other name.
enum class RelationshipKindCode : std::uint8_t {
#define VELMAR_RELATIONSHIP_KIND(variant, text) variant,
#include "velmar/generator_api/relationship_kind_names.def"
#undef VELMAR_RELATIONSHIP_KIND
  Other,
};
inline constexpr std::size_t kNamedRelationshipKindCount = static_cast<std::size_t>(RelationshipKindCode::Other);
static_assert(kNamedRelationshipKindCount == 74);

// A metaclass: one of the named values, or `Other` owning the text it was
// read from. A named value holds no text.
class Metaclass {
 public:
  Metaclass() = default;
  Metaclass(MetaclassCode code) : code_(code) {}  // NOLINT: implicit by design
  static Metaclass other(std::string text);

  MetaclassCode code() const { return code_; }
  bool is_other() const { return code_ == MetaclassCode::Other; }
  // The text of an `Other` value (empty for a named one).
  const std::string& other_text() const { return other_; }

  friend bool operator==(const Metaclass&, const Metaclass&) = default;

 private:
  MetaclassCode code_ = MetaclassCode::Other;
  std::string other_;
};

// A relationship kind, open at the edge like `Metaclass`.
class RelationshipKind {
 public:
  RelationshipKind() = default;
  RelationshipKind(RelationshipKindCode code) : code_(code) {}  // NOLINT: implicit by design
  static RelationshipKind other(std::string text);

  RelationshipKindCode code() const { return code_; }
  bool is_other() const { return code_ == RelationshipKindCode::Other; }
  const std::string& other_text() const { return other_; }

  friend bool operator==(const RelationshipKind&, const RelationshipKind&) = default;

 private:
  RelationshipKindCode code_ = RelationshipKindCode::Other;
  std::string other_;
};

// Name to value: the named value whose name equals `name` byte for byte
// (no trimming, no case folding, no alias), else `Other` holding a copy of
// `name`. Value to name: the table's name, or the held text of `Other`; the
// view lives as long as the value. For every text t the name of the value
// read from t is t. None of the four fails.
Metaclass metaclass_from_name(std::string_view name);
std::string_view metaclass_name(const Metaclass& value);
RelationshipKind relationship_kind_from_name(std::string_view name);
std::string_view relationship_kind_name(const RelationshipKind& value);

// The name of a named value (the empty text for `Other`, which has none of
// its own).
std::string_view metaclass_code_name(MetaclassCode code);
std::string_view relationship_kind_code_name(RelationshipKindCode code);
// The variant name of a relationship kind (UpperCamelCase, as record texts
// show it: "ViewExposure" where the name text is "viewExpose"); "Other"
// for `Other`.
std::string_view relationship_kind_variant_name(RelationshipKindCode code);

// The error the generator host raises when a guest passes a number it does
// not define (an unknown query operation, a diagnostic level above 3).
// Its text is "unknown Velmar <what> <value>", for example
// "unknown Velmar diagnostic level 7".
struct UnknownGuestValue {
  std::string what;
  std::int32_t value = 0;

  std::string to_string() const;

  friend bool operator==(const UnknownGuestValue&, const UnknownGuestValue&) = default;
};

}  // namespace velmar::generator_api
