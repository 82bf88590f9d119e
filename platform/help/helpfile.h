// The compiled help file: its directory checked by us, its objects read through chmlib.
// Widget-free, so that the reader can be fuzzed on its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

class QIODevice;
struct chmFile;

// True when the file's own headers are sound enough to hand it to chmlib: the directory and
// its blocks lie inside the file and have sizes a help file can have.
bool HelpFileHeadersAreSound(const QByteArray& head, qint64 fileSize);

// What the directory of a help file holds, once every part chmlib divides by or follows has
// been checked: the headers, the chain of listing blocks, the tree of index blocks, and the
// compressed section's control data and reset table.
struct THelpFileLayout {
  struct Entry {
    QByteArray name;  // as stored, cut at a NUL as chmlib reads it
    quint64 space = 0, start = 0, length = 0;
  };
  std::vector<Entry> entries;    // of every listing block reached, each block once
  qint64 contentOffset = 0;      // where the uncompressed section starts in the file
  qint64 uncompressedSize = 0;   // of the compressed section; 0 when the file has none
};
// Nothing when anything in the file would make chmlib divide by zero, loop, read past its
// buffers or allocate wildly.
std::optional<THelpFileLayout> ReadHelpFileLayout(QIODevice& file);

// A compiled help file, read through chmlib.
class THelpFile {
 public:
  struct ContentsEntry {
    QString name;
    QString local;  // path inside the file, "/" first
    int depth = 0;
  };
  // No object of a help file of ours comes near these; a page past either is not read.
  static constexpr qint64 kMaxObjectSize = 16 << 20;
  static constexpr int kReadMilliseconds = 1000;

  THelpFile() = default;
  ~THelpFile();
  THelpFile(const THelpFile&) = delete;
  THelpFile& operator=(const THelpFile&) = delete;

  bool Open(const QString& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  QString Path() const { return path_; }
  bool Contains(const QString& objectPath) const;
  // The object's bytes; empty when it is missing or past the size or time budget.
  QByteArray Read(const QString& objectPath) const;
  QString Title() const { return title_; }
  QString DefaultTopic() const;  // "/" first
  const std::vector<ContentsEntry>& Contents() const { return contents_; }
  // "::/a.htm", "/a.htm", "a.htm" and "file.chm::/a.htm" all name "/a.htm".
  static QString NormalizeTopic(const QString& topic);

 private:
  void ReadSystem();
  void ReadContents();
  chmFile* file_ = nullptr;
  qint64 fileSize_ = 0;
  qint64 uncompressedSize_ = 0;  // of the compressed section, from its reset table
  QString path_;
  QString title_, defaultTopic_, contentsFile_;
  std::vector<ContentsEntry> contents_;
};
