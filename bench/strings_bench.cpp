// Cost of the localised texts: a dialog reads a handful of captions when it
// opens, the message box one per button; a command object loads its
// catalogues once. Catalogues come from the source tree's shipped ones.
#include <QFileInfo>
#include <QString>
#include <benchmark/benchmark.h>

#include "support/modStringRes.h"
#include "support/modUtilities.h"

namespace {

void UseShippedCatalogues() {
  modUtilities::SetAppPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                           QStringLiteral("/../support/catalogues"));
}

void StartEnglish() {
  long language = 1033;
  modStringRes::ResetStringResources();
  modStringRes::InitStringResources(language);
}

// A caption from a catalogue that is already loaded.
void BM_GetResStringLoaded(benchmark::State& state) {
  UseShippedCatalogues();
  StartEnglish();
  modStringRes::GetResString(110004);
  for (auto _ : state) benchmark::DoNotOptimize(modStringRes::GetResString(110005));
  modStringRes::ReleaseStringResources();
}
BENCHMARK(BM_GetResStringLoaded);

// A text with a placeholder filled in.
void BM_FormatResString(benchmark::State& state) {
  UseShippedCatalogues();
  StartEnglish();
  const QVariantList args{QStringLiteral("SOFTWARE\\Ostrand\\Common")};
  for (auto _ : state) benchmark::DoNotOptimize(modStringRes::FormatResString(110001, args));
  modStringRes::ReleaseStringResources();
}
BENCHMARK(BM_FormatResString);

// A command object's start: reset, language, first text of both blocks
// (each loads its catalogue), release.
void BM_CommandStartToRelease(benchmark::State& state) {
  UseShippedCatalogues();
  for (auto _ : state) {
    StartEnglish();
    benchmark::DoNotOptimize(modStringRes::GetResString(110004));
    benchmark::DoNotOptimize(modStringRes::GetResString(124190));
    modStringRes::ReleaseStringResources();
  }
}
BENCHMARK(BM_CommandStartToRelease);

}  // namespace
