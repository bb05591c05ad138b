/*
 * Builds a run's scene in layers: the built-in default, then the scene file, then the file's JSON
 * merged with the --set keys and the option overlays and read again by the scene reader, and last
 * the --noise value on every feature.
 */
#include "apps/cli/MachineOptions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "support/SafeFiles.h"

namespace apps {

QJsonObject MergedScene(const QJsonObject& file, const QJsonObject& setKeys, const QJsonObject& options) {
  // A --set key replaces the whole top-level key. Option settings then merge into it, so file
  // settings {a:1,b:2} with option settings {b:3} give {a:1,b:3}.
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

void ApplyNoise(sim::SimConfig& c, const QJsonValue& noise) {
  // A non-number, such as the undefined value left when --noise is absent, keeps each feature's
  // noise from the scene.
  if (!noise.isDouble()) return;
  for (sim::Feature& f : c.features) f.noise = noise.toDouble();
}

QString LoadRunScene(const Arguments& args, sim::SimConfig& config) {
  config = sim::DefaultScene();
  QJsonObject fileRoot;
  if (!args.sceneFile.isEmpty()) {
    std::string bytes;
    const std::string readError =
        support::ReadRegularFile(QFile::encodeName(args.sceneFile).toStdString(), support::kTextFileLimit, bytes);
    if (!readError.empty()) return QString("scene %1: %2").arg(args.sceneFile, QString::fromStdString(readError));
    QString error;
    if (!sim::LoadScene(QByteArray::fromStdString(bytes), config, &error))
      return QString("scene %1: %2").arg(args.sceneFile, error);
    // The file's raw object is kept so that the merge below starts from the file's own keys.
    fileRoot = QJsonDocument::fromJson(QByteArray::fromStdString(bytes)).object();
  }
  if (!args.sceneKeys.isEmpty() || !args.machine.isEmpty()) {
    QString error;
    if (!sim::LoadScene(QJsonDocument(MergedScene(fileRoot, args.sceneKeys, args.machine)).toJson(), config, &error))
      return QString("%1: %2").arg(args.sceneKeys.isEmpty() ? "options" : "--set", error);
  }
  ApplyNoise(config, args.noise);
  return {};
}

}  // namespace apps
