// The customer's report as a PDF: the content of the HTML report (header,
// verdict, per command the characteristics with coloured verdicts, the
// evaluation, the figures, the plot), laid out by Qt's text document and
// printed through QPdfWriter onto A4. Needs a QGuiApplication.
#pragma once

#include <QString>

#include "apps/reports/ReportHtml.h"

namespace apps {

// Writes the report to a new file at path. Returns "" or the error.
QString WriteReportPdf(const QString& path, const ReportView& view);

}  // namespace apps
