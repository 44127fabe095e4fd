package ControlNodeIncomingMultiplicity {
    action def Assemble {
        action fit;
        join ready;
        succession first fit then [2] ready;
    }
}
