package TransitionEndpointInvalidContext {
    state def Other { state elsewhere; }
    state def Machine {
        entry; then idle;
        state idle;
        transition first idle then Other::elsewhere;
    }
}
