package UnsupportedRelationshipBodyMember {
    classifier Vehicle;
    classifier Car;
    specialization Kind subclassifier Car specializes Vehicle {
        doc /* Every car is a vehicle. */
    }
}
