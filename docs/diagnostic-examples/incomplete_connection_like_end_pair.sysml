package IncompleteConnectionLikeEndPair {
    part def Engine;
    connection def Mount {
        end part engine : Engine;
    }
}
