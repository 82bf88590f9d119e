#include "inifile.h"

#include <QFile>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString CutAtLineBreak(const QString& s) {
  const qsizetype at = s.indexOf(QRegularExpression("[\r\n]"));
  return at < 0 ? s : s.left(at);
}
}  // namespace

TIniFile::TIniFile(const QString& fileName) { Load(fileName); }

bool TIniFile::Load(const QString& fileName) {
  fileName_ = fileName;
  sections_.clear();
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  if (file.size() > kMaxFileSize) return false;
  const QByteArray bytes = file.read(kMaxFileSize + 1);
  // A device that reports no size (or lies about it) is caught here as well.
  if (bytes.size() > kMaxFileSize || bytes.contains('\0')) return false;
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) return false;
  Parse(text);
  return true;
}

void TIniFile::Parse(const QString& text) {
  sections_.clear();
  Section* current = nullptr;
  QString all = text;
  all.replace("\r\n", "\n").replace('\r', '\n');
  const QStringList lines = all.split('\n');
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(';')) continue;
    if (line.startsWith('[')) {
      const qsizetype close = line.indexOf(']');
      if (close < 0) continue;  // a broken header starts nothing; its keys go nowhere
      const QString name = line.mid(1, close - 1).trimmed();
      current = FindSection(name);
      if (!current) {
        sections_.push_back({name, {}});
        current = &sections_.back();
      }
      continue;
    }
    const qsizetype eq = raw.indexOf('=');
    if (eq < 0 || !current) continue;
    const QString key = raw.left(eq).trimmed();
    if (key.isEmpty()) continue;
    QString value = raw.mid(eq + 1);
    // The first occurrence of a key wins, as lookups stop at it.
    bool seen = false;
    for (const Entry& e : current->entries)
      if (SameName(e.key, key)) seen = true;
    if (!seen) current->entries.push_back({key, value});
  }
}

QString TIniFile::Text() const {
  QString out;
  for (const Section& s : sections_) {
    out += '[' + s.name + "]\n";
    for (const Entry& e : s.entries) out += e.key + '=' + e.value + '\n';
    out += '\n';
  }
  return out;
}

bool TIniFile::UpdateFile() const {
  if (fileName_.isEmpty()) return false;
  QSaveFile file(fileName_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(Text().toUtf8());
  return file.commit();
}

TIniFile::Section* TIniFile::FindSection(const QString& name) {
  for (Section& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

const TIniFile::Section* TIniFile::FindSection(const QString& name) const {
  return const_cast<TIniFile*>(this)->FindSection(name);
}

bool TIniFile::SectionExists(const QString& section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries)
      if (SameName(e.key, key)) return true;
  return false;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries)
      if (SameName(e.key, key)) return e.value;
  return defaultValue;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  const QString name = CutAtLineBreak(section).remove(']').trimmed();
  const QString k = CutAtLineBreak(key).remove('=').trimmed();
  if (k.isEmpty()) return;
  Section* s = FindSection(name);
  if (!s) {
    sections_.push_back({name, {}});
    s = &sections_.back();
  }
  for (Entry& e : s->entries)
    if (SameName(e.key, k)) {
      e.value = CutAtLineBreak(value);
      return;
    }
  s->entries.push_back({k, CutAtLineBreak(value)});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, long long value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
  if (Section* s = FindSection(section))
    std::erase_if(s->entries, [&](const Entry& e) { return SameName(e.key, key); });
}

void TIniFile::EraseSection(const QString& section) {
  std::erase_if(sections_, [&](const Section& s) { return SameName(s.name, section); });
}

QStringList TIniFile::Sections() const {
  QStringList out;
  for (const Section& s : sections_) out << s.name;
  return out;
}

QStringList TIniFile::Keys(const QString& section) const {
  QStringList out;
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries) out << e.key;
  return out;
}
