package UnsupportedConstraintDefinitionMember {
    constraint def Limit {
        attribute mass;
        alias weight for mass;
    }
}
