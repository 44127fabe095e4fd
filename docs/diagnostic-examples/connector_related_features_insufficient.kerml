package ConnectorRelatedFeaturesInsufficient {
    classifier Wheel;
    struct Car {
        feature front : Wheel;
        connector axle;
    }
}
