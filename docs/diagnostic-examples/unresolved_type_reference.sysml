package UnresolvedTypeReference {
    part engine : Engine;
}
