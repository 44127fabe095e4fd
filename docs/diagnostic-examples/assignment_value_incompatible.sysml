package AssignmentValueIncompatible {
    private import ScalarValues::*;
    part def Counter {
        attribute count : Integer;
        action reset {
            assign count := "zero";
        }
    }
}
