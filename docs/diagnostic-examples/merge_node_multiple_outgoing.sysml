package MergeNodeMultipleOutgoing {
    action def Drive {
        action steer;
        action brake;
        action park;
        merge again;
        first steer then again;
        first again then brake;
        first again then park;
    }
}
