// Prints the fault matrix as a table: for each scan instruction, how many
// runs of each kind of fault ended cleanly, and every run that did not with
// what it broke.
//
//   fault_matrix [NAME] [FAULT]
//
// NAME keeps the instructions whose name contains it ("Circle"), FAULT the
// one kind of fault ("abort"); with neither the whole matrix runs.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "faults/FaultMatrix.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const std::string nameFilter = argc > 1 ? argv[1] : "";
  const std::string faultFilter = argc > 2 ? argv[2] : "";

  using faults::Fault;
  const Fault kinds[] = {Fault::kNone,    Fault::kFail,       Fault::kHangCancel,     Fault::kTerminate,
                         Fault::kAbort,   Fault::kHostGone,   Fault::kDeflection,     Fault::kDeflectionStuck};
  std::printf("%-18s %4s %4s", "instruction", "req", "pass");
  for (const Fault f : kinds) std::printf(" %11s", faults::FaultName(f));
  std::printf(" %11s\n", "all");

  int total = 0, clean = 0;
  QStringList broken;
  QElapsedTimer timer;
  timer.start();
  for (const faults::MatrixInstruction& instruction : faults::MatrixInstructions()) {
    if (std::string(instruction.name).find(nameFilter) == std::string::npos) continue;
    const faults::Survey survey = faults::SurveyInstruction(instruction);
    std::map<Fault, std::pair<int, int>> counts;  // clean, run
    for (const faults::Cell& cell : faults::CellsOf(instruction, survey)) {
      if (!faultFilter.empty() && faultFilter != faults::FaultName(cell.fault)) continue;
      const faults::Outcome out = faults::RunCell(instruction, survey, cell);
      auto& [ok, run] = counts[cell.fault];
      ++run;
      ++total;
      if (out.Clean()) {
        ++ok;
        ++clean;
      } else {
        broken << QString::fromStdString(faults::CellName(instruction, cell)) + " (" +
                      survey.texts.value(cell.position - 1) + "): " + out.problems.join("; ");
      }
    }
    int ok = 0, run = 0;
    std::printf("%-18s %4d %4d", instruction.name, survey.requests, survey.passes);
    for (const Fault f : kinds) {
      const auto it = counts.find(f);
      if (it == counts.end()) {
        std::printf(" %11s", "-");
      } else {
        std::printf(" %11s", (std::to_string(it->second.first) + "/" + std::to_string(it->second.second)).c_str());
        ok += it->second.first;
        run += it->second.second;
      }
    }
    std::printf(" %11s\n", (std::to_string(ok) + "/" + std::to_string(run)).c_str());
    std::fflush(stdout);
  }
  std::printf("\n%d runs, %d ended cleanly, in %.1f s\n", total, clean, timer.elapsed() / 1000.0);
  for (const QString& line : broken) std::printf("  %s\n", line.toUtf8().constData());
  return clean == total ? 0 : 1;
}
