#include "apps/MachineOptions.h"

#include <QJsonArray>
#include <QStringList>
#include <vector>

namespace apps {

namespace {

QStringList TextList(const QJsonValue& v) {
  QStringList out;
  for (const QJsonValue& e : v.toArray()) out << e.toString();
  return out;
}
std::vector<int> IntList(const QJsonValue& v) {
  std::vector<int> out;
  for (const QJsonValue& e : v.toArray()) out.push_back(e.toInt());
  return out;
}
sim::Vec3 Vec(const QJsonValue& v) {
  const QJsonArray a = v.toArray();
  return sim::Vec3(a[0].toDouble(), a[1].toDouble(), a[2].toDouble());
}

// A rule picking commands: "#N" the N-th command executed, else every
// command starting with the text; "=S" gives the status of a failure.
sim::CommandRule Rule(const QString& spec) {
  sim::CommandRule r;
  QString text = spec;
  const int eq = spec.lastIndexOf('=');
  if (eq > 0) {
    bool ok = false;
    const int status = spec.mid(eq + 1).toInt(&ok);
    if (ok && status != 0) {
      r.status = status;
      text = spec.left(eq);
    }
  }
  bool isIndex = false;
  if (text.startsWith('#')) r.index = text.mid(1).toInt(&isIndex);
  if (!isIndex) {
    r.index = 0;
    r.text = text;
  }
  return r;
}

}  // namespace

void ApplyMachineOptions(sim::SimConfig& c, const QJsonObject& m) {
  sim::ControllerSettings& s = c.settings;
  if (m.contains("probeDiameter")) s.PR = m["probeDiameter"].toDouble();
  if (m.contains("deflection")) s.KD = m["deflection"].toDouble();
  if (m.contains("k1")) s.K1 = m["k1"].toDouble();
  if (m.contains("speeds")) {
    s.KS[0] = m["speeds"].toArray()[0].toDouble();
    s.KS[1] = m["speeds"].toArray()[1].toDouble();
  }
  if (m.contains("sd")) s.SD = m["sd"].toDouble();
  if (m.contains("al")) s.AL = m["al"].toDouble();
  if (m.contains("cl")) s.CL = m["cl"].toDouble();
  if (m.contains("tu")) s.TU = Vec(m["tu"]);
  if (m.contains("tv")) s.TV = Vec(m["tv"]);
  if (m.contains("fs")) s.FS = m["fs"].toInt();
  if (m.contains("kt")) s.KT = m["kt"].toDouble();
  if (m.contains("decimals")) {
    const std::vector<int> d = IntList(m["decimals"]);
    if (!d.empty()) c.decimalsLength = d[0];
    c.decimalsAngle = d.size() > 1 ? d[1] : c.decimalsLength;
  }
  if (m.contains("inches")) c.inches = m["inches"].toBool();
  if (m.contains("online")) c.online = m["online"].toBool();
  if (m.contains("plane")) {
    const QString p = m["plane"].toString();
    const int first = p == "XY" ? 2 : p == "YZ" ? 3 : 4;
    c.plane[0] = first;
    c.plane[1] = first == 4 ? 2 : first + 1;
    c.plane[2] = first == 2 ? 4 : first - 1;
  }
  if (m.contains("passModes")) c.passModes = IntList(m["passModes"]);
  if (m.contains("deflectStatuses")) c.deflectStatuses = IntList(m["deflectStatuses"]);
  for (const QString& f : TextList(m["fail"])) c.failures.push_back(Rule(f));
  for (const QString& h : TextList(m["hang"])) {
    sim::CommandRule r = Rule(h);
    r.status = 1;
    c.hangs.push_back(r);
  }
  if (m.contains("latencyMs")) c.latencyMs = m["latencyMs"].toInt();
  if (m.contains("statusWhileRunning")) c.statusWhileRunning = m["statusWhileRunning"].toInt();
  if (m.contains("language")) c.language = m["language"].toInt();
  if (m.contains("noise"))
    for (sim::Feature& f : c.features) f.noise = m["noise"].toDouble();
  if (m.contains("seed")) c.seed = static_cast<std::uint64_t>(m["seed"].toDouble());
}

}  // namespace apps
