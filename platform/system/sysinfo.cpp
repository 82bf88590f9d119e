#include "sysinfo.h"

#include <sys/statvfs.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

QString GetTempFileNameWithPrefix(const QString& prefix) {
  QTemporaryFile file(QDir::tempPath() + '/' + prefix + "XXXXXX");
  file.setAutoRemove(false);
  if (!file.open()) return QString();
  return QDir::fromNativeSeparators(file.fileName());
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
