// The two point files a scan leaves in the host's temporary directory:
// "tmpScanData.csv" with the raw points of the current scan and
// "tmpFltrData.csv" with the points after outlier rejection or filtering.
// The host and later scans read them, so their names and line format are
// fixed: one point per line, X, Y and Z joined by ",", each number in its
// general number text with a blank before it (where no minus sign stands)
// and a blank after it, each line ended by CR LF.
//
// The temporary directory is shared with other programs, so a file is never
// opened through a symbolic link planted at its name: see OpenForWriting.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/ScanMath.h"

namespace scan {

inline constexpr std::string_view kScanDataFile = "tmpScanData.csv";
inline constexpr std::string_view kFilteredDataFile = "tmpFltrData.csv";

// The path of point file name in the host's temporary directory: the
// directory as the host gives it, a separator and the name. Raises the
// settings error (5001) when the host's settings cannot be read.
std::string PointFilePath(std::string_view name);

// One line of a point file: " 1.5 ,-2 , 0 " followed by CR LF.
std::string PointLine(const ScanMath::Vector& p);
// The same line from the three coordinates already written in their
// general number text (as in a "BM " command), so they are written once.
std::string PointLine(std::string_view x, std::string_view y, std::string_view z);
// The plain form some scans write: "1.5,-2,0" followed by CR LF.
std::string TrimmedPointLine(const ScanMath::Vector& p);

// A point file open for writing. While open it is one of the program's open
// files, which CloseAllPointFiles closes (the scan window's abort button).
class PointFile {
 public:
  enum class Mode {
    kReplace,  // a new file in place of any old one
    kAppend,   // add to the end of an existing file (created when missing)
  };

  PointFile() = default;
  // Closes the file if it is still open.
  ~PointFile();
  PointFile(const PointFile&) = delete;
  PointFile& operator=(const PointFile&) = delete;

  // Opens path for writing, closing any file this object had open. Never
  // follows a symbolic link at path: kReplace removes whatever link or
  // regular file stands at the name and creates the file exclusively,
  // kAppend refuses a link. Raises run-time error 75 (path/file access)
  // naming the path and the reason when the file cannot be opened.
  void Open(const std::string& path, Mode mode);
  // True between a successful Open and Close.
  bool IsOpen() const { return fd_ >= 0; }
  // The path given to the last Open.
  const std::string& Path() const { return path_; }

  // Appends one point as a PointLine, or as a TrimmedPointLine.
  void WritePoint(const ScanMath::Vector& p);
  // Appends a line made by PointLine.
  void WriteLine(std::string_view line);
  void WriteTrimmedPoint(const ScanMath::Vector& p);
  // Appends the PointLine of the general number texts of X, Y and Z.
  void WritePointTexts(std::string_view x, std::string_view y, std::string_view z);
  // Writes everything written so far and closes the file. Raises 75 when the
  // data cannot be written (the file is closed all the same). Closing a
  // file that is not open does nothing.
  void Close();
  // Closes without raising; what cannot be written is lost.
  void CloseQuietly() noexcept;

 private:
  void Append(std::string_view text);
  void Flush();

  int fd_ = -1;
  std::string path_;
  std::string pending_;  // written lines not yet handed to the system
};

// Closes every point file the program has open, ignoring errors.
void CloseAllPointFiles() noexcept;
// The number of point files open now.
int OpenPointFileCount();

// The points of a point file, three numbers per line separated by commas,
// blanks ignored, empty lines skipped, in file order. Raises 53 when the file
// does not exist (or is a link), 13 naming the line for a line that does not
// hold three numbers.
std::vector<ScanMath::Vector> ReadPointFile(const std::string& path);
// The same, calling yield after every `every`th point read (never for 0), so
// that a window stays responsive while a long scan is read back.
std::vector<ScanMath::Vector> ReadPointFile(const std::string& path, std::size_t every,
                                            const std::function<void()>& yield);

// Makes `to` a copy of `from`, replacing it (same rules as kReplace).
void CopyPointFile(const std::string& from, const std::string& to);

// Removes the file at path (a link is removed, never its target); a missing
// file is no error. Raises 75 when it cannot be removed.
void DeletePointFile(const std::string& path);

}  // namespace scan
