#include "scan/FormScanCircle.h"
#include "scan/FormScanSphere.h"
#include "scan/ScanWindow.h"

namespace scan {

void RegisterScanWindows() {
  agent::RegisterWindowClass(QStringLiteral("FormScanCircle"), [] { return new FormScanCircle; });
  agent::RegisterWindowClass(QStringLiteral("FormScanSphere"), [] { return new FormScanSphere; });
}

}  // namespace scan
