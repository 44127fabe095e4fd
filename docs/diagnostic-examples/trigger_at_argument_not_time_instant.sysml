package TriggerAtArgumentNotTimeInstant {
    action def Watch {
        accept at true;
    }
}
