package ControlNodeNotComposite {
    action def Assemble {
        in fork split;
    }
}
