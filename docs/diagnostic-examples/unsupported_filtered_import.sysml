package UnsupportedFilteredImport {
    package Parts { part def Wheel; }
    private import Parts::*[@SysML::PartDefinition];
}
