package DuplicateRoleMember {
    part def Car;
    requirement def MassLimit {
        subject car : Car;
        subject other : Car;
    }
}
