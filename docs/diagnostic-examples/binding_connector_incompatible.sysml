package BindingConnectorIncompatible {
    private import ScalarValues::*;
    part def Car {
        attribute label : String;
        attribute count : Integer;
        bind label = count;
    }
}
