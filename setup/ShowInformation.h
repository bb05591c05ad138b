// The information box of the setup dialogs: a run-time error met while a
// dialog sends its setting is shown to the user with its description.
#pragma once

#include <QString>
#include <functional>

namespace setup {

// Shows description in the program's message box with the buttons OK and
// Cancel, titled title or "User Information" when title is empty. Returns
// the result code of the button pressed (no dialog uses it).
int ShowInformation(const QString& description, const QString& title = QString());

// Who shows the information: by default the program's message box. A test
// or an embedding host may install its own (an empty one restores the
// default); it receives the description and the title already defaulted.
// Returns the previous one.
using InformationReporter = std::function<int(const QString& description, const QString& title)>;
InformationReporter SetInformationReporter(InformationReporter reporter);

}  // namespace setup
