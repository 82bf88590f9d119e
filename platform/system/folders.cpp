#include "folders.h"

#include "systemui.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString IncludeTrailingSlash(const QString& path) {
  if (path.isEmpty() || path.endsWith('/')) return path;
  return path + '/';
}

bool IsExistingFolder(const QString& path) {
  // A relative text would depend on the working folder of the moment. The name's own bytes
  // are asked for: a folder chosen whose name is not UTF-8 is one too.
  return path.startsWith('/') && IsFolder(path);
}

QString GetSpecialFolderPath(TSpecialFolder folder) {
  switch (folder) {
    case sfAppData: {
      const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
      // The base directory rules ignore relative values.
      if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return IncludeTrailingSlash(QDir::cleanPath(xdg));
      // Qt answers "/" for a missing home; the root is nobody's data folder.
      const QString home = QDir::cleanPath(qEnvironmentVariable("HOME"));
      if (home.isEmpty() || !QDir::isAbsolutePath(home) || home == "/") return QString();
      return IncludeTrailingSlash(home + "/.local/share");
    }
    case sfMyPictures: {
      const QString p = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
      return IncludeTrailingSlash(QDir::fromNativeSeparators(p));
    }
  }
  return QString();
}

QString ProgramFolderPath() {
  QString dir = QCoreApplication::applicationDirPath();
  if (dir.isEmpty()) dir = QDir::currentPath();
  return IncludeTrailingSlash(QDir::fromNativeSeparators(dir));
}

bool IsPrivateFolder(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0077) == 0;
}

QString PrivateTempFolder(const QString& name) {
  const QString path = QDir::tempPath() + '/' + name;
  const QByteArray base = QFile::encodeName(path);
  ::mkdir(base.constData(), 0700);
  // Only a folder of our own that nobody else may write is trusted.
  if (IsPrivateFolder(path)) return IncludeTrailingSlash(QFile::decodeName(base));
  QByteArray fresh = base + "-XXXXXX";
  if (::mkdtemp(fresh.data())) return IncludeTrailingSlash(QFile::decodeName(fresh));
  return QString();
}

QString FallbackDataFolder() { return PrivateTempFolder(QString("pictavo-%1").arg(::getuid())); }

QString OwnTempFolderName() { return QString("pictavo-%1-temp").arg(::getuid()); }
