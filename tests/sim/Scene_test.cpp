// Scenes from JSON: every option reaches the configuration, and a bad file
// says where it is bad.
#include "sim/Scene.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <set>

namespace sim {
namespace {

// The scene folder is the string the TRACERA_SCENE_DIR macro expands to; the first test below
// loads default.json from it.
QString SceneFolder() { return QStringLiteral(TRACERA_SCENE_DIR); }

// Compares two features field by field and tags most failures with the feature's name. Radius is
// skipped for ellipses and contours, radius2 is compared only for cones, and semiA and semiB only
// for ellipses, so fields a kind leaves unused cannot fail the comparison.
void ExpectSameFeature(const Feature& a, const Feature& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.kind, b.kind) << a.name.toStdString();
  EXPECT_EQ(a.centre, b.centre) << a.name.toStdString();
  EXPECT_EQ(a.axis, b.axis) << a.name.toStdString();
  EXPECT_EQ(a.inner, b.inner) << a.name.toStdString();
  EXPECT_DOUBLE_EQ(a.length, b.length) << a.name.toStdString();
  EXPECT_DOUBLE_EQ(a.noise, b.noise) << a.name.toStdString();
  EXPECT_EQ(a.lobes, b.lobes) << a.name.toStdString();
  EXPECT_DOUBLE_EQ(a.lobeAmplitude, b.lobeAmplitude) << a.name.toStdString();
  EXPECT_EQ(a.round, b.round) << a.name.toStdString();
  if (a.kind != Feature::Kind::Ellipse && a.kind != Feature::Kind::Contour) {
    EXPECT_DOUBLE_EQ(a.radius, b.radius);
  }
  if (a.kind == Feature::Kind::Cone) {
    EXPECT_DOUBLE_EQ(a.radius2, b.radius2);
  }
  if (a.kind == Feature::Kind::Ellipse) {
    EXPECT_DOUBLE_EQ(a.semiA, b.semiA);
    EXPECT_DOUBLE_EQ(a.semiB, b.semiB);
  }
  EXPECT_EQ(a.outline, b.outline) << a.name.toStdString();
  EXPECT_DOUBLE_EQ(a.depth, b.depth) << a.name.toStdString();
}

// Loads the shipped default.json and checks it against DefaultScene(): the same feature count,
// every feature equal in order, and a sample of settings. The loader's error text is printed if
// the load fails.
TEST(Scene, ShippedDefaultFileIsTheBuiltInScene) {
  SimConfig loaded;
  QString error;
  ASSERT_TRUE(LoadSceneFile(SceneFolder() + "/default.json", loaded, &error)) << error.toStdString();
  const SimConfig built = DefaultScene();
  // ASSERT rather than EXPECT, because the loop below indexes loaded.features with built's indices
  // and would read past the end if the sizes differed.
  ASSERT_EQ(loaded.features.size(), built.features.size());
  for (size_t i = 0; i < built.features.size(); ++i) ExpectSameFeature(loaded.features[i], built.features[i]);
  EXPECT_DOUBLE_EQ(loaded.settings.PR, built.settings.PR);
  EXPECT_DOUBLE_EQ(loaded.settings.KS[1], built.settings.KS[1]);
  EXPECT_EQ(loaded.settings.TU, built.settings.TU);
  // One feature of each kind.
  std::set<Feature::Kind> kinds;
  for (const Feature& f : built.features) kinds.insert(f.kind);
  // A set drops repeats, so a repeated kind in the built scene would bring this count below seven.
  EXPECT_EQ(kinds.size(), 7u);
}

// Each case pairs a small JSON scene with a predicate over the resulting SimConfig. Each load
// starts from a default-constructed SimConfig, so the predicate sees what the loader set on top of
// those defaults.
TEST(Scene, EveryOptionReachesTheConfiguration) {
  struct Case {
    const char* json;
    std::function<bool(const SimConfig&)> holds;
  };
  const Case cases[] = {
      {R"({"probeDiameter": 4, "deflection": 0.2})",
       [](const SimConfig& c) { return c.settings.PR == 4 && c.settings.KD == 0.2; }},
      {R"({"settings": {"KS": [8, 4], "TV": [1, 2, 3], "FS": 0}})",
       [](const SimConfig& c) {
         return c.settings.KS[0] == 8 && c.settings.TV == Vec3(1, 2, 3) && c.settings.FS == 0;
       }},
      {R"({"decimals": [3, 2], "inches": true, "online": false})",
       [](const SimConfig& c) { return c.decimalsLength == 3 && c.decimalsAngle == 2 && c.inches && !c.online; }},
      {R"({"workingPlane": "yz"})",
       [](const SimConfig& c) { return c.plane[0] == 3 && c.plane[1] == 4 && c.plane[2] == 2; }},
      {R"({"workingPlane": "ZX"})",
       [](const SimConfig& c) { return c.plane[0] == 4 && c.plane[1] == 2 && c.plane[2] == 3; }},
      {R"({"passModes": [2, 0], "defaultPassMode": 0, "deflectStatuses": [3, 1]})",
       [](const SimConfig& c) {
         return c.passModes == std::vector<int>{2, 0} && c.defaultPassMode == 0 &&
                c.deflectStatuses == std::vector<int>{3, 1};
       }},
      {R"({"failures": [{"index": 3, "status": 5}, {"text": "VM ", "times": 2}]})",
       [](const SimConfig& c) {
         // The second failure names no status but reads back status 1, so 1 is what the loader
         // fills in when a failure entry gives none.
         return c.failures.size() == 2 && c.failures[0].index == 3 && c.failures[0].status == 5 &&
                c.failures[1].text == "VM " && c.failures[1].times == 2 && c.failures[1].status == 1;
       }},
      {R"({"hangs": [{"text": "TM "}], "statusWhileRunning": -191, "latencyMs": 25})",
       [](const SimConfig& c) { return c.hangs.size() == 1 && c.statusWhileRunning == -191 && c.latencyMs == 25; }},
      {R"({"searchDistance": 2, "overtravel": 0.5, "faultFraction": 0.25, "seed": 42})",
       [](const SimConfig& c) {
         return c.searchDistance == 2 && c.overtravel == 0.5 && c.faultFraction == 0.25 && c.seed == 42;
       }},
      {R"({"features": [{"type": "circle", "centre": [1, 2, 3], "axis": [0, 0, 2], "diameter": 10, "side": "int",
                          "lobes": 4, "lobeAmplitude": 0.01, "lobePhase": 45, "noise": 0.002}]})",
       [](const SimConfig& c) {
         const Feature& f = c.features.at(0);
         // Diameter 10 comes back as radius 5, and axis [0, 0, 2] comes back as the unit Z axis,
         // so the loader scales the axis to length 1. No name is given, yet the name reads back as
         // "circle", the type text.
         return c.features.size() == 1 && f.inner && f.radius == 5 && f.axis == Vec3::UnitZ() && f.lobes == 4 &&
                f.lobePhaseDeg == 45 && f.noise == 0.002 && f.name == "circle";
       }},
      {R"({"features": [{"type": "plane", "centre": [1, 2, 3], "diameter": 30, "thickness": 4}]})",
       [](const SimConfig& c) {
         const Feature& f = c.features.at(0);
         // A plane given a diameter is round, with half that diameter as its radius, and its
         // thickness lands in length.
         return f.kind == Feature::Kind::Plane && f.round && f.radius == 15 && f.length == 4;
       }},
      {R"({"features": [{"type": "plane", "centre": [1, 2, 3], "width": 30}]})",
       [](const SimConfig& c) { return !c.features.at(0).round && c.features.at(0).radius == 15; }},
  };
  for (const Case& c : cases) {
    SimConfig config;
    QString error;
    // ASSERT, so a scene that fails to load stops the test and prints the loader's message instead
    // of running the predicate on a half-filled config.
    ASSERT_TRUE(LoadScene(c.json, config, &error)) << c.json << ": " << error.toStdString();
    EXPECT_TRUE(c.holds(config)) << c.json;
  }
}

// Each malformed scene must be refused with a message containing the expected fragment: a line and
// column for a syntax error, otherwise the path of the bad key such as features[0].diameter.
TEST(Scene, BadScenesSayWhere) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {"{\n  \"inches\": tru\n}", "line 2, column"},
      {"[1, 2]", "the scene must be a JSON object"},
      {R"({"inchs": true})", "inchs: unknown key"},
      {R"({"inches": 1})", "inches: true or false is expected"},
      {R"({"features": [{"type": "circle", "centre": [0, 0, 0], "diameter": -1}]})",
       "features[0].diameter: a number greater than 0"},
      {R"({"features": [{"type": "torus", "centre": [0, 0, 0]}]})", "features[0].type:"},
      {R"({"features": [{"type": "sphere", "centre": [0, 0], "diameter": 5}]})",
       "features[0].centre: an array of three numbers"},
      {R"({"features": [{"type": "sphere", "centre": [0, 0, 0], "diameter": 5, "axis": [0, 0, 0]}]})",
       "features[0].axis:"},
      {R"({"features": [{"type": "cone", "centre": [0, 0, 0], "diameter": 5, "diameter2": 5}]})",
       "features[0].diameter2:"},
      {R"({"features": [{"type": "contour", "centre": [0, 0, 0], "outline": [[0, 0], [1, 0]]}]})",
       "features[0].outline:"},
      {R"({"features": [{"type": "plane", "centre": [0, 0, 0], "width": 5, "diameter": 5}]})",
       "features[0].diameter: a face has a width or a diameter, not both"},
      {R"({"failures": [{"index": 1, "status": 0}]})", "failures[0].status:"},
      {R"({"hangs": [{}]})", "hangs[0]: an index or a text"},
      {R"({"workingPlane": "XZ"})", "workingPlane: XY, YZ or ZX"},
      {R"({"settings": {"KS": [1]}})", "settings.KS:"},
      {R"({"faultFraction": 2})", "faultFraction:"},
      {R"({"features": [{"type": "sphere", "centre": [0, 0, 0], "diameter": 5, "depth": 2}]})",
       "features[0].depth: only a sphere cavity"},
      {R"({"features": [{"type": "sphere", "centre": [0, 0, 0], "diameter": 5, "side": "INT", "depth": 6}]})",
       "features[0].depth: a socket is at most"},
  };
  for (const Case& c : cases) {
    // Starts from DefaultScene with AL at 99, a value no case sets, so an unchanged 99 after each
    // refusal shows the loader wrote nothing into the configuration.
    SimConfig config = DefaultScene();
    config.settings.AL = 99;
    QString error;
    EXPECT_FALSE(LoadScene(c.json, config, &error)) << c.json;
    EXPECT_TRUE(error.contains(c.message)) << c.json << " -> " << error.toStdString();
    EXPECT_EQ(config.settings.AL, 99) << "a failed load must leave the configuration alone";
  }
  SimConfig config;
  QString error;
  // A file that cannot be opened also fails, and its message begins with the path given.
  EXPECT_FALSE(LoadSceneFile("/nonexistent/scene.json", config, &error));
  EXPECT_TRUE(error.startsWith("/nonexistent/scene.json")) << error.toStdString();
}

TEST(Scene, AKeyWithControlCharactersIsNamedInFull) {
  // A NUL in a key once cut the message short: the scene was refused with
  // nothing said. Control characters are shown escaped.
  const QByteArray json("{\"\0aultFraction\": 0.5, \"a\x1b[2Jb\": 1}", 35);
  SimConfig config;
  QString error;
  EXPECT_FALSE(LoadScene(json, config, &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("\\u0000aultFraction: unknown key")) ||
              error.startsWith(QStringLiteral("a\\u001b[2Jb: unknown key")))
      << error.toStdString();
  EXPECT_FALSE(error.contains(QChar(0)));
  EXPECT_FALSE(error.contains(QChar(0x1b)));
}

}  // namespace
}  // namespace sim
