#pragma once

// Which library documents a build admits.
//
// A build does not read every document of its library roots: it admits the
// documents that declare the packages its own documents import or name,
// then the packages those documents name in turn, a baseline of standard
// packages that name resolution and the implied specialisations always
// need, and the unit catalogues. The names come from a reference summary of
// each parsed document (texts collected from its syntax tree, no
// resolution); a package index of the library documents makes every lookup
// one hash probe.
//
// Parsing goes through a `DocumentParser`: the default parses each document
// directly; a build plugs in its syntax memo so that library documents are
// parsed once across builds.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velmar/sysml_source/source_document.hpp"
#include "velmar/sysml_source/source_error.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::sysml_parser {
struct ParseOutput;
struct PackageBodyElement;
template <class T>
struct Node;
}  // namespace velmar::sysml_parser

namespace velmar::library_catalog {

using sysml_source::SourceDocument;
using ParsedDocument = std::shared_ptr<const sysml_parser::ParseOutput>;

// The parsed form of a document. Called from several threads at once.
using DocumentParser = std::function<ParsedDocument(const SourceDocument& document)>;
// Parses the document's text in the dialect of its language, every time.
DocumentParser direct_document_parser();

// ---- reference summaries ----

// Texts in the order they are written, and whether a named attribute
// usage's first type reference contains "Unit".
struct ReferenceTextList {
  std::vector<std::string> texts;
  bool mentions_unit_type = false;
};

// The one way a text enters a list: trimmed of white space; dropped when
// empty or when it begins with "checks meta ".
void push_reference_text(std::string_view text, ReferenceTextList& list);

// One package declaration (nested ones included), in text order. Its texts
// are those written in its own body, its anonymous nested packages
// included; the texts of its named nested packages are in their own
// records, which are the records from here to `subtree_end`.
struct PackageReferenceRecord {
  std::string name;  // qualified: A, or A::B for a package B inside A
  std::vector<std::string> imports;
  std::vector<std::string> references;
  std::size_t subtree_end = 0;

  friend bool operator==(const PackageReferenceRecord&, const PackageReferenceRecord&) = default;
};

struct DocumentReferenceSummary {
  // Import targets with their "::*", "::*::**" or "::**" suffixes.
  std::vector<std::string> imports;
  std::vector<std::string> references;
  std::vector<PackageReferenceRecord> package_records;
  std::set<std::string> declared_packages;
  bool mentions_unit_type = false;
  bool has_unit_literal = false;

  friend bool operator==(const DocumentReferenceSummary&, const DocumentReferenceSummary&) = default;
};

// The summary of one parsed document: its package records, the texts of
// the whole document (every qualified name written anywhere in it, in any
// kind of body or expression, less import targets and package names; every
// import, wherever it stands), its declared package names and the
// unit-literal scan of its text. A package declared inside a definition or
// usage gets no record of its own: its texts belong to the enclosing
// package. Walks with an explicit stack: any depth of nesting or of
// expressions is fine.
DocumentReferenceSummary summarize_document_references(const sysml_parser::ParseOutput& parsed);

// The share of one root element in the summary of its document: what the
// walk above finds in the element `root` of `parsed` and in the recorded
// names from its first byte up to the next element's (the text before the
// first element goes with it, the text after the last with the last). Its
// package records count from 0; `has_unit_literal` is left unset (it is a
// scan of the whole text). Such a share reads nothing but that text, so
// after a change inside one element the shares of the others stand.
DocumentReferenceSummary summarize_root_references(const sysml_parser::ParseOutput& parsed, std::size_t root);

// Where the texts of a summary's `references` were read, one entry each in
// their order: the first byte of the name in the text, and the package
// record (its place in `package_records`, -1 for none) the text went to;
// and the first byte of each record's package declaration. Kept beside a
// root element's share, they find the runs of texts and records a member
// of a package body wrote (`splice_member_references`).
struct ReferencePlaces {
  std::vector<std::uint64_t> offsets;
  std::vector<std::int32_t> records;
  std::vector<std::uint64_t> record_offsets;

  friend bool operator==(const ReferencePlaces&, const ReferencePlaces&) = default;
};

// `summarize_root_references`, with the places of its references in
// `places`.
DocumentReferenceSummary summarize_root_references(const sysml_parser::ParseOutput& parsed, std::size_t root,
                                                   ReferencePlaces& places);

// The share of one member of a package body, at any depth, in the summary
// of its document: what the walk above finds in the member and in the names
// recorded inside its text (its package records count from 0 and are named
// from it; `has_unit_literal` is left unset). A change strictly inside the
// member that leaves this share as it was leaves the document's summary as
// it was.
DocumentReferenceSummary summarize_member_references(const sysml_parser::ParseOutput& parsed,
                                                     const sysml_parser::Node<sysml_parser::PackageBodyElement>& member);
// The same, with the places of its references in `places`.
DocumentReferenceSummary summarize_member_references(const sysml_parser::ParseOutput& parsed,
                                                     const sysml_parser::Node<sysml_parser::PackageBodyElement>& member,
                                                     ReferencePlaces& places);

// A root element's share after a change strictly inside one member of a
// package body, made from the share before (`share`, its places `places`)
// without walking the element: the texts the member wrote (`before`, its
// share in the text before, which spanned [`from`, `to`)) replaced by those
// it writes now (`after`, its places `after_places` in the new text), in
// the element's list and in the list of the package record they went to,
// and the places after the member moved by `bytes`; the packages it
// declares (a letter typed into one's name) named again. Equal to
// `summarize_root_references` of the new text, with its places. None when
// the member's packages changed in number or nesting, its imports or its
// unit-type mention changed, its texts and records are not runs of the
// share's, a package it declared is declared elsewhere too, or it wrote no
// text before and writes some now outside any package of its own (the
// record they would go to is not known): the caller walks the element.
std::optional<std::pair<DocumentReferenceSummary, ReferencePlaces>> splice_member_references(
    const DocumentReferenceSummary& share, const ReferencePlaces& places, const DocumentReferenceSummary& before,
    std::uint64_t from, std::uint64_t to, const DocumentReferenceSummary& after, const ReferencePlaces& after_places,
    std::int64_t bytes);

// The places of a root element's share after a change strictly inside one
// member of a package body that left the member's texts as they were: the
// places read inside the member's bytes [`from`, `to`) of the text before
// replaced by `after_places` (the member's in the new text), those after it
// moved by `bytes` (and its records' likewise). None when the places
// inside the member's bytes are not as many as the member's now.
std::optional<ReferencePlaces> member_reference_places(const ReferencePlaces& places, std::uint64_t from,
                                                       std::uint64_t to, const ReferencePlaces& after_places,
                                                       std::int64_t bytes);

// `places` with every offset at or after `old_end` moved by `bytes` (the
// bytes [start, old_end) of a text became `bytes` more or fewer); none when
// one lies inside [start, old_end).
std::optional<ReferencePlaces> moved_reference_places(const ReferencePlaces& places, std::uint64_t start,
                                                      std::uint64_t old_end, std::int64_t bytes);

// The innermost member of a package body around a change, in the text
// before and after it.
struct ChangedMember {
  const sysml_parser::Node<sysml_parser::PackageBodyElement>* before = nullptr;
  const sysml_parser::Node<sysml_parser::PackageBodyElement>* after = nullptr;
};

// The innermost member of a package body, descending from the body of root
// element `root` through nested packages (closed bodies only), that holds
// the change strictly inside it (the bytes [start, old_end) of `before`
// became `bytes` more or fewer in `after`): at every level the body holds
// as many members in both, each before the change where it was, each after
// it moved by `bytes`, the changed one longer by `bytes`. None when the
// change is not inside one member of the root element's body.
std::optional<ChangedMember> changed_package_member(const sysml_parser::ParseOutput& before,
                                                    const sysml_parser::ParseOutput& after, std::size_t root,
                                                    std::uint64_t start, std::uint64_t old_end, std::int64_t bytes);

// The summary of a document made of the shares of its root elements, in
// their order, and the unit-literal scan of its text: equal to
// `summarize_document_references` of the document.
DocumentReferenceSummary join_root_summaries(std::span<const DocumentReferenceSummary> roots, bool has_unit_literal);

// Whether a digit, more digits or ".", optional blanks (space, tab, line
// feed, form feed, carriage return) and then "[" appear anywhere in the
// text (as in "9.81 [m/s^2]"); comments and strings are not skipped.
bool has_unit_literal(std::string_view text);

// The qualified-name prefixes of a text: trimmed, trailing "::*" removed as
// often as it occurs, then trailing "::**" likewise, split at "::", then
// the first 1, 2, ... pieces joined. "Quantities::TensorQuantityValue::*"
// gives "Quantities" and "Quantities::TensorQuantityValue". At most the
// first `max_segments` prefixes: a name of many segments costs what its
// prefixes of interest hold, not the square of its length.
std::vector<std::string> name_prefixes(std::string_view text, std::size_t max_segments = SIZE_MAX);

// ---- the package index ----

struct IndexedLibraryDocument {
  SourceDocument document;
  ParsedDocument parsed;
  DocumentReferenceSummary summary;
};

struct PackageIndex {
  std::vector<IndexedLibraryDocument> documents;                       // input order
  std::vector<std::size_t> unit_catalogs;                              // positions in `documents`
  std::unordered_map<std::string, std::vector<std::size_t>> packages;  // declared name -> documents
  std::unordered_set<std::string> standard_packages;                   // declared by standard-library documents
};

// Parses the documents (in parallel, keeping their order) and indexes the
// packages they declare.
std::shared_ptr<const PackageIndex> build_package_index(const DocumentParser& parser,
                                                        std::vector<SourceDocument> documents);

// A unit catalogue: its URI path ends in "units.sysml", or its path hint
// (with "\" as "/", lower case) names the quantities-and-units library,
// "qudv" or "si.sysml", or its summary mentions a unit type.
bool is_unit_catalog(const SourceDocument& document, const DocumentReferenceSummary& summary);

struct LibrarySelectionOptions {
  std::vector<std::string> required_packages;
  bool detect_sysml_namespace = true;
  bool follow_references = true;
};

// The library documents a build of the summarised documents admits,
// copies sorted by URI text.
std::vector<SourceDocument> select_library_documents(const PackageIndex& index,
                                                     std::span<const DocumentReferenceSummary> workspace,
                                                     const LibrarySelectionOptions& options);
// The same, of summaries the caller holds elsewhere.
std::vector<SourceDocument> select_library_documents_of(const PackageIndex& index,
                                                        std::span<const DocumentReferenceSummary* const> workspace,
                                                        const LibrarySelectionOptions& options);

// Whether the selection over `index` of the summaries `workspace` is the
// one made with `before` where `workspace` holds `after` (the summaries of
// one document before and after an edit), whatever the options: the two
// hold records of the same nesting and flag the same units, the packages
// one declares and the other does not (a package renamed) are no library
// package's and do not name the SysML namespace, and their texts differ
// only in a run (of the imports, the references, or a record's) none of
// whose name prefixes a package of the index or of the workspace declares
// (unless a text both summaries hold, or one of `unchanged`, the summaries
// the same in both selections, has that prefix too: an import's by an
// import, a reference's by an import or a reference), nor names the SysML
// namespace in any case. A name that nothing declares
// is looked up and found nowhere, so it adds nothing to the selection, and
// taking it away takes nothing from it; a workspace package's name counts
// only where it hides a library package of that name (every workspace
// record is expanded, whatever its name).
bool selection_unchanged_by(const PackageIndex& index, const DocumentReferenceSummary& before,
                            const DocumentReferenceSummary& after,
                            std::span<const DocumentReferenceSummary* const> workspace,
                            std::span<const DocumentReferenceSummary* const> unchanged = {});

// The package names always wanted when the standard library declares them:
// the first segments of the library anchors and of the supertypes of the
// implied-specialisation rules, then the function packages.
std::span<const std::string_view> library_baseline_candidates();
// The packages a unit literal brings in.
std::span<const std::string_view> unit_package_names();

// Catalogue documents whose URI no source has, in catalogue order.
std::vector<SourceDocument> catalog_documents_not_in(std::span<const SourceDocument> catalog,
                                                     std::span<const SourceDocument> sources);
// The sources of a library kind, in order.
std::vector<SourceDocument> library_sources_of(std::span<const SourceDocument> sources);

// ---- the library listing ----

// One configured library root: its documents get `kind`; a non-zero `flag`
// makes discovery honour ignore files below the root.
struct LibraryRootEntry {
  std::filesystem::path root_path;
  std::uint8_t flag = 0;
  sysml_source::SourceKind kind = sysml_source::SourceKind::Library;
};

// The documents of the roots, in root order and discovery order within a
// root, each with its root's slot and its path hint as relative path.
sysml_source::SourceResult<std::vector<SourceDocument>> list_library_documents(
    std::span<const LibraryRootEntry> roots, std::optional<std::uint64_t> per_root_file_limit = std::nullopt);
// BLAKE3 over "velmar.library.listing.v3" and, per document, its URI, kind,
// language, content digest, slot + 1 (0 without slot or relative path) and
// relative path.
sysml_source::Digest32 library_listing_digest_of(std::span<const SourceDocument> listing);

// The package index of the library roots, rebuilt only when the listing
// digest changes. Shared by a session or a command; safe to call from
// several threads.
class LibraryListingCache {
 public:
  explicit LibraryListingCache(DocumentParser parser = direct_document_parser(),
                               std::optional<std::uint64_t> per_root_file_limit = std::nullopt);

  const DocumentParser& parser() const { return parser_; }
  std::optional<std::uint64_t> per_root_file_limit() const { return per_root_file_limit_; }

  // The cached index when its digest equals `digest`.
  std::shared_ptr<const PackageIndex> cached(const sysml_source::Digest32& digest) const;
  void store(const sysml_source::Digest32& digest, std::shared_ptr<const PackageIndex> index);

 private:
  DocumentParser parser_;
  std::optional<std::uint64_t> per_root_file_limit_;
  mutable std::mutex mutex_;
  std::optional<sysml_source::Digest32> digest_;
  std::shared_ptr<const PackageIndex> index_;
};

// Lists and digests the roots on every call; builds the index only when the
// digest changed (the lock is never held while listing or building).
sysml_source::SourceResult<std::shared_ptr<const PackageIndex>> library_listing_digest(
    LibraryListingCache& cache, std::span<const LibraryRootEntry> roots);

// The library documents that the parsed documents need (absent parses
// skipped), from an index listed before: the selection with both switches
// on and no required packages.
std::vector<SourceDocument> select_needed_library_documents(const PackageIndex& index,
                                                            std::span<const ParsedDocument> parsed);

// The library documents that the parsed workspace documents need, from the
// cache's index of the roots: the selection with both switches on and no
// required packages. No roots: no documents.
sysml_source::SourceResult<std::vector<SourceDocument>> load_needed_library_documents(
    LibraryListingCache& cache, std::span<const ParsedDocument> parsed, std::span<const LibraryRootEntry> roots);

}  // namespace velmar::library_catalog
