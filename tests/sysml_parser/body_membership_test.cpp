// Which members each body admits. Every body kind is tried with the member
// kinds the textual grammar admits there (all of them parse with no finding
// and no recovered member) and with members it does not admit (each keeps
// its finding).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/walk.hpp"
#include "test_support.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::first_refusal;
using testing::in_body;

// Members every definition and usage body admits: definitions, usages of
// every kind, the keyword forms of feature declarations, imports, aliases,
// annotations and prefix metadata.
const std::vector<std::string>& common_members() {
  static const std::vector<std::string> members = {
      "part def D;", "action def S;", "calc def K;", "state def T;", "use case def UC;", "part p;",
      "attribute a : Real;", "action x;", "state s;", "calc c;", "constraint k;", "requirement r;", "use case u;",
      "view v;", "viewpoint vp;", "rendering rd;", "metadata M { a = 1; }", "#M part q;",
      "redefines mass : Real = 500.0;", "subsets s2 : Real;", "references t;", ":>> u = 1;", "ref w : W;",
      "private import Q::*;", "alias A2 for Q;", "doc /* d */", "comment /* c */", "then part n;",
      "variation part vp2 { variant part v1; variant connection vc connect (a, b, c); }", "connect a to b;",
      "connection k connect (a, b, c);", "interface i connect a to b;", "flow of X from a to b;",
      "succession first a then b;", "bind a = b;", "allocate a to b;", "event occurrence e;", "exhibit state es;",
      "perform action pa;", "enum e : E;", "individual part ip;", "snapshot part sp;", "abstract part ap;",
      "derived attribute da;", "item it;", "port pt;", "occurrence oc;", "message of X from a to b;",
      "end part ep;", "assert constraint ac;", "satisfy requirement sr;", "include use case iu;", "concern cn;",
      "analysis an;", "verification vf;",
      // Nested definitions read the body of their own kind, whatever body
      // holds them.
      "#M def ED { private variant v; then part n; }", "metadata def MD2 { then part n; end ref; protected variant v; }",
      "metadata def { inout first a then b; }", "concern def CnD2;",
      // A usage declared by its metadata alone, whose body is a usage body.
      "#M { attribute; }", "#M { #N { } #N; }", "#M #N { part p; }", "ref #M { :>> x = 1; }",
      // Typing, relationship and multiplicity clauses in any order.
      "attribute t1 : T : U ordered;", "attribute : T :> u [1] nonunique : V;", "part p2 [1] :> a ordered : B;",
      // A kind or member word after prefix words begins that member; it is
      // no name of a keyword-less feature.
      "package;", "private package;", "analysis;", "private ;", "protected in part;", "in requirement;",
      "inout view;", "out #M;", "abstract;",
      // "end" and a cross feature before the usage's own words.
      "end ::> a attribute;", "end :> a attribute x;", "end : T ref r;", "end ::> a ref;", "end ::> a #M;",
      "end ::> a enum;", "end ::> a bind a = b;", "end ::> a first a then b;",
      "end abstract bind a = b;", "end [1] ordered ref;", "end x : T port p;", "end x : A::B, C :> d.e item i;",
      "end x typed by T part p;",
      // A metadata definition without a name, not a metadata usage typed by "def".
      "metadata def { part x; }"};
  return members;
}

struct BodyKind {
  std::string body;                  // "%" stands for the member
  bool common = true;                // admits the common members
  std::vector<std::string> admitted;  // members of its own
  std::vector<std::pair<std::string, std::string>> refused;  // member, code of its finding
};

const std::vector<BodyKind>& sysml_bodies() {
  static const std::vector<BodyKind> bodies = {
      {"package P { % }",
       true,
       {"private #M dependency d from a to b;", "@ <m> typed by M;", "alias A3 for Q { #M @ <m> typed by M; }",
        // Notes between an annotation's header and its text.
        "comment < b > //* n */ /* c */", "alias A4 for Q { comment c about Q //* n */ /* c */ }",
        "alias A5 for Q { rep language \"x\" //* n */ /* c */ }"},
       {{"entry action e;", "unexpected_keyword_in_scope"},
                                      {"actor a;", "recovered_package_body_element"},
                                      // An end usage without a kind word.
                                      {"end : T;", "recovered_package_body_element"},
                                      {"in package;", "reserved_declaration_name"},
                                      {"x > 0", "unrecognized_declaration_in_scope"},
                                      {"variant part v;", "unexpected_keyword_in_scope"}}},
      {"part def P { % }", true, {}, {{"entry action e;", "unexpected_keyword_in_scope"},
                                       {"subject s;", "unexpected_keyword_in_scope"},
                                       {"actor a;", "unexpected_keyword_in_scope"},
                                       {"return r;", "unexpected_keyword_in_scope"},
                                       {"transition first a then b;", "unexpected_keyword_in_scope"},
                                       {"if x then a;", "unexpected_keyword_in_scope"},
                                       // A control node belongs to action bodies.
                                       {"in fork;", "reserved_declaration_name"}}},
      {"part p0 { % }", true, {}, {{"objective o;", "unexpected_keyword_in_scope"}}},
      {"attribute def A { % }", true, {}, {}},
      {"attribute a0 { % }", true, {}, {}},
      {"item def I { % }", true, {}, {}},
      {"port def PD { % }", true, {}, {}},
      {"connection def CD { % }", true, {}, {}},
      {"allocation def AD { % }", true, {}, {}},
      {"occurrence def OD { % }", true, {}, {}},
      {"metadata def MD { % }", true, {}, {}},
      {"rendering def RnD { % }", true, {}, {}},
      // An interface body holds no usage without a kind word or "ref".
      {"interface def ID { % }",
       false,
       {"end port e1;", "ref r : R;", "attribute a;", "port p;", "part def D;", "connect a to b;",
        "interface i connect a to b;", "private import Q::*;", "doc /* d */", "end ;", "end ref;", "end : P;",
        // An end is "end" and a usage of any declaration, after a source
        // succession too.
        "end ::> a ::> b;", "end := null;", "end ::> a { }", "end ordered;", "end => a :>> b, c;",
        "then [*] end;", "then [ true ] end;", "then [1] end x : T;", "private end ::> a;",
        // Usages with an end prefix and a cross feature.
        "end ::> a attribute;", "end : T ref r;", "end ::> a bind a = b;", "in requirement;"},
       {{"redefines mass : Real = 500.0;", "unexpected_keyword_in_scope"},
        {"subsets s2 : Real;", "unexpected_keyword_in_scope"},
        {":>> u = 1;", "recovered_interface_def_body_element"},
        // Neither extended nor default reference usages.
        {"end ::> a #M;", "recovered_interface_def_body_element"},
        {"#M { attribute; }", "unexpected_keyword_in_scope"},
        {"private ;", "recovered_interface_def_body_element"}}},
      {"interface i0 { % }",
       false,
       {"end port e1;", "end;", "end x;", "end ::> a ::> b;", "end ::> a ordered;", "end := null;", "end ::> a { }",
        "then [ true ] end ;", "then end x;", "end ::> a attribute;", "part p;"},
       {{"end ::> a #M;", "recovered_interface_usage_body_element"},
        {"abstract;", "recovered_interface_usage_body_element"}}},
      {"action def AA { % }",
       true,
       {"accept e : E;", "accept <s> : E;", "accept e defined by E;", "accept e typed by E via p;", "send x to y;", "if c then a;", "while c { }", "for i in xs { }",
        "merge m;", "decide d;",
        // An action usage without a name whose accepted payload is declared by a clause.
        "action accept ::> a;", "action accept : T when c;", "action accept [1] T { }", "action accept ordered :> a;",
        // Clauses in any order before the accepted payload.
        "action ordered ::> a : T accept e;", "action n [1] :> a : T :> b accept e;",
        "inout fork;", "public inout fork;",
        "first a then b;", "assign x := 1;", "in p : Real;", "then action nx;",
        // Target successions: a chain, an end name, multiplicities and a body.
        "first a; then a.b { }", "first a; if c then b { }", "first a; else b { }",
        "first a; [*] then n references b;", "first a; then [1] b;", "first a; protected then b { }",
        "first a; then n ::> b { doc /* d */ }",
        // A directed usage of a kind without a declaration, not a
        // parameter named by the kind word.
        "in constraint;", "then in constraint;", "out requirement : R;", "inout port { }",
        // A usage of a kind after "then", not a target named by the kind word.
        "then requirement { verify r; }", "first a; then concern { subject s; }"},
       {{"entry action e;", "unexpected_keyword_in_scope"}}},
      {"action a0 { % }", true, {"accept e : E;", "send x to y;", "if c then a;", "first a then b;"}, {}},
      {"state def SD { % }",
       true,
       {"entry action e;", "do action d;", "exit action xx;", "transition first a accept E then b;",
        "state a1; accept E then b;", "entry; then st;", "entry; public then then st;",
        "entry; then [1] then [0..1] st;", "private transition first a then b;", "protected transition t first a then b;",
        "public if c then b;",
        // A chain as a transition's source without "first", a target multiplicity.
        "transition a.b then [*] c;", "transition t first a then [1] b;",
        // A payload named by its short name alone.
        "transition first a accept <s> : E then b;"},
       {{"accept e;", "recovered_state_body_element"}, {"actor a;", "unexpected_keyword_in_scope"}}},
      {"state s0 { % }", true, {"entry action e;", "transition first a then b;"},
       {{"actor a;", "unexpected_keyword_in_scope"}}},
      {"calc def CC { % }", true,
       {"return r : Real;", "protected return r2 : Real;", "return view;", "in x : Real; x + 1",
        "succession first a if c then b;",
        // A usage of a kind without a declaration, not a feature named by the kind word.
        "requirement;", "viewpoint;", "port;", "interface;", "concern;",
        // A classification of the result, not a metadata annotation.
        "@ T", "@ T implies x"},
       {{"expose a::*;", "unexpected_keyword_in_scope"}}},
      // The calculation body of a parameter declared by its direction alone.
      {"calc def CP { in { % } }", true, {"private @ M about a;", "protected metadata m : M about a, b { }", "x + 1"},
       {}},
      {"constraint def KD { % }", true,
       {"in x : Real; x > 0", "succession first a if c then b;", "@ T::U", "@ T or x",
        // A result parameter after a visibility, declared or not.
        "protected return;", "public return : T;", "private return r : Real;", "then in constraint;",
        "return ;", "public return ;"},
       {{"@ ;", "malformed_annotation_head"}, {"subject s;", "unexpected_keyword_in_scope"},
        {"verify r;", "unexpected_keyword_in_scope"}}},
      // A named assumed or required constraint has a requirement body; one
      // declared with "constraint" has a constraint body.
      {"requirement def RA { assume a { % } }", true,
       {"subject s1;", "subject;", "subject ordered;", "subject { }", "subject #M;", "private subject ordered;",
        "actor a : A;", "actor x;", "actor;", "public actor ordered;", "stakeholder { }", "stakeholder;",
        "stakeholder Foo;", "frame c;", "frame concern f : F { }", "protected frame a;", "verify r;",
        "verify requirement vr : R;", "public verify r;", "require b;", "public require b;",
        "require constraint <'a name'>;", "assume constraint ordered;", "require 'a name' ordered;",
        "require c :> d { subject s; }", "return;", "x > 0"},
       {{"render r;", "unexpected_keyword_in_scope"},
        {"objective o;", "unexpected_keyword_in_scope"},
        {"x y z;", "unrecognized_declaration_in_scope"}}},
      {"concern def CnR { require 'a name' { % } }", true, {"subject s1;", "stakeholder sh : S;", "verify r;"}, {}},
      {"requirement def RC { require constraint c { % } }", true, {"in x : Real; x > 0", "return;"},
       {{"subject s1;", "unexpected_keyword_in_scope"},
        // A membership word begins a member this body does not admit.
        {"subject;", "unexpected_keyword_in_scope"},
        {"frame c;", "unexpected_keyword_in_scope"}}},
      // A usage with a value holds the members of a calculation body too.
      {"constraint kv := a { % }", true,
       {"in x : Real; x > 0", "first a if c then b;", "succession first a if c then b;", "first a; else b;",
        "private first a; protected else b;", "then merge m;"},
       {}},
      {"assert constraint av = a { % }", true, {"first a if c then b;", "protected first a if c then b;"}, {}},
      {"case def CaD { % }", true, {"subject s1;", "objective o;", "actor ac1;", "return r : Real;"}, {}},
      // A case usage read by the reference grammar: a body expression is its
      // result, not a usage with a body that cannot hold it.
      {"ref case rc { % }", true, {"{ null }", "{ not null }", "{ then $::b; }", "subject s1;", "objective o;"}, {}},
      {"case def CaO { objective { require a { % } } }", true, {"subject ordered;", "actor;", "verify r;"}, {}},
      {"analysis def AnD { % }", true, {"subject s1;", "objective o;"}, {}},
      {"verification def VD { % }", true, {"subject s1;", "objective o { verify requirement vr; }"}, {}},
      {"use case def UD { % }",
       true,
       {"subject s1;", "actor ac1;", "include use case u2;", "objective o;", "first a if c then b;",
        "protected first a;", "protected then b;", "action a; [ * ] then b;", "first a; else b;",
        "then viewpoint { frame f; }"},
       {}},
      {"use case u0 { % }", true, {"include use case u2;", "first a if c then b;"}, {}},
      {"requirement def RD { % }",
       true,
       {"subject s1;", "assume constraint a1;", "require constraint r1;", "frame concern f;", "actor ac1;",
        "stakeholder sh;", "stakeholder sh2 [1];", "stakeholder sh3 { }"},
       {{"render r;", "unexpected_keyword_in_scope"},
        {"x > 0", "unrecognized_declaration_in_scope"},
        // Action members belong to the body of a framed concern only.
        {"first a if c then b;", "unexpected_keyword_in_scope"},
        {"merge m;", "unexpected_keyword_in_scope"}}},
      // The body of a framed concern is a calculation body that keeps the
      // members of a requirement body.
      {"requirement def RF { frame concern fc { % } }",
       true,
       {"subject s1;", "stakeholder sh : S;", "require constraint r1;", "first a if c then b;", "then merge m;",
        "first a; private else b;", "succession first a.b if c then d;", "return ;", "return r : Real; r > 0",
        "protected if c ? a else b", "subject x; x > 0"},
       {{"x y z;", "unrecognized_declaration_in_scope"}}},
      {"viewpoint def VF { frame f { % } }", false,
       {"first a if c then b;", "return ;", "as T", "then in constraint;", "assume a { subject s; }"}, {}},
      {"concern def CnD { % }", true, {"subject s1;", "stakeholder sh;"}, {}},
      {"view def VwD { % }", true, {"filter x;", "render r2;"}, {{"expose a::*;", "unexpected_keyword_in_scope"}}},
      {"view v0 { % }", true, {"expose Q::*;", "filter x;", "render r2;"}, {}},
      {"viewpoint def VpD { % }", true, {"frame concern f;"}, {}},
      {"enum def E { % }",
       false,
       {"enum a1;", "b1;", "c1 { }", "doc /* d */", "#M enum e2;"},
       {{"part p;", "unexpected_keyword_in_scope"},
        // Members of other kinds get the body's own findings, whatever their
        // own form.
        {"action def A;", "unexpected_keyword_in_scope"},
        {"action def A { }", "unexpected_keyword_in_scope"},
        {"#M def D { }", "recovered_enumeration_body_element"},
        {"#M part p;", "recovered_enumeration_body_element"},
        {"# { }", "malformed_annotation_head"}}},
      // A body expression holds the members of a calculation body.
      {"attribute bx = null . { % };",
       false,
       {"first a if c then b;", "then merge m;", "return attribute;", "return ref r;", "return individual case;",
        "return view;",
        "in y : Real; y + 1", "attribute a1; a1",
        // Directed members that are no parameters of the body.
        "in first a then b;", "inout action = null;", "in #M;", "out part p3; p3",
        "requirement;", "occurrence; null"},
       {}},
      {"metadata m0 : M { % }",
       false,
       {"a = 1;", ":>> b = 2;", "ref c = 3;", "redefines d;", "part def PD2;", "private import Q::*;",
        "alias A for B;", "doc /* d */",
        // Definitions of every kind with their prefixes, each with its own
        // body; a package with a package body.
        "concern def CD;", "individual concern def;", "protected concern def;", "abstract concern def CD2 { subject s; }",
        "package Pk { filter x; part p; }", "metadata def MD3 { then part n; end ref; }", "#M def ED { variant v; }",
        "calc def K2 { return r; }", "metadata def { end abstract bind a = b; }"},
       // Its usages redefine features of the metadata type: no usage of
       // another kind.
       {{"part p;", "unexpected_keyword_in_scope"},
        {"attribute x;", "unexpected_keyword_in_scope"},
        {"in x;", "unexpected_keyword_in_scope"},
        {"concern c;", "unexpected_keyword_in_scope"}}},
      // A relationship body holds annotating elements only; the metadata
      // usages among them have metadata bodies.
      {"alias A for B { % }",
       false,
       {"doc /* d */", "comment c about B /* c */", "rep language \"x\" /* y */", "@M;", "#M @N;",
        "metadata N { concern def CD; package Pk { filter x; } }", "@N { #M def ED { variant v; } }"},
       {{"#M;", "unexpected_keyword_in_scope"},
        {"#M x;", "unexpected_keyword_in_scope"},
        {"part p;", "unexpected_keyword_in_scope"},
        {"private import Q::*;", "unexpected_keyword_in_scope"}}},
      {"private import Q::* { % }", false, {"@N { metadata def MD4 { then part n; } }"},
       {{"#M part p;", "unexpected_keyword_in_scope"}}},
  };
  return bodies;
}

const std::vector<BodyKind>& kerml_bodies() {
  static const std::vector<std::string> type_members = {
      "feature x : Real;", "class D;", "member feature m;", "end feature e;", "connector c from a to b;",
      "binding a = b;", "succession first a then b;", "inv { true }", "inv false;", "private import Q::*;",
      "alias A for B;",
      "doc /* d */", "#M feature q;", "redefines x;", "subsets y;", ":>> z = 1;", "expr e { 1 }", "step s;",
      "flow of X from a to b;", "function F { in x : Real; x + 1 }", "abstract feature af;",
      // Flow payloads of every form, after any feature prefix; "flow all".
      "out flow f of [*] from a to b;", "end flow f of = 1;", "flow f of typed by X;", "flow f of b ordered :> c;",
      "flow f of x = 1 from a to b;", "inout succession flow f of references r;", "portion flow f of [X] from a to b;",
      "flow all a to b;", "succession flow all a to b;", "private flow all ordered;",
      // Namespaces, with or without a name.
      "namespace;", "namespace N2 { }", "private namespace;",
      // Metadata features with a visibility; prefix metadata written as a
      // chain with blanks after ".".
      "public @M about a;", "protected metadata : M;", "private metadata m : M { }", "private #a. b namespace N3;",
      // "all" and multiplicity properties without a name; end features
      // declared by a clause alone.
      "inv all ordered;", "end all ordered expr a;", "end derived ordered bool b;", "end :> a;", "end : T;",
      "succession all;", "behavior all;", "step all;", "end flow a of b : T ::> c;", "const end flow a of b : T nonunique;",
      // Directed features of every kind in a body expression.
      "feature v = { in binding; out succession flow f; 1 };"};
  static const std::vector<BodyKind> bodies = [] {
    std::vector<BodyKind> b = {
        {"package P { % }",
         false,
         {"class D;", "feature f;", "private import Q::*;", "#M class C;", "private #M namespace N;",
          "protected namespace;", "private #M dependency a to b;", "abstract class;", "abstract struct { }",
          "abstract assoc struct;", "protected #a. b package Q;", "public # $:: M namespace;",
          "private #a. b dependency a to b;", "end ::> a;", "end : T;", "inv all ordered;",
          // The polarity of an invariant, not its name.
          "inv false;", "inv true [1];", "inv false [*] { }"},
         {}},
        {"class C { % }", false, type_members, {}},
        {"struct S { % }", false, type_members, {}},
        {"assoc A { % }", false, type_members, {}},
        {"behavior B { % }", false, type_members, {}},
        {"feature f { % }", false, type_members, {}},
        {"function F { % }", false, type_members, {}},
        {"classifier K { % }", false, type_members,
         {{"flow f of ;", "recovered_calc_body_element"}, {"@ T", "missing_semicolon"}}},
        // A relationship owns any element, features with their prefixes too.
        {"alias A for B { % }", false, {"namespace;", "abstract succession flow a chains b of [*] from a to a;",
                                         "const succession flow a of = null;", "derived expr a default 1;",
                                         "out flow a of = null;", "flow all a to b;"},
         {{"import Q::*;", "missing_import_visibility"}}},
        {"feature bx = { % };", false, {"return feature;", "feature y;", "in y : Real; y + 1", "public return feature;",
                                        "private return expr e { 1 }"}, {}},
        // A metadata body takes any non-feature member with a visibility.
        {"metadata m : M { % }", false, {"class C;", "abstract class D;", "feature x = 1;", "x = 1;", ":>> y = 2;",
                                          "feature a.b;", "feature redefines c = 1;",
                                          "private feature f;", "private import Q::*;", "namespace N;",
                                          "private namespace N2;", "protected #M namespace N3;",
                                          "private specialization S subtype A specializes B;"}, {}},
    };
    b[6].admitted.push_back("return r : Real;");
    b[6].admitted.push_back("private return r2 : Real;");
    b[6].admitted.push_back("in x : Real; x + 1");
    // "return" and any feature element, with a visibility of its own.
    for (const char* member : {"return feature;", "private return feature;", "public return feature [1] :> r;",
                               "protected return expr e { 1 }", "private return step s;", "public return inv { true }",
                               "private return bool b;", "protected return flow of X from a to b;",
                               "private return connector c from a to b;",
                               // Features whose node has no visibility of its own.
                               "private return succession first a then b;", "protected return inv nonunique;",
                               "public return flow a chains a;", "protected return binding a = b;",
                               // Features with prefix metadata.
                               "return #M flow f;", "return #M = null;", "private return #M feature x : T;",
                               "public return out #M := null;", "public return succession;",
                               "protected return succession s;",
                               // A classification of the result, not a metadata feature.
                               "@ T", "@ T implies x",
                               // Feature prefix words after "return" are no names.
                               "return const ordered;", "private return portion ordered;"}) {
      b[6].admitted.push_back(member);
    }
    return b;
  }();
  return bodies;
}

void check_bodies(const std::vector<BodyKind>& bodies, Dialect dialect) {
  for (const BodyKind& kind : bodies) {
    std::vector<std::string> admitted = kind.admitted;
    if (kind.common) admitted.insert(admitted.end(), common_members().begin(), common_members().end());
    for (const std::string& member : admitted) {
      const std::string text = in_body(kind.body, member);
      EXPECT_EQ(first_refusal(text, dialect), "") << text;
    }
    for (const auto& [member, code] : kind.refused) {
      const std::string text = in_body(kind.body, member);
      EXPECT_EQ(first_refusal(text, dialect), code) << text;
    }
  }
}

TEST(BodyMembership, SysMLBodiesAdmitWhatTheGrammarAdmits) { check_bodies(sysml_bodies(), Dialect::SysML); }

TEST(BodyMembership, KerMLBodiesAdmitWhatTheGrammarAdmits) { check_bodies(kerml_bodies(), Dialect::KerML); }

}  // namespace
}  // namespace velmar::sysml_parser
