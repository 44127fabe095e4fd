package RequirementConstraintInvalidOwner {
    part def Car {
        attribute mass;
        require constraint { mass > 0 }
    }
}
