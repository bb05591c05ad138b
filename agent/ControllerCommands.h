// The texts of the controller commands the agent posts through the host.
//
// This is the one place where a command text is put together: every scan
// and dialog asks a helper here for its text, so that the mnemonic, the
// blank after it, the commas between arguments and the form of each number
// are the same wherever a command is sent. A wrong text moves a real
// machine the wrong way, so the number forms come only from
// support/TextRules.h.
//
// Number forms. Wherever a helper takes a `form`, a number pattern
// ("0.000", "0.0#####", the scan object's LinearFormat or AngularFormat)
// writes the number with that pattern; kGeneral (an empty form) writes its
// general number text. Either way the decimal separator is ".", whatever
// the user's locale.
//
// Vectors are passed as spans; the first three values (X, Y, Z) are used,
// so an axis-indexed support::AxisArray passes its Values().
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/TextRules.h"

namespace agent::ControllerCommands {

// The form that writes a number as its general number text.
inline constexpr std::string_view kGeneral{};
// The pattern of directions and normals in motion and tracking commands.
inline constexpr std::string_view kDirectionForm = "0.000000";

// --- Numbers ----------------------------------------------------------------

// x written in form (a pattern, or kGeneral).
std::string NumberText(double x, std::string_view form = kGeneral);
// A whole number (point numbers, the FS value) as general number text.
std::string NumberText(long long n);
// The first three values of v in form, joined by ",".
std::string VectorText(std::span<const double> v, std::string_view form = kGeneral);

// --- Fixed commands -----------------------------------------------------------

inline constexpr std::string_view kBeginRun = "BR";        // before the motion of a scan
inline constexpr std::string_view kEndRun = "BF";          // end of a scan or level; first of a restore
inline constexpr std::string_view kCircleUser = "CU";      // after a circle's set-up
inline constexpr std::string_view kTrackDone = "AD";       // after a tracking pass
inline constexpr std::string_view kTrackDoneZero = "AD 0"; // after a tracking pass (flat and line scans)
inline constexpr std::string_view kReadPoints = "RN 0";    // the points of the last pass into Common s7 / s9
inline constexpr std::string_view kClearBuffer = "CB";     // empties the point buffer before "BM " points
inline constexpr std::string_view kClearBufferInternal = "CB INTERNAL";
inline constexpr std::string_view kFitCircle = "BC";       // circle fit of the buffer
inline constexpr std::string_view kFitSphere = "BS";       // sphere fit of the buffer
inline constexpr std::string_view kPostFit = "PO D";       // after a fit's results were read
inline constexpr std::string_view kDwell = "DW";
inline constexpr std::string_view kManual = "MN";          // after a failed recovery batch
inline constexpr std::string_view kPosition = "IM";        // the probe's position into Common s(2..4, 0)
inline constexpr std::string_view kBufferCount = "RB";     // the number of buffered points into s7

// --- Queries and settings -----------------------------------------------------

// A query of a setting: the mnemonic alone ("KD"). A mnemonic is two
// upper-case letters or a letter and a digit; anything else raises error 5.
std::string Query(std::string_view mnemonic);

// A setting with one number in general number text: Setting("KD", 0.05)
// is "KD 0.05".
std::string Setting(std::string_view mnemonic, double value);
// A setting with a whole number: IntegerSetting("FS", 0) is "FS 0".
std::string IntegerSetting(std::string_view mnemonic, long long value);
// A setting with several numbers in form, joined by ",": "TU 1,2,3".
std::string Setting(std::string_view mnemonic, std::span<const double> values,
                    std::string_view form = kGeneral);
// A setting with texts a user typed, each through FixDecimalPoint, joined
// by ",": TypedSetting("KS", {"12,5", "3"}) is "KS 12.5,3" under a
// decimal-comma locale.
std::string TypedSetting(std::string_view mnemonic, std::span<const std::string> typed);

// The track tolerance applied while a scan runs: "TT h,h,h".
std::string TrackTolerance(double h);

// --- Motion ---------------------------------------------------------------------

// "VM " point "," direction: a move to point with the probing direction,
// the point in pointForm (the scans pass their linear format, "0.000000" or
// "0.0#####"), the direction in directionForm. The one builder of a move: a
// coordinate or component that is not a finite number (or a vector of fewer
// than three) raises error 6 (9) and no text is made, so a move that cannot
// be written is never sent; a scan ends on that error as failed.
std::string MoveVM(std::span<const double> point, std::string_view pointForm,
                   std::span<const double> direction, std::string_view directionForm = kDirectionForm);
// "WM X..,Y..,Z..": move to the start point of a pass.
std::string MoveWM(std::span<const double> point, std::string_view form);
// "AM X..,Y..,Z..": straight move to a point.
std::string MoveAM(std::span<const double> point, std::string_view form);
// "CW S," axis "," start direction "," centre "," radius ",0," angle: a
// circular move about axis; the vectors in form, radius and angle as
// general number text.
std::string CircleMoveCW(std::span<const double> axis, std::span<const double> start,
                         std::span<const double> centre, std::string_view form, double radius,
                         double angle);

// --- Scan set-up and passes -----------------------------------------------------

// "AS P,C" cx "," cy ",I" increment ",USER": pacing about a centre in the
// working plane, all three numbers in form.
std::string ScanSetupPolar(double cx, double cy, double increment, std::string_view form);
// "AS S,I" spacing "," ending: pacing by distance ("USER", or "INTERNAL"
// for the unknown contour; an empty ending adds nothing after the spacing).
std::string ScanSetupSpacing(double spacing, std::string_view form, std::string_view ending = "USER");
// "AS " axisLetter ",I" increment ",USER": pacing along a machine axis
// ("X", "Y", "Z") or along the path ("S").
std::string ScanSetupAxis(std::string_view axisLetter, double increment, std::string_view form);

// "AK " direction: the probing direction of a tracking pass (the reversed
// surface normal), in kDirectionForm.
std::string TrackApproach(std::span<const double> direction);

// "TM " travel "," plane: a tracking pass round a full circle in the
// working plane ("XY", "YZ", "ZX").
std::string TrackMove(std::string_view travel, std::string_view plane);
// "TM " travel "," plane ",XI..,YI..,ZI..": a tracking pass over an arc,
// increment from start to end in form.
std::string TrackMove(std::string_view travel, std::string_view plane,
                      std::span<const double> increment, std::string_view form);
// "TM " travel "," axis: a tracking pass round a full circle about axis
// (axis in kDirectionForm).
std::string TrackMoveAbout(std::string_view travel, std::span<const double> axis);
// "TM " travel "," axis ",XI..,YI..,ZI..": over an arc about axis.
std::string TrackMoveAbout(std::string_view travel, std::span<const double> axis,
                           std::span<const double> increment, std::string_view form);
// "TM " travel "," plane ",X..,Y..,Z..": a tracking pass to an end point.
std::string TrackMoveTo(std::string_view travel, std::string_view plane, std::span<const double> end,
                        std::string_view form);

// "CQ " plane "," cx "," cy "," radius "," start "," sweep: a circular pass
// in the working plane, lengths in linearForm, angles in angularForm.
std::string CircularPass(std::string_view plane, double cx, double cy, double radius, double startAngle,
                         double sweep, std::string_view linearForm, std::string_view angularForm);
// "CQ S," axis "," start direction "," centre "," radius ",0," angle: a
// circular pass about axis in space; axis and start direction in
// directionForm, centre in centreForm, radius and angle as general number text.
std::string CircularPassAbout(std::span<const double> axis, std::span<const double> start,
                              std::span<const double> centre, std::string_view centreForm, double radius,
                              double angle, std::string_view directionForm = kDirectionForm);

// The working plane's two letters for the plane's first axis number
// (2 = X: "XY", 3 = Y: "YZ", 4 = Z: "ZX"); another number raises error 5.
std::string PlaneName(long firstAxis);

// --- Point buffer and fits ------------------------------------------------------

// "BM x,y,z": one point into the controller's buffer, in form.
std::string BufferPoint(std::span<const double> point, std::string_view form = kGeneral);
// "BM x,y,z" from the coordinates already written as general number text,
// for a caller that writes the same texts to a point file as well; written
// into out, which has room for kMaxBufferPointText
// characters when each text is at most kMaxGeneralText long; returns the
// end. A batch of a million points makes its texts without allocating.
inline constexpr std::size_t kMaxBufferPointText = 3 + 3 * support::kMaxGeneralText + 2;
char* WriteBufferPointOfTexts(char* out, std::string_view x, std::string_view y, std::string_view z);
// "BM INTERNAL,x,y,z": one point into the per-level buffer (general text).
std::string BufferPointInternal(std::span<const double> point);
// "BC V" ax "," ay "," az: a circle fit about an axis in space.
std::string FitCircleAbout(std::span<const double> axis);
// "BC INTERNAL,V" ax "," ay "," az: the per-level circle fit.
std::string FitCircleInternalAbout(std::span<const double> axis);
// "BI ax,ay,az": a cylinder fit near axis.
std::string FitCylinder(std::span<const double> axis);
// "BK ax,ay,az": a cone fit near axis.
std::string FitCone(std::span<const double> axis);
// "B2 " side: a line fit on the named side.
std::string FitLine(std::string_view side);
// "RB -j": point j (from 1) of the buffer into s7, s8, s10.
std::string ReadBufferPoint(long j);
// "UM j": takes point j (from 1) out of the buffer.
std::string RemoveBufferPoint(long j);

}  // namespace agent::ControllerCommands
