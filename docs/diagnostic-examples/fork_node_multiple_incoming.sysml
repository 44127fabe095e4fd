package ForkNodeMultipleIncoming {
    action def Drive {
        action ignite;
        action brake;
        action steer;
        fork split;
        first ignite then split;
        first brake then split;
        first split then steer;
    }
}
