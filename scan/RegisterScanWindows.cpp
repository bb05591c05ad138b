#include "scan/FormScanCircPlane.h"
#include "scan/FormScanCircle.h"
#include "scan/FormScanPlane.h"
#include "scan/ScanWindow.h"

namespace scan {

void RegisterScanWindows() {
  agent::RegisterWindowClass(QStringLiteral("FormScanCircle"), [] { return new FormScanCircle; });
  agent::RegisterWindowClass(QStringLiteral("FormScanCircPlane"), [] { return new FormScanCircPlane; });
  agent::RegisterWindowClass(QStringLiteral("FormScanPlane"), [] { return new FormScanPlane; });
}

}  // namespace scan
