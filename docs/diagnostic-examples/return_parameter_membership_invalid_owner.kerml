package ReturnParameterMembershipInvalidOwner {
    behavior Measure {
        return feature mass : ScalarValues::Real;
    }
}
