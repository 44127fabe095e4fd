package EndFeatureHasDirection {
    classifier Driver;
    classifier Car;
    assoc Drives {
        end in feature driver : Driver;
        end feature car : Car;
    }
}
