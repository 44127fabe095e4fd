package AssignmentTargetNotTimeVarying {
    private import ScalarValues::*;
    attribute limit : Integer = 10;
    action reset {
        assign limit := 0;
    }
}
