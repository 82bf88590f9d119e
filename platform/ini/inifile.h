// INI files as the program's settings use them: sections and keys match without regard to
// letter case, values are kept exactly as written (no quotes stripped, no escapes), and a
// file that cannot be trusted (unreadable, binary, oversized) reads as an empty one.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class TIniFile {
 public:
  // Files above this size are not settings files of ours; they read as empty.
  static constexpr qint64 kMaxFileSize = 1 << 20;

  TIniFile() = default;
  explicit TIniFile(const QString& fileName);  // reads the file at once

  const QString& FileName() const { return fileName_; }
  // Replaces the content with the file's; false (and empty content) when it could not be used.
  bool Load(const QString& fileName);
  // Parses INI text; lines are split at LF, CR LF or CR.
  void Parse(const QString& text);
  QString Text() const;
  // Writes the content to FileName() atomically; false on failure.
  bool UpdateFile() const;

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
  // Line breaks cannot be stored in an INI value; the value is cut at the first one.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, long long value);
  void WriteBool(const QString& section, const QString& key, bool value);
  void DeleteKey(const QString& section, const QString& key);
  void EraseSection(const QString& section);
  QStringList Sections() const;
  QStringList Keys(const QString& section) const;

 private:
  struct Entry {
    QString key, value;
  };
  struct Section {
    QString name;
    std::vector<Entry> entries;
  };
  Section* FindSection(const QString& name);
  const Section* FindSection(const QString& name) const;

  QString fileName_;
  std::vector<Section> sections_;
};
