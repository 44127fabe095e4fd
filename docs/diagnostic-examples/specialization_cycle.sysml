package SpecializationCycle {
    part def A :> B;
    part def B :> A;
}
