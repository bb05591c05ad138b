#include "scan/FormScanCircle.h"
#include "scan/ScanWindow.h"

namespace scan {

void RegisterScanWindows() {
  agent::RegisterWindowClass(QStringLiteral("FormScanCircle"), [] { return new FormScanCircle; });
}

}  // namespace scan
