package BinaryAssociationEndCount {
    private import Links::BinaryLink;
    classifier A;
    assoc Triple specializes BinaryLink {
        end feature a : A;
        end feature b : A;
        end feature c : A;
    }
}
