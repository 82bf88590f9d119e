// Replacing a file so that a failure at any point leaves the old one as it was: the new
// contents go to an unnamed (or short-named) temporary in the target's own folder, reach the
// disk, and only then take the target's name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pictavo::io {

// Writes all bytes to fd, retrying short writes; false on any error.
bool WriteAllToFd(int fd, const void* data, std::size_t size);

// Makes a folder's entries (a rename into it) reach the disk. A file system that cannot sync
// a folder is no failure.
bool SyncFolder(const std::string& folder);

// Buffers a producer's output on its way to the file.
class TFdSink {
 public:
  explicit TFdSink(int fd) : fd_(fd) {}
  ~TFdSink() = default;
  bool Write(const void* data, std::size_t size);
  bool Flush();
  bool Failed() const { return failed_; }

 private:
  int fd_;
  bool failed_ = false;
  std::size_t used_ = 0;
  std::uint8_t buffer_[1 << 16];
};

// The hidden name a pending file has while it is written on a file system that cannot make
// unnamed files (and for the moment between its link and its rename elsewhere): this prefix
// and kPendingNameLetters lower-case letters and digits.
inline constexpr char kPendingPrefix[] = ".pictavo-";
inline constexpr int kPendingNameLetters = 8;

// A new file in a folder that takes its name only once it is whole, so that a kill while it
// is written leaves nothing: unnamed (O_TMPFILE) where the file system allows, else under a
// pending name. The file is locked (flock) as long as this object lives, which tells a later
// start that a pending name nobody holds was left by a run that died (see
// RemoveStaleFiles in system/sysinfo.h).
class TPendingFile {
 public:
  TPendingFile() = default;
  ~TPendingFile();  // a file never placed is gone
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  // Makes the file in folder with mode (before the umask); false with errno set.
  bool Open(const std::string& folder, mode_t mode);
  int Fd() const { return fd_; }
  // Syncs the data, gives the file the name target in the same folder (replacing a file that
  // has it) and syncs the folder; false with errno set, and then the file is still pending.
  bool Place(const std::string& target);
  void Discard();

  // Tests only: pretend that the file system cannot make unnamed files.
  static void SetUnnamedAllowed(bool allowed);

 private:
  int fd_ = -1;
  std::string folder_;
  std::string name_;  // the pending name's path, empty while unnamed
};

// Saves path through produce, which writes the new contents to the descriptor it is given and
// returns false when it fails. A link is followed and its target replaced; an existing file
// keeps its mode; a read-only file, a folder and a folder we may not write in are refused. The
// target is never opened for writing: on any failure it is untouched and no temporary stays.
bool SafeSave(const std::string& path, const std::function<bool(int fd)>& produce);

// Why SafeSave would refuse path before writing a byte (a folder, a named pipe or device, a
// read-only file), in the system's words ("Is a directory", "Permission denied"); empty when
// the save may be tried.
std::string SaveRefusal(const std::string& path);
// Why the last SafeSave of this thread failed, in the system's words ("No space left on
// device"); empty after a success, or after a failure the system gave no reason for (the
// producer's own, such as a picture it could not encode).
std::string LastSaveFailure();

}  // namespace pictavo::io
