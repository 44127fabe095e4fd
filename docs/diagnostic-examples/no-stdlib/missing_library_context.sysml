package MissingLibraryContext {
    private import ScalarValues::*;
    attribute speed : Real;
}
