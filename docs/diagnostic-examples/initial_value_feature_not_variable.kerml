package InitialValueFeatureNotVariable {
    class Car {
        feature speed := 0;
    }
}
