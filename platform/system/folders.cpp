#include "folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString IncludeTrailingSlash(const QString& path) {
  if (path.isEmpty() || path.endsWith('/')) return path;
  return path + '/';
}

bool IsExistingFolder(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  // A relative text would depend on the working folder of the moment.
  return info.isAbsolute() && info.isDir();
}

QString GetSpecialFolderPath(TSpecialFolder folder) {
  switch (folder) {
    case sfAppData: {
      const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
      // The base directory rules ignore relative values.
      if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return IncludeTrailingSlash(QDir::cleanPath(xdg));
      const QString home = QDir::homePath();
      if (home.isEmpty() || !QDir::isAbsolutePath(home)) return QString();
      return IncludeTrailingSlash(QDir::cleanPath(home + "/.local/share"));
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
