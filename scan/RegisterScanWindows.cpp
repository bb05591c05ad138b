#include "scan/FormScanCircle.h"
#include "scan/FormScanSegment.h"
#include "scan/FormScanUnknown.h"
#include "scan/ScanWindow.h"

namespace scan {

void RegisterScanWindows() {
  agent::RegisterWindowClass(QStringLiteral("FormScanCircle"), [] { return new FormScanCircle; });
  agent::RegisterWindowClass(QStringLiteral("FormScanSegment"), [] { return new FormScanSegment; });
  agent::RegisterWindowClass(QStringLiteral("FormScanUnknown"), [] { return new FormScanUnknown; });
}

}  // namespace scan
