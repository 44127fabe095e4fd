package ReferenceValueTypeMismatch {
    private import ScalarValues::*;
    part def Engine;
    part def Car {
        attribute name : String;
        ref part engine : Engine = name;
    }
}
