package RedefinitionFeaturingTypeIncompatible {
    part def Car { attribute mass; }
    part def Boat { attribute :>> Car::mass; }
}
