// The scene file reader: any bytes either load or give a message.
#include <QString>

#include "fuzz/FuzzSupport.h"
#include "sim/Scene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::SimConfig config;
  QString error;
  if (!sim::LoadScene(fuzz::Bytes(data, size), config, &error) && error.isEmpty()) __builtin_trap();
  return 0;
}
