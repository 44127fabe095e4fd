package OccurrenceMultipleIndividualDefinitions {
    individual part def MyCar;
    individual part def YourCar;
    part shared : MyCar, YourCar;
}
