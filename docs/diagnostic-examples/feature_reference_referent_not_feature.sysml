package FeatureReferenceReferentNotFeature {
    part def Engine;
    part def Car {
        attribute mass = Engine;
    }
}
