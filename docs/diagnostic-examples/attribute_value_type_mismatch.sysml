package AttributeValueTypeMismatch {
    private import ScalarValues::*;
    part def Car {
        attribute wheels : Integer = "four";
    }
}
