// The form of a scan's raw points evaluated as a metrology lab evaluates it,
// beside the least-squares figures of the kind's report unit: the minimum
// zone (the form tolerance's own reference), the least-squares element, for
// round features the maximum inscribed and minimum circumscribed sizes, the
// harmonics of a closed profile, the Gaussian profile filter at the cutoff
// the instruction asked of the agent's own filter, and the fitted ellipse.
// Every figure names its criterion, in the text and in the JSON.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "apps/reports/FeatureReport.h"

namespace apps {

struct FormCriteriaReport {
  QStringList lines;  // printed after the unit's own lines; empty for a kind without form
  QJsonObject json;   // "criteria", "harmonics", "gaussian", "ellipse" ... as far as the kind has them
  QString summary;    // one line for a program's table, "" when none
  // The form by the minimum zone, for verdicts; negative when there is none.
  double minimumZoneForm = -1;
};

// Evaluates the raw points of the run c describes; an empty report when the
// kind has no form or the run has too few points.
FormCriteriaReport EvaluateFormCriteria(const ReportContext& c);

}  // namespace apps
