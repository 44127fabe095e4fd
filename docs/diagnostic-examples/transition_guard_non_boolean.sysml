package TransitionGuardNonBoolean {
    item def Signal;
    state def Machine {
        entry; then idle;
        state idle;
        state busy;
        transition first idle accept Signal if 42 then busy;
    }
}
