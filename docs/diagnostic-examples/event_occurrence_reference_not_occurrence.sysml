package EventOccurrenceReferenceNotOccurrence {
    part def Car {
        attribute speed;
        event speed;
    }
}
