/*
 * Implements the shared base of the scan windows: the style table and window flags, the start,
 * load and end of a window, sending commands through the scan object, and saving and restoring
 * controller settings around a scan. A window is started with its scan object and instruction,
 * then shown. Its first non-spontaneous show runs FormLoad, which places the window and posts a
 * click of the hidden Post button, whose handler runs the derived RunScan once. Every end goes
 * through EndScan, which asks the scan object to terminate and then unloads; clearing owner_ and
 * common_ there makes any later send or Common call raise. Refuse keeps the first failure reason
 * and signals it.
 */
#include "scan/ScanWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>

#include "agent/CommandObject.h"
#include "agent/ControllerCommands.h"
#include "geometry/ScanMath.h"
#include "scan/RadialProfile.h"
#include "support/LargeTables.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"
#include "support/modMessageBox.h"
#include "support/modUtilities.h"

namespace scan {

namespace cc = agent::ControllerCommands;

namespace {

// Source name passed with every run-time error this file raises.
constexpr const char* kScanWindowSource = "ScanWindow";

using B = WindowBorder;
using P = WindowPlacement;

// The scan windows: caption, size in twips, border, icon, control box, task
// bar, refocus, placement.
constexpr ScanWindowStyle kStyles[] = {
    {"FormScanCircle", "Circle Tracera", 3075, 870, B::kSizable, true, false, false, false, P::kOffLeftEdge},
    {"FormScanCircle3D", "Circle3D Tracera", 3075, 870, B::kSizable, false, false, false, false, P::kOffLeftEdge},
    {"FormScanCircPlane", "Circular Plane Tracera", 3075, 870, B::kFixedDialog, false, false, false, false,
     P::kOffLeftEdge},
    {"FormScanCone", "Cone Tracera", 3075, 870, B::kFixedDialog, true, false, false, false, P::kOffLeftEdge},
    {"FormScanCylinder", "Cylinder Tracera", 3105, 900, B::kFixedDialog, true, false, false, true, P::kOffLeftEdge},
    {"FormScanEllipse", "Ellipse Tracera", 3075, 870, B::kFixedDialog, true, false, false, false, P::kOffLeftEdge},
    {"FormScanLine", "Line Tracera", 3105, 900, B::kFixedDialog, true, false, false, false, P::kOffLeftEdge},
    {"FormScanPlane", "Plane Tracera", 3075, 870, B::kFixedDialog, true, false, false, false, P::kOffLeftEdge},
    {"FormScanSegment", "Segment Tracera", 3075, 870, B::kSizable, true, true, true, false, P::kOffLeftEdge},
    {"FormScanSphere", "Sphere Tracera", 3075, 870, B::kFixedDialog, true, false, false, false, P::kOffLeftEdge},
    {"FormScanUnknown", "Unknown Tracera", 3105, 900, B::kFixedDialog, false, false, true, false, P::kCentredOnTop},
};

// The two buttons share one place on every scan window.
constexpr int kButtonLeft = 600, kButtonTop = 240, kButtonWidth = 1875, kButtonHeight = 375;

// Shared by every scan window in the process through ScanPointCount and SetScanPointCount; it
// starts at 0, and nothing here resets it between scans.
std::int32_t scanPointCount = 0;

// Builds the Qt flags from a style: Qt::Tool keeps the window out of the task bar, while
// Qt::Window puts it there. For example, FormScanSegment (sizable, control box, task bar) gets
// Window with title, system menu, close and min/max buttons. FormScanUnknown gets Window with a
// bare title bar, the fixed-size hint and stays-on-top.
Qt::WindowFlags FlagsFor(const ScanWindowStyle& style) {
  Qt::WindowFlags flags = style.inTaskBar ? Qt::Window : Qt::Tool;
  if (style.controlBox) {
    flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // A fixed dialog with a control box gets a close button but no min/max buttons.
    if (style.border == WindowBorder::kSizable) flags |= Qt::WindowMinMaxButtonsHint;
  } else {
    // A title bar only: no system menu, no close, minimise or maximise button.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  }
  // This is only a hint to the window system; the fixed size itself comes from setFixedSize in the
  // constructor.
  if (style.border == WindowBorder::kFixedDialog) flags |= Qt::MSWindowsFixedSizeDialogHint;
  if (style.placement == WindowPlacement::kCentredOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

// True only when all three components are strictly positive. RestoreControllerSettings uses it to
// skip sending back a TU or TV triple that still holds a zero, such as one left at its zero
// initial value.
bool AllAboveZero(const std::array<double, 3>& v) { return v[0] > 0 && v[1] > 0 && v[2] > 0; }

}  // namespace

// Each WriteGeneralText call returns the end of the text it wrote, so end minus start is its
// length. The three views then feed both the file line and the buffer text, so each coordinate is
// formatted only once.
QString WritePointAndBufferText(PointFile& file, const ScanMath::Vector& p) {
  char x[support::kMaxGeneralText], y[support::kMaxGeneralText], z[support::kMaxGeneralText];
  const std::string_view xs(x, static_cast<std::size_t>(support::WriteGeneralText(x, p[0]) - x));
  const std::string_view ys(y, static_cast<std::size_t>(support::WriteGeneralText(y, p[1]) - y));
  const std::string_view zs(z, static_cast<std::size_t>(support::WriteGeneralText(z, p[2]) - z));
  file.WritePointTexts(xs, ys, zs);
  char text[cc::kMaxBufferPointText];
  // The buffer text's length is likewise its returned end pointer minus text.
  return QString::fromLatin1(text, cc::WriteBufferPointOfTexts(text, xs, ys, zs) - text);
}

// An exact, case-sensitive match over the eleven entries of kStyles; the first match wins, and an
// unknown name gives nullptr.
const ScanWindowStyle* FindScanWindowStyle(std::string_view windowClass) {
  for (const ScanWindowStyle& style : kStyles) {
    if (windowClass == style.windowClass) return &style;
  }
  return nullptr;
}

std::int32_t ScanPointCount() { return scanPointCount; }

void SetScanPointCount(std::int32_t count) { scanPointCount = count; }

// Every number, negative ones and duplicates included, is kept in order in numbers_. Only
// non-negative numbers are marked in listed_, which grows to the highest one plus one. For
// example, Add(5) on an empty list makes listed_ six entries long, with only index 5 true.
void RejectedPoints::Add(std::int16_t j) {
  numbers_.push_back(j);
  if (j < 0) return;
  const auto at = static_cast<std::size_t>(j);
  if (listed_.size() <= at) listed_.resize(at + 1, false);
  listed_[at] = true;
}

// Non-negative numbers are answered in constant time from listed_, where an index beyond its size
// means not rejected. Negative numbers fall back to a linear search of numbers_, the only place
// they are kept.
bool RejectedPoints::IsRejectedPoint(long i) const {
  if (i >= 0) return static_cast<std::size_t>(i) < listed_.size() && listed_[static_cast<std::size_t>(i)];
  return std::find(numbers_.begin(), numbers_.end(), i) != numbers_.end();
}

// --- ScanWindow ------------------------------------------------------------------

ScanWindow::ScanWindow(const ScanWindowStyle& style, const SettingsRow* settings, QWidget* parent)
    : agent::CommandWindow(parent), style_(style), settings_(settings) {
  // The flags are set before the window is ever shown, since changing them on a shown widget would
  // hide it again.
  setWindowFlags(FlagsFor(style));
  setWindowTitle(QString::fromUtf8(style.caption));
  setObjectName(QString::fromUtf8(style.windowClass));
  if (style.icon) setWindowIcon(QIcon::fromTheme(QStringLiteral("applications-science")));
  // A centred on-top window appears without taking the focus from the window the user is working
  // in.
  if (style.placement == WindowPlacement::kCentredOnTop) setAttribute(Qt::WA_ShowWithoutActivating);

  // Twips are integer-divided by 15: 3075 by 870 twips gives 205 by 58 pixels, and 3105 by 900
  // gives 207 by 60.
  const QSize size(TwipsToPixels(style.widthTwips), TwipsToPixels(style.heightTwips));
  // A fixed dialog cannot be resized by the user; a sizable one only starts at this size.
  if (style.border == WindowBorder::kFixedDialog) {
    setFixedSize(size);
  } else {
    resize(size);
  }
  // Both buttons share the rectangle at (40, 16), 125 by 25 pixels. Post is hidden below, so Abort
  // is the one the user sees.
  const QRect place(TwipsToPixels(kButtonLeft), TwipsToPixels(kButtonTop), TwipsToPixels(kButtonWidth),
                    TwipsToPixels(kButtonHeight));
  cmdAbort_ = new QPushButton(QStringLiteral("Abort Scan"), this);
  cmdAbort_->setObjectName(QStringLiteral("cmdAbort"));
  cmdAbort_->setGeometry(place);
  cmdPost_ = new QPushButton(QStringLiteral("Post"), this);
  cmdPost_->setObjectName(QStringLiteral("cmdPost"));
  cmdPost_->setGeometry(place);
  cmdPost_->setVisible(false);
  // Post's click runs the scan. The button stays hidden, and FormLoad posts its click.
  connect(cmdPost_, &QPushButton::clicked, this, &ScanWindow::cmdPost_Click);
  connect(cmdAbort_, &QPushButton::clicked, this, &ScanWindow::cmdAbort_Click);
}

ScanWindow::~ScanWindow() = default;

// Runs FormLoad once, on the first show that did not come from the window system; spontaneous
// shows, such as a restore from minimised, are skipped. loaded_ stops a later show from posting a
// second click.
void ScanWindow::showEvent(QShowEvent* event) {
  agent::CommandWindow::showEvent(event);
  if (!loaded_ && !event->spontaneous()) {
    loaded_ = true;
    FormLoad();
  }
}

void ScanWindow::FormLoad() {
  modUtilities::ApplySystemFont(this);
  if (style_.placement == WindowPlacement::kCentredOnTop) {
    modUtilities::CenterForm(this);
  } else {
    // Moving the window its own frame width to the left of x = 0 keeps it just off the left edge,
    // at its current height.
    move(-frameGeometry().width(), y());
  }
  // The click is posted rather than made, so RunScan starts from the event loop after this show
  // has returned.
  modUtilities::PostButtonClick(cmdPost_);
}

// Only styles with refocusOnLostFocus react, which in the table is FormScanCylinder alone. Losing
// activation shows and raises the window again, unless it has already been unloaded, so an ended
// scan does not come back.
void ScanWindow::changeEvent(QEvent* event) {
  agent::CommandWindow::changeEvent(event);
  if (style_.refocusOnLostFocus && event->type() == QEvent::ActivationChange && !isActiveWindow() &&
      !IsUnloaded()) {
    show();
    raise();
  }
}

// owner may be null; common_ then stays empty, and any later Common call raises. Calling show
// triggers the first showEvent, and with it the load and the posted scan click.
void ScanWindow::Start(agent::CommandObject* owner, const QString& sCmdLine) {
  owner_ = owner;
  common_ = owner != nullptr ? owner->CommonData() : nullptr;
  sInstruction = sCmdLine.toStdString();
  show();
}

// The references are dropped before the base Unload, so HasScanObject becomes false and every send
// raises from here on.
void ScanWindow::Unload() {
  owner_.clear();
  common_.reset();
  agent::CommandWindow::Unload();
}

void ScanWindow::cmdPost_Click() {
  // One instruction, one scan; none once the window has gone.
  if (scanRun_ || IsUnloaded()) return;
  scanRun_ = true;
  std::string reason;
  try {
    // A normal return leaves all ending to RunScan itself; only a thrown error reaches the code
    // below.
    RunScan();
    return;
  } catch (const std::bad_alloc&) {
    reason = "out of memory: the scan's points did not fit in the memory of this computer";
  } catch (const support::RuntimeError& error) {
    reason = RunTimeErrorReason(error.Number(), error.Description());
  } catch (const std::exception& error) {
    reason = std::string("the scan failed: ") + error.what();
  } catch (...) {
    reason = "the scan failed on an unknown error";
  }
  // A run-time error ends the scan: the settings go back when they were
  // saved, and the host is told that the command ended. An error that comes
  // of the window having been closed (the abort button, the host ending the
  // command) is no reason of the scan's own.
  Refuse(reason);
  // Settings are sent back only when SaveControllerSettings had started. A failure of the restore
  // is swallowed so that EndScan still runs.
  if (settingsSaved_) {
    try {
      RestoreControllerSettings();
    } catch (...) {
    }
  }
  EndScan();
}

void ScanWindow::cmdAbort_Click() { AbortScan(); }

agent::CommandObject* ScanWindow::ScanObject() const { return owner_.data(); }

// The default abort closes the files and ends the scan without restoring any controller settings.
void ScanWindow::AbortScan() {
  CloseAllPointFiles();
  EndScan();
}

// An absent vError becomes an invalid QVariant, leaving the error-report flag to the scan object's
// own default. The text is converted with its explicit length, so it needs no terminator.
bool ScanWindow::SendCommand(std::string_view text, std::optional<bool> vError) {
  if (owner_.isNull()) support::Raise(support::kObjectNotSet, kScanWindowSource, "The scan has ended");
  const QVariant flag = vError ? QVariant(*vError) : QVariant();
  return owner_->InternalSendCommand(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), flag);
}

// Converts each std::string to a QString in a QVariantList and forwards the list to the list
// overload, which checks owner_ again.
bool ScanWindow::SendCommand(const std::vector<std::string>& batch, std::optional<bool> vError) {
  if (owner_.isNull()) support::Raise(support::kObjectNotSet, kScanWindowSource, "The scan has ended");
  QVariantList texts;
  texts.reserve(static_cast<qsizetype>(batch.size()));
  for (const std::string& text : batch) texts.append(QString::fromStdString(text));
  return SendCommand(texts, vError);
}

bool ScanWindow::SendCommand(const QVariantList& batch, std::optional<bool> vError) {
  if (owner_.isNull()) support::Raise(support::kObjectNotSet, kScanWindowSource, "The scan has ended");
  const QVariant flag = vError ? QVariant(*vError) : QVariant();
  return owner_->InternalSendCommand(batch, flag);
}

// The send's own result is ignored; whether the scan goes on is read from Common s0 by Accepted.
bool ScanWindow::SendChecked(std::string_view text, const std::string& what, std::optional<bool> vError) {
  SendCommand(text, vError);
  return Accepted(what);
}

bool ScanWindow::SendChecked(const std::vector<std::string>& batch, const std::string& what,
                             std::optional<bool> vError) {
  SendCommand(batch, vError);
  return Accepted(what);
}

// Restore failures are swallowed here, so the file close and EndScan always follow a refusal.
bool ScanWindow::Accepted(const std::string& what) {
  if (Common().s0() == 0) return true;
  Refuse(ControllerRefused(what));
  try {
    RestoreControllerSettings();
  } catch (...) {
  }
  // A scan-data file the scan opened itself keeps what it holds.
  iScanFile.CloseQuietly();
  EndScan();
  return false;
}

bool ScanWindow::SendMove(std::span<const double> point, std::span<const double> direction, std::string_view pointForm,
                          std::optional<bool> vError) {
  return SendCommand(cc::MoveVM(point, pointForm, direction), vError);
}

double ScanWindow::FilterOffSpacing() { return Common().Inches() ? kFilterOffSpacingMm / 25.4 : kFilterOffSpacingMm; }

// InternalTerminate is called only while the scan object exists; Unload runs whatever it throws.
void ScanWindow::EndScan() {
  try {
    if (!owner_.isNull()) owner_->InternalTerminate();
  } catch (...) {
    // Ending goes on whatever the host answers.
  }
  Unload();
}

void ScanWindow::RestoreAndEnd() {
  try {
    RestoreControllerSettings();
  } catch (...) {
  }
  EndScan();
}

// Empty reasons are dropped too, so the refused signal goes out at most once, always with a
// non-empty text.
void ScanWindow::Refuse(const std::string& reason) {
  // Once the window is closed (the abort button, the host ending the
  // command), what fails after is the consequence, not the scan's reason.
  if (!refusal_.isEmpty() || reason.empty() || IsUnloaded()) return;
  refusal_ = QString::fromStdString(reason);
  emit refused(refusal_);
}

void ScanWindow::RefuseAndEnd(const std::string& reason) {
  Refuse(reason);
  EndScan();
}

void ScanWindow::RefuseRestoreAndEnd(const std::string& reason) {
  Refuse(reason);
  RestoreAndEnd();
}

// s0 is read inside a try, so a missing Common still yields a reason, with status 0.
std::string ScanWindow::ControllerRefused(const std::string& what) {
  long status = 0;
  try {
    status = Common().s0();
  } catch (...) {
  }
  return "the controller refused " + what + " (status " + std::to_string(status) + ")";
}

std::string FailedStretchesReason(const std::string& what, long last, long status) {
  return "every pass of " + what + " " + std::to_string(last + 1 - kMaxFailedStretches) + " to " +
         std::to_string(last) + " failed (the last with status " + std::to_string(status) +
         "): the scan stops, as its passes keep failing";
}

// An empty description falls back to the standard text for the number. The first letter is
// lower-cased so the reason reads as a clause: 13 with "Type mismatch" gives "type mismatch
// (run-time error 13)".
std::string RunTimeErrorReason(long number, const std::string& description) {
  std::string text = description.empty() ? support::StandardDescription(number) : description;
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text + " (run-time error " + std::to_string(number) + ")";
}

host::CommonData& ScanWindow::Common() {
  if (!common_)
    support::Raise(support::kObjectNotSet, kScanWindowSource, "The host's common data object is not available");
  return *common_;
}

std::string ScanWindow::LinearFormat() {
  if (owner_.isNull()) support::Raise(support::kObjectNotSet, kScanWindowSource, "The scan has ended");
  return owner_->LinearFormat().toStdString();
}

std::string ScanWindow::AngularFormat() {
  if (owner_.isNull()) support::Raise(support::kObjectNotSet, kScanWindowSource, "The scan has ended");
  return owner_->AngularFormat().toStdString();
}

void RaiseTooManyPasses(const char* source) {
  support::Raise(support::kInvalidCall, source,
                 "The deflection watch broke off " + std::to_string(kMaxPassRepeats) + " passes in a row");
}

void ScanWindow::QuerySetting(const char* mnemonic) {
  // A value the controller did not give cannot be sent back at the end, and
  // the scan would measure with it (the probe radius, the deflection): a
  // query that fails ends the scan, restoring what was read before it.
  if (!SendCommand(cc::Query(mnemonic)) || Common().s0() != 0) {
    support::Raise(support::kInvalidCall, kScanWindowSource,
                   std::string("The controller did not answer the query ") + mnemonic);
  }
}

// settingsSaved_ is set before the first query, so a query that raises still has cmdPost_Click
// restore whatever read_ records. read_ gets each setting only after its query succeeded and its
// value was stored.
void ScanWindow::SaveControllerSettings() {
  bFSChanged = false;
  read_.clear();
  settingsSaved_ = true;
  if (settings_ == nullptr) return;
  for (const Setting setting : settings_->saved) {
    switch (setting) {
      case Setting::kAL:
        QuerySetting("AL");
        dSavedAL = Common().s7();
        break;
      case Setting::kCL:
        QuerySetting("CL");
        dSavedCL = Common().s7();
        break;
      case Setting::kPR:
        QuerySetting("PR");
        // PR's answer is halved: an answer of 2 keeps a probe radius of 1.
        dProbeRadius = Common().s7() / 2;
        break;
      case Setting::kFS:
        QuerySetting("FS");
        // FS is kept as an integer converted from s7.
        iSavedFS = support::ToInteger(Common().s7());
        break;
      case Setting::kKD:
        QuerySetting("KD");
        dSavedKD = Common().s7();
        break;
      case Setting::kK1:
        QuerySetting("K1");
        dSavedK1 = Common().s7();
        break;
      case Setting::kSD:
        QuerySetting("SD");
        dSavedSD = Common().s7();
        break;
      case Setting::kKS:
        QuerySetting("KS");
        // KS answers with two values: s7 is kept as the primary speed and s8 as the secondary.
        dPrimarySpeed = Common().s7();
        dSecondarySpeed = Common().s8();
        break;
      case Setting::kTU:
      case Setting::kTV: {
        QuerySetting(setting == Setting::kTU ? "TU" : "TV");
        auto& saved = setting == Setting::kTU ? dSavedTU : dSavedTV;
        // TU and TV each answer with three values, s7, s8 and s10, in that order. Both share this
        // branch, which picks the field by setting.
        saved = {Common().s7(), Common().s8(), Common().s10()};
        break;
      }
    }
    read_.push_back(setting);
  }
  // TT is sent only for a positive kept KD, at a tenth of it (KD 0.05 gives 0.005). Its success,
  // kept in bTTApplied, is what later lets TU and TV go back.
  if (dSavedKD > 0) {
    const double h = 0.1 * dSavedKD;
    bTTApplied = SendCommand(cc::TrackTolerance(h));
  }
  // The file is opened after all the queries, so a failed query leaves no new scan-data file.
  if (settings_->opensScanFile) iScanFile.Open(PointFilePath(kScanDataFile), PointFile::Mode::kReplace);
  if (settings_->trapsDeflection) Common().put_TrapScanDeflectStatus(true);
}

void ScanWindow::RestoreControllerSettings() {
  if (settings_ == nullptr) return;
  // The scan-data file is closed first, keeping what it holds, before any command that might
  // raise.
  if (settings_->opensScanFile) iScanFile.CloseQuietly();
  // Only settings whose query succeeded in the save are sent back, even when the row lists others.
  const auto wasRead = [this](Setting s) { return std::find(read_.begin(), read_.end(), s) != read_.end(); };
  // Commands need the scan object. Once it is gone, only the file close and the trap reset happen.
  if (HasScanObject()) {
    // The end-run command goes first, before any setting is sent.
    SendCommand(cc::kEndRun);
    for (const Setting setting : settings_->restored) {
      switch (setting) {
        case Setting::kTU:
          if (bTTApplied && wasRead(setting) && AllAboveZero(dSavedTU)) SendCommand(cc::Setting("TU", dSavedTU));
          break;
        case Setting::kTV:
          if (bTTApplied && wasRead(setting) && AllAboveZero(dSavedTV)) SendCommand(cc::Setting("TV", dSavedTV));
          break;
        case Setting::kFS:
          // FS goes back only when SendFSZero succeeded in changing it.
          if (bFSChanged && wasRead(setting)) SendCommand(cc::IntegerSetting("FS", iSavedFS));
          break;
        case Setting::kKD:
          if (wasRead(setting)) SendCommand(cc::Setting("KD", dSavedKD));
          break;
        case Setting::kK1:
          if (wasRead(setting)) SendCommand(cc::Setting("K1", dSavedK1));
          break;
        default:
          break;
      }
    }
  }
  // common_ is tested directly instead of through Common, so a window whose Common is gone skips
  // this instead of raising.
  if (settings_->trapsDeflection && common_) common_->put_TrapScanDeflectStatus(false);
}

void ScanWindow::SendFSZero() { bFSChanged = SendCommand(cc::IntegerSetting("FS", 0)); }

// A nonzero error number raises, leaving the end to whoever catches it (cmdPost_Click for
// RunScan); otherwise the refusal ends the scan here.
void ScanWindow::RefuseInstruction(const instructions::Refusal& refusal) {
  if (refusal.errorNumber != 0) support::Raise(refusal.errorNumber, refusal.errorSource, refusal.reason);
  RefuseAndEnd(refusal.reason);
}

// Runs pending events once, clicks of the abort button included, so a long loop can be ended
// partway through.
void ScanWindow::PumpMessages() { QCoreApplication::processEvents(); }

ScanMath::Vector ScanWindow::CommonPoint(long i) {
  host::CommonData& common = Common();
  return {common.s9(i, 0), common.s9(i, 1), common.s9(i, 2)};
}

// Opening in replace mode and closing at once leaves an empty file; any error closes quietly
// instead, which keeps the noexcept promise.
void ScanWindow::EmptyFilteredDataFile() noexcept {
  try {
    iScanFile.Open(PointFilePath(kFilteredDataFile), PointFile::Mode::kReplace);
    iScanFile.Close();
  } catch (...) {
    iScanFile.CloseQuietly();
  }
}

// The answer is read from s7 after the query. For example, fitted 10 with an answer of 2 gives 11
// for compensation 4, 9 for 6, and 10 for any other value.
double ScanWindow::ProbeCompensatedRadius(double fitted, long compensation) {
  SendCommand(agent::ControllerCommands::kPostFit);
  SendCommand(agent::ControllerCommands::Query("PR"));
  if (compensation == 4) return fitted + 0.5 * Common().s7();
  if (compensation == 6) return fitted - 0.5 * Common().s7();
  return fitted;
}

long ScanWindow::BufferPointCount(const char* source) {
  SendCommand(agent::ControllerCommands::kBufferCount);
  const long n = support::ToLong(Common().s7());
  if (n < 0) support::Raise(support::kSubscriptOutOfRange, source, "The buffer reports a negative count");
  return n;
}

void ScanWindow::RejectBufferOutliers(long n, const std::string& code, double sigma, bool writeFile,
                                      std::vector<ScanMath::Vector>& readBack,
                                      const std::function<double(const ScanMath::Vector&)>& deviation,
                                      const std::function<void(long)>& rejected) {
  namespace cc = agent::ControllerCommands;
  // readBack is first filled with n default vectors, so every index j - 1 is valid on the way from
  // n down to 1.
  readBack.assign(static_cast<std::size_t>(n), ScanMath::Vector{});
  if (writeFile) iScanFile.Open(PointFilePath(kFilteredDataFile), PointFile::Mode::kReplace);
  // "P2": beyond twice sigma out of the material; "N2" (any other letter): into it.
  const RadialProfile::SigmaRule rule = RadialProfile::ReadSigmaRule(code);
  for (long j = n; j >= 1; --j) {
    SendCommand(cc::ReadBufferPoint(j));
    const ScanMath::Vector point{Common().s7(), Common().s8(), Common().s10()};
    readBack[static_cast<std::size_t>(j - 1)] = point;
    // A rejected point is removed from the buffer and never written. A kept point goes to the file
    // only with writeFile, so the file lists the kept points from n downwards.
    if (RadialProfile::IsOutlier(rule, deviation(point), sigma)) {
      SendCommand(cc::RemoveBufferPoint(j));
      rejected(j);
    } else if (writeFile) {
      iScanFile.WritePoint(point);
    }
    // Events are handled at every hundredth point number, not at kYieldEvery.
    if (j % 100 == 0) PumpMessages();
  }
  if (writeFile) iScanFile.Close();
}

bool ScanWindow::IsRejectedPoint(long) const { return false; }

void ScanWindow::PostFilteredPoints(std::size_t n, bool toCommon,
                                    const std::function<ScanMath::Vector(std::size_t)>& point,
                                    const std::function<void()>& pointsTaken) {
  iScanFile.Open(PointFilePath(kFilteredDataFile), PointFile::Mode::kReplace);
  SendCommand(agent::ControllerCommands::kClearBuffer);
  QVariantList batch;  // the host's array of texts, made once
  support::ReserveLarge(batch, n);
  for (std::size_t i = 1; i <= n; ++i) {
    const ScanMath::Vector q = point(i);
    if (toCommon) {
      // With toCommon every point goes into Common s9 at index i - 1, rejected ones included; only
      // the file and the batch skip them.
      for (int k = 0; k < 3; ++k) Common().put_s9(static_cast<long>(i - 1), k, q[static_cast<std::size_t>(k)]);
    }
    if (!IsRejectedPoint(static_cast<long>(i))) batch.append(WritePointAndBufferText(iScanFile, q));
    if (i % 100 == 0) PumpMessages();
  }
  // Called after the loop, once the batch holds every text, so the tables that point reads from
  // are no longer needed.
  if (pointsTaken) pointsTaken();
  // With every point rejected the batch is empty and no command is sent, although the buffer has
  // still been cleared and the file created empty.
  if (!batch.empty()) SendCommand(batch);
  iScanFile.Close();
}

// The file is closed before the reason is kept; the returned number lets the caller choose its own
// way out.
long ScanWindow::StepFailed(const support::RuntimeError& error) {
  iScanFile.CloseQuietly();
  Refuse(RunTimeErrorReason(error.Number(), error.Description()));
  return error.Number();
}

void ScanWindow::FilterFailed(const std::string& what, const support::RuntimeError& error) {
  Refuse("the filter of " + what + " failed: " + error.Description() + " (run-time error " +
         std::to_string(error.Number()) + ")");
  // The standard message box of an error: OK only, with the error icon.
  constexpr int kCriticalStyle = 16;
  modMessageBox::ShowMessageBox(QString::fromStdString(error.Description()) + QStringLiteral(": ") +
                                    QString::number(error.Number()),
                                kCriticalStyle);
}

void ScanWindow::WriteScanDataFile(long n) {
  iScanFile.Open(PointFilePath(kScanDataFile), PointFile::Mode::kReplace);
  for (long i = 0; i < n; ++i) iScanFile.WritePoint(CommonPoint(i));
  iScanFile.Close();
}

void ScanWindow::WriteScanPoints(long n, long yieldEvery) {
  for (long i = 0; i < n; ++i) {
    // A yieldEvery of 0 or less never pumps and avoids a modulo by zero. With 25, events run at
    // points 0, 25, 50 and so on, each time before that point is written.
    if (yieldEvery > 0 && i % yieldEvery == 0) PumpMessages();
    iScanFile.WritePoint(CommonPoint(i));
  }
}

// A worked case in mm: speed 10, radius 5 and kept KD 0.05 give a dynamic part of 1.06122e-4 * 100
// / 5 = 0.00212. dScanK1 is then raised to the 0.01 minimum, and the result is 0.05212, within
// 0.01 to 0.4.
double ScanWindow::ScanDeflection(double speed, double radius, double k1MaxMm) {
  const double unit = Common().Inches() ? 25.4 : 1.0;
  const double maxDeflection = 0.4 / unit;
  const double minDeflection = 0.01 / unit;
  const double maxK1 = k1MaxMm / unit;
  // A zero radius gives no dynamic part instead of dividing by zero.
  const double dynamic = radius == 0 ? 0.0 : 1.06122e-4 * speed * speed / radius;
  dScanK1 = ScanMath::MinValue(maxK1, ScanMath::MaxValue(minDeflection, dynamic));
  return ScanMath::MaxValue(minDeflection, ScanMath::MinValue(maxDeflection, dSavedKD + dynamic));
}

}  // namespace scan
