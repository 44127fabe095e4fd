standard library package Parts {
    part def Part;
}
standard library package Items {
    item def Item;
    item items : Item[0..*];
}
standard library package Items {
    item def Item;
    item items : Item[0..*];
}
