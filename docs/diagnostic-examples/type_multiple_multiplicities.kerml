package TypeMultipleMultiplicities {
    classifier A {
        multiplicity m1 [1];
        multiplicity m2 [2];
    }
}
