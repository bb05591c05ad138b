#include "scan/FormScanCircle.h"
#include "scan/FormScanCircle3D.h"
#include "scan/FormScanEllipse.h"
#include "scan/ScanWindow.h"

namespace scan {

void RegisterScanWindows() {
  agent::RegisterWindowClass(QStringLiteral("FormScanCircle"), [] { return new FormScanCircle; });
  agent::RegisterWindowClass(QStringLiteral("FormScanCircle3D"), [] { return new FormScanCircle3D; });
  agent::RegisterWindowClass(QStringLiteral("FormScanEllipse"), [] { return new FormScanEllipse; });
}

}  // namespace scan
