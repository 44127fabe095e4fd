package ConstructorDuplicateFeatureRedefinition {
    attribute def Point { attribute x : ScalarValues::Real; }
    attribute origin = new Point(x = 0.0, x = 1.0);
}
