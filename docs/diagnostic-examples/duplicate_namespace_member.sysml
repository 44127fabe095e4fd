package DuplicateNamespaceMember {
    part def Engine;
    part def Engine;
}
