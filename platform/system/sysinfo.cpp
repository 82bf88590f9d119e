#include "sysinfo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>

QString GetTempFileNameWithPrefix(const QString& prefix) {
  QByteArray name = QFile::encodeName(QDir::tempPath() + '/' + prefix) + "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return QString();
  // The lock lives as long as the process: a file of ours that nobody holds is left over from
  // a run that was killed, and the next start removes it. The descriptor stays open for that.
  ::flock(fd, LOCK_EX | LOCK_NB);
  return QFile::decodeName(name);
}

int RemoveStaleTempFiles(const QString& prefix) {
  if (prefix.isEmpty()) return 0;
  const QString folder = QDir::tempPath();
  int removed = 0;
  const QStringList names = QDir(folder).entryList({prefix + "??????"}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& n : names) {
    const QByteArray path = QFile::encodeName(folder + '/' + n);
    struct stat before {};
    if (::lstat(path.constData(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_uid != ::getuid()) continue;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat opened {};
    // Still the same file, and no running program holds it.
    if (::fstat(fd, &opened) == 0 && opened.st_ino == before.st_ino && opened.st_dev == before.st_dev &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

std::int64_t GetFileSizeBytes(const QString& path) {
  if (path.isEmpty()) return -1;
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile()) return -1;
  return info.size();
}

bool HasFreeDiskSpace(const QString& path, std::int64_t bytes) {
  QString probe = path.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  while (!QFileInfo::exists(probe)) {
    const QString up = QFileInfo(probe).path();
    if (up == probe) break;
    probe = up;
  }
  struct statvfs st {};
  if (statvfs(QFile::encodeName(probe).constData(), &st) != 0) return true;
  const unsigned long long freeBytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
  return bytes <= 0 || freeBytes >= static_cast<unsigned long long>(bytes);
}

bool IsNonMetricLocale() { return QLocale::system().measurementSystem() != QLocale::MetricSystem; }
