package FeatureChainingIncludesSelf {
    classifier Car {
        feature loop chains loop;
    }
}
