#include "safesave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace pictavo::io {

bool WriteAllToFd(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TFdSink::Write(const void* data, std::size_t size) {
  if (failed_) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (used_ + size > sizeof buffer_) {
    if (!Flush()) return false;
    if (size >= sizeof buffer_) {
      if (!WriteAllToFd(fd_, p, size)) failed_ = true;
      return !failed_;
    }
  }
  std::memcpy(buffer_ + used_, p, size);
  used_ += size;
  return true;
}

bool TFdSink::Flush() {
  if (failed_) return false;
  if (used_ > 0 && !WriteAllToFd(fd_, buffer_, used_)) failed_ = true;
  used_ = 0;
  return !failed_;
}

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a save of path really replaces: a link's final target (which need not exist yet).
bool ResolveTarget(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return false;
    const std::string link(buf, static_cast<std::size_t>(n));
    target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
  }
  return false;
}

std::string ShortName() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s = ".pictavo-";
  for (int i = 0; i < 8; ++i) s += kChars[rng() % (sizeof kChars - 1)];
  return s;
}

}  // namespace

bool SyncFolder(const std::string& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  int r;
  do r = ::fsync(dfd);
  while (r != 0 && errno == EINTR);
  // Some file systems cannot sync a folder; that is no failure of the save.
  const bool ok = r == 0 || errno == EINVAL || errno == ENOTSUP;
  return ::close(dfd) == 0 && ok;
}

bool SafeSave(const std::string& path, const std::function<bool(int fd)>& produce) {
  if (path.empty()) return false;
  std::string target;
  if (!ResolveTarget(path, target)) return false;
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return false;  // too long a name, a missing folder, ...
  mode_t mode = 0666;
  if (exists) {
    if (!S_ISREG(old.st_mode)) return false;
    // A file marked read-only is not replaced, not even by a user who could.
    if ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return false;
    mode = old.st_mode & 07777;
  }
  const std::string folder = FolderOf(target);
  // The name alone must fit before anything is written.
  const std::string leaf = target.substr(target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/') + 1);
  if (leaf.size() > NAME_MAX) return false;

  // An unnamed temporary leaves nothing behind when the program dies mid-write.
  bool unnamed = true;
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, exists ? mode : 0666);
  std::string temp;
  if (fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT) return false;
    unnamed = false;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
      temp = folder + "/" + ShortName();
      fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, exists ? mode : 0666);
      if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
  }
  auto fail = [&]() {
    if (fd >= 0) ::close(fd);
    if (!unnamed && !temp.empty()) ::unlink(temp.c_str());
    return false;
  };
  if (exists) {
    // The owner's own bits, not the umask's.
    if (::fchmod(fd, mode) != 0) return fail();
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)!::fchown(fd, old.st_uid, old.st_gid);
  }
  if (!produce(fd)) return fail();
  int r;
  do r = ::fdatasync(fd);
  while (r != 0 && errno == EINTR);
  if (r != 0) return fail();
  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < 100; ++tries) {
      temp = folder + "/" + ShortName();
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST) {
        temp.clear();
        return fail();
      }
      temp.clear();
    }
    if (temp.empty()) return fail();
    unnamed = false;
  }
  const int c = ::close(fd);
  fd = -1;
  if (c != 0) return fail();
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail();
  return SyncFolder(folder);
}

}  // namespace pictavo::io
