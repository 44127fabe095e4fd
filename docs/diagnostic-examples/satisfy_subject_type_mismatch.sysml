package SatisfySubjectTypeMismatch {
    part def Car;
    part def Boat;
    requirement def MassLimit { subject car : Car; }
    requirement limit : MassLimit;
    part boat : Boat;
    satisfy limit by boat;
}
