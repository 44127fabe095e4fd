// Document lowering: exact records for small documents, one table per
// family, as text (see `dump_model`).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lower/construct.hpp"
#include "lower_test_support.hpp"
#include "lower/document.hpp"
#include "lower/store.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

using testing::dump_model;
using testing::expect_records;
using testing::first_member;
using testing::Lowering;

TEST(DocumentLowering, ImpliedElements) {
  expect_records({
      {"", ""},
      // A conjugated port definition per port definition, named "~" and the
      // definition's name when it has one.
      {"port def P; port def <p>;",
       "e0 port-def P m0/0\n"
       "e1 port-def m0/0 short=p\n"
       "e2 conjugated-port-def ^0 m0/0 implied=~P\n"
       "e3 conjugated-port-def ^1 m0/0\n"},
      // A range with its bound elements, lower first; `*` keeps no
      // expression.
      {"part p[1..*];",
       "e0 part p m1/0 mult='[1..*]'\n"
       "e1 kerml-multiplicity-range ^0 m0/0\n"
       "e2 kerml-literal-integer ^1 m0/0 bound=0\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 kerml-literal-infinity ^1 m0/0 bound=0\n"
       "e5 kerml-feature ^4 m1/0\n"
       "retained e2 '1' v1\n"},
      // A bound that names a feature: its reference and its shape.
      {"part p[n];",
       "e0 part p m1/0 mult='[n]'\n"
       "e1 kerml-multiplicity-range ^0 m0/0\n"
       "e2 kerml-expression ^1 m0/0 bound=1\n"
       "e3 kerml-feature ^2 m1/0\n"
       "r expressionOperand e2 'n'\n"
       "retained e2 'n' v1\n"},
      // The individual definition's implicit multiplicity.
      {"individual def I; individual part def J;",
       "e0 occurrence-def I m0/0 individual\n"
       "e1 kerml-multiplicity ^0 m0/0\n"
       "e2 part-def J m0/0 individual\n"
       "e3 kerml-multiplicity ^2 m0/0\n"},
      // The first member of an end feature: its cross feature, not a later
      // owned feature.
      {"part def P { end e part p { variant part v; } }",
       "e0 part-def P m0/0\n"
       "e1 part p ^0 m1/0 end cross=e2 first=e2\n"
       "e2 ref e ^1 m0/0\n"
       "e3 part v ^1 m0/0/r10\n"},
  });
}

TEST(DocumentLowering, RootMembersAndPendingAnnotations) {
  expect_records({
      // An annotated root package: the package reads its prefix metadata
      // itself, before its body.
      {"#Safety package P { part p; }",
       "e0 package P m0/0\n"
       "e1 metadata ^0 m0/0\n"
       "e2 part p ^0 m1/0\n"
       "r metadataAnnotation e1 'Safety'\n"
       "link e1 e0 0\n"},
      // A stray metadata member at the root, never attached: an import is
      // never annotated.
      {"#M import X;",
       "e0 import m2/0\n"
       "r membershipImport e0 'X' import0,0\n"
       "skip 0 '#M'\n"},
      {"package P { #M part p; }",
       "e0 package P m0/0\n"
       "e1 part p ^0 m1/0\n"
       "e2 metadata ^1 m0/0\n"
       "r metadataAnnotation e2 'M'\n"
       "link e2 e1 0\n"},
      // Three keywords: three annotations in keyword order.
      {"package P { #A #B #C part p; }",
       "e0 package P m0/0\n"
       "e1 part p ^0 m1/0\n"
       "e2 metadata ^1 m0/0\n"
       "e3 metadata ^1 m0/0\n"
       "e4 metadata ^1 m0/0\n"
       "r metadataAnnotation e2 'A'\n"
       "r metadataAnnotation e3 'B'\n"
       "r metadataAnnotation e4 'C'\n"
       "link e2 e1 0\n"
       "link e3 e1 0\n"
       "link e4 e1 0\n"},
      // The body code of the body the annotation waited in.
      {"part def A { #M import X; #M part p; }",
       "e0 part-def A m0/0\n"
       "e1 import ^0 m2/0\n"
       "e2 part p ^0 m1/0\n"
       "e3 metadata ^2 m0/0\n"
       "r membershipImport e1 'X' import0,0\n"
       "r metadataAnnotation e3 'M'\n"
       "link e3 e2 0\n"
       "skip 1 '#M'\n"},
      {"part r { ref x : T { #M part p; #N import Z; } }",
       "e0 part r m1/0\n"
       "e1 ref x ^0 m1/0\n"
       "e2 part p ^1 m1/0\n"
       "e3 metadata ^2 m0/0\n"
       "e4 import ^1 m2/0\n"
       "r featureTyping e1 'T'\n"
       "r metadataAnnotation e3 'M'\n"
       "r membershipImport e4 'Z' import0,0\n"
       "link e3 e2 0\n"
       "skip 21 '#N'\n"},
      // Members lowered only under an owner, at the root.
      {"expose X::*; part p;",
       "e0 part p m1/0\n"
       "skip 0 'expose X::*;'\n"},
  }, /*parse_findings_allowed=*/true);
}

TEST(DocumentLowering, NamespaceDeclarations) {
  expect_records({
      {"package P { part a; part b; }",
       "e0 package P m0/0\n"
       "e1 part a ^0 m1/0\n"
       "e2 part b ^0 m1/0\n"},
      // Recursive forms set the flag; the namespace forms the marker.
      {"package P { import Q::**; import Q::*::**; import R::x; }",
       "e0 package P m0/0\n"
       "e1 import ^0 m2/0\n"
       "e2 import ^0 m2/0\n"
       "e3 import ^0 m2/0\n"
       "r membershipImport e1 'Q::**' import0,1\n"
       "r namespaceImport e2 'Q::*::**' import1,1\n"
       "r membershipImport e3 'R::x' import0,0\n"},
      {"package P { dependency d from a, b to c; }",
       "e0 package P m0/0\n"
       "e1 dependency d ^0 m1/0\n"
       "r dependencyClient e1 'a'\n"
       "r dependencyClient e1 'b' #1\n"
       "r dependencySupplier e1 'c'\n"},
      // A visibility and prefix metadata before "dependency" and (in KerML)
      // "namespace" belong to the declaration.
      {"package P { private #M dependency d from a to c; }",
       "e0 package P m0/0\n"
       "e1 dependency d ^0 m1/2\n"
       "e2 metadata ^1 m0/0\n"
       "r metadataAnnotation e2 'M'\n"
       "r dependencyClient e1 'a'\n"
       "r dependencySupplier e1 'c'\n"
       "link e2 e1 0\n"},
      {"package P { alias A for Q::R; }",
       "e0 package P m0/0\n"
       "e1 alias A ^0 m3/0\n"
       "r aliasBinding e1 'Q::R'\n"},
      {"library package L; public library package M; standard library package S;",
       "e0 library-package L m0/0\n"
       "e1 library-package M m0/1\n"
       "e2 library-package S m0/0 standard\n"},
      // An invocation: its expression element, result feature, argument
      // features and callee.
      {"part p { attribute x = f(a, b); }",
       "e0 part p m1/0\n"
       "e1 attribute x ^0 m1/0\n"
       "e2 kerml-expression ^1 m0/0\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 kerml-feature ^2 m1/0 pos=0\n"
       "e5 kerml-feature ^2 m1/0 pos=1\n"
       "r invocationCallee e2 'f'\n"
       "r expressionOperand e2 'a' c0,255,0\n"
       "r expressionOperand e2 'b' #1 c0,255,0\n"
       "value e1 e2\n"
       "retained e2 'f(a, b)' v1\n"},
  }, /*parse_findings_allowed=*/true);
}

TEST(DocumentLowering, Annotations) {
  expect_records({
      {"package P { comment c about A, B /* t */ }",
       "e0 package P m0/0\n"
       "e1 comment c ^0 m0/0\n"
       "r annotation e1 'A'\n"
       "r annotation e1 'B' #1\n"},
      // Documentation in a relationship body annotates its owner.
      {"package P { import Q::* { doc /* d */ } doc /* e */ }",
       "e0 package P m0/0\n"
       "e1 import ^0 m2/0\n"
       "e2 documentation ^1 m0/0 annotates\n"
       "e3 documentation ^0 m0/0\n"
       "r namespaceImport e1 'Q::*' import1,0\n"},
      // Comments and documentation without an owner are not kept.
      {"/* c */ doc /* d */", ""},
      {"package P { @Safety { isMandatory = true; } }",
       "e0 package P m0/0\n"
       "e1 metadata ^0 m0/0\n"
       "e2 attribute isMandatory ^1 m1/0\n"
       "e3 kerml-literal-boolean ^2 m0/0\n"
       "e4 kerml-feature ^3 m1/0\n"
       "r metadataAnnotation e1 'Safety'\n"
       "r featureTyping e1 'Safety'\n"
       "r redefinition e2 'isMandatory'\n"
       "value e2 e3\n"
       "retained e3 'true' v1\n"
       "link e1 e0 2\n"},
      {"package P { @Safety; }",
       "e0 package P m0/0\n"
       "e1 kerml-metadata-feature ^0 m0/0\n"
       "r metadataAnnotation e1 'Safety'\n"
       "r featureTyping e1 'Safety'\n"
       "link e1 e0 2\n",
       true},
      {"package P { metadata M about A, B; }",
       "e0 package P m0/0\n"
       "e1 metadata ^0 m0/0\n"
       "r featureTyping e1 'M'\n"
       "r metadataAnnotationAbout e1 'A'\n"
       "r metadataAnnotationAbout e1 'B' #1\n"
       "link e1 e0 2\n"},
      {"metadata def M { attribute a : Boolean; }",
       "e0 metadata-def M m0/0\n"
       "e1 attribute a ^0 m1/0\n"
       "r featureTyping e1 'Boolean'\n"},
      // Definitions nested in a usage keep the members of their definition
      // bodies.
      {"part p { metadata def M :> S { :>> baseType = A; then part n; } #S def D { variant part v; } }",
       "e0 part p m1/0\n"
       "e1 metadata-def M ^0 m0/0\n"
       "e2 default-reference ^1 m1/0\n"
       "e3 kerml-expression ^2 m0/0\n"
       "e4 kerml-feature ^3 m1/0\n"
       "e5 part n ^1 m1/0\n"
       "e6 extended-definition D ^0 m0/0\n"
       "e7 metadata ^6 m0/0\n"
       "e8 part v ^6 m0/0/r10\n"
       "r specialization e1 'S'\n"
       "r redefinition e2 'baseType'\n"
       "r expressionOperand e3 'A' c0,255,0\n"
       "r metadataAnnotation e7 'S'\n"
       "value e2 e3\n"
       "retained e3 'A' v1\n"
       "link e7 e6 0\n"},
  }, /*parse_findings_allowed=*/true);
}

TEST(DocumentLowering, Connections) {
  expect_records({
      // Ends written as targets: counted, no elements.
      {"connection def C { connect a to b; }",
       "e0 connection-def C m0/0 ends=2\n"
       "r connectorEnd e0 'a'\n"
       "r connectorEnd e0 'b' #1\n"},
      // Named ends: elements numbered by the connection's counter, not
      // counted.
      {"part s { connection c connect x ::> a to y ::> b; }",
       "e0 part s m1/0\n"
       "e1 connection c ^0 m1/0 ends=0\n"
       "e2 connection x ^1 m1/0 ord=0\n"
       "e3 connection y ^1 m1/0 ord=1\n"
       "r connectorEnd e2 'a'\n"
       "r connectorEnd e3 'b'\n"},
      // `ref :>> p = 1` in an interface usage: an unnamed redefining `ref`.
      {"interface i : I { ref :>> p = 1; }",
       "e0 interface i m1/0\n"
       "e1 ref ^0 m1/0 ref\n"
       "e2 kerml-literal-integer ^1 m0/0\n"
       "e3 kerml-feature ^2 m1/0\n"
       "r featureTyping e0 'I'\n"
       "r redefinition e1 'p'\n"
       "value e1 e2\n"
       "retained e2 '1' v1\n"},
      {"part s { connection c connect a.b to c.d; }",
       "e0 part s m1/0\n"
       "e1 connection c ^0 m1/0 ends=2\n"
       "r memberAccessOperand e1 'a.b'\n"
       "r memberAccessOperand e1 'c.d' #1\n"},
      {"part s { connect m.n to k; }",
       "e0 part s m1/0\n"
       "e1 bare-connect ^0 m1/0 ends=2\n"
       "r memberAccessOperand e1 'm.n'\n"
       "r connectorEnd e1 'k'\n"},
      {"part s { allocation al allocate (a, b, c); }",
       "e0 part s m1/0\n"
       "e1 allocate al ^0 m1/0\n"
       "r allocateSource e1 'a'\n"
       "r allocateTarget e1 'b'\n"
       "r allocateTarget e1 'c' #1\n"},
      {"part s { interface i : I connect a to b; bind p = q; }",
       "e0 part s m1/0\n"
       "e1 interface i ^0 m1/0 ends=2\n"
       "e2 bind ^0 m1/0\n"
       "r featureTyping e1 'I'\n"
       "r connectorEnd e1 'a'\n"
       "r connectorEnd e1 'b' #1\n"
       "r bindSource e2 'p'\n"
       "r bindTarget e2 'q'\n"},
      // An end of a connection definition counts, beside the clause's ends.
      {"connection def C { end part a; connect x to y; }",
       "e0 connection-def C m0/0 ends=3\n"
       "e1 part a ^0 m1/0 end\n"
       "r connectorEnd e0 'x'\n"
       "r connectorEnd e0 'y' #1\n"},
      // A member that failed to parse leaves the end count absent.
      {"connection def C { connect a to b; port def 1; }",
       "e0 connection-def C m0/0\n"
       "r connectorEnd e0 'a'\n"
       "r connectorEnd e0 'b' #1\n"
       "recovered 'port def 1; '\n"},
      // Connections, flows, allocations and bindings the general grammar reads;
      // a named end of a binding is a feature of it.
      {"part s { interface = i; bind x ::> a = b; snapshot flow; timeslice message; snapshot allocation; }",
       "e0 part s m1/0\n"
       "e1 interface ^0 m1/0\n"
       "e2 kerml-expression ^1 m0/0\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 bind ^0 m1/0\n"
       "e5 kerml-feature x ^4 m1/0 ord=0\n"
       "e6 flow ^0 m1/0 portion=0\n"
       "e7 flow ^0 m1/0 portion=1\n"
       "e8 allocate ^0 m1/0 portion=0\n"
       "r expressionOperand e2 'i' c0,255,0\n"
       "r bindSource e5 'a'\n"
       "r bindTarget e4 'b'\n"
       "value e1 e2\n"
       "retained e2 'i' v1\n"},
      // A binding connects features of an owner: at a document's root there is
      // none.
      {"bind a = b;",
       "skip 0 'bind a = b;'\n"},
  }, /*parse_findings_allowed=*/true);
}

TEST(DocumentLowering, KermlDeclarations) {
  expect_records({
      {"class C; assoc A; association B; type T; multiplicity m;",
       "e0 class-def C m0/0\n"
       "e1 kerml-association A m0/0\n"
       "e2 kerml-association B m0/0\n"
       "e3 kerml-type T m0/0\n"
       "e4 kerml-multiplicity m m0/0\n",
       true},
      {"package K { feature f; g; step s; expr e; bool b; member feature m; }",
       "e0 package K m0/0\n"
       "e1 kerml-feature f ^0 m1/0\n"
       "e2 kerml-feature g ^0 m1/0\n"
       "e3 kerml-step s ^0 m1/0\n"
       "e4 kerml-expression e ^0 m1/0\n"
       "e5 kerml-boolean-expression b ^0 m1/0\n"
       "e6 kerml-feature m ^0 m0/0 member\n",
       true},
      // No element; the body is not lowered.
      {"package K { specialization S subclassifier A specializes B; "
       "specialization subclassifier C specializes D { doc /* x */ } }",
       "e0 package K m0/0\n"
       "r explicitRelationshipEndpoint e0 'A'\n"
       "r explicitRelationshipEndpoint e0 'B' #1\n"
       "r explicitRelationshipEndpoint e0 'C' #2\n"
       "r explicitRelationshipEndpoint e0 'D' #3\n"
       "skip 22 'specialization subclassifier C specializes D { doc /* x */ }'\n",
       true},
      {"class K { connector c from a to b; connector d from e ::> a to b; }",
       "e0 class-def K m0/0\n"
       "e1 kerml-connector c ^0 m1/0\n"
       "e2 kerml-connector d ^0 m1/0\n"
       "e3 kerml-feature e ^2 m1/0 ord=0\n"
       "r connectorEnd e1 'a'\n"
       "r connectorEnd e1 'b' #1\n"
       "r connectorEnd e3 'a'\n"
       "r connectorEnd e2 'b'\n",
       true},
      {"class K { inv false { true } inv true { true } }",
       "e0 class-def K m0/0\n"
       "e1 kerml-invariant ^0 m1/0 negation=1\n"
       "e2 kerml-literal-boolean ^1 m1/0/r14\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 kerml-invariant ^0 m1/0 negation=0\n"
       "e5 kerml-literal-boolean ^4 m1/0/r14\n"
       "e6 kerml-feature ^5 m1/0\n"
       "retained e2 'true' v1\n"
       "retained e5 'true' v1\n",
       true},
      {"class A { end [1] feature e : E; }",
       "e0 class-def A m0/0\n"
       "e1 kerml-feature e ^0 m1/0 end cross=e2 first=e2\n"
       "e2 kerml-end ^1 m0/0 mult='[1]'\n"
       "e3 kerml-multiplicity-range ^2 m0/0\n"
       "e4 kerml-literal-integer ^3 m0/0 bound=0\n"
       "e5 kerml-feature ^4 m1/0\n"
       "r featureTyping e1 'E'\n"
       "retained e4 '1' v1\n",
       true},
      // Types and classifiers the general grammar reads: the kind of their
      // keyword, with the prefix, `#` metadata and clauses; the `subsets` part of
      // a multiplicity is its subsetting.
      {"multiplicity subsets m; abstract #M class; class disjoint from a.b; behavior differences a, b.c; "
       "type specializes a.b;",
       "e0 kerml-multiplicity m0/0\n"
       "e1 class-def m0/0 abstract\n"
       "e2 kerml-metadata-feature ^1 m0/0\n"
       "e3 class-def m0/0\n"
       "e4 kerml-behavior m0/0\n"
       "e5 kerml-type m0/0\n"
       "r subsetting e0 'm'\n"
       "r metadataAnnotation e2 'M'\n"
       "r disjoining e3 'a.b'\n"
       "r differencing e4 'a'\n"
       "r differencing e4 'b.c' #1\n"
       "r specialization e5 'a.b'\n"
       "link e2 e1 0\n",
       true},
      // A multiplicity is a feature: what it specializes is its subsetting,
      // also in the classifier form.
      {"multiplicity m :> a; multiplicity m2 subsets b; class C { multiplicity m3 :> c; }",
       "e0 kerml-multiplicity m m0/0\n"
       "e1 kerml-multiplicity m2 m0/0\n"
       "e2 class-def C m0/0\n"
       "e3 kerml-multiplicity m3 ^2 m0/0\n"
       "r subsetting e0 'a'\n"
       "r subsetting e1 'b'\n"
       "r subsetting e3 'c'\n",
       true},
      // Features the general grammar reads (a chain, a conjugation, `all`, no
      // kind keyword or no name): the kind of their keyword, else a feature.
      {"classifier C { feature ~ a; step ~ b; expr e ~ c; bool ~ d; all x : T; ~ e default null; "
       "all <s> inverse of f; }",
       "e0 kerml-classifier C m0/0\n"
       "e1 kerml-feature ^0 m1/0\n"
       "e2 kerml-step ^0 m1/0\n"
       "e3 kerml-expression e ^0 m1/0\n"
       "e4 kerml-boolean-expression ^0 m1/0\n"
       "e5 kerml-feature x ^0 m1/0 all\n"
       "e6 kerml-feature ^0 m1/0\n"
       "e7 kerml-null-expression ^6 m0/0\n"
       "e8 kerml-feature ^7 m1/0\n"
       "e9 kerml-feature ^0 m1/0 short=s all\n"
       "r conjugation e1 'a'\n"
       "r conjugation e2 'b'\n"
       "r conjugation e3 'c'\n"
       "r conjugation e4 'd'\n"
       "r featureTyping e5 'T'\n"
       "r conjugation e6 'e'\n"
       "r featureInverting e9 'f'\n"
       "value e6 e7\n"
       "retained e7 'null' v1\n",
       true},
      // Connectors, bindings, successions and flows with their ends: a named end
      // is a feature of its owner, numbered among its ends.
      {"class K { connector <c> (a, b, n ::> d); binding <b> of a = b; succession s chains x first a then b; "
       "end #M connector k from a to b; succession flow f of T from a to b; }",
       "e0 class-def K m0/0\n"
       "e1 kerml-connector ^0 m1/0 short=c\n"
       "e2 kerml-feature n ^1 m1/0 ord=0\n"
       "e3 kerml-binding ^0 m1/0 short=b\n"
       "e4 succession s ^0 m1/0\n"
       "e5 kerml-connector k ^0 m1/0 end\n"
       "e6 kerml-metadata-feature ^5 m0/0\n"
       "e7 succession-flow f ^0 m1/0\n"
       "e8 flow-end ^7 m1/0 ord=0\n"
       "e9 kerml-feature ^8 m1/0\n"
       "e10 flow-end ^7 m1/0 ord=1\n"
       "e11 kerml-feature ^10 m1/0\n"
       "r connectorEnd e1 'a'\n"
       "r connectorEnd e1 'b' #1\n"
       "r connectorEnd e2 'd'\n"
       "r bindSource e3 'a'\n"
       "r bindTarget e3 'b'\n"
       "r featureChaining e4 'x'\n"
       "r succession e4 'a'\n"
       "r succession e4 'b' #1\n"
       "r metadataAnnotation e6 'M'\n"
       "r connectorEnd e5 'a'\n"
       "r connectorEnd e5 'b' #1\n"
       "r flowPayloadType e7 'T'\n"
       "r flowSource e7 'a'\n"
       "r flowTarget e7 'b'\n"
       "link e6 e5 0\n",
       true},
      // The declaration between `end` and the kind keyword is the feature's
      // cross feature; `inv false` its negation.
      {"class K { end all f feature g : G; end a chains b step s; inv false ~ a { true } }",
       "e0 class-def K m0/0\n"
       "e1 kerml-feature g ^0 m1/0 end cross=e2 first=e2\n"
       "e2 kerml-end f ^1 m0/0 all\n"
       "e3 kerml-step s ^0 m1/0 end cross=e4 first=e4\n"
       "e4 kerml-end a ^3 m0/0\n"
       "e5 kerml-invariant ^0 m1/0 negation=1\n"
       "e6 kerml-literal-boolean ^5 m1/0/r14\n"
       "e7 kerml-feature ^6 m1/0\n"
       "r featureTyping e1 'G'\n"
       "r featureChaining e4 'b'\n"
       "r conjugation e5 'a'\n"
       "retained e6 'true' v1\n",
       true},
      // A feature of `#` metadata with a body; a returned feature is the result
      // parameter; a feature of a body expression belongs to the expression.
      {"class K { connector c { #a { public feature; } } } function f { return all :> a; } "
       "feature x = { #b { feature; } };",
       "e0 class-def K m0/0\n"
       "e1 kerml-connector c ^0 m1/0\n"
       "e2 kerml-feature ^1 m1/0\n"
       "e3 kerml-metadata-feature ^2 m0/0\n"
       "e4 kerml-feature ^2 m1/1\n"
       "e5 kerml-function f m0/0\n"
       "e6 kerml-feature ^5 m1/0/r12 all\n"
       "e7 kerml-feature x m1/0\n"
       "e8 kerml-expression ^7 m0/0\n"
       "e9 kerml-feature ^8 m1/0\n"
       "e10 kerml-feature ^8 m1/0\n"
       "e11 kerml-metadata-feature ^10 m0/0\n"
       "e12 kerml-feature ^10 m1/0\n"
       "r metadataAnnotation e3 'a'\n"
       "r subsetting e6 'a'\n"
       "r metadataAnnotation e11 'b'\n"
       "value e7 e8\n"
       "retained e8 '{ #b { feature; } }' v1\n"
       "link e3 e2 0\n"
       "link e11 e10 0\n",
       true},
      // Connectors and bindings connect features of an owner: at a document's
      // root there is none.
      {"binding; end #M connector;",
       "skip 0 'binding;'\n"
       "skip 0 'end #M connector;'\n",
       true},

  });
}

TEST(DocumentLowering, PartsItemsAttributesEnumerationsOccurrences) {
  expect_records({
      {"abstract part def A; variation part def V; part def P {}",
       "e0 part-def A m0/0 abstract\n"
       "e1 part-def V m0/0 variation\n"
       "e2 part-def P m0/0\n"},
      // `variation` gives the typing its first caller byte.
      {"part def A { variation part v : V; abstract part w : W; }",
       "e0 part-def A m0/0\n"
       "e1 part v ^0 m1/0 variation\n"
       "e2 part w ^0 m1/0 abstract\n"
       "r featureTyping e1 'V' c1,255,255\n"
       "r featureTyping e2 'W'\n"},
      {"enum def E { a; b = 2; }",
       "e0 enum-def E m0/0\n"
       "e1 enum-literal a ^0 m1/0\n"
       "e2 enum-literal b ^0 m1/0\n"
       "e3 kerml-literal-integer ^2 m0/0\n"
       "e4 kerml-feature ^3 m1/0\n"
       "value e2 e3\n"},
      {"attribute def A = 5;",
       "e0 attribute-def A m0/0\n"
       "e1 kerml-literal-integer ^0 m0/0\n"
       "e2 kerml-feature ^1 m1/0\n"
       "value e0 e1\n"
       "retained e1 '5' v1\n"},
      {"item def I { attribute w : Real; } item it : I[2];",
       "e0 item-def I m0/0\n"
       "e1 attribute w ^0 m1/0\n"
       "e2 item it m1/0 mult='[2]'\n"
       "e3 kerml-multiplicity-range ^2 m0/0\n"
       "e4 kerml-literal-integer ^3 m0/0 bound=0\n"
       "e5 kerml-feature ^4 m1/0\n"
       "r featureTyping e1 'Real'\n"
       "r featureTyping e2 'I'\n"
       "retained e4 '2' v1\n"},
      // The then-source: the previous occurrence of the owner; none at the
      // root.
      {"then occurrence o; part q { occurrence a; then occurrence b; }",
       "e0 occurrence o m1/0\n"
       "e1 part q m1/0\n"
       "e2 occurrence a ^1 m1/0\n"
       "e3 occurrence b ^1 m1/0 then=0:e2\n"},
      // A variant written as a feature chain subsets it and keeps the
      // clauses and the multiplicity written after it.
      {"variation part def V { variant a.b : T :> c [2] { part d; } variant a ::> b; private variant e : E; }",
       "e0 part-def V m0/0 variation\n"
       "e1 ref ^0 m0/0/r10 mult=' [2]'\n"
       "e2 part d ^1 m1/0\n"
       "e3 ref ^0 m0/0/r10\n"
       "e4 ref ^0 m0/2/r10\n"
       "e5 kerml-multiplicity-range ^1 m0/0\n"
       "e6 kerml-literal-integer ^5 m0/0 bound=0\n"
       "e7 kerml-feature ^6 m1/0\n"
       "r subsetting e1 'a.b'\n"
       "r featureTyping e1 'T'\n"
       "r subsetting e1 'c' #1\n"
       "r subsetting e3 'a'\n"
       "r referenceSubsetting e3 'b'\n"
       "r subsetting e4 'e'\n"
       "r featureTyping e4 'E'\n"
       "retained e6 '2' v1\n"},
      // The value of a variant's subsetting is the variant's value.
      {"variation part def V { variant a :> c = w + 1 { part d; } variant b :> e; }",
       "e0 part-def V m0/0 variation\n"
       "e1 ref ^0 m0/0/r10\n"
       "e2 kerml-expression ^1 m0/0\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 kerml-literal-integer ^2 m0/0\n"
       "e5 part d ^1 m1/0\n"
       "e6 ref ^0 m0/0/r10\n"
       "r expressionOperand e2 'w' c0,255,0\n"
       "r subsetting e1 'a'\n"
       "r subsetting e1 'c' #1\n"
       "r subsetting e6 'b'\n"
       "r subsetting e6 'e' #1\n"
       "value e1 e2\n"
       "retained e2 'w + 1' v1\n"},
      {"calc def F { return r : Real; } calc def G { return r :> s; }",
       "e0 calc-def F m0/0\n"
       "e1 parameter r ^0 m1/0/r12\n"
       "e2 calc-def G m0/0\n"
       "e3 parameter r ^2 m1/0/r12\n"
       "r featureTyping e1 'Real'\n"
       "r subsetting e3 's'\n"},
      // Usages the general grammar reads (no name, a value or a prefix word the
      // kind's rule does not take): the kind of their keyword; without one a
      // reference usage, an occurrence (`individual`, a portion word) or an
      // extended usage (`#` metadata).
      {"part def P { attribute; port; occurrence ordered; constant enum; ref ::> a; item { snapshot ordered; } }",
       "e0 part-def P m0/0\n"
       "e1 attribute ^0 m1/0\n"
       "e2 port ^0 m1/0\n"
       "e3 occurrence ^0 m1/0 ordered\n"
       "e4 enum ^0 m1/0 constant\n"
       "e5 ref ^0 m1/0\n"
       "e6 item ^0 m1/0\n"
       "e7 occurrence ^6 m1/0 ordered portion=0\n"
       "r referenceSubsetting e5 'a'\n"},
      {"package Q { #M { attribute; } }",
       "e0 package Q m0/0\n"
       "e1 extended-usage ^0 m1/0\n"
       "e2 metadata ^1 m0/0\n"
       "e3 attribute ^1 m1/0\n"
       "r metadataAnnotation e2 'M'\n"
       "link e2 e1 0\n"},
      // The same usage in a definition body.
      {"part def P { #M { attribute; } }",
       "e0 part-def P m0/0\n"
       "e1 extended-usage ^0 m1/0\n"
       "e2 metadata ^1 m0/0\n"
       "e3 attribute ^1 m1/0\n"
       "r metadataAnnotation e2 'M'\n"
       "link e2 e1 0\n"},
      // Definitions the general grammar reads: the kind of their keyword; an
      // individual occurrence definition without one.
      {"attribute def; individual #M def; variation concern def; concern def specializes A;",
       "e0 attribute-def m0/0\n"
       "e1 occurrence-def m0/0 individual\n"
       "e2 kerml-multiplicity ^1 m0/0\n"
       "e3 metadata ^1 m0/0\n"
       "e4 concern-def m0/0 variation\n"
       "e5 concern-def m0/0\n"
       "r metadataAnnotation e3 'M'\n"
       "r specialization e5 'A'\n"
       "link e3 e1 0\n"},
  });
}

// "#" metadata before the kind keyword of a definition annotates the
// definition, for the kinds whose rules read the header as a whole (the
// other kinds read their own headers the same way).
TEST(DocumentLowering, DefinitionPrefixMetadata) {
  expect_records({
      {"#M part def P;",
       "e0 part-def P m0/0\n"
       "e1 metadata ^0 m0/0\n"
       "r metadataAnnotation e1 'M'\n"
       "link e1 e0 0\n"},
      {"#M enum def E;",
       "e0 enum-def E m0/0\n"
       "e1 metadata ^0 m0/0\n"
       "r metadataAnnotation e1 'M'\n"
       "link e1 e0 0\n"},
      {"#M metadata def M;",
       "e0 metadata-def M m0/0\n"
       "e1 metadata ^0 m0/0\n"
       "r metadataAnnotation e1 'M'\n"
       "link e1 e0 0\n"},
      {"individual #M use case def U;",
       "e0 use-case-def U m0/0 individual\n"
       "e1 kerml-multiplicity ^0 m0/0\n"
       "e2 metadata ^0 m0/0\n"
       "r metadataAnnotation e2 'M'\n"
       "link e2 e0 0\n"},
      {"individual #M case def C;",
       "e0 case-def C m0/0 individual\n"
       "e1 kerml-multiplicity ^0 m0/0\n"
       "e2 metadata ^0 m0/0\n"
       "r metadataAnnotation e2 'M'\n"
       "link e2 e0 0\n"},
      // Two keywords, in keyword order, before the implied conjugated port
      // definition.
      {"abstract #M #N port def P;",
       "e0 port-def P m0/0 abstract\n"
       "e1 metadata ^0 m0/0\n"
       "e2 metadata ^0 m0/0\n"
       "e3 conjugated-port-def ^0 m0/0 implied=~P\n"
       "r metadataAnnotation e1 'M'\n"
       "r metadataAnnotation e2 'N'\n"
       "link e1 e0 0\n"
       "link e2 e0 0\n"},
  });
}

TEST(DocumentLowering, ReferenceDefaultAndExtendedUsages) {
  expect_records({
      {"ref x : T; ref part p : P;",
       "e0 ref x m1/0\n"
       "e1 part p m1/0 ref\n"
       "r featureTyping e0 'T'\n"
       "r featureTyping e1 'P'\n"},
      // A member declared by its relationship alone has no name of its own
      // (a redefining one goes by the redefined feature's name once names
      // are resolved); the list in the name position is recorded once.
      {"occurrence def P { :> x; :>> y; redefines z; subsets w; x2 :> w; attribute :>> v; attribute u :>> t; }",
       "e0 occurrence-def P m0/0\n"
       "e1 attribute ^0 m1/0\n"
       "e2 attribute ^0 m1/0\n"
       "e3 attribute ^0 m1/0\n"
       "e4 default-reference ^0 m1/0\n"
       "e5 default-reference x2 ^0 m1/0\n"
       "e6 attribute ^0 m1/0\n"
       "e7 attribute u ^0 m1/0\n"
       "r subsetting e1 'x'\n"
       "r redefinition e2 'y'\n"
       "r redefinition e3 'z'\n"
       "r subsetting e4 'w'\n"
       "r subsetting e5 'w'\n"
       "r redefinition e6 'v'\n"
       "r redefinition e7 't'\n"},
      {"part def D { x : T = 5; }",
       "e0 part-def D m0/0\n"
       "e1 default-reference x ^0 m1/0\n"
       "e2 kerml-literal-integer ^1 m0/0\n"
       "e3 kerml-feature ^2 m1/0\n"
       "r featureTyping e1 'T'\n"
       "value e1 e2\n"
       "retained e2 '5' v1\n"},
      // End positions only in definition bodies.
      {"occurrence def O { end #E a; end #E b; } part def P { end #E c; }",
       "e0 occurrence-def O m0/0\n"
       "e1 extended-usage a ^0 m1/0 end ord=0\n"
       "e2 metadata ^1 m0/0\n"
       "e3 extended-usage b ^0 m1/0 end ord=1\n"
       "e4 metadata ^3 m0/0\n"
       "e5 part-def P m0/0\n"
       "e6 extended-usage c ^5 m1/0 end\n"
       "e7 metadata ^6 m0/0\n"
       "r metadataAnnotation e2 'E'\n"
       "r metadataAnnotation e4 'E'\n"
       "r metadataAnnotation e7 'E'\n"
       "link e2 e1 0\n"
       "link e4 e3 0\n"
       "link e7 e6 0\n"},
  });
}

TEST(DocumentLowering, ExpressionReferences) {
  expect_records({
      {"attribute a = x + 1;",
       "e0 attribute a m1/0\n"
       "e1 kerml-expression ^0 m0/0\n"
       "e2 kerml-feature ^1 m1/0\n"
       "e3 kerml-literal-integer ^1 m0/0\n"
       "r expressionOperand e1 'x' c0,255,0\n"
       "value e0 e1\n"
       "retained e1 'x + 1' v1\n"},
      {"attribute b = a.b.c;",
       "e0 attribute b m1/0\n"
       "e1 kerml-expression ^0 m0/0\n"
       "e2 kerml-feature ^1 m1/0\n"
       "e3 kerml-feature ^1 m1/0\n"
       "e4 kerml-feature ^3 m1/0\n"
       "e5 kerml-feature ^1 m0/0\n"
       "r memberAccessOperand e1 'a.b.c'\n"
       "value e0 e1\n"
       "retained e1 'a.b.c' v1\n"},
      {"attribute e = x istype T;",
       "e0 attribute e m1/0\n"
       "e1 kerml-expression ^0 m0/0\n"
       "e2 kerml-feature ^1 m1/0\n"
       "r expressionOperand e1 'x' c0,255,0\n"
       "r typeCheckTarget e1 'T'\n"
       "value e0 e1\n"
       "retained e1 'x istype T' v1\n"},
      // A filter walks comparisons and logic only; `+` is skipped with
      // reason 0 and the other side still walked.
      {"package P { filter @Safety and x; filter x + 1 > 2; }",
       "e0 package P m0/0\n"
       "e1 kerml-literal-integer ^0 m0/0\n"
       "r filterMetadataTest e0 'Safety'\n"
       "r expressionOperand e0 'x' c0,255,0\n"
       "skip 0 'x + 1'\n"},
      // `*` is no value expression: a skipped member of the body's code.
      {"part p { attribute i = *; }",
       "e0 part p m1/0\n"
       "e1 attribute i ^0 m1/0\n"
       "e2 kerml-literal-infinity ^1 m0/0\n"
       "e3 kerml-feature ^2 m1/0\n"
       "value e1 e2\n"
       "retained e2 '*' v1\n"
       "skip 3 '*'\n"},
  });
}

TEST(DocumentLowering, QuantityUnits) {
  // A unit written as a string, or as anything but names, products,
  // quotients and integer powers of them, has no text and is not recorded.
  Lowering l("attribute c = 5 [kg]; attribute d = 5 [m/s]; attribute e = 90 [\"deg\"]; attribute f = 1 [a.b#(1)];");
  ASSERT_TRUE(lower_document(l.model, l.document).ok());
  const auto& units = l.model.tables.quantity_units;
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].single_name, 1u);
  EXPECT_EQ(l.model.texts.text(units[0].unit_text), "kg");
  EXPECT_EQ(units[1].single_name, 0u);
  EXPECT_EQ(units[1].unit_reference_ordinal, 1u);
  EXPECT_EQ(l.model.texts.text(units[1].unit_text), "m/s");
  const auto& unit_span = units[1].span;
  EXPECT_EQ(l.source->text().substr(unit_span.offset, unit_span.len), "[m/s]");
}

TEST(DocumentLowering, FilterConditionRecord) {
  Lowering l("package P { filter @A and @B; }");
  ASSERT_TRUE(lower_document(l.model, l.document).ok());
  ASSERT_EQ(l.model.tables.filter_conditions.size(), 1u);
  const FilterCondition& filter = l.model.tables.filter_conditions[0];
  EXPECT_EQ(filter.owner, 0u);
  EXPECT_EQ(filter.form, 2);
  ASSERT_NE(filter.formula.root(), nullptr);
  EXPECT_EQ(filter.formula.root()->tag, FormulaTag::And);
  EXPECT_EQ(filter.expression.value, 0);
}

// Parses `text`, lets `mutate` change the tree, and lowers it.
std::string lower_mutated(const char* text, const std::function<void(sysml_parser::ParseOutput&)>& mutate,
                          Status& status) {
  sysml_parser::ParseOutput output = sysml_parser::parse_source(text, sysml_parser::Dialect::SysML);
  mutate(output);
  auto source = syntax::ParsedSource::from_parse(std::move(output), {}, false);
  LoweredModel model;
  const DocumentIdx document = insert_document_row(model, "", 0, 0, empty_text_digest(), source, {}).value();
  status = lower_document(model, document);
  return dump_model(model, source->text());
}

template <class T>
T& root_member(sysml_parser::ParseOutput& output, std::size_t root) {
  auto& element = std::get<sysml_parser::Box<sysml_parser::Node<sysml_parser::PackageBodyElement>>>(
      output.roots.at(root).payload.value);
  return std::get<sysml_parser::Box<sysml_parser::Node<T>>>(element->payload.value)->payload;
}

// A declaration whose membership form does not fit is a skipped member of
// its body's code, made before any element; the members after it are
// lowered.
TEST(DocumentLowering, AMembershipFormThatDoesNotFitIsSkipped) {
  Status status;
  const std::string records = lower_mutated(
      "port def P; part def Q;",
      [](sysml_parser::ParseOutput& output) {
        root_member<sysml_parser::PortDefinitionDecl>(output, 0).member_prefix.member_kind_code = 1;
      },
      status);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(records, "e0 part-def Q m0/0\nskip 0 'port def P;'\n");

  const std::string in_body = lower_mutated(
      "part p { occurrence o; occurrence q; }",
      [](sysml_parser::ParseOutput& output) {
        auto& part = root_member<sysml_parser::PartUsageDecl>(output, 0);
        auto& member = part.body.members.at(0).payload;
        std::get<sysml_parser::Box<sysml_parser::Node<sysml_parser::OccurrenceUsageDecl>>>(member.value)
            ->payload.prefix_form = 0;
      },
      status);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(in_body, "e0 part p m1/0\ne1 occurrence q ^0 m1/0\nskip 2 'occurrence o;'\n");
}

// A qualified-name record the parse does not hold is a broken parse: the
// lowering fails.
TEST(DocumentLowering, ABrokenParserRecordFails) {
  Status status;
  (void)lower_mutated(
      "part p : T;",
      [](sysml_parser::ParseOutput& output) {
        auto& part = root_member<sysml_parser::PartUsageDecl>(output, 0);
        part.specialization.typing->payload.types.at(0).record = 999;
      },
      status);
  EXPECT_EQ(status, Status(LoweringError::InvalidParserReference));
}

TEST(DocumentLowering, InvalidDocumentIndex) {
  LoweredModel model;
  EXPECT_EQ(lower_document(model, 0), Status(LoweringError::InvalidIdentity));
}

TEST(DocumentLowering, ParseAndLowerDocumentAndTheStore) {
  const auto source = syntax::ParsedSource::parse("part def A { part b[2]; }", sysml_parser::Dialect::SysML);
  auto lowered = parse_and_lower_document(source, 0);
  ASSERT_TRUE(lowered.ok());
  EXPECT_EQ(lowered.value().tables.elements.size(), 5u);
  EXPECT_EQ(lowered.value().tables.retained_expressions.size(), 1u);
  LoweringStore store;
  LoweringPass pass(store);
  auto stored = pass.lower_or_reuse(0, empty_text_digest(), source);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored.value().document, lowered.value());
  EXPECT_FALSE(stored.value().reused);
  EXPECT_TRUE(pass.lower_or_reuse(0, empty_text_digest(), source).value().reused);
}

// Two real models, a library file and a deep invocation (whose tables grow
// through many doublings); empty without the release.
std::vector<std::pair<std::string, sysml_parser::Dialect>> lowering_comparison_texts() {
  namespace fs = std::filesystem;
  const fs::path release(VELMAR_SYSML_RELEASE_DIR);
  std::vector<std::pair<std::string, sysml_parser::Dialect>> texts;
  // The Vehicle Example's simple vehicle model, found by its name's end.
  std::string vehicle;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(release / "sysml/src/examples/Vehicle Example", missing)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with("SimpleVehicleModel.sysml")) vehicle = "sysml/src/examples/Vehicle Example/" + name;
  }
  const std::string files[] = {vehicle, "sysml.library/Systems Library/Actions.sysml",
                               "sysml.library/Kernel Libraries/Kernel Semantic Library/Occurrences.kerml"};
  for (const std::string& file : files) {
    if (file.empty()) continue;
    std::ifstream in(release / file, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    const bool kerml = fs::path(file).extension() == ".kerml";
    texts.emplace_back(text.str(), kerml ? sysml_parser::Dialect::KerML : sysml_parser::Dialect::SysML);
  }
  if (texts.size() != 3) return {};
  std::string deep = "package P { attribute x = ";
  for (int i = 0; i < 3'000; ++i) deep += "f(";
  deep += "1" + std::string(3'000, ')') + "; }";
  texts.emplace_back(std::move(deep), sysml_parser::Dialect::SysML);
  return texts;
}

// A lowering made to be joined and dropped keeps its tables' spare room; it
// is the same lowering as the kept one, row for row, over real models and a
// deep invocation, and the kept one still gives its spare room back wherever
// it is more than an eighth of a table's room.
TEST(DocumentLowering, ALoweringForAJoinEqualsTheKeptOne) {
  const auto texts = lowering_comparison_texts();
  if (texts.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  for (const auto& [text, dialect] : texts) {
    const auto source = syntax::ParsedSource::parse(text, dialect);
    auto kept = parse_and_lower_document(source, source->dialect_byte());
    auto joined = lower_document_for_join(source, source->dialect_byte());
    ASSERT_TRUE(kept.ok());
    ASSERT_TRUE(joined.ok());
    EXPECT_EQ(kept.value(), joined.value()) << text.substr(0, 60);
    EXPECT_GT(kept.value().tables.elements.size(), 100u);
    for_each_lowered_table([&](const char* name, auto member) {
      const auto& table = kept.value().tables.*member;
      EXPECT_LE((table.capacity() - table.size()) * 8, table.capacity()) << name << " " << text.substr(0, 60);
    });
  }
}

// A lowering whose tree is dropped right after takes the kept expressions'
// nodes from the tree: the same lowering as the kept one (expressions compare
// by content).
TEST(DocumentLowering, ALoweringThatTakesTheTreeEqualsTheKeptOne) {
  const auto texts = lowering_comparison_texts();
  if (texts.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  for (const auto& [text, dialect] : texts) {
    const auto source = syntax::ParsedSource::parse(text, dialect);
    auto kept = parse_and_lower_document(source, source->dialect_byte());
    ASSERT_TRUE(kept.ok());
    // Last: it leaves the tree hollow.
    auto taken = lower_document_for_join(source, source->dialect_byte(), TreeAfterLowering::Dropped);
    source->release_tree();
    ASSERT_TRUE(taken.ok());
    EXPECT_EQ(kept.value(), taken.value()) << text.substr(0, 60);
    EXPECT_FALSE(taken.value().tables.retained_expressions.empty());
  }
}

// An enumerated value's value is made before its membership.
TEST(DocumentLowering, AnEnumeratedValueHasItsValueBeforeItsMembership) {
  Lowering l("enum def E { b = 2; }");
  ASSERT_TRUE(lower_document(l.model, l.document).ok());
  std::vector<ElementIdx> order;
  for (const MembershipEntry& m : l.model.tables.memberships) order.push_back(m.member);
  // E, the literal 2 and its result, then b.
  EXPECT_EQ(order, (std::vector<ElementIdx>{0, 2, 3, 1}));
}

// The ends of a flow: a `flow-end` per end holding an anonymous feature,
// recorded as an end with both its element and its reference.
TEST(Constructs, FlowEnds) {
  Lowering l("connector c from a to b;", sysml_parser::Dialect::KerML);
  const auto& connector = first_member<sysml_parser::KermlConnectorDecl>(l).payload;
  const ElementIdx flow = l.make_owner(ElementKind::Flow);
  ASSERT_TRUE(lower_connector_end(l.model, l.document, flow, ReferenceKind::FlowSource, connector.ends->source).ok());
  ASSERT_TRUE(lower_connector_end(l.model, l.document, flow, ReferenceKind::FlowTarget, connector.ends->target).ok());
  EXPECT_EQ(dump_model(l.model, l.source->text()),
            "e0 flow\n"
            "e1 flow-end ^0 m1/0 ord=0\n"
            "e2 kerml-feature ^1 m1/0\n"
            "e3 flow-end ^0 m1/0 ord=1\n"
            "e4 kerml-feature ^3 m1/0\n"
            "r flowSource e0 'a'\n"
            "r flowTarget e0 'b'\n");
  const auto& links = l.model.tables.ownership_links;
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0], (OwnershipLink{end_kind::kElementAndReference, 1, 0, flow}));
  EXPECT_EQ(links[1], (OwnershipLink{end_kind::kElementAndReference, 3, 1, flow}));
}

// A pending annotation of another scope becomes a skipped member before the
// next member is lowered; one of the member's scope annotates it.
TEST(Constructs, PendingAnnotationsOfAnotherScope) {
  Lowering l("part p; #M package Q;");
  const ElementIdx other = l.make_owner(ElementKind::Package);
  const Scope root{l.document, std::nullopt, UnsupportedMemberContext::Package, BodyKind::Package};
  queue_pending_annotation(l.model, Scope{l.document, other, UnsupportedMemberContext::PartDefinition},
                           Span{0, 1, 1, 4}, l.reference("M"));
  queue_pending_annotation(l.model, root, Span{8, 1, 9, 2}, l.reference("M"));
  const auto& root_member = l.source->output().roots.at(0);
  const auto& member = std::get<sysml_parser::Box<sysml_parser::Node<sysml_parser::PackageBodyElement>>>(
      root_member.payload.value);
  ASSERT_TRUE(lower_package_body_member(l.model, root, member->span, member->payload).ok());
  EXPECT_EQ(dump_model(l.model, l.source->text()),
            "e0 package\n"
            "e1 part p m1/0\n"
            "e2 metadata ^1 m0/0\n"
            "r metadataAnnotation e2 'M'\n"
            "link e2 e1 0\n"
            "skip 1 'part'\n");
  EXPECT_TRUE(l.model.pending_annotations.empty());
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower
