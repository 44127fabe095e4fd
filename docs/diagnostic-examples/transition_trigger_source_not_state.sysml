package TransitionTriggerSourceNotState {
    item def Signal;
    state def Machine {
        entry; then idle;
        state idle;
        action blink;
        transition first blink accept Signal then idle;
    }
}
