package JoinNodeMultipleOutgoing {
    action def Drive {
        action steer;
        action brake;
        action park;
        join both;
        first steer then both;
        first both then brake;
        first both then park;
    }
}
