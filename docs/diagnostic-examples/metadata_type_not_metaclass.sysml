package MetadataTypeNotMetaclass {
    part def Engine;
    part def Car {
        metadata Engine;
    }
}
