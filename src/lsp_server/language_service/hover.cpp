/*
 * Builds hover texts in two stages: first a document of typed sections with a table of link
 * targets, then Markdown rendered from both. The builders explain a reference, a declared element,
 * a unit literal or a status, and record a target for a name under the same spelling that the
 * section holds. Rendering looks names up by that spelling and shares one set of used targets
 * across the sections, so a declaration is linked at its first mention and shown plainly after
 * that. Keyword help is separate and comes from a constant table that is checked for order at
 * compile time.
 */
#include "velmar/lsp_server/language_service/hover.hpp"

#include <array>
#include <limits>
#include <utility>

#include "velmar/sysml_query/element_typing.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_source/metaclass.hpp"
#include "velmar/sysml_source/url.hpp"

namespace velmar::lsp_server::language_service {
namespace {

namespace pub = sysml_query;
using namespace std::string_view_literals;

// Stands in wherever an element or type has no name to show, so a section is never left with an
// empty name in its place.
constexpr std::string_view kAnonymous = "(anonymous)";
constexpr std::string_view kUnresolvedDetail =
    "Velmar could not resolve this name in the current scope and admitted imports.";
constexpr std::string_view kUnsupportedDetail = "Velmar recognizes this reference, but does not yet resolve this form.";
constexpr std::string_view kNotConvergedReference =
    "Model analysis did not converge, so this reference has no settled target.";
constexpr std::string_view kNotConvergedResult =
    "Model analysis did not converge, so no settled semantic target is available.";

// ---- Links -----------------------------------------------------------------

std::optional<std::size_t> target_of(const std::vector<HoverLinkTarget>& links, std::string_view name) {
  // The first target that holds the name wins, and the match is exact. The index returned is what
  // the set of used targets stores, so the order of the links must not change while a document is
  // being rendered.
  for (std::size_t i = 0; i < links.size(); ++i) {
    for (const std::string& held : links[i].names) {
      if (held == name) return i;
    }
  }
  return std::nullopt;
}

// Shows a name as code and links it if its target has not been linked yet. The set works by
// target, not by name: once Engine in the headline is linked, Vehicle::Engine with the same
// location is shown as plain code.
std::string code_link(std::string_view name, const std::vector<HoverLinkTarget>& links, std::set<std::size_t>& used) {
  const auto target = target_of(links, name);
  std::string code = "`";
  code.append(name).append("`");
  if (!target || used.contains(*target)) return code;
  used.insert(*target);
  return "[" + code + "](" + hover_link_uri(links[*target].uri, links[*target].line) + ")";
}

// Works like code_link, but for names outside code spans, which therefore need escaping. The
// lookup takes the raw text, because the targets hold unescaped names; looking up the escaped form
// would miss a name such as fuel_tank.
std::string text_link(std::string_view text, const std::vector<HoverLinkTarget>& links, std::set<std::size_t>& used) {
  const auto target = target_of(links, text);
  std::string escaped = escape_markdown(text);
  if (!target || used.contains(*target)) return escaped;
  used.insert(*target);
  return "[" + escaped + "](" + hover_link_uri(links[*target].uri, links[*target].line) + ")";
}

// ---- Source display --------------------------------------------------------

// Unicode scalar values of UTF-8 text, as byte offsets of their starts.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character in UTF-8 and are skipped, so a two-byte
    // letter counts once.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

// Keeps the text within 72 characters without cutting one in half. A longer text keeps its first
// 35 and last 36 characters with one ellipsis between them, which makes 72 again; of 100
// characters, 29 are dropped.
std::string abbreviate_middle(std::string_view text) {
  const auto starts = char_starts(text);
  if (starts.size() <= 72) return std::string(text);
  std::string out(text.substr(0, starts[35]));
  out += "\u2026";
  out.append(text.substr(starts[starts.size() - 36]));
  return out;
}

// Returns at least one piece, even for an empty text, and keeps empty pieces. A leading slash
// therefore yields an empty first piece: /a/b gives three pieces, the first of them empty. The
// pieces are views into the argument and must not outlive it.
std::vector<std::string_view> split_slash(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (true) {
    const auto at = text.find('/', from);
    pieces.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return pieces;
}

// Joins the last n pieces with slashes, so n = 2 turns /lib/core/a.sysml into core/a.sysml. A text
// with fewer than n pieces comes back whole.
std::string last_path_segments(std::string_view text, std::size_t n) {
  const auto pieces = split_slash(text);
  if (pieces.size() < n) return std::string(text);
  std::string out;
  for (std::size_t i = pieces.size() - n; i < pieces.size(); ++i) {
    // The index test is needed when the first piece taken is empty. For /a/b and n = 3, the output
    // is still empty when a is reached, yet the slash before it must be written.
    if (!out.empty() || i > pieces.size() - n) out += "/";
    out.append(pieces[i]);
  }
  return out;
}

// Skips the empty piece that a leading slash produces, so /usr/lib gives usr. A text that is empty
// or consists of slashes gives an empty string.
std::string first_piece(std::string_view text) {
  for (const auto piece : split_slash(text)) {
    if (!piece.empty()) return std::string(piece);
  }
  return {};
}

// ---- Keywords --------------------------------------------------------------

struct KeywordRow {
  // Matched exactly and with regard to case against the word under the cursor.
  std::string_view key;
  // Already Markdown, with its own code marks, and so rendered without escaping. Text added here
  // has to be valid Markdown as it stands.
  std::string_view description;
  std::string_view syntax;  // empty: none
};

// Descriptions that several rows share are named once, so that true and false, or the three
// visibility words, cannot drift apart.
constexpr std::string_view kBoolean = "Boolean literal.";
constexpr std::string_view kVisibility = "Visibility indicator controlling access to a namespace membership or import.";
constexpr std::string_view kDirection =
    "Direction on a usage or parameter. `in` supplies a value to its owner; `out` supplies a value from its owner.";
constexpr std::string_view kDirectionSyntax = "`in item command : Command;` or `out item status : Status;`";

// Sorted by key, so a lookup may stop early; every key is 2 to 12 lower-case letters.
constexpr std::array<KeywordRow, 128> keyword_rows = {{
    {"about", "Names the elements a comment or metadata usage is about.", "`comment about Engine /* text */`"},
    {"abstract", "Marks a definition or usage as abstract: it cannot be instantiated directly.",
     "`abstract part def Vehicle;`"},
    {"accept", "Accept action or transition trigger: waits for an incoming item, time or change event.",
     "`accept sig : Signal;` or `accept when condition;`"},
    {"action", "Action definition or usage describing a behaviour performed over time.",
     "`action def Drive;` or `action drive : Drive;`"},
    {"actor", "Declares an actor parameter of a use case or requirement: an external participant.",
     "`actor driver : Person;`"},
    {"after", "Introduces a relative-time trigger expression for an accept action.", "`accept after 5 [s];`"},
    {"alias", "Alias member: an alternate name for another member.", "`alias <shortName> name for Target;`"},
    {"all", "Modifier on `import` that also imports otherwise-private members.", "`import all Pkg::*;`"},
    {"allocate", "Allocates one element to another, such as a function to a component.",
     "`allocate logical to physical;`"},
    {"allocation", "Allocation definition or usage relating a source element to the element it is allocated to.",
     "`allocation def SoftwareToHardware;` or `allocation alloc : SoftwareToHardware allocate sw to hw;`"},
    {"analysis", "Analysis case definition or usage: evaluates a result from a subject under given conditions.",
     "`analysis def FuelEconomyAnalysis;`"},
    {"and", "Logical conjunction operator.", "`a and b`"},
    {"as", "Type-cast operator in a classification expression.", "`expression as Type`"},
    {"assert", "Introduces a constraint assertion or requirement-satisfaction assertion; `not` negates it.",
     "`assert constraint { expression }` or `assert satisfy requirement req by subject;`"},
    {"assign", "Assignment action: sets a feature to the value of an expression.", "`assign x := x + 1;`"},
    {"assume", "Introduces an assumed constraint of a requirement.", "`assume constraint { speed > 0 }`"},
    {"at", "Introduces an absolute-time trigger expression for an accept action.", "`accept at timeExpression;`"},
    {"attribute", "Attribute definition or usage: a data value without identity of its own.",
     "`attribute def Mass;` or `attribute mass : Mass;`"},
    {"bind", "Binding connector usage: asserts that two features have equal values.", "`bind a = b;`"},
    {"binding", "Named binding connector usage between two features.", "`binding b : Binding bind a = b;`"},
    {"by", "Introduces the subject of a `satisfy`, or pairs with `defined`/`typed` (`defined by`, `typed by`).",
     "`assert satisfy req by subject;`"},
    {"calc", "Calculation definition or usage: a behaviour that returns a result value.",
     "`calc def Power { in v; return p; }` or `calc power : Power;`"},
    {"case", "Case definition or usage: a behaviour with a subject, an objective and a result.",
     "`case def Test;` or `use case drive : Drive;`"},
    {"comment", "Comment annotating the enclosing element or the elements it is about.",
     "`comment Note /* text */`"},
    {"concern", "Concern definition or usage: a stakeholder's interest framed by requirements.",
     "`concern def Safety;` or `frame concern safety : Safety;`"},
    {"connect", "Connects the ends of a connection or interface usage.", "`connect a.port to b.port;`"},
    {"connection", "Connection definition or usage linking two or more features.",
     "`connection def Wire;` or `connection wire : Wire connect a to b;`"},
    {"constant", "Marks a feature whose value does not change over its owner's lifetime.",
     "`constant attribute g = 9.81;`"},
    {"constraint", "Constraint definition or usage: a Boolean condition on its features.",
     "`constraint def MaxMass;` or `constraint { mass <= 100 [kg] }`"},
    {"crosses", "Textual form of cross-subsetting (`=>`), used to relate an end feature across a connector context.",
     "`end endpoint crosses otherEnd::connectedFeature;`"},
    {"decide", "Decision node: control continues along exactly one outgoing succession.", "`decide choice;`"},
    {"def", "Definition (e.g. part def, attribute def).", "`part def`, `attribute def`, etc."},
    {"default", "Introduces a default (overridable) feature value, as opposed to a fixed `=` value.",
     "`attribute name : Type default = 0;`"},
    {"defined", "Pairs with `by` to type a usage by its definition (`: `).", "`part engine defined by Engine;`"},
    {"dependency", "Dependency relating client elements to the supplier elements they depend on.",
     "`dependency from client to supplier;`"},
    {"derived", "Marks a feature whose values are computed from other features.", "`derived attribute total : Real;`"},
    {"do", "Introduces a state do-action or a transition effect.", "`do action operate;`"},
    {"doc", "Documentation attached to the enclosing element.", "`doc /* text */`"},
    {"else", "Introduces the alternative branch of an if action or an if expression.",
     "`if cond then a else b;` or `if cond ? x else y`"},
    {"end", "End feature of a connection, interface, allocation or flow definition.", "`end part source : Engine;`"},
    {"entry", "Introduces the entry action of a state, or the initial transition of a state body.",
     "`entry action init;` or `entry; then off;`"},
    {"enum", "Enumeration definition or enumerated value.",
     "`enum def Color { enum red; enum green; }` or `enum red;`"},
    {"event", "Event occurrence usage: a point of interest in a lifetime or a message.",
     "`event occurrence start;`"},
    {"exhibit", "Exhibits a state usage in the enclosing part.", "`exhibit state operating : Operating;`"},
    {"exit", "Introduces the exit action of a state.", "`exit action shutdown;`"},
    {"expose", "Exposes model elements to a view.", "`expose Vehicle::**;`"},
    {"false", kBoolean, ""},
    {"filter", "Filter condition that selects the members a package or import admits.",
     "`filter @Safety;` or `import Pkg::*[@Safety];`"},
    {"first", "First: the source occurrence in a `first ... then ...` succession statement.", "`first a then b;`"},
    {"flow", "Flow: item transfer between features over time.",
     "`flow source to target;` or `flow of Payload from source to target;`"},
    {"for", "Introduces the iteration of a for-loop action.", "`for x in list { action a; }`"},
    {"fork", "Fork node: control continues along every outgoing succession.", "`fork split;`"},
    {"frame", "Frames a concern in a requirement or a viewpoint.", "`frame concern safety : Safety;`"},
    {"from", "Introduces the source of a flow, message, transition or dependency.",
     "`flow of Fuel from tank to engine;`"},
    {"hastype", "Classification test for whether a value conforms to the given type, including specialization.",
     "`x hastype Type`"},
    {"if", "Introduces a guard of a transition or the condition of an if action or expression.",
     "`if cond then a;` or `accept Signal if guard then target;`"},
    {"implies", "Logical implication operator.", "`a implies b`"},
    {"import", "Imports members of another namespace into the current one.",
     "`private import Pkg::*;` or `public import Pkg::member;`"},
    {"in", kDirection, kDirectionSyntax},
    {"include", "Includes a use case in the enclosing use case.", "`include use case refuel : Refuel;`"},
    {"individual", "Marks an occurrence definition or usage that models exactly one individual.",
     "`individual part def MyCar :> Car;`"},
    {"inout", "Direction on a usage or parameter that both receives and supplies values.",
     "`inout item data : Data;`"},
    {"interface", "Interface definition or usage: a connection between ports.",
     "`interface def Plug { end p1 : Port; end p2 : Port; }` or `interface plug : Plug connect a to b;`"},
    {"istype", "Classification test for whether a value is directly classified by the given type.",
     "`x istype Type`"},
    {"item", "Item definition or usage: a thing that may flow or be stored.",
     "`item def Fuel;` or `item fuel : Fuel;`"},
    {"join", "Join node: control waits for every incoming succession.", "`join merged;`"},
    {"language", "Names the notation a `rep` (textual representation) body is written in.", "`language \"OCL\"`"},
    {"library", "Library package: a package of reusable model elements.", "`library package Parts { }`"},
    {"locale", "Optional locale tag on a `comment` or `doc`.", "`doc locale \"en-US\" /* text */`"},
    {"loop", "Loop action: repeats its body while or until a condition holds.",
     "`loop action step until done;`"},
    {"merge", "Merge node: control continues when any incoming succession arrives.", "`merge joined;`"},
    {"message", "Message usage: a transfer of a payload between occurrences.",
     "`message of Signal from a to b;`"},
    {"meta", "Meta-cast operator that casts a type element to its reflective metadata definition or metaclass value.",
     "`element meta SysML::Usage`"},
    {"metadata",
     "Metadata definition or usage for annotating model elements; semantic metadata can additionally imply "
     "specialization.",
     "`metadata def Approval;` or `@Approval;`"},
    {"nonunique", "Multiplicity modifier allowing repeated values.", "`attribute samples[*] nonunique;`"},
    {"not", "Logical negation operator; negates an asserted constraint.", "`not a` or `assert not constraint c;`"},
    {"null", "Literal representing the absence of a value.", ""},
    {"objective", "Objective requirement of a case.", "`objective { doc /* goal */ }`"},
    {"occurrence", "Occurrence definition or usage: something that exists or happens over time.",
     "`occurrence def Trip;` or `occurrence trip : Trip;`"},
    {"of", "Introduces the payload type of a flow or message.", "`flow of Fuel from tank to engine;`"},
    {"or", "Logical disjunction operator.", "`a or b`"},
    {"ordered", "Multiplicity modifier keeping the values in order.", "`part wheels[4] ordered;`"},
    {"out", kDirection, kDirectionSyntax},
    {"package", "Package: a namespace grouping model elements.", "`package VehicleModel { }`"},
    {"parallel", "Marks a state whose substates are active concurrently.", "`state operating parallel { }`"},
    {"part", "Part definition or usage. A definition classifies reusable kinds of parts; a usage represents a part "
             "in a context.",
     "`part def Vehicle :> BaseVehicle;` or `part vehicle : Vehicle;`"},
    {"perform", "Performs an action usage in the enclosing part or action.", "`perform action drive;`"},
    {"port",
     "Port definition or usage describing an interaction point. A usage can be typed by a port definition or its "
     "conjugate.",
     "`port def FuelPort { in item fuel; }` or `port inlet : ~FuelPort;`"},
    {"private", kVisibility, ""},
    {"protected", kVisibility, ""},
    {"public", kVisibility, ""},
    {"redefines", "Redefines an inherited feature (`:>>`).", "`part name :>> inherited;`"},
    {"ref", "Makes a usage referential rather than owning/composite.", "`ref part driver : Person;`"},
    {"references", "Textual form of reference subsetting (`::>`): a feature refers to an existing feature.",
     "`ref part selected references availablePart;`"},
    {"render", "Renders a view with a rendering.", "`render asTreeDiagram;`"},
    {"rendering", "Rendering definition or usage: how a view is presented.", "`rendering def TreeDiagram;`"},
    {"rep", "Textual representation of an element in another notation.", "`rep language \"OCL\" /* representation */`"},
    {"require", "Introduces a required constraint or a required requirement.",
     "`require constraint { mass <= 100 [kg] }`"},
    {"requirement", "Requirement definition or usage: a constraint a subject must satisfy.",
     "`requirement def MassLimit;` or `requirement massLimit : MassLimit;`"},
    {"return", "Declares the result parameter of a calculation or the result of a function.",
     "`return result : Real;`"},
    {"satisfy", "Asserts that a subject satisfies a requirement.", "`satisfy massLimit by vehicle;`"},
    {"send", "Send action: sends an item to a target.", "`send Signal() to receiver;`"},
    {"snapshot", "Snapshot usage: an occurrence at one instant of time.", "`snapshot part start : Car;`"},
    {"specializes", "Textual form of definition specialization (`:>`), making a definition more specific than another.",
     "`part def Sub :> Super;`"},
    {"stakeholder", "Declares a stakeholder parameter of a requirement or a concern.",
     "`stakeholder owner : Person;`"},
    {"standard", "Marks a library package as part of the standard (built-in) model library.",
     "`standard library package Name { }`"},
    {"state", "State definition or usage describing a condition and its transitions.",
     "`state def Operating;` or `state off;`"},
    {"subject", "Declares the subject parameter of a requirement, case or view.", "`subject vehicle : Vehicle;`"},
    {"subsets", "Declares a feature as a subset of another feature (`:>`).", "`part name :> superset;`"},
    {"succession", "Succession: the temporal ordering of two occurrences.", "`succession first a then b;`"},
    {"terminate", "Terminate action: ends the lifetime of an occurrence.", "`terminate;` or `terminate vehicle;`"},
    {"then", "Introduces the target of a transition or the successor end of a succession.",
     "`accept Signal then target;` or `first a then b;`"},
    {"timeslice", "Time slice usage: an occurrence over a period of time.", "`timeslice part trip : Car;`"},
    {"to", "Introduces the target of a connection, flow, message, allocation or dependency.",
     "`connect a to b;`"},
    {"transition", "Explicit transition usage with a source, optional trigger/guard/effect, and target.",
     "`transition first source accept Signal if guard then target;`"},
    {"true", kBoolean, ""},
    {"until", "Introduces the ending condition of a loop action.", "`loop action step until done;`"},
    {"use", "Use case definition or usage: a behaviour of the subject that gives actors a result.",
     "`use case def Drive;` or `use case drive : Drive;`"},
    {"variant", "Declares a variant of a variation.", "`variant part sedan : Sedan;`"},
    {"variation", "Marks a definition or usage whose variants are its alternatives.",
     "`variation part def Body;`"},
    {"verification", "Verification case definition/usage: verifies that a requirement is satisfied.",
     "`verification def RequirementTest;`"},
    {"verify", "Declares a requirement that a verification case verifies.", "`verify requirement massLimit;`"},
    {"via", "Introduces the port through which a send or accept action passes.", "`send Signal() via port;`"},
    {"view", "View definition or usage: a presentation of exposed model elements.",
     "`view def Overview;` or `view overview : Overview;`"},
    {"viewpoint", "Viewpoint definition or usage: the concerns a view addresses.", "`viewpoint def Safety;`"},
    {"when", "Introduces a change trigger that fires when a condition becomes true.", "`accept when speed > 100;`"},
    {"while", "Introduces the condition of a while-loop action.", "`while x < 10 { assign x := x + 1; }`"},
    {"xor", "Logical exclusive-or operator.", "`a xor b`"},
}};

// Strictly ascending order also rules out duplicate keys. It catches a table with fewer rows than
// its declared size too, because the leftover rows would have empty keys, which sort before the
// last real one.
constexpr bool keyword_rows_sorted() {
  for (std::size_t i = 1; i < keyword_rows.size(); ++i) {
    if (!(keyword_rows[i - 1].key < keyword_rows[i].key)) return false;
  }
  return true;
}
// Makes a misplaced, repeated or missing row a build error. The length of the keys is not checked
// here, although keyword_hover_doc depends on it.
static_assert(keyword_rows_sorted());

// ---- Declaration keywords --------------------------------------------------

struct KindKeyword {
  // Compared with the metaclass number of an element, so these codes must agree with the numbering
  // used by sysml_source.
  std::uint8_t code;
  std::string_view keyword;
};
// Holds the codes that have a wording of their own here; a code not listed falls back to kind_name
// in declaration_keyword_of_kind. Several codes may share one wording, as 1 and 2 do with package.
constexpr std::array<KindKeyword, 42> kind_keywords = {{
    {1, "package"},         {2, "package"},          {3, "part def"},        {4, "part"},
    {5, "attribute def"},   {6, "attribute"},        {7, "enum def"},        {9, "item def"},
    {10, "item"},           {11, "port def"},        {13, "port"},           {14, "occurrence def"},
    {18, "interface def"},  {20, "allocation def"},  {22, "flow def"},       {25, "action def"},
    {26, "action"},         {30, "state def"},       {38, "requirement def"}, {40, "concern def"},
    {48, "use case def"},   {60, "ref"},             {84, "type"},           {85, "classifier"},
    {86, "class"},          {87, "struct"},          {88, "assoc"},          {89, "assoc struct"},
    {90, "datatype"},       {91, "metaclass"},       {92, "behavior"},       {93, "function"},
    {94, "predicate"},      {95, "interaction"},     {96, "multiplicity"},   {98, "feature"},
    {99, "step"},           {100, "expression"},     {101, "boolean expression"}, {110, "connector"},
    {111, "binding connector"}, {113, "invariant"},
}};

// ---- Reference explanations ------------------------------------------------

struct KindLabel {
  // Compared with the role string of a reference, letter for letter.
  std::string_view kind;
  // Follows the status title in a message, so an unresolved featureTyping reads as Unresolved type
  // reference.
  std::string_view label;
  HoverRelation relation;
};
// Several kinds may share a label and a relation: the three subsetting kinds all read as
// subsetting target. A kind that is not listed is still explained, but with the general label and
// no relation line.
constexpr std::array<KindLabel, 10> reference_kind_labels = {{
    {"featureTyping", "type reference", HoverRelation::TypeOf},
    {"redefinition", "redefinition target", HoverRelation::Redefines},
    {"subsetting", "subsetting target", HoverRelation::Subsets},
    {"crossSubsetting", "subsetting target", HoverRelation::Subsets},
    {"referenceSubsetting", "subsetting target", HoverRelation::Subsets},
    {"specialization", "specialization target", HoverRelation::Specializes},
    {"membershipImport", "import target", HoverRelation::Imports},
    {"namespaceImport", "import target", HoverRelation::Imports},
    {"filterImport", "import target", HoverRelation::Imports},
    {"aliasBinding", "alias target", HoverRelation::Aliases},
}};

// A missing kind and an unknown kind are treated alike: the label is the plain word reference and
// there is no relation. The label views constant text, so it stays valid after the call.
std::pair<std::string_view, std::optional<HoverRelation>> label_of(const std::optional<std::string>& kind) {
  if (kind) {
    for (const KindLabel& row : reference_kind_labels) {
      if (row.kind == *kind) return {row.label, row.relation};
    }
  }
  return {"reference", std::nullopt};
}

bool holds(const std::uint32_t (&range)[4], std::uint32_t line, std::uint32_t character) {
  const auto before = [](std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) {
    // Compares line first and character second; the character matters only when the lines are
    // equal. Allowing equality here is what makes both ends inclusive.
    return l1 < l2 || (l1 == l2 && c1 <= c2);
  };
  return before(range[0], range[1], line, character) && before(line, character, range[2], range[3]);
}

// Covers the ASCII white space characters alone and does not depend on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into the argument, empty when the text is all white space, so the argument's
// storage must outlive the result.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The bodies of the element's own documentation, in source order, without
// their comment delimiters and surrounding white space; empty ones left out.
std::vector<std::string> documentation_texts(const pub::SemanticPublication& publication, std::uint32_t ordinal) {
  std::vector<std::string> out;
  for (const std::string_view body : pub::publication_element_documentation(publication, ordinal)) {
    std::string_view text = trimmed(body);
    // The length test keeps the two delimiters from sharing a star: a slash, a star and a slash
    // are three characters that match both tests, and subtracting 4 from that size would wrap
    // around.
    if (text.starts_with("/*") && text.size() >= 4 && text.ends_with("*/")) {
      text = trimmed(text.substr(2, text.size() - 4));
    }
    // Tested after the delimiters are gone, so a comment with nothing but white space inside adds
    // no section.
    if (!text.empty()) out.emplace_back(text);
  }
  return out;
}

// Builds the sections in the order they are shown: relation, headline, qualified name, owner,
// inherited types, type resolution, documentation and place of definition. Sections that would
// repeat what another one already says, or that have nothing to say, are left out. Names go into
// the links with the exact spelling stored in the section, since rendering finds them by that
// spelling.
HoverDocument element_hover_sections(const pub::SemanticPublication& publication,
                                     const sysml_resolution::index::ElementSummary& element,
                                     std::optional<HoverRelation> relation,
                                     const sysml_resolution::index::ElementSummary* referring,
                                     std::string_view document_uri) {
  HoverDocument out;
  if (relation) {
    hover_section::RelationLine line{*relation, std::nullopt};
    // An unnamed referring element leaves the relation line without a subject, and the line then
    // shows the relation alone.
    if (referring != nullptr && referring->name) {
      // Falls back to the simple name when there is no qualified one. The link is recorded under
      // whichever of the two was chosen.
      line.subject = pub::publication_element_qualified_name(publication, referring->ordinal).value_or(*referring->name);
      add_hover_link_target(publication, out.links, *line.subject, referring->location);
    }
    out.sections.emplace_back(std::move(line));
  }
  hover_section::Headline headline;
  headline.keyword = std::string(declaration_keyword_of_kind(element.metaclass));
  // A member with a role (a subject, an actor, an entry action, ...) is
  // headed by its role instead of its keyword.
  if (const std::string_view role = pub::member_role_word(pub::publication_member_role_of(publication, element.ordinal));
      !role.empty()) {
    headline.role = std::string(role);
  }
  headline.name = element.name.value_or(std::string(kAnonymous));
  add_hover_link_target(publication, out.links, headline.name, element.location);
  const auto types = pub::publication_direct_types(publication, element.ordinal);
  for (const pub::DirectType& type : types.types) {
    const auto name = pub::publication_element_qualified_name(publication, type.ordinal);
    // A type without a qualified name is left out of the headline rather than shown as anonymous.
    if (!name) continue;
    headline.types.push_back(*name);
    const auto e = pub::element_of_ordinal(publication, type.ordinal);
    const auto summary = e ? pub::publication_element_summary(publication, *e) : std::nullopt;
    // A type whose summary cannot be found keeps its place in the headline but has no link.
    if (summary) add_hover_link_target(publication, out.links, *name, summary->location);
  }
  out.sections.emplace_back(std::move(headline));
  const auto qualified = pub::publication_element_qualified_name(publication, element.ordinal);
  // For an element whose qualified name equals its simple name, this section would only repeat the
  // headline.
  if (qualified && *qualified != element.name.value_or(std::string(kAnonymous))) {
    add_hover_link_target(publication, out.links, *qualified, element.location);
    out.sections.emplace_back(hover_section::QualifiedName{*qualified});
  }
  // An owner ordinal of 0 means that there is no owner to show.
  if (element.owner != 0) {
    const auto owner_name = pub::publication_element_qualified_name(publication, element.owner);
    if (owner_name) {
      const auto cut = qualified ? qualified->rfind("::") : std::string::npos;
      // For A::B::c the part before the last separator is A::B; if that is the owner's qualified
      // name, the reader can see the owner already. Without a qualified name nothing is implied,
      // and the owner gets its own section.
      const bool implied = cut != std::string::npos && std::string_view(*qualified).substr(0, cut) == *owner_name;
      if (!implied) {
        const auto e = pub::element_of_ordinal(publication, element.owner);
        const auto summary = e ? pub::publication_element_summary(publication, *e) : std::nullopt;
        if (summary) add_hover_link_target(publication, out.links, *owner_name, summary->location);
        out.sections.emplace_back(hover_section::Owner{*owner_name});
      }
    }
  }
  // The types it has through the features it subsets or redefines, and how
  // its own typings resolved when not all of them did.
  const sysml_query::ElementTyping typing = sysml_query::publication_element_typing(publication, element.ordinal);
  // Finds where an ordinal is declared, or nothing if the element or its summary is missing. The
  // name is then still shown, just without a link.
  const auto place = [&](std::uint32_t ordinal) -> std::optional<pub::ElementLocation> {
    const auto e = pub::element_of_ordinal(publication, ordinal);
    const auto summary = e ? pub::publication_element_summary(publication, *e) : std::nullopt;
    if (!summary) return std::nullopt;
    return summary->location;
  };
  // Unlike the types in the headline, an inherited type or source without a qualified name is kept
  // and shown as anonymous, because the section needs both halves of its sentence.
  for (const sysml_query::InheritedType& inherited : typing.inherited) {
    hover_section::InheritedType section{
        pub::publication_element_qualified_name(publication, inherited.type).value_or(std::string(kAnonymous)),
        pub::publication_element_qualified_name(publication, inherited.source).value_or(std::string(kAnonymous))};
    if (const auto at = place(inherited.type)) add_hover_link_target(publication, out.links, section.type, *at);
    if (const auto at = place(inherited.source)) add_hover_link_target(publication, out.links, section.source, *at);
    out.sections.emplace_back(std::move(section));
  }
  // An empty word means that the state of the typings needs no remark.
  if (const std::string_view word = sysml_query::typing_resolution_word(typing.resolution); !word.empty()) {
    out.sections.emplace_back(hover_section::TypeResolution{std::string(word)});
  }
  for (std::string& text : documentation_texts(publication, element.ordinal)) {
    out.sections.emplace_back(hover_section::Documentation{std::move(text)});
  }
  // The place is given only when the element lives in another document than the one being hovered;
  // within the same document it would tell the reader nothing new.
  if (const auto uri = pub::publication_document_uri(publication, element.location.document);
      uri && *uri != document_uri) {
    const std::uint32_t line = element.location.start_line == std::numeric_limits<std::uint32_t>::max()
                                   ? element.location.start_line
                                   : element.location.start_line + 1;
    out.sections.emplace_back(hover_section::DefinedIn{std::string(*uri), line});
  }
  return out;
}

}  // namespace

// The enumerator's number is the index, so the titles must stand in the order in which HoverStatus
// declares its values. A number past the end gives an empty title instead of reading outside the
// array.
std::string_view hover_status_title(HoverStatus status) noexcept {
  static constexpr std::array<std::string_view, 6> titles = {"Loading",     "Unresolved", "Ambiguous",
                                                             "Unsupported", "Recovered",  "Incomplete"};
  const auto i = static_cast<std::size_t>(status);
  return i < titles.size() ? titles[i] : std::string_view();
}

// Indexed like the status titles: the labels must follow the declaration order of HoverRelation,
// and a value added there needs a label here or it is shown as an empty one.
std::string_view hover_relation_label(HoverRelation relation) noexcept {
  static constexpr std::array<std::string_view, 6> labels = {"Type of",     "Redefines", "Subsets",
                                                             "Specializes", "Imports",   "Aliases"};
  const auto i = static_cast<std::size_t>(relation);
  return i < labels.size() ? labels[i] : std::string_view();
}

// Puts a backslash before each character that Markdown could read as markup, so fuel_tank keeps
// its underscore. Working byte by byte is fine for UTF-8, since the bytes of a multi-byte
// character never equal an ASCII one. Escaping twice would show the backslashes, so callers pass
// raw text.
std::string escape_markdown(std::string_view text) {
  constexpr std::string_view special = "!#()*+-.<>[\\]_{|}`";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string hover_link_uri(std::string_view uri, std::uint32_t line) {
  // Widened to 64 bits first, so that the largest 32-bit line does not wrap to 0.
  const std::string fragment = "L" + std::to_string(static_cast<std::uint64_t>(line) + 1);
  if (const auto parsed = sysml_source::Url::try_parse(uri)) {
    std::string href = parsed->as_str();
    // The extra 1 removes the number sign in front of the old fragment. This relies on the
    // fragment being the last part of a URL.
    if (parsed->fragment()) href.erase(href.size() - parsed->fragment()->size() - 1);
    return href + "#" + fragment;
  }
  return std::string(uri) + "#" + fragment;
}

// Shortens a document address for display only; the link itself keeps the full address. Up to 72
// characters stay as they are. Longer texts keep the start and the last segments, the parts that
// tell documents apart, and each shortened form goes through abbreviate_middle, because long
// segment names can still exceed the limit.
std::string shorten_source_uri(std::string_view text) {
  if (char_starts(text).size() < 73) return std::string(text);
  if (const auto url = sysml_source::Url::try_parse(text)) {
    if (url->scheme() == "file") {
      const std::string path = url->path();
      // Dropping the scheme can be enough on its own; the path is then shown whole.
      if (char_starts(path).size() < 73) return path;
      // The path is cut to its first directory and its last two segments, so /home/a/b/c/d.sysml
      // would become /home, an ellipsis and c/d.sysml.
      const std::string head = "/" + first_piece(path);
      return abbreviate_middle(head + "/\u2026/" + last_path_segments(path, 2));
    }
    // A URL that is not a file and has no host leaves this block and is shortened as a plain path
    // below.
    if (const auto host = url->host(); host && !host->empty()) {
      std::string head = std::string(url->scheme()) + "://" + std::string(*host);
      if (url->port()) head += ":" + std::to_string(*url->port());
      std::string out = head + "/\u2026/" + last_path_segments(url->path(), 2);
      // Query and fragment go back on after the path was cut, so slashes inside them are not taken
      // for path segments.
      if (const auto query = url->query()) out.append("?").append(*query);
      if (const auto fragment = url->fragment()) out.append("#").append(*fragment);
      return abbreviate_middle(out);
    }
  }
  std::string p(text);
  for (char& c : p) {
    // Backslashes become slashes so that the splitting helpers, which know only slashes, also work
    // on Windows paths.
    if (c == '\\') c = '/';
  }
  const std::string tail = last_path_segments(p, 3);
  std::string head;
  if (!p.empty() && p[0] == '/') {
    head = "/" + first_piece(p);
  } else if (p.size() > 1 && p[1] == ':') {
    // A colon in second place is taken as a drive, and the head is then just the letter and the
    // colon: the shortened form starts with C: and ends with the last three segments.
    head = p.substr(0, 2);
  } else {
    head = first_piece(p);
  }
  return abbreviate_middle(head + "/\u2026/" + tail);
}

// Records where a name leads. Names with the same document, line and character share one target,
// which is what lets rendering link a declaration once even if it appears under both its simple
// and its qualified name. Targets are appended and not reordered, so indexes already handed out
// stay valid.
void add_hover_link_target(const pub::SemanticPublication& publication, std::vector<HoverLinkTarget>& links,
                           std::string_view name, const pub::ElementLocation& location) {
  const auto uri = pub::publication_document_uri(publication, location.document);
  // Without an address there is nothing to link to, and the name is later rendered as plain text.
  if (!uri) return;
  for (HoverLinkTarget& target : links) {
    if (target.uri == *uri && target.line == location.start_line && target.character == location.start_character) {
      for (const std::string& held : target.names) {
        if (held == name) return;
      }
      target.names.emplace_back(name);
      return;
    }
  }
  links.push_back(HoverLinkTarget{{std::string(name)}, std::string(*uri), location.start_line,
                                  location.start_character});
}

// Makes a document with a single status section and no links. A caller that has more to say, such
// as a list of candidates, appends its sections and links to the result.
HoverDocument status_hover_section(HoverStatus status, std::string_view label, std::string_view word,
                                   std::optional<std::string_view> detail) {
  HoverDocument out;
  hover_section::Status section{status, std::string(label), std::string(word), std::nullopt};
  if (detail) section.detail = std::string(*detail);
  out.sections.emplace_back(std::move(section));
  return out;
}

// Renders one section and marks the targets it links in the used set, so the output depends on
// which sections were rendered before. Each alternative is tried in turn and the last one is taken
// without a test: a new kind of section needs its own branch above that point, or std::get throws.
std::string render_hover_section(const HoverSection& section, const std::vector<HoverLinkTarget>& links,
                                 std::set<std::size_t>& used) {
  using namespace hover_section;
  if (const auto* s = std::get_if<RelationLine>(&section)) {
    std::string out = "**" + std::string(hover_relation_label(s->relation)) + "**";
    if (s->subject) out += " " + code_link(*s->subject, links, used);
    return out;
  }
  if (const auto* s = std::get_if<Headline>(&section)) {
    // The role replaces the keyword when there is one. A part named engine with types A and B
    // reads as part, the bold name, a colon, then A and B separated by a comma.
    std::string out = "`" + s->role.value_or(s->keyword) + "` **" + text_link(s->name, links, used) + "**";
    for (std::size_t i = 0; i < s->types.size(); ++i) {
      out += i == 0 ? ": " : ", ";
      out += code_link(s->types[i], links, used);
    }
    return out;
  }
  if (const auto* s = std::get_if<QualifiedName>(&section)) return code_link(s->name, links, used);
  if (const auto* s = std::get_if<Owner>(&section)) return "In " + code_link(s->name, links, used);
  if (const auto* s = std::get_if<InheritedType>(&section)) {
    return "Inherited type " + code_link(s->type, links, used) + " from " + code_link(s->source, links, used);
  }
  if (const auto* s = std::get_if<TypeResolution>(&section)) return "Type resolution: **" + s->word + "**";
  if (const auto* s = std::get_if<Documentation>(&section)) return escape_markdown(s->text);
  if (const auto* s = std::get_if<DefinedIn>(&section)) {
    const std::string location = shorten_source_uri(s->uri) + ":" + std::to_string(s->line);
    // The section holds an address and a line but no name, so its target is found by position
    // instead of through target_of.
    for (std::size_t i = 0; i < links.size(); ++i) {
      if (links[i].uri != s->uri || static_cast<std::uint64_t>(links[i].line) + 1 != s->line) continue;
      // If the headline has already linked this declaration, the location stays plain text. The
      // search ends here, even if another target on the same line is still unused.
      if (used.contains(i)) break;
      used.insert(i);
      return "Defined in [" + location + "](" + hover_link_uri(links[i].uri, links[i].line) + ")";
    }
    return "Defined in " + location;
  }
  if (const auto* s = std::get_if<Keyword>(&section)) {
    // Only the keyword is escaped; the description and syntax are Markdown already, and escaping
    // them would show their code marks as literal characters.
    std::string out = "**" + escape_markdown(s->keyword) + "**\n\n" + s->description;
    if (s->syntax) out += "\n\nSyntax: " + *s->syntax;
    return out + "\n\n*See the SysML v2 language reference for the full syntax.*";
  }
  if (const auto* s = std::get_if<Status>(&section)) {
    std::string out = "**" + std::string(hover_status_title(s->status)) + " " + s->label + "** `" +
                      escape_markdown(s->word) + "`";
    if (s->detail) out += "\n\n" + *s->detail;
    return out;
  }
  if (const auto* s = std::get_if<UnitLiteral>(&section)) {
    using State = pub::UnitLiteralState;
    std::string out = "**Unit literal** `[" + s->symbol + "]`";
    // The names mean different things by state: for an ambiguous symbol they are the competing
    // units, for a resolved one they are what the unit measures. The other states show a fixed
    // sentence and ignore them.
    switch (s->state) {
      case State::Undeclared:
        out += "\nNo unit with this symbol is declared in the admitted measurement catalog.";
        break;
      case State::Ambiguous:
        out += "\nSeveral admitted units carry this symbol:";
        for (const std::string& name : s->names) out += "\n- " + code_link(name, links, used);
        break;
      case State::Expression:
        out += "\nThis is a unit expression rather than a single unit symbol, which Velmar does not decompose.";
        break;
      case State::NoCatalog:
        out += "\nNo measurement catalog is admitted to this workspace, so unit symbols cannot be resolved.";
        break;
      case State::Resolved:
        out += "\n" + text_link(s->unit, links, used);
        for (const std::string& name : s->names) out += "\nMeasured in " + code_link(name, links, used);
        break;
    }
    return out;
  }
  // Reached when no branch above matched, so the section must hold candidates.
  const auto& candidates = std::get<Candidates>(section);
  std::string out = "Candidates:";
  for (const std::string& name : candidates.names) out += "\n- " + code_link(name, links, used);
  return out;
}

// Separates sections by a blank line, with none at the end. A document without sections gives an
// empty string.
std::string render_hover_markdown(const HoverDocument& document) {
  // Shared by all sections of this document and new for each call, so the first mention in reading
  // order gets the link.
  std::set<std::size_t> used;
  std::string out;
  for (std::size_t i = 0; i < document.sections.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += render_hover_section(document.sections[i], document.links, used);
  }
  return out;
}

// Returns nothing for a word that is not in the table. The length limits mirror the shortest and
// longest keys, such as as with 2 letters and verification with 12; a longer key would never be
// found unless the upper limit is raised with it.
std::optional<KeywordDoc> keyword_hover_doc(std::string_view word) noexcept {
  if (word.size() < 2 || word.size() > 12) return std::nullopt;
  for (const KeywordRow& row : keyword_rows) {
    if (row.key.size() != word.size() || row.key != word) continue;
    KeywordDoc doc{row.description, std::nullopt};
    // An empty syntax in the table becomes an absent one, so rendering leaves out the whole Syntax
    // line, as for true and null.
    if (!row.syntax.empty()) doc.syntax = row.syntax;
    return doc;
  }
  return std::nullopt;
}

std::size_t keyword_doc_count() noexcept { return keyword_rows.size(); }

// Looks in the local table first, so its wording takes precedence over the general name: 3 gives
// part def. A number that is not in the table gets the name from kind_name.
std::string_view declaration_keyword_of_kind(std::uint8_t metaclass) noexcept {
  for (const KindKeyword& row : kind_keywords) {
    if (row.code == metaclass) return row.keyword;
  }
  // This bound must be tested before kind_name is called; a number outside the known metaclasses
  // gives an empty keyword.
  if (metaclass >= sysml_source::kMetaclassCount) return {};
  return sysml_source::kind_name(metaclass);
}

// Accepts a null publication: the section then carries the state, but its symbol stays empty, and
// no link can be recorded. Names are looked up only for resolved and ambiguous literals, the two
// states whose rendering uses them.
HoverDocument unit_literal_hover(const pub::SemanticPublication* publication, const pub::UnitLiteralOccurrence& literal) {
  HoverDocument out;
  hover_section::UnitLiteral section;
  section.state = literal.state;
  if (publication != nullptr) section.symbol = literal.symbol;
  // The qualified name of an ordinal, recorded as a link target at its
  // declaration when it has one.
  const auto name_of = [&](std::uint32_t ordinal) {
    if (publication == nullptr) return std::string();
    std::string name = pub::publication_element_qualified_name(*publication, ordinal).value_or(std::string());
    // An ordinal without a qualified name gives an empty string and records no target, since an
    // empty name could not be linked sensibly.
    if (name.empty()) return name;
    if (const auto element = pub::element_of_ordinal(*publication, ordinal)) {
      if (const auto summary = pub::publication_element_summary(*publication, *element)) {
        add_hover_link_target(*publication, out.links, name, summary->location);
      }
    }
    return name;
  };
  // The lambda adds to the links as a side effect, so the names must be collected before the
  // document is returned.
  if (literal.state == pub::UnitLiteralState::Resolved) section.unit = name_of(literal.unit);
  if (literal.state == pub::UnitLiteralState::Resolved || literal.state == pub::UnitLiteralState::Ambiguous) {
    for (const std::uint32_t ordinal : literal.elements) section.names.push_back(name_of(ordinal));
  }
  out.sections.emplace_back(std::move(section));
  return out;
}

// Chooses what to say at a position, starting with the reference found there. One target is
// explained in full, several are listed, and a failed lookup becomes a status. Only where there is
// no reference does the element itself get a turn, and then only on its own name. An empty result
// means that there is nothing to show.
std::optional<HoverDocument> reference_explanation(const pub::SemanticPublication& publication,
                                                   const pub::ReferenceDetails& details, std::string_view word,
                                                   std::string_view document_uri, std::uint32_t line,
                                                   std::uint32_t character) {
  // Without the document none of the other details can be relied on, so this test comes first.
  if (!details.document_found) return std::nullopt;
  const auto [label, relation] = label_of(details.role);
  switch (details.state) {
    // Leaves the switch for the part below that explains a declaration; the other listed states
    // return from inside the switch.
    case pub::ReferenceState::None:
      break;
    case pub::ReferenceState::Resolved: {
      // A resolved reference is expected to have exactly one target; with any other number, no
      // single element could be explained.
      if (details.targets.size() != 1) return std::nullopt;
      // The referring element is named only beside a relation.
      const auto* referring = relation && details.element ? &*details.element : nullptr;
      return element_hover_sections(publication, details.targets.front(), relation, referring, document_uri);
    }
    case pub::ReferenceState::Ambiguous: {
      HoverDocument out = status_hover_section(HoverStatus::Ambiguous, label, word, std::nullopt);
      // Without targets the status stands alone, rather than above an empty list of candidates.
      if (details.targets.empty()) return out;
      hover_section::Candidates candidates;
      for (const auto& candidate : details.targets) {
        std::string name = pub::publication_element_qualified_name(publication, candidate.ordinal)
                               .value_or(std::string(kAnonymous));
        // The target is recorded before the name is moved into the list, because the move leaves
        // the string without its text.
        add_hover_link_target(publication, out.links, name, candidate.location);
        candidates.names.push_back(std::move(name));
      }
      out.sections.emplace_back(std::move(candidates));
      return out;
    }
    case pub::ReferenceState::Unresolved:
      return status_hover_section(HoverStatus::Unresolved, label, word, kUnresolvedDetail);
    case pub::ReferenceState::Unsupported:
      return status_hover_section(HoverStatus::Unsupported, label, word, kUnsupportedDetail);
    case pub::ReferenceState::NotConverged:
      return status_hover_section(HoverStatus::Incomplete, label, word, kNotConvergedReference);
  }
  // No reference here: the element's own declared name explains it; the
  // rest of its declaration explains nothing.
  if (!details.element) {
    // If the analysis was cut short, the missing element may be a result of that, so the reader is
    // told so instead of seeing no hover at all.
    if (publication.incomplete()) {
      return status_hover_section(HoverStatus::Incomplete, "semantic result", word, kNotConvergedResult);
    }
    return std::nullopt;
  }
  // The range is tested with both ends included, so the hover still appears with the cursor right
  // behind the last character. An unnamed element has no name to point at and gets no hover.
  if (!details.element->name || !holds(details.element->range, line, character)) return std::nullopt;
  // No relation and no referring element are passed, because the element is explained at its own
  // declaration and not through a reference.
  return element_hover_sections(publication, *details.element, std::nullopt, nullptr, document_uri);
}

}  // namespace velmar::lsp_server::language_service
