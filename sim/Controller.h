// The simulated machine controller: it executes the controller's command
// texts one at a time against the part model and leaves each command's
// results where the host's common data object shows them. It never throws
// on a command: an unknown or malformed text, a value out of range, a pass
// that finds no surface all end with a non-zero s0 and a message.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "geometry/Fits.h"
#include "sim/PartModel.h"
#include "sim/Scene.h"

namespace sim {

// Codes left in s0. 0 is success; a failure rule of the scene leaves its own.
enum Status : int {
  kOk = 0,
  kUnknownCommand = 1001,    // no such mnemonic
  kMalformedCommand = 1002,  // the arguments do not have the command's form
  kValueOutOfRange = 1003,   // a setting or argument the machine cannot take
  kNotSetUp = 1004,          // a pass or track without "AS " or "AK " before it
  kSurfaceNotFound = 1101,   // no surface within reach where the pass starts
  kSurfaceLost = 1102,       // the probe lost the surface during a pass
  kOvertravel = 1103,        // the probe was pressed beyond its travel
  kBufferIndex = 1201,       // no such point in the buffer
  kFitFailed = 1202,         // too few points, or points that fit no feature
  kAborted = 1301,           // the host aborted the request
  kOutOfMemory = 1401,       // the points of a pass did not fit in memory
};

// What the common data object answers: the results of the last command.
struct CommonState {
  static constexpr int kRows = 32, kColumns = 8;  // s(k, j): k < 32, j < 8
  int s0 = 0;
  int s4 = 0, s5 = 0, s6 = 0;
  double s7 = 0.0, s8 = 0.0, s10 = 0.0;
  std::vector<Vec3> s9;  // scan points, machine units
  std::array<std::array<double, kColumns>, kRows> s{};
  int scanDeflectStatus = 1;
  bool trapScanDeflectStatus = false;
};

// One point of the controller's buffer: the surface point, and for a point
// the probe measured, the centre of an undeflected probe touching there.
struct BufferPoint {
  Vec3 point = Vec3::Zero();
  Vec3 centre = Vec3::Zero();
  bool measured = false;
};

// A fit handed on with "PO D".
struct PostedFit {
  QString command;  // the fit command that produced it
  Fits::FitResult fit;
};

struct CommandOutcome {
  int status = kOk;
  QString message;    // why it failed, empty on success
  bool hang = false;  // the command never finishes (an injected hang)
};

class Controller {
 public:
  explicit Controller(SimConfig config = DefaultScene());

  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Executes one command text and sets s0; never throws.
  CommandOutcome Execute(const QString& text);

  // The scene and settings; changes to fault rules and answer sequences take
  // effect at the next command. Use Reset() after changing the part.
  SimConfig& Config() { return config_; }
  const SimConfig& Config() const { return config_; }
  // Restarts the machine on a scene: settings, part, position, buffers,
  // answer sequences, noise seed and command count.
  void Reset(SimConfig config);

  CommonState& Common() { return common_; }
  const CommonState& Common() const { return common_; }
  const ControllerSettings& Settings() const { return config_.settings; }
  const PartModel& Part() const { return part_; }

  // Probe centre in millimetres.
  Vec3 Position() const { return position_; }
  void SetPosition(const Vec3& p) { position_ = p; }
  // Length unit at the interface: 25.4 in inches, else 1.
  double Unit() const { return config_.inches ? 25.4 : 1.0; }

  const std::vector<BufferPoint>& Buffer() const {
    SqueezeRemoved();
    return buffer_;
  }
  const std::vector<Vec3>& InternalBuffer() const { return internal_; }
  const std::vector<PostedFit>& PostedFits() const { return posted_; }
  // Forgets the fits handed on so far (a long program keeps no history).
  void ClearPostedFits() { posted_.clear(); }
  // Contact points (mm) of the pass in progress; "RN 0" hands them on to s9.
  const std::vector<Vec3>& PassPoints() const { return passPoints_; }
  // Command texts executed so far.
  int CommandCount() const { return commandCount_; }
  // Scan passes begun so far (each takes the next deflection status).
  int PassCount() const { return passCount_; }
  // True from "AS " to "BF" or "AD".
  bool ScanArmed() const { return armed_; }

  // Empties both point buffers.
  void ClearBuffers();
  // A new feature starts: empty buffers, no scan set up, no tracking.
  void StartFeature();

 private:
  struct Pacing {
    enum class Kind { Distance, Polar, Axis } kind = Kind::Distance;
    double step = 1.0;  // mm, degrees or mm along the axis
    Eigen::Vector2d centre = Eigen::Vector2d::Zero();
    int axis = 0;
  };
  // A probe-centre path given by arc length.
  struct Path;
  enum class ContactKind { Ok, NoSurface, Overtravel };

  CommandOutcome Dispatch(const QString& mnemonic, const QString& args, bool hasArgs);
  CommandOutcome Setting(const QString& m, const QStringList& a, bool hasArgs);
  CommandOutcome Move(const QString& m, const QStringList& a);
  CommandOutcome ScanSetUp(const QStringList& a);
  CommandOutcome CircularPass(const QStringList& a);
  CommandOutcome TrackPass(const QStringList& a);
  CommandOutcome ReadPass(const QStringList& a);
  CommandOutcome BufferCommand(const QString& m, const QStringList& a, bool hasArgs);
  CommandOutcome Fit(const QString& m, const QStringList& a, bool hasArgs);

  // A scanning move along a probe-centre path, or a tracking move on the
  // surface towards a target.
  CommandOutcome ScanPath(const Path& path);
  CommandOutcome Track(const std::optional<Vec3>& planeNormal, const Vec3& startDir, const std::optional<Vec3>& target,
                       bool targetIsIncrement);
  // Turns a probe-centre polyline into paced points of the pass.
  CommandOutcome EmitAlong(const std::vector<Vec3>& centres, bool closed, int feature, double offset);
  double ProbeRadius() const;

  void BeginPass(bool fresh);
  void EndPass(int status);
  ContactKind Contact(const Vec3& centre, SurfaceHit& hit);
  void Record(const SurfaceHit& hit, int feature);
  // Arc lengths along a probe-centre path of the given length at which the
  // pacing of the set-up places points; polar and axis pacing follow the
  // contact points on `feature` (-1: the nearest feature).
  void PacedLengths(const std::function<Vec3(double)>& at, double length, bool closed, int feature,
                    std::vector<double>& out, CommandOutcome& failure) const;
  // Drops the start of a pass that joins the previous one, cuts the pass
  // short when the deflection status of this pass is a fault, and makes room
  // for its points; true when the pass was cut.
  bool PreparePass(std::vector<double>& lengths);

  // The number of points in the buffer, those marked removed left out.
  size_t BufferSize() const { return buffer_.size() - removedCount_; }
  // Takes out the points marked removed, in one pass.
  void SqueezeRemoved() const;

  void SetFit(const Fits::FitResult& fit, const QString& command);
  static CommandOutcome Fail(int status, const QString& message);
  int NextPassMode();
  int NextDeflectStatus();
  bool RuleMatches(const CommandRule& rule, std::vector<int>& used, size_t i, const QString& text);

  SimConfig config_;
  PartModel part_;
  CommonState common_;
  Vec3 position_ = Vec3(0, 0, 100);
  std::mt19937_64 rng_;
  int commandCount_ = 0;
  int passCount_ = 0;
  size_t passModeIndex_ = 0, deflectIndex_ = 0;
  std::vector<int> failuresUsed_, hangsUsed_;

  bool armed_ = false;
  Pacing pacing_;
  std::optional<Vec3> trackDirection_;
  bool passOpen_ = false, passStopped_ = false;
  // A pass of this set-up has been read: a "WM" now moves to the start of
  // the next pass instead of scanning on the way.
  bool passRead_ = false;
  int passStatus_ = 1;
  int engaged_ = -1;
  std::vector<Vec3> passPoints_, passCentres_;
  std::vector<double> pacedScratch_;  // kept to spare a large allocation per pass
  Vec3 lastNormal_ = Vec3::UnitZ();

  // The buffer. "UM " only marks a point removed, at or above lowestRemoved_:
  // an outlier rejection takes points out from the last one down, and
  // erasing each at once would move the rest of a large buffer every time.
  // Below the lowest mark, point numbers are still the positions; whatever
  // needs more squeezes the marked points out first.
  mutable std::vector<BufferPoint> buffer_;
  mutable std::vector<bool> removed_;
  mutable size_t removedCount_ = 0;
  mutable size_t lowestRemoved_ = 0;
  std::vector<Vec3> internal_;
  std::optional<PostedFit> lastFit_;
  std::vector<PostedFit> posted_;
};

}  // namespace sim
