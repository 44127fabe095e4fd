package UnsupportedCalcDefinitionMember {
    calc def Identity {
        in x;
        +x
    }
}
