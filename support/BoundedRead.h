// Reading a file that comes from outside the program (a scene, a registry
// store, a catalogue, a point file read back): only a regular file, and no
// more of it than a limit, so that a device, a FIFO or an endless file can
// neither block a run nor fill its memory.
#pragma once

#include <cstddef>
#include <string>

namespace support {

// Reads the whole of path (links followed) into out. Refuses what is not a
// regular file (without blocking on a FIFO) and a file longer than limit
// bytes. Returns "" or a message naming what is wrong (not the path).
std::string ReadRegularFile(const std::string& path, std::size_t limit, std::string& out);

// The limit of a text file of settings, texts or a scene: 16 MiB.
inline constexpr std::size_t kTextFileLimit = std::size_t{16} << 20;

}  // namespace support
