// The registry store: any store text opens keys and reads values or raises
// its own error.
#include "fuzz/FuzzSupport.h"
#include "support/RegEntry.h"
#include "support/RuntimeError.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnsureApplication();
  qputenv("TRACERA_REGISTRY_FILE", fuzz::StorePath().toUtf8());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteFile(fuzz::StorePath(), fuzz::Bytes(data, size));
  for (const char* key : {"Common", "Quantora\\Settings", "Quantora", " a\\b\\ ", ""}) {
    RegEntry entry;
    try {
      entry.OpenKey(QString::fromLatin1(key));
      for (const char* name : {"InstallDirectory", "TempDirectory", "DefaultLanguage", "a", ""}) {
        (void)entry.GetString(QString::fromLatin1(name));
      }
    } catch (const support::RuntimeError&) {
    }
  }
  return 0;
}
