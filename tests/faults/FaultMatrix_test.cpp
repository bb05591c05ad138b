// The fault matrix: every scan instruction with each kind of fault at every
// place it can strike (each request, each pass) ends cleanly. One test per
// instruction and kind of fault; a broken cell is named by its place:
// "Cylinder_UND_abort_at_12: AgentComplete 0 times".
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "faults/FaultMatrix.h"

namespace {

using faults::Fault;

class FaultMatrix : public ::testing::TestWithParam<std::tuple<int, Fault>> {};

TEST_P(FaultMatrix, EveryCellEndsCleanly) {
  const auto& [index, fault] = GetParam();
  const faults::MatrixInstruction& instruction = faults::MatrixInstructions()[static_cast<std::size_t>(index)];

  faults::Outcome clean;
  const faults::Survey survey = faults::SurveyInstruction(instruction, &clean);
  ASSERT_TRUE(clean.Clean()) << "the clean run: " << clean.problems.join("; ").toStdString();
  ASSERT_EQ(static_cast<int>(survey.firstText.size()), survey.requests);
  if (fault == Fault::kNone) return;

  int cells = 0;
  for (const faults::Cell& cell : faults::CellsOf(instruction, survey)) {
    if (cell.fault != fault) continue;
    ++cells;
    const faults::Outcome out = faults::RunCell(instruction, survey, cell);
    EXPECT_TRUE(out.Clean()) << faults::CellName(instruction, cell) << " (" << survey.texts.value(cell.position - 1).toStdString()
                             << "): " << out.problems.join("; ").toStdString();
  }
  // Pass faults exist only where the scan makes passes on line.
  if (fault != Fault::kDeflection && fault != Fault::kDeflectionStuck) {
    EXPECT_EQ(cells, survey.requests);
  }
}

std::vector<std::tuple<int, Fault>> AllParams() {
  std::vector<std::tuple<int, Fault>> params;
  for (int i = 0; i < static_cast<int>(faults::MatrixInstructions().size()); ++i) {
    for (const Fault f : {Fault::kNone, Fault::kFail, Fault::kHangCancel, Fault::kTerminate, Fault::kAbort,
                          Fault::kHostGone, Fault::kDeflection, Fault::kDeflectionStuck}) {
      const faults::MatrixInstruction& instruction = faults::MatrixInstructions()[static_cast<std::size_t>(i)];
      if (!instruction.online && (f == Fault::kDeflection || f == Fault::kDeflectionStuck)) continue;
      params.emplace_back(i, f);
    }
  }
  return params;
}

// "Circle_UND_fail": the instruction's name and the kind of fault.
std::string ParamName(const ::testing::TestParamInfo<std::tuple<int, Fault>>& info) {
  const std::size_t index = static_cast<std::size_t>(std::get<0>(info.param));
  return std::string(faults::MatrixInstructions()[index].name) + "_" + faults::FaultName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Scans, FaultMatrix, ::testing::ValuesIn(AllParams()), ParamName);

}  // namespace
