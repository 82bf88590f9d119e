#include "inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "io/safesave.h"

namespace {
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString DecodeLine(const QByteArray& raw) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(raw);
  // Bytes of another code page are read one byte to one character, as the platform reads them.
  if (utf8.hasError()) text = QString::fromLatin1(raw);
  return text;
}

bool HasBreakOrNul(const QString& s) {
  return s.contains('\n') || s.contains('\r') || s.contains(QChar(0));
}

bool IsTrimmed(const QString& s) { return s == s.trimmed(); }

int OpenForReading(const QByteArray& path) {
  // Non-blocking, so a FIFO in the file's place cannot hold the start for ever.
  return ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// Where the bytes must go: the path itself, or the resolved target of a symlink. Empty when
// the path names something other than a regular file (or a dangling link).
QByteArray WriteTarget(const QByteArray& path, mode_t& mode, bool& exists) {
  struct stat st {};
  exists = false;
  mode = 0600;
  if (::lstat(path.constData(), &st) != 0) return errno == ENOENT ? path : QByteArray();
  QByteArray target = path;
  if (S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved)) return {};
    target = resolved;
    if (::stat(target.constData(), &st) != 0) return {};
  }
  if (!S_ISREG(st.st_mode)) return {};
  exists = true;
  mode = st.st_mode & 07777;
  return target;
}
}  // namespace

TIniFile::TIniFile(const QString& fileName) { Load(fileName); }

bool TIniFile::Load(const QString& fileName) {
  fileName_ = fileName;
  lines_.clear();
  sectionNames_.clear();
  cut_ = false;
  if (fileName.isEmpty()) return false;
  const int fd = OpenForReading(QFile::encodeName(fileName));
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(std::min<qint64>(st.st_size, kMaxFileSize) + 1));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, n);
    if (bytes.size() > kMaxFileSize) break;
  }
  ::close(fd);
  if (bytes.size() > kMaxFileSize) {
    // Only whole lines of what fits are read.
    cut_ = true;
    bytes.truncate(kMaxFileSize);
    const qsizetype last = std::max(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r'));
    bytes.truncate(last + 1);
  }
  Parse(bytes);
  return true;
}

TIniFile::Line TIniFile::ParseLine(const QByteArray& raw, const QByteArray& end) {
  Line line;
  line.raw = raw;
  line.end = end;
  if (raw.size() > kMaxLineLength || raw.contains('\0')) return line;
  const QString text = DecodeLine(raw).trimmed();
  if (text.isEmpty() || text.startsWith(';')) return line;
  if (text.startsWith('[')) {
    const qsizetype close = text.indexOf(']');
    if (close < 0) {
      line.kind = Kind::Header;  // a broken header: the lines after it belong to no section
      line.key.clear();
      line.section = -2;
      return line;
    }
    line.kind = Kind::Header;
    line.key = text.mid(1, close - 1).trimmed();
    return line;
  }
  const qsizetype eq = text.indexOf('=');
  if (eq <= 0) return line;
  const QString key = text.left(eq).trimmed();
  if (key.isEmpty()) return line;
  line.kind = Kind::Entry;
  line.key = key;
  line.value = text.mid(eq + 1).trimmed();
  return line;
}

void TIniFile::Parse(const QByteArray& bytes) {
  lines_.clear();
  qsizetype start = 0;
  const qsizetype n = bytes.size();
  while (start < n) {
    qsizetype i = start;
    while (i < n && bytes[i] != '\n' && bytes[i] != '\r') ++i;
    QByteArray end;
    if (i < n) end = (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') ? QByteArray("\r\n") : bytes.mid(i, 1);
    lines_.push_back(ParseLine(bytes.mid(start, i - start), end));
    start = i + end.size();
  }
  Reindex();
}

void TIniFile::Reindex() {
  sectionNames_.clear();
  int current = -1;
  for (Line& l : lines_) {
    if (l.kind == Kind::Header) {
      if (l.section == -2) {
        current = -1;
        continue;
      }
      current = SectionIndex(l.key);
      if (current < 0) {
        sectionNames_ << l.key;
        current = static_cast<int>(sectionNames_.size()) - 1;
      }
      l.section = current;
    } else if (l.kind == Kind::Entry) {
      l.section = current;
    }
  }
}

int TIniFile::SectionIndex(const QString& name) const {
  for (int i = 0; i < sectionNames_.size(); ++i)
    if (SameName(sectionNames_[i], name)) return i;
  return -1;
}

QByteArray TIniFile::NewLineEnd() const {
  for (const Line& l : lines_)
    if (!l.end.isEmpty()) return l.end;
  return "\n";
}

QByteArray TIniFile::Bytes() const {
  QByteArray out;
  for (const Line& l : lines_) out += l.raw + l.end;
  return out;
}

bool TIniFile::UpdateFile() const {
  // A file that could not be read whole would lose its tail.
  if (fileName_.isEmpty() || cut_) return false;
  mode_t mode = 0600;
  bool exists = false;
  const QByteArray target = WriteTarget(QFile::encodeName(QFileInfo(fileName_).absoluteFilePath()), mode, exists);
  if (target.isEmpty()) return false;
  const qsizetype slash = target.lastIndexOf('/');
  const QByteArray folder = slash > 0 ? target.left(slash) : QByteArray("/");
  // Unnamed until it is whole (see TPendingFile), so that a kill while it is written leaves no
  // file beside the settings.
  pictavo::io::TPendingFile temp;
  if (!temp.Open(folder.toStdString(), mode)) return false;
  QByteArray bytes = Bytes();
  // The last line gets its end, so that a key added later starts a line of its own.
  if (!lines_.empty() && lines_.back().end.isEmpty()) bytes += NewLineEnd();
  // Placing syncs the data, renames and syncs the folder, so the rename itself reaches the disk.
  return (!exists || ::fchmod(temp.Fd(), mode) == 0) && WriteAll(temp.Fd(), bytes) && temp.Place(target.toStdString());
}

bool TIniFile::SectionExists(const QString& section) const { return SectionIndex(section) >= 0; }

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  const int s = SectionIndex(section);
  if (s < 0) return false;
  for (const Line& l : lines_)
    if (l.kind == Kind::Entry && l.section == s && SameName(l.key, key)) return true;
  return false;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  const int s = SectionIndex(section);
  if (s < 0) return defaultValue;
  for (const Line& l : lines_)
    if (l.kind == Kind::Entry && l.section == s && SameName(l.key, key)) return l.value;
  return defaultValue;
}

bool TIniFile::CanWrite(const QString& section, const QString& key, const QString& value) {
  if (section.isEmpty() || HasBreakOrNul(section) || section.contains(']') || !IsTrimmed(section)) return false;
  if (key.isEmpty() || HasBreakOrNul(key) || key.contains('=') || key.startsWith('[') || key.startsWith(';') ||
      !IsTrimmed(key))
    return false;
  if (HasBreakOrNul(value) || !IsTrimmed(value)) return false;
  return key.toUtf8().size() + 1 + value.toUtf8().size() <= kMaxLineLength &&
         section.toUtf8().size() + 2 <= kMaxLineLength;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  if (!CanWrite(section, key, value)) return false;
  const int s = SectionIndex(section);
  if (s >= 0) {
    for (Line& l : lines_)
      if (l.kind == Kind::Entry && l.section == s && SameName(l.key, key)) {
        // The key keeps the spelling the file gave it.
        l.raw = l.key.toUtf8() + '=' + value.toUtf8();
        l.value = value;
        return true;
      }
  }
  const QByteArray end = NewLineEnd();
  Line entry{key.toUtf8() + '=' + value.toUtf8(), end, Kind::Entry, s, key, value};
  if (s >= 0) {
    // After the section's last entry (or its header), before the blank lines that part it
    // from the next one.
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].kind != Kind::Other && lines_[i].section == s) at = i + 1;
    if (at > 0 && lines_[at - 1].end.isEmpty()) lines_[at - 1].end = end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), entry);
    return true;
  }
  if (!lines_.empty()) {
    if (lines_.back().end.isEmpty()) lines_.back().end = end;
    if (!lines_.back().raw.trimmed().isEmpty()) {
      Line blank;
      blank.end = end;
      lines_.push_back(blank);
    }
  }
  Line header;
  header.raw = '[' + section.toUtf8() + ']';
  header.end = end;
  header.kind = Kind::Header;
  header.key = section;
  lines_.push_back(header);
  lines_.push_back(entry);
  Reindex();
  return true;
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, long long value) {
  return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
  const int s = SectionIndex(section);
  if (s < 0) return;
  std::erase_if(lines_, [&](const Line& l) { return l.kind == Kind::Entry && l.section == s && SameName(l.key, key); });
}

void TIniFile::EraseSection(const QString& section) {
  const int s = SectionIndex(section);
  if (s < 0) return;
  // Every block of the section goes, with the comments and odd lines inside it.
  std::vector<Line> kept;
  bool inside = false;
  for (Line& l : lines_) {
    if (l.kind == Kind::Header) inside = l.section == s;
    if (!inside) kept.push_back(std::move(l));
  }
  lines_ = std::move(kept);
  Reindex();
}

QStringList TIniFile::Sections() const { return sectionNames_; }

QStringList TIniFile::Keys(const QString& section) const {
  QStringList out;
  const int s = SectionIndex(section);
  if (s < 0) return out;
  for (const Line& l : lines_)
    if (l.kind == Kind::Entry && l.section == s) {
      bool seen = false;
      for (const QString& k : out) seen = seen || SameName(k, l.key);
      if (!seen) out << l.key;
    }
  return out;
}
