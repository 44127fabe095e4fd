package VariableFeatureOwnerNotOccurrence {
    datatype Reading {
        var feature value;
    }
}
