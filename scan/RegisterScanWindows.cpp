#include "scan/FormScanCircPlane.h"
#include "scan/FormScanCircle.h"
#include "scan/FormScanCone.h"
#include "scan/FormScanCylinder.h"
#include "scan/FormScanPlane.h"
#include "scan/FormScanSphere.h"
#include "scan/ScanWindow.h"

namespace scan {

void RegisterScanWindows() {
  agent::RegisterWindowClass(QStringLiteral("FormScanCircPlane"), [] { return new FormScanCircPlane; });
  agent::RegisterWindowClass(QStringLiteral("FormScanCircle"), [] { return new FormScanCircle; });
  agent::RegisterWindowClass(QStringLiteral("FormScanCone"), [] { return new FormScanCone; });
  agent::RegisterWindowClass(QStringLiteral("FormScanCylinder"), [] { return new FormScanCylinder; });
  agent::RegisterWindowClass(QStringLiteral("FormScanPlane"), [] { return new FormScanPlane; });
  agent::RegisterWindowClass(QStringLiteral("FormScanSphere"), [] { return new FormScanSphere; });
}

}  // namespace scan
