package SubjectMemberNotFirst {
    part def Car;
    requirement def MassLimit {
        in attribute limit : ScalarValues::Real;
        subject car : Car;
    }
}
