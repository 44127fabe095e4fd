package CrossSubsettingCrossedFeatureInvalid {
    classifier Driver;
    classifier Car { feature owner; }
    assoc Drives {
        end feature driver : Driver crosses car;
        end feature car : Car;
    }
}
