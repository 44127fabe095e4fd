package MergeNodeIncomingMultiplicity {
    action def Assemble {
        action fit;
        merge ready;
        succession first [0..*] fit then [1] ready;
    }
}
