package VerificationMembershipInvalidOwner {
    requirement def MassLimit;
    requirement def Check {
        verify requirement limit : MassLimit;
    }
}
