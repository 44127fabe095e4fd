package FeatureMultipleReferenceSubsettings {
    classifier Car {
        feature a;
        feature b;
        feature c references a references b;
    }
}
