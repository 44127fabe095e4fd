package FeatureValueOverridesNonDefault {
    private import ScalarValues::*;
    part def Car { attribute wheels : Integer = 4; }
    part def Trike :> Car { attribute :>> wheels = 3; }
}
