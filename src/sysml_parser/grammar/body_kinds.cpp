/*
 * Keeps one table row per kind of body: a display name, a diagnostic code for a recovered body
 * element, and a list of words tied to that body. The word lists come first, the table then refers
 * to them by name, and several rows may share one list. A caller holds a BodyKindId and turns it
 * into its row by plain indexing, so the enumerator values and the row order have to agree. A
 * second array lists the ids themselves for callers that walk through the kinds. All of it is
 * constant data, with no parsing done here.
 */
#include "velmar/sysml_parser/grammar/body_kinds.hpp"

#include <array>
#include <string_view>

#include "velmar/sysml_parser/diagnostic_codes.hpp"

namespace velmar::sysml_parser {
namespace {

using Words = std::string_view;

// The declared size of this and the later arrays must match the entries: one word too many does
// not compile, while one too few leaves an empty string_view at the end without an error.
constexpr std::array<Words, 2> return_ref_words = {"doc", "return"};

// Entries are single tokens, and symbols such as "@" and "#" stand beside keywords, so code that
// reads a list has to cope with both. "objective" appears in no other list here.
constexpr std::array<Words, 38> use_case_words = {
    "variant",     "@",          "abstract", "action",   "actor",     "analysis", "assign",    "attribute",
    "bind",        "calc",       "case",     "doc",      "first",     "flow",     "for",       "include",
    "in",          "objective",  "out",      "part",     "perform",   "private",  "protected", "ref",
    "requirement", "return",     "public",   "state",    "subject",   "then",     "#",         "constant",
    "derived",     "individual", "inout",    "snapshot", "timeslice", "variation"};

// A two-word form is covered by its separate words: "assert" and "not" are two entries, so neither
// implies that the other came before it. ":>>" and ":>" are also separate entries, although the
// first begins with the second.
constexpr std::array<Words, 43> requirement_words = {
    "#",           "@",          "assert", "not",     "attribute",   "allocate",  "calc",      "constraint", "doc",
    "frame",       "import",     "rep",    "require", "requirement", "satisfy",   "abstract",  "constant",   "derived",
    "in",          "individual", "inout",  "out",     "snapshot",    "timeslice", "variation", "subject",    "actor",
    "stakeholder", "purpose",    "port",   "ref",     "verify",      "variant",   "action",    "succession", "perform",
    "state",       "item",       "part",   "connect", "connection",  ":>>",       ":>"};

// Differs from view_definition_words by one word each way: "expose" is listed here and not there,
// "@" there and not here. A word meant for both views and view definitions has to be added to both
// lists.
constexpr std::array<Words, 23> view_words = {"attribute", "alias",    "assert",    "doc",       "expose",     "filter",
                                              "not",       "render",   "rendering", "satisfy",   "view",       "#",
                                              "abstract",  "constant", "derived",   "in",        "individual", "inout",
                                              "out",       "ref",      "snapshot",  "timeslice", "variation"};

// Not the full set of what a calc body accepts. The calc dispatcher also has branches for
// "import", "package", "assert" and "constraint", which are missing here, so adding a word to this
// list does not by itself make the dispatcher read it. The "return" branch is where that
// dispatcher passes the calc row on, for its diagnosis of a member it had to skip.
constexpr std::array<Words, 14> calc_words = {"@",   "attribute", "doc",  "in",    "out",     "inout", "return",
                                              "ref", "calc",      "part", "alias", "binding", "flow",  "redefines"};

// Shared by three rows: view definition, rendering definition and rendering usage. A change made
// for one of them reaches the other two; to let them differ, give the row a list of its own.
constexpr std::array<Words, 23> view_definition_words = {
    "attribute", "@",          "alias",   "assert",   "doc",      "filter",    "not",      "render",
    "rendering", "ref",        "satisfy", "abstract", "view",     "#",         "constant", "derived",
    "in",        "individual", "inout",   "out",      "snapshot", "timeslice", "variation"};

// Holds "return" like calc_words, but not "calc" or "attribute", so the two lists cannot stand in
// for each other even though both kinds of body have a result.
constexpr std::array<Words, 20> constraint_words = {
    "doc",  "@", "in",       "out",      "inout",   "constraint", "alias", "return",   ":>>",       ":>",
    "part", "#", "abstract", "constant", "derived", "individual", "ref",   "snapshot", "timeslice", "variation"};

// "entry", "do" and "exit" occur in no other list, whereas "accept", "transition", "then" and "if"
// are also in action_body_words.
constexpr std::array<Words, 26> state_words = {
    "#",     "@",    "accept",   "abstract", "constant", "constraint", "derived",    "doc",      "do",
    "entry", "exit", "first",    "if",       "in",       "inout",      "individual", "out",      "part",
    "port",  "ref",  "snapshot", "state",    "then",     "timeslice",  "transition", "variation"};

// Serves both the action body and the first/merge body. Those rows keep separate names and codes,
// so a diagnostic still tells them apart although the words are the same.
constexpr std::array<Words, 52> action_body_words = {
    "case",    "analysis",  "verification", "use",       "viewpoint",  "rendering",  "view",     "import",     "public",
    "private", "protected", "in",           "out",       "ref",        "perform",    "bind",     "flow",       "first",
    "merge",   "state",     "assign",       "then",      "for",        "succession", "action",   "attribute",  "calc",
    "event",   "part",      "item",         "assert",    "variation",  "variant",    "snapshot", "accept",     "decide",
    "fork",    "join",      "send",         "terminate", "while",      "loop",       "if",       "transition", "@",
    "#",       "abstract",  "constant",     "derived",   "individual", "inout",      "timeslice"};

// One of two lists for metadata bodies. It shares just "ref" and ":>>" with metadata_second_words,
// so neither list contains the other.
constexpr std::array<Words, 7> metadata_strict_words = {"@", "metadata", "ref", "redefines", ":>>", "alias", "import"};

// Here ":>" stands before ":>>", the reverse of attribute_words, so position in a list says
// nothing about length. With the text ":>> x", a plain prefix test in list order would already
// succeed at ":>".
constexpr std::array<Words, 22> metadata_second_words = {
    "doc",        "attribute", "ref",  "comment",  ":>",        ":>>",      ":",        "derived",
    "item",       "abstract",  "part", "connect",  "assert",    "#",        "constant", "in",
    "individual", "inout",     "out",  "snapshot", "timeslice", "variation"};

// Goes beyond attribute members to KerML feature words such as "step", "expr", "bool" and "inv",
// and classifier words such as "struct" and "datatype". ":>>", ":>" and ":" are three entries,
// each a prefix of the one before it.
constexpr std::array<Words, 56> attribute_words = {
    "doc",        "metadata",   "attribute", "comment",      "@",          "#",          ":>>",
    ":>",         ":",          "ref",       "item",         "assert",     "constraint", "private",
    "derived",    "abstract",   "part",      "binding",      "connection", "value",      "occurrence",
    "first",      "succession", "feature",   "member",       "var",        "composite",  "portion",
    "step",       "expr",       "bool",      "inv",          "connector",  "class",      "end",
    "classifier", "struct",     "datatype",  "association",  "assoc",      "behavior",   "interaction",
    "predicate",  "metaclass",  "function",  "multiplicity", "type",       "constant",   "in",
    "individual", "inout",      "out",       "snapshot",     "timeslice",  "variation",  "variant"};

// Shared by the definition, occurrence definition and occurrence rows. The last of these sits at
// the very end of the table, away from the other two, and is easy to miss when this list changes.
constexpr std::array<Words, 33> definition_words = {
    "allocate",   "bind",      "doc",     "event", "assert",  "not",        "satisfy",  "attribute",  ":>>",
    ":>",         "redefines", "flow",    "first", "message", "succession", "part",     "individual", "occurrence",
    "snapshot",   "timeslice", "@",       "#",     "end",     "ref",        "abstract", "private",    "in",
    "connection", "constant",  "derived", "inout", "out",     "variation"};

// Matches port_definition_words except for one word: "event" is here, "enum" is there. The order
// of entries also differs, so compare the two as sets.
constexpr std::array<Words, 26> port_words = {
    ":>>",       ":>",       "doc",     "event",      "port", "in",       "out",       "inout",     "#",
    "abstract",  "constant", "derived", "individual", "ref",  "snapshot", "timeslice", "variation", "variant",
    "attribute", "item",     "comment", "rep",        "@",    "private",  "protected", "public"};

// Used by the part definition, ref usage and part usage rows. It takes in KerML classifier words
// such as "classifier" and "behavior", but not the feature words "step", "expr" and "bool" that
// attribute_words has.
constexpr std::array<Words, 72> part_words = {
    "#",          "@",           "abstract",  "allocate",   "assert",   "not",          "action",      "attribute",
    "allocate",   "calc",        "bind",      "calc",       "comment",  "connection",   "connect",     "constraint",
    "dependency", "doc",         "enum",      "event",      "exhibit",  "render",       "first",       "flow",
    "import",     "individual",  "constant",  "derived",    "in",       "inout",        "out",         "message",
    "interface",  "item",        "library",   "occurrence", "part",     "package",      "perform",     "port",
    "private",    "protected",   "public",    "ref",        "require",  "assume",       "requirement", "verify",
    "satisfy",    "state",       "standard",  "succession", "snapshot", "timeslice",    "variant",     "variation",
    "then",       "analysis",    "metadata",  "classifier", "struct",   "datatype",     "association", "assoc",
    "behavior",   "interaction", "predicate", "metaclass",  "function", "multiplicity", "type",        "class"};

// Has "enum" where port_words has "event"; the other words are the same, so an addition that
// concerns ports in general belongs in both lists.
constexpr std::array<Words, 26> port_definition_words = {
    ":>>",      ":>",   "doc",      "attribute", "port",       "in",       "out",       "inout",     "ref",
    "abstract", "#",    "constant", "derived",   "individual", "snapshot", "timeslice", "variation", "variant",
    "item",     "enum", "comment",  "rep",       "@",          "private",  "protected", "public"};

// Has the direction words "in", "out" and "inout", which interface_usage_words lacks; that list in
// turn has "message", "succession" and "perform", which are absent here.
constexpr std::array<Words, 26> interface_definition_words = {
    "connect",   "constraint", "end",      "ref",     "doc", "attribute",  "item",      "port",  "flow",
    "#",         "abstract",   "constant", "derived", "in",  "individual", "inout",     "out",   "snapshot",
    "timeslice", "variation",  "comment",  "rep",     "@",   "private",    "protected", "public"};

// Unlike the interface definition list, this one includes behavior words such as "action", "calc",
// "perform", "exhibit" and "state", but it has no "flow".
constexpr std::array<Words, 34> connection_definition_words = {
    "connect",   "end",        "ref",    "doc",        "port",       "#",       "abstract", "constant", "derived",
    "in",        "individual", "inout",  "item",       "occurrence", "out",     "part",     "snapshot", "timeslice",
    "variation", "attribute",  "assert", "succession", "comment",    "rep",     "@",        "private",  "protected",
    "public",    "action",     "calc",   "constraint", "exhibit",    "perform", "state"};

// Twelve of these words are also in interface_definition_words, but neither list is a subset of
// the other, so one cannot be built by trimming the other.
constexpr std::array<Words, 15> interface_usage_words = {"ref",      "end",       "flow",    "message",   "succession",
                                                         "perform",  "doc",       "comment", "rep",       "@",
                                                         "abstract", "variation", "private", "protected", "public"};

// Contains neither "@" nor "#", so metadata symbols are not among the words of an enumeration
// body.
constexpr std::array<Words, 8> enumeration_words = {"enum", "private", "protected", "public",
                                                    "doc",  "comment", "rep",       "language"};

// Holds no visibility words, unlike enumeration_words, which is otherwise close to it in size and
// in its "doc", "comment" and "rep" entries.
constexpr std::array<Words, 5> relationship_words = {"doc", "comment", "rep", "@", "feature"};

// Wider than the words that can begin a package member: "ordered", "default", "subsets" and
// "locale" continue a declaration or comment in SysML. Finding a word here therefore does not
// prove that a new member starts.
constexpr std::array<Words, 82> package_words = {
    "#",          "abstract",     "action",     "alias",       "allocate",   "allocation", "analysis",   "assert",
    "attribute",  "bind",         "binding",    "calc",        "case",       "comment",    "concern",    "connection",
    "constraint", "dependency",   "doc",        "enum",        "filter",     "flow",       "individual", "interface",
    "item",       "metadata",     "occurrence", "package",     "part",       "port",       "private",    "protected",
    "public",     "rendering",    "rep",        "requirement", "snapshot",   "state",      "timeslice",  "use",
    "variation",  "verification", "view",       "viewpoint",   "connect",    "constant",   "crosses",    "default",
    "defined",    "derived",      "end",        "event",       "exhibit",    "first",      "in",         "include",
    "inout",      "language",     "locale",     "message",     "ordered",    "out",        "perform",    "redefines",
    "ref",        "references",   "standard",   "subsets",     "succession", "actor",      "assume",     "expose",
    "frame",      "import",       "library",    "namespace",   "render",     "require",    "satisfy",    "not",
    "feature",    "class"};

// Row position is the lookup key, so a row inserted in the middle shifts the rows after it and
// needs the same shift in the BodyKindId values. For example, the calc row is at index 4, so
// BodyKindId::Calc must have the value 4. The two "metadata body" rows share name and code and
// differ in their words alone, so a message built from name and code cannot show which one was
// used. The 29 rows draw on 22 word lists.
const std::array<BodyKind, 29> kinds = {{
    {"return reference body", codes::recovered_return_ref_body_element, return_ref_words},
    {"use case body", codes::recovered_use_case_body_element, use_case_words},
    {"requirement body", codes::recovered_requirement_body_element, requirement_words},
    {"view body", codes::recovered_view_body_element, view_words},
    {"calc body", codes::recovered_calc_body_element, calc_words},
    {"view definition body", codes::recovered_view_def_body_element, view_definition_words},
    {"rendering definition body", codes::recovered_rendering_def_body_element, view_definition_words},
    {"constraint body", codes::recovered_constraint_body_element, constraint_words},
    {"rendering usage body", codes::recovered_rendering_usage_body_element, view_definition_words},
    {"state body", codes::recovered_state_body_element, state_words},
    {"action body", codes::recovered_action_body_element, action_body_words},
    {"first/merge body", codes::recovered_first_merge_body_element, action_body_words},
    {"port body", codes::recovered_port_body_element, port_words},
    {"part definition body", codes::recovered_part_def_body_element, part_words},
    {"port definition body", codes::recovered_port_def_body_element, port_definition_words},
    {"metadata body", codes::recovered_metadata_body_element, metadata_strict_words},
    {"metadata body", codes::recovered_metadata_body_element, metadata_second_words},
    {"attribute body", codes::recovered_attribute_body_element, attribute_words},
    {"ref usage body", codes::recovered_ref_body_element, part_words},
    {"part usage body", codes::recovered_part_usage_body_element, part_words},
    {"definition body", codes::recovered_definition_body_element, definition_words},
    {"occurrence definition body", codes::recovered_occurrence_def_body_element, definition_words},
    {"enumeration body", codes::recovered_enumeration_body_element, enumeration_words},
    {"interface definition body", codes::recovered_interface_def_body_element, interface_definition_words},
    {"relationship body", codes::recovered_relationship_body_element, relationship_words},
    {"connection definition body", codes::recovered_connection_def_body_element, connection_definition_words},
    {"interface usage body", codes::recovered_interface_usage_body_element, interface_usage_words},
    {"package body", codes::recovered_package_body_element, package_words},
    {"occurrence body", codes::recovered_occurrence_body_element, definition_words},
}};

// Follows the row order of the table, so position n here names row n there. A new kind needs an
// entry in both arrays and both sizes raised. If this size grows without a new entry, the last
// element becomes the id with value 0, and a walk over the list visits that kind twice while
// missing the new one.
constexpr std::array<BodyKindId, 29> ids = {BodyKindId::ReturnRef,
                                            BodyKindId::UseCase,
                                            BodyKindId::Requirement,
                                            BodyKindId::View,
                                            BodyKindId::Calc,
                                            BodyKindId::ViewDefinition,
                                            BodyKindId::RenderingDefinition,
                                            BodyKindId::Constraint,
                                            BodyKindId::RenderingUsage,
                                            BodyKindId::State,
                                            BodyKindId::Action,
                                            BodyKindId::FirstMerge,
                                            BodyKindId::Port,
                                            BodyKindId::PartDefinition,
                                            BodyKindId::PortDefinition,
                                            BodyKindId::MetadataStrict,
                                            BodyKindId::MetadataSecond,
                                            BodyKindId::Attribute,
                                            BodyKindId::RefUsage,
                                            BodyKindId::PartUsage,
                                            BodyKindId::Definition,
                                            BodyKindId::OccurrenceDefinition,
                                            BodyKindId::Enumeration,
                                            BodyKindId::InterfaceDefinition,
                                            BodyKindId::Relationship,
                                            BodyKindId::ConnectionDefinition,
                                            BodyKindId::InterfaceUsage,
                                            BodyKindId::Package,
                                            BodyKindId::Occurrence};

}  // namespace

// Returns a reference into the constant table, so nothing is copied and the reference may be kept.
// The index is not checked: the caller must pass an id whose value lies from 0 to 28, since
// anything else reads outside the array.
const BodyKind& body_kind(BodyKindId id) noexcept { return kinds[static_cast<std::size_t>(id)]; }

// The span points at an array with static storage, so it stays valid after the call. Passing each
// element to body_kind visits the whole table, including rows that share a word list or a
// diagnostic code.
std::span<const BodyKindId> all_body_kinds() noexcept { return ids; }

}  // namespace velmar::sysml_parser
