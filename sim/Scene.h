// The virtual machine's world: the part on the table (a scene of features
// with form error and noise) and every controller setting, answer sequence
// and injected fault. A scene comes from a JSON file or is built in C++;
// the keys are listed in sim/README.md.
#pragma once

#include <Eigen/Core>
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace sim {

using Vec3 = Eigen::Vector3d;

// One feature of the part, placed in machine space (millimetres).
struct Feature {
  enum class Kind { Plane, Circle, Cylinder, Cone, Sphere, Ellipse, Contour };

  QString name;
  Kind kind = Kind::Circle;
  // Circle, ellipse, contour, sphere: the centre. Cylinder, cone: the centre
  // of the base. Plane: a point of the face.
  Vec3 centre = Vec3::Zero();
  // Unit axis (plane: the face normal, pointing out of the material).
  Vec3 axis = Vec3::UnitZ();
  // Radius (cone: at the base). Plane: half the edge of its square face, or
  // the radius of its round face.
  double radius = 10.0;
  // Plane: a round face (of radius `radius`) instead of a square one.
  bool round = false;
  // Cone: radius at the top (the base plus length along the axis).
  double radius2 = 5.0;
  // Extent along the axis: cylinder and cone from the base up; circle,
  // ellipse and contour centred on their centre. Plane: plate thickness.
  double length = 10.0;
  // True for a hole (bore, pocket, hollow sphere): the material is outside,
  // in a wall 10 mm thick round the hole.
  bool inner = false;
  // Ellipse: half axes along the frame's first and second direction, and the
  // rotation of the first half axis about the axis, degrees.
  double semiA = 10.0, semiB = 5.0, rotationDeg = 0.0;
  // Contour: a closed polygon in the feature frame (first, second direction).
  std::vector<Eigen::Vector2d> outline;
  // Form error: `lobes` undulations per revolution (plane: across its width,
  // along the frame's first direction)
  // of amplitude `lobeAmplitude` (radial, mm) and phase `lobePhaseDeg`.
  int lobes = 0;
  double lobeAmplitude = 0.0;
  double lobePhaseDeg = 0.0;
  // Standard deviation of the measuring noise along the surface normal (mm).
  double noise = 0.0;
  // Sphere cavity: a socket open on the side away from its axis, this deep
  // from its mouth to the bottom (the pole along the axis); 0 for a closed
  // cavity.
  double depth = 0.0;
};

// A rule that picks commands: the n-th command text executed (from 1), or
// every command whose text starts with `text`, at most `times` times (0: no
// limit). An index of 0 and an empty text pick nothing.
struct CommandRule {
  int index = 0;
  QString text;
  int times = 0;
  // s0 left by a failure rule.
  int status = 1;
};

// The controller's settings, in millimetres and millimetres per second.
struct ControllerSettings {
  double AL = 5.0;  // approach and retreat distance
  double CL = 2.0;  // clearance
  double PR = 2.0;  // probe diameter
  int FS = 1;       // filter setting
  double KD = 0.3;  // probe deflection
  double K1 = 0.05;
  double SD = 10.0;           // move speed
  double KS[2] = {5.0, 3.0};  // first and second scan speed
  double KT = 0.05;           // track move target zone
  Vec3 TT = Vec3::Constant(0.03);
  Vec3 TU = Vec3::Constant(0.05);
  Vec3 TV = Vec3::Constant(0.05);
};

struct SimConfig {
  ControllerSettings settings;
  int decimalsLength = 4;    // S6A(1)
  int decimalsAngle = 4;     // S6A(2)
  bool inches = false;       // lengths at the interface in inches
  bool online = true;        // MpOnline
  int plane[3] = {2, 3, 4};  // s1, s2, s3: X = 2, Y = 3, Z = 4
  long language = 1033;
  QString machineKey = "SIM-MACHINE";
  QString userKey = "SIM-USER";

  // Pass modes answered in s7 by successive "AS " set-ups, then defaultPassMode.
  std::vector<int> passModes;
  int defaultPassMode = 1;
  // ScanDeflectStatus after successive passes, then 1 (a good pass) unless
  // the pass itself went wrong.
  std::vector<int> deflectStatuses;
  // Commands that fail with their rule's status, and commands whose request
  // never completes.
  std::vector<CommandRule> failures;
  std::vector<CommandRule> hangs;
  // s0 shown while a request runs (-190 or -191 to exercise the deflection
  // watch); 0 leaves s0 alone.
  int statusWhileRunning = 0;
  // Milliseconds from posting to completion; 0 completes on the next turn of
  // the event loop.
  int latencyMs = 0;

  // How far beyond contact the probe looks for the surface, how deep it may
  // be pressed before the pass fails, and where an injected deflection fault
  // stops a pass (share of its points), all in millimetres or as a fraction.
  double searchDistance = 1.0;
  double overtravel = 1.0;
  double faultFraction = 0.5;
  // Seed of the measuring noise.
  std::uint64_t seed = 1;

  std::vector<Feature> features;
};

// The built-in scene: one feature of each kind, set apart on the table, with
// the default settings. Listed in sim/README.md.
SimConfig DefaultScene();

// Reads a scene from JSON text. On failure returns false and sets *error to a
// message with the line and column of a syntax error or the key path of a bad
// value ("features[2].diameter: ..."). Keys not given keep DefaultScene()'s
// values, except "features", which replaces the default part when present.
bool LoadScene(const QByteArray& json, SimConfig& out, QString* error);
// The same from a file; a file that cannot be read is an error too.
bool LoadSceneFile(const QString& path, SimConfig& out, QString* error);

}  // namespace sim
