library package ReportViews {
    view def Summary;
}
