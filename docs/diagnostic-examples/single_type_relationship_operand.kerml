package SingleTypeRelationshipOperand {
    classifier A;
    classifier B unions A;
}
