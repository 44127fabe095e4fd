package AssociationEndTypeNotOne {
    classifier Driver;
    classifier Pilot;
    classifier Car;
    assoc Drives {
        end feature driver : Driver, Pilot;
        end feature car : Car;
    }
}
