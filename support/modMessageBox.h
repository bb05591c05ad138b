// The program's own message box: the standard style numbers (button set,
// icon, default button), buttons labelled in the host's language, always on
// top, modal; returns the standard result code of the button pressed.
#pragma once

#include <QString>

namespace modMessageBox {

// Shows sText; iOptions defaults to 0 (OK only) and an empty sTitle to the
// executable's name. Returns 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore,
// 6 Yes, 7 No.
int ShowMessageBox(const QString& sText, int iOptions = 0, const QString& sTitle = QString());

}  // namespace modMessageBox
