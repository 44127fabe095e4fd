package InvalidImportFilter {
    package Parts { part def Wheel; }
    private import Parts::*[42];
}
