package ControlNodeInvalidOwner {
    constraint def MassLimit {
        fork split;
    }
}
