/*
 * Shows a setup dialog's information text through a replaceable reporter kept in one
 * function-local static. When no reporter is installed, the program's message box with OK and
 * Cancel is used instead. The title is defaulted before either path sees it.
 */
#include "setup/ShowInformation.h"

#include <utility>

#include "support/modMessageBox.h"

namespace setup {

namespace {

// Style of the box: buttons OK and Cancel, no icon.
constexpr int kOkCancel = 1;

InformationReporter& Reporter() {
  static InformationReporter reporter;
  return reporter;
}

}  // namespace

int ShowInformation(const QString& description, const QString& title) {
  const QString caption = title.isEmpty() ? QStringLiteral("User Information") : title;
  // A non-empty reporter replaces the message box entirely.
  if (Reporter()) return Reporter()(description, caption);
  return modMessageBox::ShowMessageBox(description, kOkCancel, caption);
}

InformationReporter SetInformationReporter(InformationReporter reporter) {
  return std::exchange(Reporter(), std::move(reporter));
}

}  // namespace setup
