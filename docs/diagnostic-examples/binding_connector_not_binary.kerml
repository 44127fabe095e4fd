package BindingConnectorNotBinary {
    classifier Wheel;
    struct Car {
        feature front : Wheel;
        binding axle;
    }
}
