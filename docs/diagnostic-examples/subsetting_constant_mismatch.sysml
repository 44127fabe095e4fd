package SubsettingConstantMismatch {
    private import ScalarValues::*;
    occurrence def Car {
        constant attribute vin : String;
        attribute plate : String :> vin;
    }
}
