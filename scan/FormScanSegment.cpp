#include "scan/FormScanSegment.h"

#include <cmath>
#include <string>

#include "agent/ControllerCommands.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace scan {

namespace cc = agent::ControllerCommands;

namespace {

constexpr const char* kSource = "FormScanSegment";

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

FormScanSegment::FormScanSegment(QWidget* parent)
    : ScanWindow(*FindScanWindowStyle("FormScanSegment"), nullptr, parent) {}

void FormScanSegment::RunScan() {
  // 1. "0" starts a new path: the points collected so far go.
  if (TrimBlanks(sInstruction) == "0") {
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
  const auto comma = sInstruction.find(',');
  if (comma == std::string::npos) {
    support::Raise(support::kInvalidCall, kSource, "A segment needs a spacing and a move command");
  }
  const double d = support::LeadingNumber(sInstruction.substr(0, comma));
  const std::string move = support::UpperText(TrimBlanks(sInstruction.substr(comma + 1)));

  // 3. Nothing to scan: no command, the path's file untouched.
  if (d == 0 || (move.find("AM") == std::string::npos && move.find("WM") == std::string::npos)) {
    RefuseAndEnd(d == 0 ? "the point spacing '" + sInstruction.substr(0, comma) + "' is 0"
                        : "the move '" + TrimBlanks(sInstruction.substr(comma + 1)) + "' is neither an AM nor a WM move");
    return;
  }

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
