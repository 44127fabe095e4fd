package CrossSubsettingCrossingFeatureInvalid {
    classifier A;
    classifier B { feature a : A; }
    classifier Car {
        feature b : B;
        feature x : A crosses b.a;
    }
}
