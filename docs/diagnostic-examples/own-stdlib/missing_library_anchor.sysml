package MissingLibraryAnchor {
    part def Engine;
    part engine : Engine;
}
