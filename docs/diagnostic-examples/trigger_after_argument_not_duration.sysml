package TriggerAfterArgumentNotDuration {
    action def Watch {
        accept after true;
    }
}
