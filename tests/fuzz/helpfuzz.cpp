// The help reader on arbitrary bytes, given to it as a file (chmlib reads files only): the
// directory is checked, the file opened, its contents list and start page read. A division
// by zero, a read past a buffer or a loop (the fuzzer's timeout) shows at once.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "helpfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One file in memory for the whole run, refilled for each input.
  static const int fd = ::memfd_create("help.chm", MFD_CLOEXEC);
  static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) __builtin_trap();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  THelpFile help;
  if (!help.Open(path)) return 0;
  qsizetype sum = help.Read(help.DefaultTopic()).size();
  for (const auto& e : help.Contents())
    if (!e.local.isEmpty() && help.Contains(e.local)) {
      sum += help.Read(e.local).size();
      break;
    }
  if (sum > 2 * THelpFile::kMaxObjectSize) __builtin_trap();
  return 0;
}
