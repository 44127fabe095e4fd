package SubsettingTypeIncompatible {
    class Car;
    datatype Speed;
    feature cars : Car[*];
    feature speeds : Speed[*] subsets cars;
}
