package BinaryConnectorEndCount {
    private import Links::BinaryLink;
    classifier Wheel;
    struct Car {
        feature front : Wheel;
        feature rear : Wheel;
        feature spare : Wheel;
        connector axle : BinaryLink (front, rear, spare);
    }
}
