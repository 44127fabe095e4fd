package TransitionEndpointInvalidState {
    state def Machine {
        entry; then idle;
        state idle;
        action blink;
        transition first idle then blink;
    }
}
