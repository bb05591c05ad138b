// A sphere scan in front of the scripted host: the circle fixture's
// controller settings plus the move speed SD, which the sphere saves, and a
// run of "AgentTracera.ScanSphere".
#pragma once

#include "scan/CircleScanFixture.h"

namespace scantest {

class SphereScanFixture : public CircleScanFixture {
 protected:
  void SetUp() override {
    CircleScanFixture::SetUp();
    Query("SD").s7 = 20;
    // A pass's batch ends with "RN 0": no points unless a test gives some.
    Prefix("K1 ").Points({});
    // Where "IM" finds the probe after the last row.
    host_.On(QStringLiteral("DW | IM")).s = {{{2, 0}, 10.0}, {{3, 0}, 30.9}, {{4, 0}, 30.0}};
  }

  void Run(const QString& instruction) {
    Start(instruction);
    RunUntilTerminated();
  }

  void Start(const QString& instruction) {
    obj_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.ScanSphere"));
    host_.SetAgent(obj_.get());
    ASSERT_EQ(obj_->Initialize(host_.ContextVariant(), instruction), -1);
  }

  // The settings queries and the track tolerance every sphere scan starts with.
  static QStringList SavePart() {
    return {"AL", "CL", "PR", "FS", "KD", "K1", "SD", "KS", "TU", "TV", "TT 0.01,0.01,0.01"};
  }
  static QStringList Whole(const QStringList& body, bool fsChanged = false) {
    return SavePart() + body + RestorePart(fsChanged);
  }
};

}  // namespace scantest
