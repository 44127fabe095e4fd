package IndividualUsageWithoutIndividualDefinition {
    part def Car;
    individual part myCar : Car;
}
