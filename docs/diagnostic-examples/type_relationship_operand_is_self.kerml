package TypeRelationshipOperandIsSelf {
    classifier A;
    classifier B unions B, A;
}
