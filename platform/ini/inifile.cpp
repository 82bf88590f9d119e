#include "inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "io/safesave.h"

namespace {
// byteForChar tells whether each character stands for one byte (else the text is UTF-8's).
QString DecodeLine(const QByteArray& raw, bool& byteForChar) {
  byteForChar = true;
  if (std::all_of(raw.cbegin(), raw.cend(), [](char c) { return static_cast<uchar>(c) < 0x80; }))
    return QString::fromLatin1(raw);  // plain ASCII, as nearly every line is
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(raw);
  byteForChar = utf8.hasError();
  // Bytes of another code page are read one byte to one character, as the platform reads them.
  if (byteForChar) text = QString::fromLatin1(raw);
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

// QString's case-insensitive comparison folds each code point on its own (a pair of
// surrogates as one, a lone surrogate as itself); the hash folds the same way.
size_t TIniFile::Name::Hash(const QString& s, size_t seed) noexcept {
  const qsizetype n = s.size();
  size_t h = seed ^ 0xcbf29ce484222325u;
  for (qsizetype i = 0; i < n; ++i) {
    char32_t u = s[i].unicode();
    if (u < 0x80) {
      u = (u >= 'A' && u <= 'Z') ? u + 32 : u;
    } else {
      if (QChar::isHighSurrogate(u) && i + 1 < n && s[i + 1].isLowSurrogate()) {
        u = QChar::surrogateToUcs4(s[i], s[i + 1]);
        ++i;
      }
      if (!QChar::isSurrogate(u)) u = QChar::toCaseFolded(u);
    }
    h = (h ^ u) * 0x100000001b3u;
  }
  return h ^ (h >> 29);
}

bool TIniFile::Load(const QString& fileName) { return Load(fileName, kMaxFileSize); }

bool TIniFile::Load(const QString& fileName, qint64 limit) {
  fileName_ = fileName;
  log_.clear();
  lines_.clear();
  Reindex();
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
  bytes.reserve(static_cast<qsizetype>(std::min<qint64>(st.st_size, limit) + 1));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, n);
    if (bytes.size() > limit) break;
  }
  ::close(fd);
  if (bytes.size() > limit) {
    // Only whole lines of what fits are read.
    cut_ = true;
    bytes.truncate(limit);
    const qsizetype last = std::max(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r'));
    bytes.truncate(last + 1);
  }
  Parse(bytes);
  return true;
}

TIniFile::Line TIniFile::ParseLine(const QByteArray& raw, const QByteArray& end, QByteArray* valueBytes) {
  Line line;
  line.raw = raw;
  line.end = end;
  if (raw.size() > kMaxLineLength || raw.contains('\0')) return line;
  bool byteForChar = true;
  const QString text = DecodeLine(raw, byteForChar).trimmed();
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
  // Either way of reading gives the text's bytes back exactly, so the value's bytes are the
  // ones it was read from.
  if (valueBytes) *valueBytes = byteForChar ? line.value.toLatin1() : line.value.toUtf8();
  return line;
}

void TIniFile::Parse(const QByteArray& bytes) {
  lines_.clear();
  lines_.reserve(std::size_t(bytes.count('\n') + 64));  // room for the keys written later
  // Shared by every line, so that a line's end costs no memory of its own.
  static const QByteArray kLf = QByteArrayLiteral("\n"), kCr = QByteArrayLiteral("\r"),
                          kCrLf = QByteArrayLiteral("\r\n");
  qsizetype start = 0;
  const qsizetype n = bytes.size();
  while (start < n) {
    qsizetype i = start;
    while (i < n && bytes[i] != '\n' && bytes[i] != '\r') ++i;
    QByteArray end;
    if (i < n) end = bytes[i] == '\n' ? kLf : (i + 1 < n && bytes[i + 1] == '\n') ? kCrLf : kCr;
    lines_.push_back(ParseLine(bytes.mid(start, i - start), end));
    start = i + end.size();
  }
  Reindex();
}

void TIniFile::Reindex() {
  sectionNames_.clear();
  sectionLast_.clear();
  sectionByName_.clear();
  firstEntry_.clear();
  qsizetype headers = 0, entries = 0;
  for (const Line& l : lines_) {
    headers += l.kind == Kind::Header;
    entries += l.kind == Kind::Entry;
  }
  sectionByName_.reserve(headers);
  firstEntry_.reserve(entries);
  int current = -1;
  for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
    Line& l = lines_[std::size_t(i)];
    if (l.kind == Kind::Header) {
      if (l.section == -2) {
        current = -1;  // a broken header: the lines after it belong to no section
        continue;
      }
      IndexLine(i);
      current = l.section;
    } else if (l.kind == Kind::Entry) {
      l.section = current;
      IndexLine(i);
    }
  }
}

void TIniFile::IndexLine(qsizetype at) {
  Line& l = lines_[std::size_t(at)];
  if (l.kind == Kind::Header) {
    const Name name{l.key};
    auto it = sectionByName_.constFind(name);
    if (it == sectionByName_.cend()) {
      it = sectionByName_.insert(name, int(sectionLast_.size()));
      sectionLast_.push_back(-1);
      sectionNames_ << l.key;
    }
    l.section = *it;
  } else if (l.kind != Kind::Entry || l.section < 0) {
    return;
  } else if (std::pair<int, Name> key{l.section, Name{l.key}}; !firstEntry_.contains(key)) {
    firstEntry_.insert(std::move(key), at);
  }
  qsizetype& last = sectionLast_[std::size_t(l.section)];
  last = std::max(last, at);
}

void TIniFile::InsertLine(qsizetype at, Line line) {
  if (at < qsizetype(lines_.size())) {
    for (qsizetype& p : sectionLast_)
      if (p >= at) ++p;
    for (qsizetype& p : firstEntry_)
      if (p >= at) ++p;
  }
  lines_.insert(lines_.begin() + at, std::move(line));
  IndexLine(at);
}

int TIniFile::SectionIndex(const QString& name) const { return sectionByName_.value(Name{name}, -1); }

qsizetype TIniFile::EntryLine(int section, const QString& key) const {
  return section < 0 ? -1 : firstEntry_.value({section, Name{key}}, -1);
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

bool TIniFile::SetOversizedFileAside() {
  if (!cut_) return true;
  mode_t mode = 0600;
  bool exists = false;
  const QByteArray target = WriteTarget(QFile::encodeName(QFileInfo(fileName_).absoluteFilePath()), mode, exists);
  if (target.isEmpty()) return false;
  TIniFile kept;
  if (exists) {
    // A second name for the file keeps it whole and leaves it in its place until the new
    // settings are renamed over it; where the file system has no such names, it is moved.
    const QByteArray aside = target + ".bad";
    ::unlink(aside.constData());
    if (::link(target.constData(), aside.constData()) != 0 && ::rename(target.constData(), aside.constData()) != 0)
      return false;
    // Room is left below the size read whole, or the new file would be cut again at the next
    // start, and set aside over this one at the next save.
    kept.Load(QFile::decodeName(aside), kMaxFileSize - kMaxFileSize / 16);
  }
  for (const Change& c : log_) {
    if (c.kind == Change::Write) kept.WriteString(c.section, c.key, c.value);
    else if (c.kind == Change::WriteBytes) kept.WriteBytes(c.section, c.key, c.bytes);
    else if (c.kind == Change::Delete) kept.DeleteKey(c.section, c.key);
    else kept.EraseSection(c.section);
  }
  kept.fileName_ = fileName_;
  kept.cut_ = false;
  kept.log_.clear();
  *this = std::move(kept);
  return true;
}

bool TIniFile::SectionExists(const QString& section) const { return SectionIndex(section) >= 0; }

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  return EntryLine(SectionIndex(section), key) >= 0;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  const qsizetype at = EntryLine(SectionIndex(section), key);
  return at >= 0 ? lines_[std::size_t(at)].value : defaultValue;
}

QByteArray TIniFile::ReadBytes(const QString& section, const QString& key, const QByteArray& defaultValue) const {
  const qsizetype at = EntryLine(SectionIndex(section), key);
  if (at < 0) return defaultValue;
  // From the line itself: the text kept for it may hold what its bytes could not (see
  // WriteString's lone surrogates).
  QByteArray bytes;
  ParseLine(lines_[std::size_t(at)].raw, {}, &bytes);
  return bytes;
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
  if (cut_) log_.push_back({Change::Write, section, key, value, {}});
  PutEntry(SectionIndex(section), section, key, value.toUtf8(), value);
  return true;
}

bool TIniFile::WriteBytes(const QString& section, const QString& key, const QByteArray& value) {
  if (!CanWrite(section, key, QString()) || value.contains('\n') || value.contains('\r') || value.contains('\0'))
    return false;
  const int s = SectionIndex(section);
  const qsizetype at = EntryLine(s, key);
  const QString spelt = at >= 0 ? lines_[std::size_t(at)].key : key;
  // The line is read as it will be: spaces around the value (in either way of reading the
  // line), a line too long, or bytes that make the key read otherwise would not come back.
  QByteArray back;
  const Line line = ParseLine(spelt.toUtf8() + '=' + value, {}, &back);
  if (line.kind != Kind::Entry || line.key != spelt || back != value) return false;
  if (cut_) log_.push_back({Change::WriteBytes, section, key, {}, value});
  PutEntry(s, section, key, value, line.value);
  return true;
}

void TIniFile::PutEntry(int s, const QString& section, const QString& key, const QByteArray& valueBytes,
                        const QString& value) {
  if (const qsizetype at = EntryLine(s, key); at >= 0) {
    // The key keeps the spelling the file gave it.
    Line& l = lines_[std::size_t(at)];
    l.raw = l.key.toUtf8() + '=' + valueBytes;
    l.value = value;
    return;
  }
  const QByteArray end = NewLineEnd();
  Line entry{key.toUtf8() + '=' + valueBytes, end, Kind::Entry, s, key, value};
  if (s >= 0) {
    // After the section's last entry (or its header), before the blank lines that part it
    // from the next one.
    const qsizetype at = sectionLast_[std::size_t(s)] + 1;
    if (lines_[std::size_t(at - 1)].end.isEmpty()) lines_[std::size_t(at - 1)].end = end;
    InsertLine(at, std::move(entry));
    return;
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
  InsertLine(qsizetype(lines_.size()), std::move(header));
  entry.section = lines_.back().section;
  InsertLine(qsizetype(lines_.size()), std::move(entry));
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, long long value) {
  return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
  if (cut_) log_.push_back({Change::Delete, section, key, {}, {}});
  const int s = SectionIndex(section);
  if (s < 0) return;
  if (EntryLine(s, key) < 0) return;
  std::erase_if(lines_, [&](const Line& l) { return l.kind == Kind::Entry && l.section == s && Name{l.key} == Name{key}; });
  Reindex();
}

void TIniFile::EraseSection(const QString& section) {
  if (cut_) log_.push_back({Change::Erase, section, {}, {}, {}});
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
  // Each key once, as spelt where it first appears.
  for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
    const Line& l = lines_[std::size_t(i)];
    if (l.kind == Kind::Entry && l.section == s && EntryLine(s, l.key) == i) out << l.key;
  }
  return out;
}
