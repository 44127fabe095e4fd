package DecisionNodeOutgoingMultiplicity {
    action def Assemble {
        decide check;
        action fit;
        succession first [1] check then [1] fit;
    }
}
