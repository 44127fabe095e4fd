package AcceptPayloadIncompatible {
    action def Drive;
    action def Listen {
        accept command : Drive;
    }
}
