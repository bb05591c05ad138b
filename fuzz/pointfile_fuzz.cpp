// The point files read back: any file content gives points or raises the
// reader's error.
#include "fuzz/FuzzSupport.h"
#include "scan/PointFiles.h"
#include "support/RuntimeError.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnsureApplication();
  fuzz::WriteDefaultStore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString path = fuzz::InstallDir() + QStringLiteral("/tmpScanData.csv");
  fuzz::WriteFile(path, fuzz::Bytes(data, size));
  try {
    (void)scan::ReadPointFile(path.toStdString());
    int calls = 0;
    (void)scan::ReadPointFile(path.toStdString(), 3, [&calls] { ++calls; });
  } catch (const support::RuntimeError&) {
  }
  return 0;
}
