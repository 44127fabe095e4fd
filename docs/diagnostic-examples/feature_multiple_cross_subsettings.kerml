package FeatureMultipleCrossSubsettings {
    classifier A;
    classifier B;
    assoc Link {
        end feature a : A crosses b.x crosses b.y;
        end feature b : B;
    }
}
