#include "fileroutines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringList>
#include <cerrno>
#include <vector>

#include "system/sysinfo.h"

bool CopyToPending(const QString& source, const QString& folder, pictavo::io::TPendingFile& copy) {
  const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const auto closeInput = qScopeGuard([in] { ::close(in); });
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!copy.Open(QFile::encodeName(QDir(folder).absolutePath()).toStdString(), 0600)) return false;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    if (n < 0 || !pictavo::io::WriteAllToFd(copy.Fd(), buffer.data(), static_cast<std::size_t>(n))) {
      copy.Discard();
      return false;
    }
  }
}

bool CopyFileSafely(const QString& source, const QString& target) {
  pictavo::io::TPendingFile copy;
  const QString folder = QFileInfo(target).absolutePath();
  // A full disk may show itself only when the data reach it, which placing waits for.
  return CopyToPending(source, folder, copy) &&
         copy.Place(QFile::encodeName(folder + '/' + QFileInfo(target).fileName()).toStdString());
}

int RemoveStaleDataFiles(const QString& dataFolder) {
  if (dataFolder.isEmpty()) return 0;
  const QString pending = QRegularExpression::escape(pictavo::io::kPendingPrefix) +
                          QString("[a-z0-9]{%1}").arg(pictavo::io::kPendingNameLetters);
  // Besides the pending files of today, the named temporaries that earlier versions left when
  // they were killed: of the recent-files list, the two INI files and the backup copy.
  const QString dataNames = "^(" + pending + R"(|mru\.ini\.[A-Za-z0-9]{6}|\.settings\.ini\.[A-Za-z0-9]{6}|\.FORM\.INI\.[A-Za-z0-9]{6})$)";
  const QString backupNames = "^(" + pending + R"(|\.backup-[A-Za-z0-9]{6})$)";
  return RemoveStaleFiles(dataFolder, QRegularExpression(dataNames)) +
         RemoveStaleFiles(dataFolder + "Backup/", QRegularExpression(backupNames));
}

QString ShortenPathMiddle(const QString& path, const QFontMetrics& metrics, int width) {
  auto fits = [&](const QString& s) { return metrics.horizontalAdvance(s) <= width; };
  if (fits(path)) return path;
  const QString ellipsis = QStringLiteral("...");
  const QStringList parts = path.split('/');
  const int n = static_cast<int>(parts.size());
  const QString name = parts.last();
  if (n >= 3) {
    // The first folder ("/home" of "/home/..."), then the longest end that fits.
    const int headParts = parts.first().isEmpty() ? 2 : 1;
    const QString head = parts.mid(0, headParts).join('/');
    for (int tail = n - headParts - 1; tail >= 1; --tail) {
      const QString s = head + '/' + ellipsis + '/' + parts.mid(n - tail).join('/');
      if (fits(s)) return s;
    }
  }
  if (n >= 2) {
    const QString s = ellipsis + '/' + name;
    if (fits(s)) return s;
  }
  // Even the file name alone is too long: its end gives way.
  QString cut = name;
  while (!cut.isEmpty() && !fits(cut + ellipsis)) cut.chop(1);
  return cut + ellipsis;
}
