// The scan window framework: what every feature scan's window shares.
//
// A scan window is started by its scan object, runs the whole measurement
// from the click handler of its hidden cmdPost button (queued when the window
// loads, so the scan begins after the host's Initialize call has returned),
// and ends by asking the scan object to terminate. The framework carries the
// window's look and place, sending commands, ending, saving and restoring the
// controller settings around a scan, reading the instruction and writing the
// scan-data file; a feature scan derives from ScanWindow and implements
// RunScan with only what is its own.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariantList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/CommandWindow.h"
#include "host/CommonData.h"
#include "scan/PointFiles.h"
#include "scan/instructions/CircleInstruction.h"
#include "scan/instructions/InstructionText.h"

class QPushButton;

namespace agent {
class CommandObject;
}

namespace support {
class RuntimeError;
}

namespace scan {

// --- How each scan window looks --------------------------------------------

enum class WindowBorder { kSizable, kFixedDialog };
enum class WindowPlacement {
  kOffLeftEdge,   // just off the left edge of the screen: the scan runs unseen
  kCentredOnTop,  // centred and above other windows: the user watches it
};

struct ScanWindowStyle {
  const char* windowClass;  // "FormScanCircle"
  const char* caption;      // "Circle Tracera"
  int widthTwips;
  int heightTwips;
  WindowBorder border;
  bool icon;
  bool controlBox;
  bool inTaskBar;
  bool refocusOnLostFocus;  // shows itself again whenever it loses the focus
  WindowPlacement placement;
};

// The look of every scan window, by window class; nullptr for another name.
const ScanWindowStyle* FindScanWindowStyle(std::string_view windowClass);

// The scans hand control to the window after every this many points they
// write, read or filter.
inline constexpr long kYieldEvery = 25;

// Screen units of the window layouts: 15 twips to a pixel.
inline constexpr int kTwipsPerPixel = 15;
inline int TwipsToPixels(int twips) { return twips / kTwipsPerPixel; }

// --- Which controller settings a scan saves and restores --------------------

// A setting read by its query before a scan changes anything.
enum class Setting { kAL, kCL, kPR, kFS, kKD, kK1, kSD, kKS, kTU, kTV };

// One window's way of bracketing its scan: the queries in order, the
// settings sent back in order (TU and TV only when "TT " was applied), and
// what the save does last. A window whose save opens the scan-data file has
// its restore close that file first.
struct SettingsRow {
  std::span<const Setting> saved;
  std::span<const Setting> restored;  // among kTU, kTV, kFS, kKD, kK1
  bool opensScanFile;                 // save ends by creating "tmpScanData.csv"
  bool trapsDeflection;               // trap on after the save, off after the restore
};

namespace settings_rows {
using enum Setting;
inline constexpr Setting kCircleSaved[] = {kAL, kCL, kPR, kFS, kKD, kK1, kKS, kTU, kTV};
inline constexpr Setting kFullSaved[] = {kAL, kCL, kPR, kFS, kKD, kK1, kSD, kKS, kTU, kTV};
inline constexpr Setting kCircPlaneSaved[] = {kAL, kCL, kPR, kFS, kKD, kSD, kKS, kTU, kTV};
inline constexpr Setting kPlaneSaved[] = {kAL, kCL, kPR, kFS, kKD, kKS, kTU, kTV};
inline constexpr Setting kLineSaved[] = {kAL, kPR, kFS, kKD, kTU, kTV};
inline constexpr Setting kFullRestored[] = {kTU, kTV, kFS, kKD, kK1};
inline constexpr Setting kCircPlaneRestored[] = {kTU, kTV, kFS};
inline constexpr Setting kPlaneRestored[] = {kTU, kTV, kFS, kKD};
inline constexpr Setting kLineRestored[] = {kFS, kTU, kTV};
}  // namespace settings_rows

// FormScanCircle.
inline constexpr SettingsRow kCircleSettings{settings_rows::kCircleSaved, settings_rows::kFullRestored, false, false};
// FormScanCircle3D.
inline constexpr SettingsRow kCircle3DSettings{settings_rows::kFullSaved, settings_rows::kFullRestored, false, true};
// FormScanCone, FormScanCylinder, FormScanSphere.
inline constexpr SettingsRow kSurfaceSettings{settings_rows::kFullSaved, settings_rows::kFullRestored, true, true};
// FormScanCircPlane.
inline constexpr SettingsRow kCircPlaneSettings{settings_rows::kCircPlaneSaved, settings_rows::kCircPlaneRestored,
                                                true, true};
// FormScanPlane.
inline constexpr SettingsRow kPlaneSettings{settings_rows::kPlaneSaved, settings_rows::kPlaneRestored, true, true};
// FormScanLine.
inline constexpr SettingsRow kLineSettings{settings_rows::kLineSaved, settings_rows::kLineRestored, false, true};

// --- Shared values and rules ---------------------------------------------------

// The passes a scan makes at most over one stretch of its path. A deflection
// watch that keeps breaking the passes off (or names no pass mode) would
// otherwise have the machine scan the same stretch for ever; beyond this the
// scan ends as failed.
inline constexpr int kMaxPassRepeats = 10;

// The most points one scan may gather, and the reason for a count beyond
// them: the instruction's rules.
using instructions::kMaxScanPoints;
using instructions::TooManyPointsReason;

// The point spacing (mm) above which a scan switches the controller's own
// filter off ("FS 0"): its points lie too far apart for it. In inches the
// limit is this divided by 25.4 (0.01 in).
inline constexpr double kFilterOffSpacingMm = 0.254;

// The levels, rows or lines in a row whose passes may all be refused (each
// with a non-zero s0) before a scan stops: a path that finds no surface
// would otherwise run on to its last line with nothing to show.
inline constexpr int kMaxFailedStretches = 3;

// The reason a scan gives when the passes of its last kMaxFailedStretches
// levels, rows or lines (what) were all refused, the last of them numbered
// last (from 1), the last pass with status.
std::string FailedStretchesReason(const std::string& what, long last, long status);

// The reason a scan gives when a run-time error stopped it: the error's
// description and number.
std::string RunTimeErrorReason(long number, const std::string& description);

// Raises the run-time error that ends a scan whose passes never came
// through.
[[noreturn]] void RaiseTooManyPasses(const char* source);

// The number of points of the last scan or pass, shared by all scan windows.
std::int32_t ScanPointCount();
void SetScanPointCount(std::int32_t count);

// The highest low-pass cutoff a circular profile can carry: the circle
// instruction's option rule.
using instructions::MaxFilterCutoff;

// The point numbers an outlier rejection took out of the controller's buffer.
class RejectedPoints {
 public:
  void Add(std::int16_t j);
  // True when point i was rejected; false with no list.
  bool IsRejectedPoint(long i) const;
  bool Empty() const { return numbers_.empty(); }
  const std::vector<std::int16_t>& Numbers() const { return numbers_; }

 private:
  std::vector<std::int16_t> numbers_;
  // Whether each number from 0 up is in the list: a filter asks for every
  // point of a scan, and searching the list each time would cost the list's
  // length per point.
  std::vector<bool> listed_;
};

// Writes p's line to file and gives the "BM " text that puts the same point
// into the controller's buffer, each coordinate's general number text made
// once for both: a filtered batch of a million points makes one text per
// point and nothing else.
QString WritePointAndBufferText(PointFile& file, const ScanMath::Vector& p);

// --- The window --------------------------------------------------------------

class ScanWindow : public agent::CommandWindow {
  Q_OBJECT

 public:
  ~ScanWindow() override;

  // Keeps the scan object, fetches its Common, keeps the instruction and
  // shows the window.
  void Start(agent::CommandObject* owner, const QString& sCmdLine) override;
  // Drops the references to the scan object and to Common, then unloads.
  void Unload() override;

  // The two buttons, at the same place: cmdPost (hidden, runs the scan) and
  // cmdAbort ("Abort Scan").
  QPushButton* PostButton() const { return cmdPost_; }
  QPushButton* AbortButton() const { return cmdAbort_; }
  // The instruction as the host passed it.
  const std::string& Instruction() const { return sInstruction; }
  // The look this window was built with.
  const ScanWindowStyle& Style() const { return style_; }
  // Why the scan refused its instruction or ended as failed, in plain words
  // (the field, its value and the rule it breaks, or what the controller or
  // the host refused); empty when it has not. Set before the scan ends: read
  // it when the command has ended, or take the refused signal.
  const QString& Refusal() const { return refusal_; }

 signals:
  // The scan refused its instruction or ended as failed: the reason, as
  // Refusal gives it. Sent once, before the scan ends.
  void refused(const QString& reason);

 protected:
  // settings: the window's row, or nullptr for a window that saves nothing.
  ScanWindow(const ScanWindowStyle& style, const SettingsRow* settings, QWidget* parent = nullptr);

  // The feature's scan procedure, run once by the queued click of cmdPost.
  // Every way out ends the scan through EndScan (RestoreAndEnd after the
  // save). A run-time error that leaves it restores the settings (when they
  // were saved) and ends the scan.
  virtual void RunScan() = 0;
  // What the abort button does: closes every point file the program has
  // open, then EndScan. A scan the user watches may end differently.
  virtual void AbortScan();

  // --- Sending -------------------------------------------------------------

  // Sends one command text through the scan object and waits for it; true
  // when it completed without error. vError: the error-report flag, true
  // when left out; the scans pass false for the moves whose outcome they
  // read from Common s0 themselves. Raises 91 once the scan object is gone.
  bool SendCommand(std::string_view text, std::optional<bool> vError = std::nullopt);
  // Sends a batch of command texts as one request.
  bool SendCommand(const std::vector<std::string>& batch, std::optional<bool> vError = std::nullopt);
  // The same for a batch already made as the host's array of texts (a
  // QVariantList of QString): a batch of a million points is handed on
  // without another copy.
  bool SendCommand(const QVariantList& batch, std::optional<bool> vError = std::nullopt);

  // A command whose outcome decides whether the scan goes on: sends it (by
  // default without an error report, the scan reading Common s0 itself) and
  // returns true when s0 is 0. Otherwise the scan ends as failed: why (the
  // controller refused what, with its status) is kept, the settings go back
  // when they were saved, the scan-data file is closed with what it holds
  // and the scan ends; the caller returns at once.
  bool SendChecked(std::string_view text, const std::string& what, std::optional<bool> vError = false);
  bool SendChecked(const std::vector<std::string>& batch, const std::string& what, std::optional<bool> vError = false);
  // The check alone, for a command already sent: true when Common s0 is 0;
  // otherwise ends the scan as SendChecked does.
  bool Accepted(const std::string& what);
  // Sends the move "VM " point "," direction, the point in pointForm and
  // the direction in "0.000000"; true when it completed. A move whose
  // numbers cannot be written is never sent: it raises, and the scan ends on
  // that error as failed.
  bool SendMove(std::span<const double> point, std::span<const double> direction, std::string_view pointForm,
                std::optional<bool> vError = std::nullopt);

  // --- Ending --------------------------------------------------------------

  // Asks the scan object to terminate (the host is told the command ended)
  // and unloads the window; errors are ignored. The one way every scan ends.
  void EndScan();
  // RestoreControllerSettings with errors ignored, then EndScan.
  void RestoreAndEnd();
  // Keeps why the scan refuses its instruction or ends as failed; the first
  // reason stays, what follows it being its consequence. Nothing is kept
  // once the window has closed.
  void Refuse(const std::string& reason);
  // Refuse, then EndScan: for an instruction refused before anything is sent.
  void RefuseAndEnd(const std::string& reason);
  // Refuse, then RestoreAndEnd: for a scan that ends as failed after the save.
  void RefuseRestoreAndEnd(const std::string& reason);
  // "the controller refused <what> (status <s0>)": the reason of a command
  // whose Common s0 ends the scan.
  std::string ControllerRefused(const std::string& what);

  // --- Controller settings -------------------------------------------------

  // Reads the settings of the window's row into the saved fields, applies
  // "TT " when the kept deflection is above 0, then the row's last steps.
  void SaveControllerSettings();
  // Sends back what the row restores, of what was saved: "BF" first, TU and
  // TV when TT was applied and all three values are above 0, FS when the
  // scan changed it, KD, K1. Skips the commands once the scan object is gone.
  void RestoreControllerSettings();
  // Sends one query of the save; raises a run-time error when it fails (the
  // send fails or s0 is not 0).
  void QuerySetting(const char* mnemonic);
  // Sends "FS 0"; its result becomes bFSChanged.
  void SendFSZero();

  // --- Host objects --------------------------------------------------------

  // The host common data object; raises 91 once it is gone.
  host::CommonData& Common();
  // The scan object's number patterns for lengths and angles.
  std::string LinearFormat();
  std::string AngularFormat();
  // True while the scan object is held (until the window unloads).
  bool HasScanObject() const { return !owner_.isNull(); }
  // The scan object, nullptr once the window has unloaded.
  agent::CommandObject* ScanObject() const;

  // --- Instruction ---------------------------------------------------------

  // Ends the scan on an instruction its unit refused, before anything is
  // sent: raises the run-time error that stopped the reading, or refuses
  // with the reason and ends.
  void RefuseInstruction(const instructions::Refusal& refusal);
  // Reads sInstruction with the kind's reader; an instruction it refuses
  // ends the scan (RefuseInstruction) and gives nothing.
  template <class Fields>
  std::optional<Fields> TakeInstruction(instructions::Parsed<Fields> (*read)(std::string_view)) {
    instructions::Parsed<Fields> parsed = read(sInstruction);
    if (!parsed) {
      RefuseInstruction(parsed.refusal());
      return std::nullopt;
    }
    return *parsed;
  }

  // The spacing above which the controller's filter goes off, in the
  // machine's current unit: kFilterOffSpacingMm, divided by 25.4 in inches.
  double FilterOffSpacing();

  // --- Points --------------------------------------------------------------

  // Lets the window handle what is pending (long point loops stay responsive).
  void PumpMessages();
  // Creates "tmpScanData.csv" anew on iScanFile with points 0 to n - 1 of
  // Common s9, and closes it.
  void WriteScanDataFile(long n);
  // Appends points 0 to n - 1 of Common s9 to the scan-data file open on
  // iScanFile; pumps messages whenever the point index is a multiple of
  // yieldEvery (0: never).
  void WriteScanPoints(long n, long yieldEvery = 0);
  // Point i of Common s9.
  ScanMath::Vector CommonPoint(long i);
  // Empties the filtered-data file; a failure to do so is ignored (the scan
  // is on its way out).
  void EmptyFilteredDataFile() noexcept;

  // --- Outliers and filtered points of the round scans --------------------

  // Sends "BF" and "PR?" after a circle fit and gives the fitted radius
  // compensated by the probe: half the answer added for compensation 4,
  // taken off for 6.
  double ProbeCompensatedRadius(double fitted, long compensation);
  // Sends the buffer count query and gives the count; raises 9 (source) for
  // a negative one.
  long BufferPointCount(const char* source);
  // The rejection of the SIG option (its code) once the circle is fitted:
  // reads the controller's buffer back from point n down to point 1 (point j
  // kept at readBack[j - 1]) and removes each point whose deviation (signed
  // positive out of the material) lies beyond the code's multiple of sigma
  // on its side, calling rejected(j) for it. With writeFile the points kept
  // go to the filtered-data file, opened anew and closed at the end. Raises
  // what the reading of the code or a send raises.
  void RejectBufferOutliers(long n, const std::string& code, double sigma, bool writeFile,
                            std::vector<ScanMath::Vector>& readBack,
                            const std::function<double(const ScanMath::Vector&)>& deviation,
                            const std::function<void(long)>& rejected);
  // True when the outlier rejection took point i (from 1) out; none by default.
  virtual bool IsRejectedPoint(long i) const;
  // Opens the filtered-data file anew on iScanFile, clears the controller's
  // buffer and posts points 1 to n (point(i) gives point i) as one batch of
  // "BM " texts, writing each to the file, which is closed at the end; a
  // rejected point is neither written nor posted, and with every point
  // rejected nothing is. With toCommon every point also goes back into
  // Common s9. pointsTaken is called once the batch holds every point,
  // before it is posted: a large scan frees its tables there.
  void PostFilteredPoints(std::size_t n, bool toCommon, const std::function<ScanMath::Vector(std::size_t)>& point,
                          const std::function<void()>& pointsTaken = {});
  // What a step that a run-time error stopped gives back: the scan's point
  // file closed with what it holds, the error kept as the reason, its number
  // returned.
  long StepFailed(const support::RuntimeError& error);
  // A filter of the points that a run-time error stopped: keeps "the filter
  // of <what> failed: <description> (run-time error <number>)" as the reason
  // and shows the description and number in the standard message box with
  // the error icon.
  void FilterFailed(const std::string& what, const support::RuntimeError& error);

  // The deflection for a scan at speed round a circle of radius, from the
  // kept deflection: kept + 1.06122e-4 speed^2 / radius (the dynamic part 0
  // for radius 0), held between 0.01 and 0.4 mm. Also sets dScanK1 to the
  // dynamic part held between 0.01 and k1MaxMm. Limits are divided by 25.4
  // in inches.
  double ScanDeflection(double speed, double radius, double k1MaxMm = 0.1);

  // --- Window state --------------------------------------------------------

  std::string sInstruction;
  PointFile iScanFile;  // the open scan-data or filtered-data file
  bool bFSChanged = false;
  bool bTTApplied = false;
  double dSavedAL = 0;
  double dSavedCL = 0;
  double dProbeRadius = 0;
  std::int16_t iSavedFS = 0;
  double dSavedKD = 0;
  double dSavedK1 = 0;
  double dSavedSD = 0;
  double dPrimarySpeed = 0;
  double dSecondarySpeed = 0;
  std::array<double, 3> dSavedTU{};
  std::array<double, 3> dSavedTV{};
  double dScanK1 = 0;
  // The side of the material, as the kind's instruction unit read it: -1 inside (a bore), +1
  // outside (a boss). A surface normal times dSense points from the material
  // into the free space where the probe works.
  double dSense = 1;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private slots:
  void cmdPost_Click();
  void cmdAbort_Click();

 private:
  // Form load: the system font, the window's place, the queued click.
  void FormLoad();

  const ScanWindowStyle& style_;
  const SettingsRow* settings_;
  QPushButton* cmdPost_ = nullptr;
  QPushButton* cmdAbort_ = nullptr;
  bool loaded_ = false;
  bool scanRun_ = false;

  QPointer<agent::CommandObject> owner_;
  std::shared_ptr<host::CommonData> common_;
  // The settings actually read by the save: only those go back.
  std::vector<Setting> read_;
  bool settingsSaved_ = false;
  QString refusal_;
};

// Registers the scan windows of this program with the window registry.
void RegisterScanWindows();

}  // namespace scan
