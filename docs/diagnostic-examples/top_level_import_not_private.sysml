public import ScalarValues::*;
