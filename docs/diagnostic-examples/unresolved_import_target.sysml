package UnresolvedImportTarget {
    private import Missing::*;
}
