#pragma once

// The findings of one document kept per package member, so that the next
// build of the document checks only the members whose inputs changed.
//
// A member is the outermost element, at any depth of packages, that is not
// a package itself: a definition, a usage, an import, a comment... Elements
// of packages that lie in no member (the packages, and members without a
// text of their own) are the document's shared part, checked in every build.
//
// A build keeps, per member: its span in the text, a digest of what its
// checks read of it (its element and reference rows, what each reference
// resolved to, the implied relationships it is the source of), the members
// its references and implied relationships reach, and the findings its
// items produced. These are the findings of a check of the whole document
// less those of a check of its shared part alone, placed by their range.
//
// The next build of the same document, when nothing outside it changed,
// checks the shared part and the live members: the members the change
// touches or whose digest differs, the members that read a live one (closed
// over readers), and the members they reach. Every other member's findings
// are taken from the last build, moved past the change.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/stage.hpp"
#include "publication_index/member_walks.hpp"

namespace velmar::sysml_resolution::check {

using diagnose::SemanticDiagnostic;
using index::Indexed;
using lower::DocumentIdx;

struct StageTables;

/// One member of the kept document.
struct CheckedMember {
  std::uint32_t offset = 0;
  std::uint32_t len = 0;
  std::uint64_t digest = 0;
  /// The members (by position in the list) its references and implied
  /// relationships reach, ascending.
  std::vector<std::uint32_t> targets;
  /// Whether one of its references or implied relationships reaches an
  /// element of the document that lies in no member (a package).
  bool reaches_shared = false;
  /// The findings its items produced; `element` holds the element's row
  /// plus one (0 for none), not its ordinal.
  std::vector<SemanticDiagnostic> findings;
};

struct MemberFindings {
  std::string uri;
  /// The document's parse: its text and line index place the findings.
  lower::SharedParsedSource source;
  /// A digest of what the members' checks read outside the document: the
  /// other documents, the table sizes, the library's rows, the inputs.
  std::uint64_t context = 0;
  /// The library's share of the check tables the build read (a build on
  /// another stratum or layer reads other rows).
  std::weak_ptr<const LibraryCheckRows> library_rows;
  bool on_library_rows = false;
  /// By span, ascending.
  std::vector<CheckedMember> members;
  /// How many of them the build that kept these checked (the rest it took
  /// from the build before).
  std::uint32_t checked = 0;
};

/// What the kept findings gave a build.
struct MemberReuseCounts {
  std::uint32_t members = 0;
  std::uint32_t live = 0;
};

/// The findings of the document with the most elements among `checked`, by
/// its members: reusing `input.previous_members` where they hold, and
/// keeping the findings for the next build. None when the document cannot
/// be split so (it has parse findings, recovered regions, no members, or a
/// finding lies outside its members): the caller then checks it whole.
struct MemberCheckedDocument {
  DocumentIdx document = 0;
  std::vector<SemanticDiagnostic> findings;
  std::shared_ptr<const MemberFindings> kept;
  MemberReuseCounts counts;
};

[[nodiscard]] Indexed<std::optional<MemberCheckedDocument>> check_document_by_members(
    const index::PublicationIndex& publication, StageTables& tables, const CheckStageInput& input,
    std::span<const DocumentIdx> checked, ElapsedTime& namespace_time, index::MemberWalkMemo& member_walks);

}  // namespace velmar::sysml_resolution::check
