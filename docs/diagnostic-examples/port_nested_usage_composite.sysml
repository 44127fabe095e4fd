package PortNestedUsageComposite {
    part def Pin;
    port def Socket;
    part def Board {
        port socket : Socket {
            part pin : Pin;
        }
    }
}
