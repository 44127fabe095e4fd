package ControlNodeOutgoingMultiplicity {
    action def Assemble {
        fork split;
        action fit;
        succession first [0..1] split then fit;
    }
}
