package InitialStateInvalidTarget {
    state def Machine {
        entry; then blink;
        state idle;
        action blink;
    }
}
