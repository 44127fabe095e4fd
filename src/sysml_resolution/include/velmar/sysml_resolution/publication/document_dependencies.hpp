#pragma once

// Which documents of a publication read which others: what a language-server
// session needs to know to keep the documents an edit cannot change frozen
// (a project layer) and analyse only the rest again.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/span.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::publication {

/// The workspace documents (source domain 0) of the publication that a
/// change of the documents `changed` (URIs) can change: those of them the
/// publication holds, and every workspace document that reads one of them,
/// directly or through other documents; in URI order.
///
/// A document reads another when one of its references resolved to an
/// element of the other (a segment of a feature chain or of a qualified name
/// too), had a candidate there, or when a relationship resolution implied
/// for one of its elements leads there; when both declare a root element of
/// one name (they then resolve and check together); and when one of its
/// references that did not resolve starts with the name of a root element of
/// the other. A library document reads no workspace document, so none is
/// listed. A publication that did not converge lists every workspace
/// document.
[[nodiscard]] std::vector<std::string> documents_reading(const SemanticPublication& publication,
                                                         std::span<const std::string> changed);

/// Within the workspace document `uri`: the root elements (by ordinal, in
/// the order of the document's text) that a change inside the
/// root elements `changed` can change: those, and every root element of the
/// document that reads one of them, directly or through others, by the
/// rules of `documents_reading` taken between root elements (an element
/// belongs to the root element it lies under), in ordinal order. What the
/// document's other root elements hold cannot be changed by such a change:
/// they are the within-document layer an edit of `changed` stands on. None
/// when the publication does not hold the document or did not converge.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> root_elements_reading(const SemanticPublication& publication,
                                                                             std::string_view uri,
                                                                             std::span<const std::uint32_t> changed);

/// How far `root_elements_around` widens a live set: the bytes of the root
/// element rows it may hold in all, at least `bytes` and at least
/// `times_own` times what the changed root element and its readers hold,
/// but that multiple no more than `most_added` bytes past what they hold
/// (every keystroke on a layer builds its neighbours too, so a large
/// neighbour costs each of them more than the one build it saves when the
/// typing moves into it).
struct RootWindow {
  std::uint64_t bytes = 0;
  std::uint64_t times_own = 1;
  std::uint64_t most_added = std::numeric_limits<std::uint64_t>::max();
};

/// The live root elements for a change inside the root element `changed`
/// of the workspace document `uri`, widened so that the next root elements
/// an editor moves into are live already: `root_elements_reading` of
/// `changed`, then its neighbours, one after and one before in turn, each
/// with the root elements that read it, while the bytes of the root element
/// rows held stay within `window`. A neighbour whose readers hold an
/// anonymous root element is passed over (a layer keeps those frozen); one
/// that would pass the budget ends the widening on its side. The set is
/// closed as `root_elements_reading` closes (every root element that reads
/// one of it is in it), so the others stay a sound layer. Not widened when
/// `changed`'s own readers hold an anonymous root element. None as for
/// `root_elements_reading`.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> root_elements_around(const SemanticPublication& publication,
                                                                            std::string_view uri,
                                                                            std::uint32_t changed,
                                                                            RootWindow window);

/// The byte spans of the root element rows of the workspace document `uri`,
/// by ordinal (the ordinals `root_elements_reading` speaks of: the root
/// elements in the order of the text, on a member layer's build as on a
/// whole one, whose rows lie in that order). None when the
/// publication does not hold the document.
[[nodiscard]] std::optional<std::vector<sysml_parser::Span>> root_element_spans(const SemanticPublication& publication,
                                                                              std::string_view uri);

/// Within the workspace document `uri`, with members of package bodies at
/// any depth as the units (a root element is one too, and each element
/// belongs to the nearest such member above it, itself included): the
/// members a change inside the innermost one around the byte `offset` can
/// change, by their rows' byte spans in the order of the text. Besides what
/// `root_elements_reading` counts as reading (targets, candidates, implied
/// relationships), a member reads, by name: a member that declares (as its
/// name or short name) a segment text of one of its references, where that
/// segment's look-up can reach the declaring member's owner (a first
/// segment from the scopes the reference lies in and what their imports
/// bring, taken as recursive; a later one from what the segment before it
/// found, or, where that is not kept, from every element under that
/// segment's name that a look-up from before it can reach), and one that
/// declares the same name under the same owner;
/// and every member under a package, the package too, reads each import
/// and alias of that package (what they bring is found under names they do
/// not declare). `names_after` are the names the changed member declares
/// after the change: members declaring one, and members with a reference
/// one of whose segments is one (and can reach it, as above), read it too.
/// The set is closed under
/// readers. None when the publication does not hold the document, did not
/// converge, or no member lies around `offset`.
[[nodiscard]] std::optional<std::vector<sysml_parser::Span>> package_members_reading(
    const SemanticPublication& publication, std::string_view uri, std::uint32_t offset,
    std::span<const std::string> names_after = {});

/// With the same units as `package_members_reading`: those whose rows lie
/// inside the bytes `inside` of the workspace document `uri`, and every
/// unit that reads one of them, directly or through others, by the rules of
/// `root_elements_reading` alone (targets, candidates, implied
/// relationships; not by name), by their rows' byte spans in the order of
/// the text. None when the publication does not hold the document, did not
/// converge, or no unit lies inside.
[[nodiscard]] std::optional<std::vector<sysml_parser::Span>> package_members_reading_targets(
    const SemanticPublication& publication, std::string_view uri, sysml_parser::Span inside);

/// The byte spans of the first-level members of the one root package of
/// the workspace document `uri`, in the order of the text: the units of a
/// member layer below the top level, by ordinal. None when the publication
/// does not hold the document, the document has other than one root
/// element, that one is no package, or a member of it is an import or an
/// alias (what they bring is found under names they do not declare, so
/// such a package's members are read by every member under it). With
/// `package_at`, a document of several root elements has as its package the
/// root element whose span holds that byte (a text whose syntax errors
/// ended its package early); the others lie in no unit.
[[nodiscard]] std::optional<std::vector<sysml_parser::Span>> root_package_member_spans(
    const SemanticPublication& publication, std::string_view uri, std::optional<std::uint32_t> package_at = std::nullopt);

/// As `root_elements_reading`, with the first-level members of the one
/// root package of `uri` as the units (ordinals of
/// `root_package_member_spans`): a member reads another when an element
/// under it reads an element under the other by the rules of
/// `root_elements_reading` (targets, candidates, implied relationships), or
/// when it reads the other member itself by name (`package_members_reading`'s
/// rules for that member's row). What lies deeper in another member is
/// reached only through those: by a reference to it, to the member, or to
/// what imports it. None as for `root_package_member_spans`, or when the
/// publication did not converge.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> root_package_members_reading(
    const SemanticPublication& publication, std::string_view uri, std::span<const std::uint32_t> changed,
    std::optional<std::uint32_t> package_at = std::nullopt);

/// As `root_elements_around`, over the same units as
/// `root_package_members_reading` (an anonymous member is passed over as an
/// anonymous root element is). None as for `root_package_members_reading`.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> root_package_members_around(
    const SemanticPublication& publication, std::string_view uri, std::uint32_t changed, RootWindow window,
    std::optional<std::uint32_t> package_at = std::nullopt);

/// What `root_package_members_reading` and `root_package_members_around`
/// read of a publication, read once, for a caller that asks them of several
/// members of one publication: by member ordinal, the members that read it
/// directly, the bytes of its row, and whether it is unnamed.
struct RootPackageMemberReaders {
  std::vector<std::vector<std::uint32_t>> readers;
  std::vector<std::uint64_t> bytes;
  std::vector<std::uint8_t> anonymous;
};
/// None as for `root_package_members_reading`.
[[nodiscard]] std::optional<RootPackageMemberReaders> root_package_member_readers(
    const SemanticPublication& publication, std::string_view uri, std::optional<std::uint32_t> package_at = std::nullopt);
/// `root_package_members_reading` and `root_package_members_around` of the
/// publication `members` was read of.
[[nodiscard]] std::vector<std::uint32_t> root_package_members_reading(const RootPackageMemberReaders& members,
                                                                      std::span<const std::uint32_t> changed);
[[nodiscard]] std::vector<std::uint32_t> root_package_members_around(const RootPackageMemberReaders& members,
                                                                     std::uint32_t changed, RootWindow window);

}  // namespace velmar::sysml_resolution::publication
