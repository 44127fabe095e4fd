package ParallelStateSubstateTransition {
    item def Signal;
    state def Lights parallel {
        state left;
        state right;
        transition first left accept Signal then right;
    }
}
