package SatisfyInvalidEndpointKind {
    part def Car;
    part car : Car;
    part def Garage {
        satisfy car by car;
    }
}
