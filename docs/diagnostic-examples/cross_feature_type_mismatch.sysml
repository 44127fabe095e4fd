package CrossFeatureTypeMismatch {
    part def Driver;
    part def Car;
    connection def Drives {
        end drivers : Car part driver : Driver;
        end part car : Car;
    }
}
