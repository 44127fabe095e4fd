package ResultExpressionMembershipInvalidOwner {
    behavior B { 1 }
}
