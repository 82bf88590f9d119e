#include "safesave.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace pictavo::io {

namespace {
// The error of the last write that failed on this thread: a producer that gives up after a
// failed write has its reason read here, since what it does on the way out may change errno.
thread_local int t_writeError = 0;
// LastSaveFailure's text.
thread_local std::string t_saveFailure;
bool g_unnamedAllowed = true;
}  // namespace

bool WriteAllToFd(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      t_writeError = errno;
      return false;
    }
    if (n == 0) {
      t_writeError = ENOSPC;
      return false;
    }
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
  std::string s = kPendingPrefix;
  for (int i = 0; i < kPendingNameLetters; ++i) s += kChars[rng() % (sizeof kChars - 1)];
  return s;
}

std::string SystemReason(int error) { return std::strerror(error); }

// What a save of path replaces, and why it may not: the resolved target, whether it exists and
// its mode; the reason is empty when the save may be tried.
std::string Examine(const std::string& path, std::string& target, mode_t& mode, bool& exists) {
  exists = false;
  mode = 0666;
  if (path.empty()) return SystemReason(ENOENT);
  if (!ResolveTarget(path, target)) return SystemReason(errno == 0 || errno == ENOENT ? ELOOP : errno);
  struct stat old {};
  exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return SystemReason(errno);  // too long a name, a file as a folder, ...
  const std::size_t slash = target.find_last_of('/');
  const std::string leaf = target.substr(slash == std::string::npos ? 0 : slash + 1);
  if (leaf.size() > NAME_MAX) return SystemReason(ENAMETOOLONG);  // before anything is written
  if (!exists) return {};
  if (S_ISDIR(old.st_mode)) return SystemReason(EISDIR);
  if (S_ISFIFO(old.st_mode)) return "Is a named pipe";
  if (S_ISCHR(old.st_mode) || S_ISBLK(old.st_mode)) return "Is a device";
  if (S_ISSOCK(old.st_mode)) return "Is a socket";
  if (!S_ISREG(old.st_mode)) return "Is not a regular file";
  // A file marked read-only is not replaced, not even by a user who could.
  if ((old.st_mode & 0222) == 0) return SystemReason(EACCES);
  if (::access(target.c_str(), W_OK) != 0) return SystemReason(errno);
  mode = old.st_mode & 07777;
  return {};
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

TPendingFile::~TPendingFile() { Discard(); }

void TPendingFile::SetUnnamedAllowed(bool allowed) { g_unnamedAllowed = allowed; }

void TPendingFile::Discard() {
  const int saved = errno;
  // Unlinked while still held, so that no clean-up takes it for a stale one meanwhile.
  if (!name_.empty()) ::unlink(name_.c_str());
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
  errno = saved;
}

bool TPendingFile::Open(const std::string& folder, mode_t mode) {
  Discard();
  folder_ = folder;
  if (g_unnamedAllowed) {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT) return false;
  }
  for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
    name_ = folder + "/" + ShortName();
    fd_ = ::open(name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0) {
      name_.clear();
      if (errno != EEXIST) return false;
    }
  }
  if (fd_ < 0) return false;
  ::flock(fd_, LOCK_EX | LOCK_NB);
  return true;
}

bool TPendingFile::Place(const std::string& target) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  int r;
  do r = ::fdatasync(fd_);
  while (r != 0 && errno == EINTR);
  if (r != 0) return false;
  if (name_.empty()) {
    // A free name is taken at once; a taken one is replaced through a pending name.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) return false;
      for (int tries = 0; tries < 100 && name_.empty(); ++tries) {
        const std::string candidate = folder_ + "/" + ShortName();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) name_ = candidate;
        else if (errno != EEXIST) return false;
      }
      if (name_.empty()) return false;
    }
  }
  if (!name_.empty()) {
    if (::rename(name_.c_str(), target.c_str()) != 0) return false;
    name_.clear();
  }
  // Closed only now: the lock stays until the pending name is gone.
  const int c = ::close(fd_);
  fd_ = -1;
  return SyncFolder(folder_) && c == 0;
}

std::string SaveRefusal(const std::string& path) {
  std::string target;
  mode_t mode = 0;
  bool exists = false;
  return Examine(path, target, mode, exists);
}

std::string LastSaveFailure() { return t_saveFailure; }

bool SafeSave(const std::string& path, const std::function<bool(int fd)>& produce) {
  t_saveFailure.clear();
  auto failWith = [](const std::string& reason) {
    t_saveFailure = reason;
    return false;
  };
  std::string target;
  mode_t mode = 0666;
  bool exists = false;
  if (std::string refusal = Examine(path, target, mode, exists); !refusal.empty()) return failWith(refusal);
  TPendingFile file;
  if (!file.Open(FolderOf(target), mode)) return failWith(SystemReason(errno));
  if (exists) {
    // The owner's own bits, not the umask's.
    if (::fchmod(file.Fd(), mode) != 0) return failWith(SystemReason(errno));
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
      (void)!::fchown(file.Fd(), old.st_uid, old.st_gid);
  }
  t_writeError = 0;
  if (!produce(file.Fd())) return failWith(t_writeError != 0 ? SystemReason(t_writeError) : std::string());
  if (!file.Place(target)) return failWith(SystemReason(errno));
  return true;
}

}  // namespace pictavo::io
