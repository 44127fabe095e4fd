package MetadataBodyFeatureInvalid {
    metadata def Approval { attribute approved : ScalarValues::Boolean; }
    attribute def Review { attribute passed : ScalarValues::Boolean; }
    part def Car {
        metadata Approval { :>> Review::passed = true; }
    }
}
