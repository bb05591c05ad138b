/*
 * Turns JSON scene text into a SimConfig, or builds the built-in scene. LoadSceneFile reads the
 * file and hands the bytes to LoadScene. LoadScene reports syntax errors by line and column,
 * starts from DefaultScene() and lets ReadScene overwrite only the keys that are present.
 * ReadScene, ReadSettings, ReadFeature and Rules check every value through small readers such as
 * Number, Positive and Vector, which throw SceneError with the dotted key path through Fail.
 * LoadScene catches that exception and turns it into the error text, so a bad scene leaves the
 * caller's config untouched.
 */
#include "sim/Scene.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sim {
namespace {

// Sets only the fields that every built-in feature needs; the rest keep Feature's defaults until
// DefaultScene fills them in after the call.
Feature MakeFeature(const char* name, Feature::Kind kind, Vec3 centre, double radius, bool inner) {
  Feature f;
  f.name = name;
  f.kind = kind;
  f.centre = centre;
  f.radius = radius;
  f.inner = inner;
  return f;
}

// A bad value in the scene: the key path and what is wrong with it.
struct SceneError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Control characters of a key (a NUL would cut the message short, others
// would act on the terminal that shows it) are written as \uXXXX.
QString Printable(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

// Every reader relies on this never returning, since the code after a failed check would otherwise
// go on with the bad value. The whole message passes through Printable, so control characters in
// any key of the path are escaped.
[[noreturn]] void Fail(const QString& path, const QString& what) {
  throw SceneError(Printable(path + ": " + what).toStdString());
}

// Any JSON number passes isDouble, but a string such as "5" is refused rather than converted.
double Number(const QJsonValue& v, const QString& path) {
  if (!v.isDouble()) Fail(path, "a number is expected");
  const double x = v.toDouble();
  if (!std::isfinite(x)) Fail(path, "a finite number is expected");
  return x;
}

double Positive(const QJsonValue& v, const QString& path) {
  const double x = Number(v, path);
  if (x <= 0) Fail(path, "a number greater than 0 is expected");
  return x;
}

double NonNegative(const QJsonValue& v, const QString& path) {
  const double x = Number(v, path);
  if (x < 0) Fail(path, "a number of at least 0 is expected");
  return x;
}

// Only whole values within plus or minus 2147483647 pass, so the cast to int is exact: 3.0 gives 3
// and 2.5 fails. -2147483648 also fails, because its magnitude is one too large.
int Integer(const QJsonValue& v, const QString& path) {
  const double x = Number(v, path);
  if (x != std::floor(x) || std::fabs(x) > 2147483647.0) Fail(path, "a whole number is expected");
  return static_cast<int>(x);
}

bool Boolean(const QJsonValue& v, const QString& path) {
  if (!v.isBool()) Fail(path, "true or false is expected");
  return v.toBool();
}

QString Text(const QJsonValue& v, const QString& path) {
  if (!v.isString()) Fail(path, "a text is expected");
  return v.toString();
}

// The length is checked before the elements, so a wrong size reports the array's own path, while a
// bad element reports an indexed path such as "centre[2]".
Vec3 Vector(const QJsonValue& v, const QString& path) {
  if (!v.isArray() || v.toArray().size() != 3) Fail(path, "an array of three numbers is expected");
  const QJsonArray a = v.toArray();
  return Vec3(Number(a[0], path + "[0]"), Number(a[1], path + "[1]"), Number(a[2], path + "[2]"));
}

// Scales any non-zero vector to length 1: [0, -3, 4] becomes [0, -0.6, 0.8]. The 1e-12 floor keeps
// normalized() away from a zero or vanishing length.
Vec3 UnitVector(const QJsonValue& v, const QString& path) {
  const Vec3 u = Vector(v, path);
  if (u.norm() < 1e-12) Fail(path, "a direction of non-zero length is expected");
  return u.normalized();
}

// An empty array gives an empty list. The first bad element stops the read and is named by its
// indexed path.
std::vector<int> IntegerList(const QJsonValue& v, const QString& path) {
  if (!v.isArray()) Fail(path, "an array of whole numbers is expected");
  std::vector<int> out;
  const QJsonArray a = v.toArray();
  for (int i = 0; i < a.size(); ++i) out.push_back(Integer(a[i], path + QString("[%1]").arg(i)));
  return out;
}

// Fails on the first key not in known and names it by its full path. At the root, where path is
// empty, the bare key is used, so the message does not start with a dot. Only unknown keys fail
// here; a known key that the caller ignores for a given kind passes silently.
void CheckKeys(const QJsonObject& o, const QString& path, std::initializer_list<const char*> known) {
  for (auto it = o.begin(); it != o.end(); ++it) {
    bool ok = false;
    for (const char* k : known) ok = ok || it.key() == QLatin1String(k);
    if (!ok) Fail(path.isEmpty() ? it.key() : path + "." + it.key(), "unknown key");
  }
}

QJsonObject Object(const QJsonValue& v, const QString& path) {
  if (!v.isObject()) Fail(path, "an object is expected");
  return v.toObject();
}

// Reads failure rules (withStatus) or hang rules. CheckKeys refuses "status" on a hang rule. A
// failure rule without "status" keeps CommandRule's default of 1, while an explicit 0 fails. A
// rule with index 0 and no text would pick nothing, so it is refused.
std::vector<CommandRule> Rules(const QJsonValue& v, const QString& path, bool withStatus) {
  if (!v.isArray()) Fail(path, "an array of rules is expected");
  std::vector<CommandRule> out;
  const QJsonArray a = v.toArray();
  for (int i = 0; i < a.size(); ++i) {
    const QString p = path + QString("[%1]").arg(i);
    const QJsonObject o = Object(a[i], p);
    if (withStatus) {
      CheckKeys(o, p, {"index", "text", "times", "status"});
    } else {
      CheckKeys(o, p, {"index", "text", "times"});
    }
    CommandRule r;
    if (o.contains("index")) r.index = Integer(o["index"], p + ".index");
    if (o.contains("text")) r.text = Text(o["text"], p + ".text");
    if (o.contains("times")) r.times = Integer(o["times"], p + ".times");
    if (o.contains("status")) r.status = Integer(o["status"], p + ".status");
    if (r.index < 0 || r.times < 0) Fail(p, "index and times must not be negative");
    if (r.index == 0 && r.text.isEmpty()) Fail(p, "an index or a text is expected");
    if (withStatus && r.status == 0) Fail(p + ".status", "a failure needs a non-zero status");
    out.push_back(r);
  }
  return out;
}

// Builds one feature from its object. The required keys depend on the kind: type and centre
// always, diameter for circle, cylinder, cone and sphere, diameter2 for a cone, width or diameter
// for a plane, semiAxes for an ellipse and outline for a contour. A missing required key reaches
// its reader as an undefined value and fails there.
Feature ReadFeature(const QJsonObject& o, const QString& p) {
  CheckKeys(o, p,
            {"type", "name", "centre", "axis", "diameter", "diameter2", "length", "side", "semiAxes", "rotation",
             "outline", "lobes", "lobeAmplitude", "lobePhase", "noise", "width", "thickness", "depth"});
  Feature f;
  // Lower-cased so that "Cylinder" matches; the lower-cased type also becomes the name when none
  // is given.
  const QString type = Text(o["type"], p + ".type").toLower();
  static const std::pair<const char*, Feature::Kind> kinds[] = {
      {"plane", Feature::Kind::Plane},    {"circle", Feature::Kind::Circle}, {"cylinder", Feature::Kind::Cylinder},
      {"cone", Feature::Kind::Cone},      {"sphere", Feature::Kind::Sphere}, {"ellipse", Feature::Kind::Ellipse},
      {"contour", Feature::Kind::Contour}};
  bool known = false;
  for (const auto& [name, kind] : kinds) {
    if (type == QLatin1String(name)) {
      f.kind = kind;
      known = true;
    }
  }
  if (!known) Fail(p + ".type", "one of plane, circle, cylinder, cone, sphere, ellipse, contour is expected");
  f.name = o.contains("name") ? Text(o["name"], p + ".name") : type;
  f.centre = Vector(o["centre"], p + ".centre");
  if (o.contains("axis")) f.axis = UnitVector(o["axis"], p + ".axis");
  // Read before depth, because the depth check needs inner to be known.
  if (o.contains("side")) {
    const QString side = Text(o["side"], p + ".side").toUpper();
    if (side != "INT" && side != "EXT") Fail(p + ".side", "INT or EXT is expected");
    f.inner = side == "INT";
  }
  if (o.contains("length")) f.length = Positive(o["length"], p + ".length");
  const bool round = f.kind == Feature::Kind::Circle || f.kind == Feature::Kind::Cylinder ||
                     f.kind == Feature::Kind::Cone || f.kind == Feature::Kind::Sphere;
  // The radius is half the diameter: a diameter of 25 gives a radius of 12.5.
  if (round) f.radius = Positive(o["diameter"], p + ".diameter") / 2;
  if (f.kind == Feature::Kind::Cone) {
    // A diameter2 of 0 is accepted, giving a top radius of 0. Equal diameters would give a
    // cylinder, so they are refused.
    f.radius2 = NonNegative(o["diameter2"], p + ".diameter2") / 2;
    if (f.radius2 == f.radius) Fail(p + ".diameter2", "a cone needs two different diameters");
  }
  if (f.kind == Feature::Kind::Plane) {
    // A square face of the given width, or a round one of the given diameter.
    f.round = o.contains("diameter");
    if (f.round && o.contains("width")) Fail(p + ".diameter", "a face has a width or a diameter, not both");
    // Either way the radius is half the given size: a width of 40 gives radius 20 for a 40 by 40
    // square, and a diameter of 40 gives a disc of radius 20.
    f.radius = f.round ? Positive(o["diameter"], p + ".diameter") / 2 : Positive(o["width"], p + ".width") / 2;
    // For a plane, thickness overrides any length read above.
    if (o.contains("thickness")) f.length = Positive(o["thickness"], p + ".thickness");
  }
  if (f.kind == Feature::Kind::Ellipse) {
    const QJsonValue v = o["semiAxes"];
    if (!v.isArray() || v.toArray().size() != 2) Fail(p + ".semiAxes", "an array of two numbers is expected");
    f.semiA = Positive(v.toArray()[0], p + ".semiAxes[0]");
    f.semiB = Positive(v.toArray()[1], p + ".semiAxes[1]");
    if (o.contains("rotation")) f.rotationDeg = Number(o["rotation"], p + ".rotation");
  }
  if (f.kind == Feature::Kind::Contour) {
    const QJsonValue v = o["outline"];
    // Three points is the fewest that enclose an area; each point must be a two-element array of
    // numbers.
    if (!v.isArray() || v.toArray().size() < 3)
      Fail(p + ".outline", "an array of at least three [x, y] points is expected");
    const QJsonArray a = v.toArray();
    for (int i = 0; i < a.size(); ++i) {
      const QString q = p + QString(".outline[%1]").arg(i);
      if (!a[i].isArray() || a[i].toArray().size() != 2) Fail(q, "a point [x, y] is expected");
      f.outline.emplace_back(Number(a[i].toArray()[0], q + "[0]"), Number(a[i].toArray()[1], q + "[1]"));
    }
  }
  // The value is read as a whole number first and its sign is checked after, so -1 fails with the
  // count message rather than a number message.
  if (o.contains("lobes")) f.lobes = Integer(o["lobes"], p + ".lobes");
  if (f.lobes < 0) Fail(p + ".lobes", "a count of at least 0 is expected");
  if (o.contains("lobeAmplitude")) f.lobeAmplitude = NonNegative(o["lobeAmplitude"], p + ".lobeAmplitude");
  if (o.contains("lobePhase")) f.lobePhaseDeg = Number(o["lobePhase"], p + ".lobePhase");
  if (o.contains("noise")) f.noise = NonNegative(o["noise"], p + ".noise");
  if (o.contains("depth")) {
    // Only a sphere with side INT may have a depth. Because inner defaults to false, a sphere
    // without a side also fails here.
    if (f.kind != Feature::Kind::Sphere || !f.inner) Fail(p + ".depth", "only a sphere cavity (INT) has a depth");
    f.depth = Positive(o["depth"], p + ".depth");
    // A socket deeper than its diameter would pass the far pole: with diameter 30, so radius 15,
    // the depth may be at most 30.
    if (f.depth > 2 * f.radius) Fail(p + ".depth", "a socket is at most as deep as its diameter");
  }
  return f;
}

// Each setting is optional and overwrites its field of s only when present. KS needs exactly two
// positive speeds, while TT, TU and TV take any finite numbers.
void ReadSettings(const QJsonObject& o, ControllerSettings& s) {
  const QString p = "settings";
  CheckKeys(o, p, {"AL", "CL", "PR", "FS", "KD", "K1", "SD", "KS", "KT", "TT", "TU", "TV"});
  if (o.contains("AL")) s.AL = NonNegative(o["AL"], p + ".AL");
  if (o.contains("CL")) s.CL = NonNegative(o["CL"], p + ".CL");
  if (o.contains("PR")) s.PR = Positive(o["PR"], p + ".PR");
  if (o.contains("FS")) s.FS = Integer(o["FS"], p + ".FS");
  if (o.contains("KD")) s.KD = NonNegative(o["KD"], p + ".KD");
  if (o.contains("K1")) s.K1 = NonNegative(o["K1"], p + ".K1");
  if (o.contains("SD")) s.SD = Positive(o["SD"], p + ".SD");
  if (o.contains("KS")) {
    const QJsonValue v = o["KS"];
    if (!v.isArray() || v.toArray().size() != 2) Fail(p + ".KS", "an array of two speeds is expected");
    s.KS[0] = Positive(v.toArray()[0], p + ".KS[0]");
    s.KS[1] = Positive(v.toArray()[1], p + ".KS[1]");
  }
  if (o.contains("KT")) s.KT = NonNegative(o["KT"], p + ".KT");
  if (o.contains("TT")) s.TT = Vector(o["TT"], p + ".TT");
  if (o.contains("TU")) s.TU = Vector(o["TU"], p + ".TU");
  if (o.contains("TV")) s.TV = Vector(o["TV"], p + ".TV");
}

void ReadScene(const QJsonObject& root, SimConfig& c) {
  CheckKeys(root, "", {"settings",
                       "probeDiameter",
                       "deflection",
                       "decimals",
                       "inches",
                       "online",
                       "workingPlane",
                       "language",
                       "machineKey",
                       "userKey",
                       "passModes",
                       "defaultPassMode",
                       "deflectStatuses",
                       "failures",
                       "hangs",
                       "statusWhileRunning",
                       "latencyMs",
                       "searchDistance",
                       "overtravel",
                       "faultFraction",
                       "seed",
                       "features"});
  // Settings are read before probeDiameter and deflection, so these top-level keys win over
  // settings.PR and settings.KD when both are given.
  if (root.contains("settings")) ReadSettings(Object(root["settings"], "settings"), c.settings);
  if (root.contains("probeDiameter")) c.settings.PR = Positive(root["probeDiameter"], "probeDiameter");
  if (root.contains("deflection")) c.settings.KD = NonNegative(root["deflection"], "deflection");
  if (root.contains("decimals")) {
    const std::vector<int> d = IntegerList(root["decimals"], "decimals");
    // Exactly two non-negative counts: [4, 3] sets four decimals for lengths and three for angles.
    if (d.size() != 2 || d[0] < 0 || d[1] < 0) Fail("decimals", "two counts [lengths, angles] are expected");
    c.decimalsLength = d[0];
    c.decimalsAngle = d[1];
  }
  if (root.contains("inches")) c.inches = Boolean(root["inches"], "inches");
  if (root.contains("online")) c.online = Boolean(root["online"], "online");
  if (root.contains("workingPlane")) {
    // Each plane names its first, second and third axis, with X = 2, Y = 3 and Z = 4: YZ gives 3,
    // 4, 2. Case is ignored, so "zx" is accepted.
    const QString plane = Text(root["workingPlane"], "workingPlane").toUpper();
    if (plane == "XY") {
      c.plane[0] = 2, c.plane[1] = 3, c.plane[2] = 4;
    } else if (plane == "YZ") {
      c.plane[0] = 3, c.plane[1] = 4, c.plane[2] = 2;
    } else if (plane == "ZX") {
      c.plane[0] = 4, c.plane[1] = 2, c.plane[2] = 3;
    } else {
      Fail("workingPlane", "XY, YZ or ZX is expected");
    }
  }
  // Read through Integer, so a value outside the int range fails even though the field is a long.
  if (root.contains("language")) c.language = Integer(root["language"], "language");
  if (root.contains("machineKey")) c.machineKey = Text(root["machineKey"], "machineKey");
  if (root.contains("userKey")) c.userKey = Text(root["userKey"], "userKey");
  if (root.contains("passModes")) c.passModes = IntegerList(root["passModes"], "passModes");
  if (root.contains("defaultPassMode")) c.defaultPassMode = Integer(root["defaultPassMode"], "defaultPassMode");
  if (root.contains("deflectStatuses")) c.deflectStatuses = IntegerList(root["deflectStatuses"], "deflectStatuses");
  if (root.contains("failures")) c.failures = Rules(root["failures"], "failures", true);
  if (root.contains("hangs")) c.hangs = Rules(root["hangs"], "hangs", false);
  if (root.contains("statusWhileRunning"))
    c.statusWhileRunning = Integer(root["statusWhileRunning"], "statusWhileRunning");
  if (root.contains("latencyMs")) {
    c.latencyMs = Integer(root["latencyMs"], "latencyMs");
    if (c.latencyMs < 0) Fail("latencyMs", "a time of at least 0 is expected");
  }
  if (root.contains("searchDistance")) c.searchDistance = Positive(root["searchDistance"], "searchDistance");
  if (root.contains("overtravel")) c.overtravel = Positive(root["overtravel"], "overtravel");
  if (root.contains("faultFraction")) {
    c.faultFraction = Number(root["faultFraction"], "faultFraction");
    if (c.faultFraction < 0 || c.faultFraction > 1) Fail("faultFraction", "a fraction from 0 to 1 is expected");
  }
  if (root.contains("seed")) {
    // The value is read as a double and then cast, so a fractional seed is truncated: 7.9 gives 7.
    const double s = NonNegative(root["seed"], "seed");
    c.seed = static_cast<std::uint64_t>(s);
  }
  if (root.contains("features")) {
    const QJsonValue v = root["features"];
    if (!v.isArray()) Fail("features", "an array of features is expected");
    // A features array, when present, replaces the default part entirely; an empty array leaves a
    // scene with no features.
    c.features.clear();
    const QJsonArray a = v.toArray();
    for (int i = 0; i < a.size(); ++i) {
      const QString p = QString("features[%1]").arg(i);
      c.features.push_back(ReadFeature(Object(a[i], p), p));
    }
  }
}

}  // namespace

// Builds twelve features at fixed places on the table. Their position in the list is their index,
// so the socket, built beside the sphere, is pushed after the contour and sits at index 8.
SimConfig DefaultScene() {
  SimConfig c;
  Feature bore = MakeFeature("bore", Feature::Kind::Circle, Vec3(10, 20, 0), 12.5, true);
  bore.lobes = 3;
  bore.lobeAmplitude = 0.005;
  bore.noise = 0.0005;
  c.features.push_back(bore);

  Feature boss = MakeFeature("boss", Feature::Kind::Circle, Vec3(60, 20, 0), 10.0, false);
  boss.noise = 0.0005;
  c.features.push_back(boss);

  // Base at z = -40 with length 40, so the bore runs up to z = 0.
  Feature cylinder = MakeFeature("cylinder", Feature::Kind::Cylinder, Vec3(10, 80, -40), 15.0, true);
  cylinder.length = 40;
  cylinder.noise = 0.0005;
  c.features.push_back(cylinder);

  // Radius 15 at the base, z = -20, and 10 at the top, z = 0, so the cone narrows upwards.
  Feature cone = MakeFeature("cone", Feature::Kind::Cone, Vec3(110, 20, -20), 15.0, false);
  cone.radius2 = 10.0;
  cone.length = 20;
  cone.noise = 0.0005;
  c.features.push_back(cone);

  Feature sphere = MakeFeature("sphere", Feature::Kind::Sphere, Vec3(110, 80, 0), 12.5, false);
  sphere.noise = 0.0005;
  c.features.push_back(sphere);

  // A socket opening upwards: its axis points to the bottom, its mouth
  // 2 mm above the centre.
  Feature socket = MakeFeature("socket", Feature::Kind::Sphere, Vec3(210, 80, 0), 15.0, true);
  socket.axis = Vec3(0, 0, -1);
  socket.depth = 17;
  socket.noise = 0.0005;

  // Radius 0, because an ellipse takes its size from semiA and semiB.
  Feature ellipse = MakeFeature("ellipse", Feature::Kind::Ellipse, Vec3(160, 20, 0), 0, true);
  ellipse.semiA = 15;
  ellipse.semiB = 10;
  ellipse.noise = 0.0005;
  c.features.push_back(ellipse);

  // A 40 by 40 square face (radius 20 is half its edge) with two lobes of form error across it.
  Feature plane = MakeFeature("plane", Feature::Kind::Plane, Vec3(160, 80, 0), 20.0, false);
  plane.lobes = 2;
  plane.lobeAmplitude = 0.004;
  plane.noise = 0.0005;
  c.features.push_back(plane);

  // Radius 0, because a contour takes its shape from its outline.
  Feature contour = MakeFeature("contour", Feature::Kind::Contour, Vec3(210, 20, 0), 0, false);
  contour.outline = {{-15, -10}, {15, -10}, {20, 0}, {15, 10}, {-15, 10}, {-20, 0}};
  contour.noise = 0.0005;
  c.features.push_back(contour);
  c.features.push_back(socket);

  // Setting round makes radius 20 the radius of a disc rather than half the edge of a square.
  Feature face = MakeFeature("face", Feature::Kind::Plane, Vec3(260, 140, 5), 20.0, false);
  face.round = true;
  face.noise = 0.0005;
  c.features.push_back(face);

  // A bore in a face tilted 36.87 degrees about X: a circle in space.
  Feature tilted = MakeFeature("tilted-bore", Feature::Kind::Circle, Vec3(250, 75, 5), 10.0, true);
  tilted.axis = Vec3(0, -0.6, 0.8);
  tilted.lobes = 2;
  tilted.lobeAmplitude = 0.004;
  tilted.noise = 0.0005;
  c.features.push_back(tilted);

  // A wall standing on the table facing -Y, its face 60 by 60 with two waves
  // of straightness error along X, for line scans.
  Feature wall = MakeFeature("wall", Feature::Kind::Plane, Vec3(110, 130, 0), 30.0, false);
  wall.axis = Vec3(0, -1, 0);
  wall.lobes = 2;
  wall.lobeAmplitude = 0.004;
  wall.noise = 0.0005;
  c.features.push_back(wall);
  return c;
}

bool LoadScene(const QByteArray& json, SimConfig& out, QString* error) {
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
  if (parse.error != QJsonParseError::NoError) {
    // Qt reports where it stopped reading; step back over the blanks to the
    // text that is wrong.
    int offset = std::min<int>(parse.offset, json.size());
    while (offset > 0 && QChar(json[offset - 1]).isSpace()) --offset;
    int line = 1, column = 1;
    for (int i = 0; i < offset; ++i) {
      if (json[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    if (error) *error = QString("line %1, column %2: %3").arg(line).arg(column).arg(parse.errorString());
    return false;
  }
  // Valid JSON that is an array or a plain value is refused, with a fixed position.
  if (!doc.isObject()) {
    if (error) *error = "line 1, column 1: the scene must be a JSON object";
    return false;
  }
  // Starting from the built-in scene lets absent keys keep its values. Because c is local, out is
  // left as it was on any SceneError.
  SimConfig c = DefaultScene();
  try {
    ReadScene(doc.object(), c);
  } catch (const SceneError& e) {
    if (error) *error = QString::fromStdString(e.what());
    return false;
  }
  out = std::move(c);
  return true;
}

bool LoadSceneFile(const QString& path, SimConfig& out, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = path + ": " + file.errorString();
    return false;
  }
  QString inner;
  if (!LoadScene(file.readAll(), out, &inner)) {
    if (error) *error = path + ": " + inner;
    return false;
  }
  return true;
}

}  // namespace sim
