package AssociationRelatedTypesInsufficient {
    classifier A;
    assoc Link {
        end feature a : A;
    }
}
