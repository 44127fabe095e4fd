#pragma once

// The package member dispatch with the recovery it computed for a member it
// refused, so that the package body's own recovery of that member does not
// scan and diagnose the same text a second time.

#include <cstdint>
#include <limits>

#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// The rules the dispatch (with the package body's part-definition
/// fallback) can reach twice for one member. The second reach of a rule that
/// failed fails at once: the member is never parsed twice by one rule.
enum class TwiceReached : std::uint8_t {
  ActionUsage,
  StateUsage,
  KermlFeature,
  AnalysisCaseUsage,
  ConnectionDefinition,
  ConnectionUsage,
  PartDefinition,
  PartUsage,
};

/// What is known about one member while it is dispatched.
struct MemberNotes {
  std::uint16_t failed_rules = 0;  // bits by `TwiceReached`

  [[nodiscard]] bool failed(TwiceReached rule) const noexcept {
    return (failed_rules >> static_cast<unsigned>(rule)) & 1u;
  }
  void note_failed(TwiceReached rule) noexcept {
    failed_rules = static_cast<std::uint16_t>(failed_rules | (1u << static_cast<unsigned>(rule)));
  }
};

/// The recovery point and diagnosis of a refused member starting at `start`,
/// and the notes of its dispatch.
struct MemberRecovery {
  std::uint64_t start = std::numeric_limits<std::uint64_t>::max();
  ParseInput end;
  RecoveryRecord record;
  MemberNotes notes;
};

/// `parse_package_body_element`; when it refuses a member after diagnosing
/// it, the diagnosis is left in `recovery`, with the notes of the rules
/// that failed.
ParseResult<Node<PackageBodyElement>> dispatch_package_member(const ParseInput& input, MemberRecovery& recovery);

/// One member of a package body read at `cursor` (neither blank nor "}")
/// as the body's loop reads it: the member the dispatch reads, else a part
/// definition member, else the member recovered up to the next recovery
/// point (the records of the refused attempts taken back). A failure only
/// when that point cannot be found or nothing is read.
ParseResult<Node<PackageBodyElement>> read_package_body_member(const ParseInput& cursor);

/// `try_part_definition_member` for a member the dispatch refused: rules the
/// dispatch already saw fail are not run again.
ParseResult<Node<PackageBodyElement>> try_part_definition_member_after(const ParseInput& input, MemberNotes& notes);

}  // namespace velmar::sysml_parser
