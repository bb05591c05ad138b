/*
 * Shows the program's own message box in a fresh window for each call; an empty title falls back
 * to the executable's file name without its last extension.
 */
#include "support/modMessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "support/frmMessageBox.h"

namespace modMessageBox {

int ShowMessageBox(const QString& sText, int iOptions, const QString& sTitle) {
  const QString title = sTitle.isEmpty()
                            ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                            : sTitle;
  frmMessageBox box;
  return box.Initialize(sText, iOptions, title);
}

}  // namespace modMessageBox
