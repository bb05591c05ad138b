// The string catalogues: any catalogue text loads, and every string of its
// block reads and formats (with placeholders filled) without fault.
#include <QVariantList>

#include "fuzz/FuzzSupport.h"
#include "support/RuntimeError.h"
#include "support/modStringRes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnsureApplication();
  fuzz::WriteDefaultStore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteFile(fuzz::InstallDir() + QStringLiteral("/Bin/ENU110000.txt"), fuzz::Bytes(data, size));
  try {
    modStringRes::ResetStringResources();
    long language = 1033;
    modStringRes::InitStringResources(language);
    const QVariantList args{QStringLiteral("a%1%"), 2, 3.5};
    for (long id = 110000; id < 110040; ++id) {
      (void)modStringRes::GetResString(id);
      (void)modStringRes::FormatResString(id, args);
    }
    (void)modStringRes::GetResString(119999);
  } catch (const support::RuntimeError&) {
  }
  modStringRes::ReleaseStringResources();
  return 0;
}
