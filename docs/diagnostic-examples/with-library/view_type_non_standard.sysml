package ViewTypeNonStandard {
    private import ReportViews::*;
    view overview : Summary;
}
