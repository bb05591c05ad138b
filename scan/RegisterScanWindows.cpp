#include "scan/FormScanCircle.h"
#include "scan/FormScanLine.h"
#include "scan/ScanWindow.h"

namespace scan {

void RegisterScanWindows() {
  agent::RegisterWindowClass(QStringLiteral("FormScanCircle"), [] { return new FormScanCircle; });
  agent::RegisterWindowClass(QStringLiteral("FormScanLine"), [] { return new FormScanLine; });
}

}  // namespace scan
