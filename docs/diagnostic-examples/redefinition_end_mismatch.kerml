package RedefinitionEndMismatch {
    classifier Driver;
    classifier Car;
    assoc Drives {
        end feature driver : Driver;
        end feature car : Car;
    }
    assoc Races specializes Drives {
        feature redefines driver;
        end feature redefines car;
    }
}
