/*
 * Registers each scan window class with the agent's window registry under its class name. Each
 * entry is a factory lambda that builds a new window of that class whenever it is called. The
 * eleven names registered here are the same strings as the windowClass entries of the style table
 * in ScanWindow.cpp.
 */
#include "scan/FormScanCircPlane.h"
#include "scan/FormScanCircle.h"
#include "scan/FormScanCircle3D.h"
#include "scan/FormScanCone.h"
#include "scan/FormScanCylinder.h"
#include "scan/FormScanEllipse.h"
#include "scan/FormScanLine.h"
#include "scan/FormScanPlane.h"
#include "scan/FormScanSegment.h"
#include "scan/FormScanSphere.h"
#include "scan/FormScanUnknown.h"
#include "scan/ScanWindow.h"

namespace scan {

// Each call registers all eleven names. The lambdas capture nothing, so each call of a factory
// builds a separate window with the class's default constructor.
void RegisterScanWindows() {
  agent::RegisterWindowClass(QStringLiteral("FormScanCircPlane"), [] { return new FormScanCircPlane; });
  agent::RegisterWindowClass(QStringLiteral("FormScanCircle"), [] { return new FormScanCircle; });
  agent::RegisterWindowClass(QStringLiteral("FormScanCircle3D"), [] { return new FormScanCircle3D; });
  agent::RegisterWindowClass(QStringLiteral("FormScanCone"), [] { return new FormScanCone; });
  agent::RegisterWindowClass(QStringLiteral("FormScanCylinder"), [] { return new FormScanCylinder; });
  agent::RegisterWindowClass(QStringLiteral("FormScanEllipse"), [] { return new FormScanEllipse; });
  agent::RegisterWindowClass(QStringLiteral("FormScanLine"), [] { return new FormScanLine; });
  agent::RegisterWindowClass(QStringLiteral("FormScanPlane"), [] { return new FormScanPlane; });
  agent::RegisterWindowClass(QStringLiteral("FormScanSegment"), [] { return new FormScanSegment; });
  agent::RegisterWindowClass(QStringLiteral("FormScanSphere"), [] { return new FormScanSphere; });
  agent::RegisterWindowClass(QStringLiteral("FormScanUnknown"), [] { return new FormScanUnknown; });
}

}  // namespace scan
