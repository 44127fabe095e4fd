package PortOwnedUsageComposite {
    part def Pin;
    port def Socket {
        part pin : Pin;
    }
}
