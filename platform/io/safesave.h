// Replacing a file so that a failure at any point leaves the old one as it was: the new
// contents go to an unnamed (or short-named) temporary in the target's own folder, reach the
// disk, and only then take the target's name.
#pragma once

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

// Saves path through produce, which writes the new contents to the descriptor it is given and
// returns false when it fails. A link is followed and its target replaced; an existing file
// keeps its mode; a read-only file, a folder and a folder we may not write in are refused. The
// target is never opened for writing: on any failure it is untouched and no temporary stays.
bool SafeSave(const std::string& path, const std::function<bool(int fd)>& produce);

}  // namespace pictavo::io
