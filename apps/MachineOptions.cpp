/*
 * Merges the JSON layers of a scene and spreads one noise value over its features.
 */
#include "apps/MachineOptions.h"

#include <QJsonArray>

namespace apps {

// setKeys replace top-level keys first; options then merge "settings" key by key, append to
// "failures" and "hangs" arrays, and replace anything else: settings {a:1,b:2} with {b:3} give
// {a:1,b:3}.
QJsonObject MergedScene(const QJsonObject& file, const QJsonObject& setKeys, const QJsonObject& options) {
  QJsonObject root = file;
  for (auto it = setKeys.begin(); it != setKeys.end(); ++it) root[it.key()] = it.value();
  for (auto it = options.begin(); it != options.end(); ++it) {
    const QString key = it.key();
    if (key == "settings" && root[key].isObject()) {
      QJsonObject settings = root[key].toObject();
      const QJsonObject given = it.value().toObject();
      for (auto s = given.begin(); s != given.end(); ++s) settings[s.key()] = s.value();
      root[key] = settings;
    } else if ((key == "failures" || key == "hangs") && root[key].isArray()) {
      QJsonArray rules = root[key].toArray();
      for (const QJsonValue& rule : it.value().toArray()) rules.append(rule);
      root[key] = rules;
    } else {
      root[key] = it.value();
    }
  }
  return root;
}

// A value that is not a number changes nothing.
void ApplyNoise(sim::SimConfig& c, const QJsonValue& noise) {
  if (!noise.isDouble()) return;
  for (sim::Feature& f : c.features) f.noise = noise.toDouble();
}

}  // namespace apps
