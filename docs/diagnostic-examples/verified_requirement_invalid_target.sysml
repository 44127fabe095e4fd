package VerifiedRequirementInvalidTarget {
    part def Car;
    part car : Car;
    verification def MassTest {
        objective {
            verify car;
        }
    }
}
