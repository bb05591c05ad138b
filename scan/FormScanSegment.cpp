#include "scan/FormScanSegment.h"

#include <cmath>
#include <string>

#include "agent/ControllerCommands.h"
#include "scan/instructions/SegmentInstruction.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace scan {

namespace cc = agent::ControllerCommands;

FormScanSegment::FormScanSegment(QWidget* parent)
    : ScanWindow(*FindScanWindowStyle("FormScanSegment"), nullptr, parent) {}

void FormScanSegment::RunScan() {
  // 1. "0" starts a new path: the points collected so far go.
  const auto parsed = instructions::ReadSegmentInstruction(sInstruction);
  if (parsed && parsed->newPath) {
    try {
      DeletePointFile(PointFilePath(kScanDataFile));
    } catch (...) {
      // A path that had no points yet, or a file that will not go: the next
      // segment appends all the same.
    }
    EndScan();
    return;
  }

  // 2. The working plane is read as the host expects, though a segment
  // needs none; the spacing and the move command.
  Common().s1();
  Common().s2();
  Common().s3();

  // 3. Nothing to scan: no command, the path's file untouched.
  if (!parsed) {
    RefuseInstruction(parsed.refusal());
    return;
  }
  const double d = parsed->spacing;
  const std::string& move = parsed->moveKeyword;

  // 4. to 8. The segment's points go to the end of the path's file.
  iScanFile.Open(PointFilePath(kScanDataFile), PointFile::Mode::kAppend);
  try {
    SendCommand(cc::kBeginRun);
    SendCommand(cc::ScanSetupSpacing(std::fabs(d), LinearFormat()));
    if (SendCommand(move)) {
      SendCommand(cc::kReadPoints);
      const std::int32_t n = support::ToLong(Common().s7());
      SetScanPointCount(n);
      for (std::int32_t i = 0; i < n; ++i) iScanFile.WriteTrimmedPoint(CommonPoint(i));
    }
    iScanFile.Close();
  } catch (...) {
    iScanFile.CloseQuietly();
    throw;
  }
  EndScan();
}

}  // namespace scan
