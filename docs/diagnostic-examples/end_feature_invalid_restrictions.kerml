package EndFeatureInvalidRestrictions {
    classifier Driver;
    classifier Car;
    assoc Drives {
        end composite feature driver : Driver;
        end feature car : Car;
    }
}
