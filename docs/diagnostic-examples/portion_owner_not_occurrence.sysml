package PortionOwnerNotOccurrence {
    attribute def Reading {
        snapshot moment;
    }
}
