#include "fileroutines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStringList>
#include <cerrno>
#include <vector>

#include "io/safesave.h"

namespace {
// A descriptor that closes itself.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  bool Close() {
    const int f = fd;
    fd = -1;
    return ::close(f) == 0;
  }
};
}  // namespace

QString CopyToTemporary(const QString& source, const QString& folder) {
  Fd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return QString();
  struct stat st {};
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return QString();
  QByteArray name = QFile::encodeName(QDir(folder).absolutePath() + "/.backup-XXXXXX");
  Fd out(::mkstemp(name.data()));
  if (out.fd < 0) return QString();
  bool ok = true;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!pictavo::io::WriteAllToFd(out.fd, buffer.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  // A full disk may show itself only when the data reach it.
  ok = ok && ::fsync(out.fd) == 0;
  ok = out.Close() && ok;
  if (!ok) {
    ::unlink(name.constData());
    return QString();
  }
  return QFile::decodeName(name);
}

bool CopyFileSafely(const QString& source, const QString& target) {
  const QString folder = QFileInfo(target).absolutePath();
  const QString temporary = CopyToTemporary(source, folder);
  if (temporary.isEmpty()) return false;
  if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
    QFile::remove(temporary);
    return false;
  }
  pictavo::io::SyncFolder(QFile::encodeName(folder).toStdString());
  return true;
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
