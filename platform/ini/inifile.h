// INI files as the program's settings use them. Reading goes line by line and keeps the
// bytes: a line that cannot be read (a NUL in it, or longer than any line of ours) is
// skipped and the rest is read. Sections and keys match without regard to letter case; keys
// and values lose the spaces around them; a line that is not valid UTF-8 is read byte for
// character. Writing changes only the lines it must: every other section, key, comment and
// unreadable line goes back to the file byte for byte, and the file is replaced atomically.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class TIniFile {
 public:
  // A file larger than this is read up to here and not written back by UpdateFile (it would
  // be cut) until SetOversizedFileAside has kept it.
  static constexpr qint64 kMaxFileSize = 16 << 20;
  // A longer line is no line of ours; it is skipped when reading and refused when writing.
  static constexpr qsizetype kMaxLineLength = 64 << 10;

  TIniFile() = default;
  explicit TIniFile(const QString& fileName);  // reads the file at once

  const QString& FileName() const { return fileName_; }
  // Replaces the content with the file's. False (and empty content) when there is no regular
  // file to read; FIFOs, devices and folders are never opened for reading.
  bool Load(const QString& fileName);
  // Parses INI bytes; lines end at LF, CR LF or CR.
  void Parse(const QByteArray& bytes);
  QByteArray Bytes() const;
  // Writes the content to FileName(): into a new file beside the target, flushed and synced,
  // then renamed over it, so the old file stays whole when anything fails. Only a regular file
  // (or a symlink to one, replaced at the link's resolved path) or a missing one is written.
  bool UpdateFile() const;
  // For a file that was too large to read whole: keeps it as it is under FileName() + ".bad"
  // (beside the resolved file of a symlink; an older one is replaced) and takes for content
  // the whole lines of it that fit well below kMaxFileSize, with every change made since
  // replayed on them, so that UpdateFile then writes the settings and the next start reads
  // them whole. True when there was nothing to keep or it is kept.
  bool SetOversizedFileAside();

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
  // False, and nothing changes, when the entry could not be read back as written: a line
  // break or NUL anywhere, spaces around the names or the value, a key that starts with "["
  // or ";" or holds "=", a section name with "]", or a line longer than kMaxLineLength.
  bool WriteString(const QString& section, const QString& key, const QString& value);
  // The value's own bytes as they stand in the line, whatever ReadString makes of them: a
  // path whose name is not UTF-8 comes back exactly (see FileNameBytes).
  QByteArray ReadBytes(const QString& section, const QString& key, const QByteArray& defaultValue = QByteArray()) const;
  // Writes the bytes as they are. False, and nothing changes, where WriteString would refuse,
  // and wherever ReadBytes would not give the same bytes back from the line written.
  bool WriteBytes(const QString& section, const QString& key, const QByteArray& value);
  bool WriteInteger(const QString& section, const QString& key, long long value);
  bool WriteBool(const QString& section, const QString& key, bool value);
  void DeleteKey(const QString& section, const QString& key);
  void EraseSection(const QString& section);
  QStringList Sections() const;
  QStringList Keys(const QString& section) const;

  static bool CanWrite(const QString& section, const QString& key, const QString& value);

 private:
  enum class Kind { Other, Header, Entry };
  struct Line {
    QByteArray raw;         // the line's bytes, without its end
    QByteArray end;         // "\n", "\r\n", "\r" or empty for a last line without one
    Kind kind = Kind::Other;
    int section = -1;       // index into sectionNames_ (Header and Entry lines)
    QString key, value;     // Entry lines
  };
  // Changes made to a file that was read in part, to be made again on what is kept of it.
  struct Change {
    enum Kind { Write, WriteBytes, Delete, Erase } kind;
    QString section, key, value;
    QByteArray bytes;  // WriteBytes
  };
  bool Load(const QString& fileName, qint64 limit);
  // valueBytes, when given, gets an entry's value as the bytes of the line.
  static Line ParseLine(const QByteArray& raw, const QByteArray& end, QByteArray* valueBytes = nullptr);
  // The entry's line made anew (the key as the file spells it) or added to its section.
  void PutEntry(int s, const QString& section, const QString& key, const QByteArray& valueBytes,
                const QString& value);
  // The index of sections and keys, made from lines_ in one pass.
  void Reindex();
  int SectionIndex(const QString& name) const;
  // The position of the section's first entry of the key; -1 when there is none.
  qsizetype EntryLine(int section, const QString& key) const;
  // A line put in at `at`: every position the index holds from there on moves one down.
  void InsertLine(qsizetype at, Line line);
  void IndexLine(qsizetype at);
  QByteArray NewLineEnd() const;

  QString fileName_;
  std::vector<Line> lines_;
  QStringList sectionNames_;  // first spelling of each section, in order of appearance
  bool cut_ = false;          // the file was longer than kMaxFileSize
  std::vector<Change> log_;   // while cut_

  // Sections and keys are found by hash, so that a file of a hundred thousand sections
  // reads and writes in time linear in its size. A name in the index is the same as another
  // exactly when QString compares them equal without regard to case; its hash folds the case
  // alike, code point by code point.
  struct Name {
    QString text;
    friend bool operator==(const Name& a, const Name& b) { return a.text.compare(b.text, Qt::CaseInsensitive) == 0; }
    static size_t Hash(const QString& text, size_t seed) noexcept;
    friend size_t qHash(const Name& name, size_t seed = 0) noexcept { return Hash(name.text, seed); }
  };
  std::vector<qsizetype> sectionLast_;  // each section's last header or entry line
  QHash<Name, int> sectionByName_;
  QHash<std::pair<int, Name>, qsizetype> firstEntry_;
};
