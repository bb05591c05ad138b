// The circle-in-3D scan in front of the scripted host: the circle scan's
// fixture with the settings this window saves (SD among them) and its
// command object.
#pragma once

#include "scan/CircleScanFixture.h"

namespace scantest {

class Circle3DScanFixture : public CircleScanFixture {
 protected:
  void SetUp() override {
    CircleScanFixture::SetUp();
    Query("SD").s7 = 8;
  }

  // Starts the circle-in-3D scan and lets it run until the host has
  // terminated it.
  void Run(const QString& instruction) {
    Start(instruction);
    RunUntilTerminated();
  }

  void Start(const QString& instruction) {
    obj_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.ScanCircle3D"));
    host_.SetAgent(obj_.get());
    ASSERT_EQ(obj_->Initialize(host_.ContextVariant(), instruction), -1);
  }

  static QStringList SavePart() {
    return {"AL", "CL", "PR", "FS", "KD", "K1", "SD", "KS", "TU", "TV", "TT 0.01,0.01,0.01"};
  }
  static QStringList Whole(const QStringList& body, bool fsChanged = true) {
    return SavePart() + body + RestorePart(fsChanged);
  }

  // Answers "RB" and "RB -j" with the given points as the controller's buffer.
  void Buffer(const Points& points) {
    host_.On("RB").s7 = static_cast<double>(points.size());
    for (std::size_t j = 1; j <= points.size(); ++j) {
      test::Answer& a = host_.On(QStringLiteral("RB -%1").arg(j));
      a.s7 = points[j - 1][0];
      a.s8 = points[j - 1][1];
      a.s10 = points[j - 1][2];
    }
  }

  // Answers the fit about an axis with its scatter, centre, radius and
  // probe compensation code.
  test::Answer& Fit(const QString& text, double sigma, std::array<double, 3> centre, double radius, long code) {
    test::Answer& fit = host_.On(text);
    fit.s7 = sigma;
    fit.s4 = code;
    fit.s = {{{2, 0}, centre[0]}, {{3, 0}, centre[1]}, {{4, 0}, centre[2]}, {{6, 0}, radius}};
    return fit;
  }
};

}  // namespace scantest
