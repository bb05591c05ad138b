// The plane and circular-plane scans in front of the scripted host: the
// controller settings of the circle fixture (AL 2, CL 1, probe radius 1,
// KD 0.1, KS 10 and 5, TU 1,2,3, TV 4,5,6, lengths with 3 decimals) and SD
// 20, and a run of either class until the host has terminated it.
#pragma once

#include <string>

#include "scan/CircleScanFixture.h"

namespace scantest {

class FlatScanFixture : public CircleScanFixture {
 protected:
  void SetUp() override {
    CircleScanFixture::SetUp();
    Query("SD").s7 = 20;
  }

  // Starts the command object of cls ("ScanPlane", "ScanCircPlane") with
  // instruction and lets it run until the host has terminated it.
  void RunClass(const char* cls, const QString& instruction) {
    obj_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.") + QLatin1String(cls));
    ASSERT_NE(obj_, nullptr);
    host_.SetAgent(obj_.get());
    ASSERT_EQ(obj_->Initialize(host_.ContextVariant(), instruction), -1);
    RunUntilTerminated();
  }

  // The answer of "IM": the probe centre at p.
  void PositionAt(test::Answer& answer, double x, double y, double z) {
    answer.s = {{{2, 0}, x}, {{3, 0}, y}, {{4, 0}, z}};
  }

  // The number of posted requests that start with prefix.
  int CountPosted(const QString& prefix) const {
    int n = 0;
    for (const QString& text : host_.Posted()) n += text.startsWith(prefix) ? 1 : 0;
    return n;
  }
};

}  // namespace scantest
