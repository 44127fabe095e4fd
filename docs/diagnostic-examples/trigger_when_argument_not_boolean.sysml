package TriggerWhenArgumentNotBoolean {
    action def Watch {
        accept when 42;
    }
}
