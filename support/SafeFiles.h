// The one policy for files that come from outside the program or that it
// hands to others.
//
// Reading (a scene, a registry store, a catalogue, a point file): only a
// regular file, opened without waiting on a FIFO or a device, and no more of
// it than a bound, so that nothing planted at a name can block a run or fill
// its memory.
//
// Writing (a store, an output, a plot): through a fresh name beside the
// target, created exclusively and never through a link, flushed to disk and
// renamed over the name; a regular file replaced keeps its mode. A reader
// sees the old file or the whole new one, never a half-written one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace support {

// The bound of a text file of settings, texts or a scene: 16 MiB.
inline constexpr std::size_t kTextFileLimit = std::size_t{16} << 20;
// The bound of a point file: the controller's table of 5,000,000 points in
// lines of up to about 100 bytes.
inline constexpr std::size_t kPointFileLimit = std::size_t{512} << 20;

enum class Links { Follow, Refuse };

// A file opened for reading. fd is -1 when it was not: then err holds the
// system's error (ENOENT, ELOOP for a link refused, ...) or 0 when the file
// was refused for what it is (see refusal).
struct OpenedFile {
  enum class Refusal { None, Folder, NotRegular, TooLarge };
  int fd = -1;
  int err = 0;
  Refusal refusal = Refusal::None;
  std::uint64_t size = 0;  // at the time of opening; the file may still grow
};

// Opens path for reading: a regular file of at most limit bytes. The
// descriptor is left blocking; the caller closes it.
OpenedFile OpenRegularFile(const std::string& path, Links links, std::size_t limit);

// Reads the whole of path (links followed) into out. Refuses what is not a
// regular file and a file longer than limit bytes, also one that grows past
// it while it is read. Returns "" or a message naming what is wrong (not the
// path).
std::string ReadRegularFile(const std::string& path, std::size_t limit, std::string& out);

// Writes all of data to fd; false (errno set) on an error.
bool WriteAll(int fd, std::string_view data);

// Writes data to path as described above; a new file gets mode. Before the
// rename, beforeRename (when given) may still refuse the name by returning a
// message, which is returned as it is. Returns "" or the system's error text.
std::string ReplaceFile(const std::string& path, std::string_view data, unsigned mode = 0644,
                        const std::function<std::string()>& beforeRename = {});

}  // namespace support
