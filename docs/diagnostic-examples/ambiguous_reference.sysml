package AmbiguousReference {
    package A { part def Engine; }
    package B { part def Engine; }
    private import A::*;
    private import B::*;
    part engine : Engine;
}
