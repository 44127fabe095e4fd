package UnsupportedAttributeMember {
    attribute offset = +1;
}
