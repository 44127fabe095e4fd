package MetadataMetaclassAbstract {
    abstract metadata def Note;
    part def Car {
        metadata Note;
    }
}
