#include "sysinfo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include "folders.h"

QString GetTempFileNameWithPrefix(const QString& prefix) {
  // In a folder of our own: a start can then tell our files from the user's (see
  // RemoveStaleTempFiles). The temporary folder itself serves only when ours cannot be made.
  QString folder = PrivateTempFolder(OwnTempFolderName());
  if (folder.isEmpty()) folder = QDir::tempPath() + '/';
  QByteArray name = QFile::encodeName(folder + prefix) + "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return QString();
  // The lock lives as long as the process: a file of ours that nobody holds is left over from
  // a run that was killed, and the next start removes it. The descriptor stays open for that.
  ::flock(fd, LOCK_EX | LOCK_NB);
  return QFile::decodeName(name);
}

int RemoveStaleFiles(const QString& folder, const QRegularExpression& names) {
  if (folder.isEmpty() || !names.isValid()) return 0;
  int removed = 0;
  const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& n : entries) {
    if (!names.match(n).hasMatch()) continue;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(n));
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

int RemoveStaleTempFiles(const QString& prefix) {
  if (prefix.isEmpty()) return 0;
  // Only our own folder is searched: a file of the user's in the temporary folder may well
  // have a name like ours.
  const QString folder = QDir::tempPath() + '/' + OwnTempFolderName();
  if (!IsPrivateFolder(folder)) return 0;
  return RemoveStaleFiles(folder, QRegularExpression("^" + QRegularExpression::escape(prefix) + "[A-Za-z0-9]{6}$"));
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
