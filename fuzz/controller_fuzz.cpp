// The virtual controller's command parser: any command texts, one a line,
// execute against a part and end with a status, never a fault. The first
// byte picks the one feature of the built-in part on the table (a pass
// samples the path against every feature, and one keeps long paths quick).
#include <QString>
#include <QStringList>

#include "fuzz/FuzzSupport.h"
#include "sim/Controller.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static sim::Controller* controller = new sim::Controller(sim::DefaultScene());
  static const sim::SimConfig scene = sim::DefaultScene();
  sim::SimConfig config = scene;
  config.features = {scene.features[data[0] % scene.features.size()]};
  controller->Reset(config);
  const QStringList lines = QString::fromUtf8(fuzz::Bytes(data + 1, size - 1)).split(QLatin1Char('\n'));
  int n = 0;
  for (const QString& line : lines) {
    if (++n > 64) break;
    (void)controller->Execute(line);
  }
  return 0;
}
