package FeatureChainingSingleOperand {
    classifier Car {
        feature wheel;
        feature front chains wheel;
    }
}
