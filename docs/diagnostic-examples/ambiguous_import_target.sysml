package AmbiguousImportTarget {
    package A { package Lib; }
    package B { package Lib; }
    private import A::*;
    private import B::*;
    private import Lib::*;
}
