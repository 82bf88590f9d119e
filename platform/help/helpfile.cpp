#include "helpfile.h"

#include <chm_lib.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>

namespace {
quint32 Le32(const uchar* p) {
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint32 Le32(const QByteArray& b, qsizetype at) {
  if (at < 0 || at + 4 > b.size()) return 0;
  return Le32(reinterpret_cast<const uchar*>(b.constData() + at));
}
quint64 Le64(const QByteArray& b, qsizetype at) { return Le32(b, at) | quint64(Le32(b, at + 4)) << 32; }
qint32 LeS32(const QByteArray& b, qsizetype at) { return static_cast<qint32>(Le32(b, at)); }

constexpr qint64 kItsfV2Length = 0x58, kItsfV3Length = 0x60, kItspLength = 0x54;
constexpr quint32 kMinBlock = 64, kMaxBlock = 1u << 20;
// chmlib copies every name into a buffer of CHM_MAX_PATHLEN bytes with its end.
constexpr quint64 kMaxNameLength = CHM_MAX_PATHLEN - 1;
// Far more directory than a help file of ours needs; it is read whole to be checked.
constexpr qint64 kMaxDirectorySize = 64 << 20;
constexpr quint32 kListingHeader = 20, kIndexHeader = 8;
// A compressed block may be this much longer than the block it unpacks to (chmlib's room).
constexpr quint64 kCompressedSlack = 6144;
// 32 KB blocks of the largest compressed section allowed below.
constexpr quint32 kMaxCompressedBlocks = 1u << 19;

// The names of a block, each behind its length, and the numbers behind each name: all of
// them inside the block's used part, or the block is refused.
struct BlockCursor {
  const uchar* p;
  quint32 at, end;
  bool ok = true;
  // A number in 7-bit groups, high first; more groups than 64 bits hold is a lie.
  quint64 Number() {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
      if (at >= end) break;
      const uchar c = p[at++];
      v = v << 7 | (c & 0x7f);
      if (!(c & 0x80)) return v;
    }
    ok = false;
    return 0;
  }
  QByteArray Name() {
    const quint64 n = Number();
    if (!ok || n > kMaxNameLength || n > end - at) {
      ok = false;
      return {};
    }
    const char* s = reinterpret_cast<const char*>(p + at);
    at += static_cast<quint32>(n);
    return QByteArray(s, static_cast<qsizetype>(::strnlen(s, n)));  // chmlib's name ends at a NUL
  }
};

bool IsBlock(const uchar* p, const char* kind) { return std::memcmp(p, kind, 4) == 0; }

// A listing block: its entries go to `out`, its successor in the chain to `next`.
bool ReadListingBlock(const uchar* p, quint32 length, std::vector<THelpFileLayout::Entry>& out, qint32& next) {
  if (!IsBlock(p, "PMGL")) return false;
  const quint32 room = Le32(p + 4);  // free space and the quick-reference area at the end
  if (room > length - kListingHeader) return false;
  next = static_cast<qint32>(Le32(p + 16));
  BlockCursor c{p, kListingHeader, length - room};
  while (c.at < c.end) {
    THelpFileLayout::Entry e;
    e.name = c.Name();
    e.space = c.Number();
    e.start = c.Number();
    e.length = c.Number();
    if (!c.ok) return false;
    out.push_back(std::move(e));
  }
  return true;
}

// An index block: the blocks its entries lead to, each one of the directory's.
bool ReadIndexBlock(const uchar* p, quint32 length, quint32 blocks, std::vector<quint32>& children) {
  if (!IsBlock(p, "PMGI")) return false;
  const quint32 room = Le32(p + 4);
  if (room > length - kIndexHeader) return false;
  BlockCursor c{p, kIndexHeader, length - room};
  while (c.at < c.end) {
    c.Name();
    const quint64 child = c.Number();
    if (!c.ok || child >= blocks) return false;
    children.push_back(static_cast<quint32>(child));
  }
  return true;
}

bool FitsIn(quint64 start, quint64 length, quint64 room) { return start <= room && length <= room - start; }

QByteArray ReadAt(QIODevice& file, qint64 at, qint64 length) {
  if (!file.seek(at)) return {};
  QByteArray b = file.read(length);
  return b.size() == length ? b : QByteArray();
}

const char kControlData[] = "::DataSpace/Storage/MSCompressed/ControlData";
const char kResetTable[] =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable";
const char kContent[] = "::DataSpace/Storage/MSCompressed/Content";

// The control data and reset table size chmlib's window, its buffers and the divisors of its
// block arithmetic; a zero or an overflow in any of them ends the program inside chmlib.
bool CompressionIsSound(QIODevice& file, const THelpFileLayout& layout, quint64 room,
                        const THelpFileLayout::Entry& control, const THelpFileLayout::Entry& reset,
                        const THelpFileLayout::Entry& content, quint64& uncompressed) {
  if (control.space != CHM_UNCOMPRESSED || reset.space != CHM_UNCOMPRESSED || content.space != CHM_UNCOMPRESSED)
    return false;
  if (!FitsIn(control.start, control.length, room) || !FitsIn(reset.start, reset.length, room) ||
      !FitsIn(content.start, content.length, room))
    return false;
  // chmlib reads the control data into a small buffer of its own.
  if (control.length < 0x18 || control.length > 256 || reset.length < 0x28) return false;
  const QByteArray c = ReadAt(file, layout.contentOffset + qint64(control.start), qint64(control.length));
  const QByteArray r = ReadAt(file, layout.contentOffset + qint64(reset.start), 0x28);
  if (c.isEmpty() || r.isEmpty() || c.mid(4, 4) != "LZXC") return false;
  // chmlib scales version 2's sizes by 0x8000 in 32 bits: a product that wraps is refused.
  quint64 resetInterval = Le32(c, 12), window = Le32(c, 16);
  const quint64 windowsPerReset = Le32(c, 20);
  if (Le32(c, 8) == 2) {
    resetInterval *= 0x8000;
    window *= 0x8000;
  }
  if (window < 0x8000 || window > 0x200000 || (window & (window - 1)) != 0) return false;
  if (resetInterval == 0 || resetInterval > 0xffffffffu || resetInterval % (window / 2) != 0) return false;
  const quint64 resetBlocks = resetInterval / (window / 2) * windowsPerReset;
  if (resetBlocks == 0 || resetBlocks > 0xffffffffu) return false;

  const quint32 version = Le32(r, 0), blockCount = Le32(r, 4), tableOffset = Le32(r, 12);
  const quint64 compressed = Le64(r, 24), blockLength = Le64(r, 32);
  uncompressed = Le64(r, 16);
  if (version != 2 || blockLength == 0 || blockLength > window || uncompressed > (quint64(1) << 34) ||
      compressed > content.length || blockCount > kMaxCompressedBlocks ||
      quint64(tableOffset) + quint64(blockCount) * 8 > reset.length)
    return false;
  // Every block of the section has its place in the table, or chmlib takes one from the
  // bytes behind it.
  if (uncompressed > quint64(blockCount) * blockLength) return false;
  // chmlib reads each compressed block into a buffer of the block length and a little more,
  // trusting the table for how much it reads.
  const QByteArray table =
      ReadAt(file, layout.contentOffset + qint64(reset.start) + tableOffset, qint64(blockCount) * 8);
  if (blockCount > 0 && table.isEmpty()) return false;
  const quint64 maxBlock = blockLength + kCompressedSlack;
  quint64 previous = 0;
  for (quint32 i = 0; i < blockCount; ++i) {
    const quint64 at = Le64(table, qsizetype(i) * 8);
    if (at > compressed || at < previous || (i > 0 && at - previous > maxBlock)) return false;
    previous = at;
  }
  return blockCount == 0 || compressed - previous <= maxBlock;
}
}  // namespace

// chmlib believes the directory's block length and bounds: a huge one makes it allocate
// gigabytes, a zero one makes it read past its buffer. They are checked here first.
bool HelpFileHeadersAreSound(const QByteArray& head, qint64 fileSize) {
  if (head.size() < kItsfV2Length || !head.startsWith("ITSF")) return false;
  const quint32 version = Le32(head, 4), headerLength = Le32(head, 8);
  if (!((version == 2 && headerLength == kItsfV2Length) || (version == 3 && headerLength == kItsfV3Length)))
    return false;
  const quint64 dirOffset = Le64(head, 72), dirLength = Le64(head, 80);
  const quint64 size = static_cast<quint64>(fileSize);
  if (dirOffset < headerLength || dirOffset > size || dirLength < quint64(kItspLength) ||
      dirLength > size - dirOffset)
    return false;
  if (version == 3 && Le64(head, 88) > size) return false;
  if (static_cast<quint64>(head.size()) < dirOffset + kItspLength) return false;
  const qsizetype d = static_cast<qsizetype>(dirOffset);
  if (head.mid(d, 4) != "ITSP" || Le32(head, d + 4) != 1 || Le32(head, d + 8) != quint32(kItspLength)) return false;
  const quint32 blockLength = Le32(head, d + 16);
  // Root index block (-1: none), first and last listing block, and the count of blocks.
  const qint32 indexRoot = LeS32(head, d + 0x1c), indexHead = LeS32(head, d + 0x20), indexLast = LeS32(head, d + 0x24);
  const quint32 blocks = Le32(head, d + 0x2c);
  if (blockLength < kMinBlock || blockLength > kMaxBlock || blocks == 0) return false;
  if (quint64(blocks) * blockLength > dirLength - kItspLength) return false;
  if (indexHead < 0 || quint32(indexHead) >= blocks || indexLast < 0 || quint32(indexLast) >= blocks) return false;
  if (indexRoot < -1 || (indexRoot >= 0 && quint32(indexRoot) >= blocks)) return false;
  return true;
}

std::optional<THelpFileLayout> ReadHelpFileLayout(QIODevice& file) {
  const qint64 size = file.size();
  if (!file.seek(0)) return std::nullopt;
  // The directory header follows the file header closely; a few KB hold both.
  const QByteArray head = file.read(1 << 16);
  if (!HelpFileHeadersAreSound(head, size)) return std::nullopt;
  const qint64 dirOffset = static_cast<qint64>(Le64(head, 72)), dirLength = static_cast<qint64>(Le64(head, 80));
  const quint32 blockLength = Le32(head, dirOffset + 16), blocks = Le32(head, dirOffset + 0x2c);
  const qint32 root = LeS32(head, dirOffset + 0x1c), first = LeS32(head, dirOffset + 0x20);
  if (qint64(blocks) * blockLength > kMaxDirectorySize) return std::nullopt;
  const QByteArray dir = ReadAt(file, dirOffset + kItspLength, qint64(blocks) * blockLength);
  if (dir.isEmpty()) return std::nullopt;
  auto block = [&](quint32 i) { return reinterpret_cast<const uchar*>(dir.constData()) + qsizetype(i) * blockLength; };

  THelpFileLayout layout;
  layout.contentOffset = Le32(head, 4) == 3 ? static_cast<qint64>(Le64(head, 88)) : dirOffset + dirLength;

  // The chain of listing blocks, which chmlib follows to the end to list the file: each block
  // once, each link to a block of the directory.
  std::vector<char> listed(blocks, 0);
  for (qint32 at = first; at != -1;) {
    if (at < 0 || quint32(at) >= blocks || listed[std::size_t(at)]) return std::nullopt;
    listed[std::size_t(at)] = 1;
    if (!ReadListingBlock(block(quint32(at)), blockLength, layout.entries, at)) return std::nullopt;
  }

  // The index tree, which chmlib descends to find a name: no block may lead back to itself
  // through any path, and every block it leads to is an index or a sound listing block.
  if (root >= 0) {
    enum : char { kUnseen, kOnPath, kDone };
    std::vector<char> state(blocks, kUnseen);
    struct Step {
      quint32 block;
      std::vector<quint32> children;
      std::size_t next = 0;
    };
    std::vector<Step> path;
    auto enter = [&](quint32 b) {
      const uchar* p = block(b);
      if (IsBlock(p, "PMGL")) {
        qint32 ignored = -1;
        if (!listed[b] && !ReadListingBlock(p, blockLength, layout.entries, ignored)) return false;
        listed[b] = 1;
        state[b] = kDone;
        return true;
      }
      Step s{b, {}};
      if (!ReadIndexBlock(p, blockLength, blocks, s.children)) return false;
      state[b] = kOnPath;
      path.push_back(std::move(s));
      return true;
    };
    if (!enter(quint32(root))) return std::nullopt;
    while (!path.empty()) {
      Step& s = path.back();
      if (s.next == s.children.size()) {
        state[s.block] = kDone;
        path.pop_back();
        continue;
      }
      const quint32 child = s.children[s.next++];
      if (state[child] == kOnPath) return std::nullopt;
      if (state[child] == kUnseen && !enter(child)) return std::nullopt;
    }
  }

  // The three objects of the compressed section: all or none, each named once.
  const THelpFileLayout::Entry *control = nullptr, *reset = nullptr, *content = nullptr;
  for (const auto& e : layout.entries) {
    for (auto [name, found] : {std::pair{kControlData, &control}, {kResetTable, &reset}, {kContent, &content}})
      if (qstricmp(e.name.constData(), name) == 0) {
        if (*found) return std::nullopt;
        *found = &e;
      }
  }
  if (!control && !reset && !content) return layout;
  quint64 uncompressed = 0;
  if (!control || !reset || !content ||
      !CompressionIsSound(file, layout, quint64(size - layout.contentOffset), *control, *reset, *content,
                          uncompressed))
    return std::nullopt;
  layout.uncompressedSize = static_cast<qint64>(uncompressed);
  return layout;
}

THelpFile::~THelpFile() { Close(); }

bool THelpFile::Open(const QString& path) {
  Close();
  if (!QFileInfo(path).isFile()) return false;
  std::optional<THelpFileLayout> layout;
  {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    layout = ReadHelpFileLayout(f);
    if (!layout) return false;
    fileSize_ = f.size();
  }
  file_ = chm_open(QFile::encodeName(path).constData());
  if (!file_) {
    Close();
    return false;
  }
  path_ = path;
  uncompressedSize_ = layout->uncompressedSize;
  ReadSystem();
  ReadContents();
  return true;
}

void THelpFile::Close() {
  if (file_) chm_close(file_);
  file_ = nullptr;
  fileSize_ = uncompressedSize_ = 0;
  path_.clear();
  title_.clear();
  defaultTopic_.clear();
  contentsFile_.clear();
  contents_.clear();
}

bool THelpFile::Contains(const QString& objectPath) const {
  if (!file_) return false;
  chmUnitInfo ui;
  return chm_resolve_object(file_, objectPath.toUtf8().constData(), &ui) == CHM_RESOLVE_SUCCESS;
}

QByteArray THelpFile::Read(const QString& objectPath) const {
  if (!file_) return {};
  chmUnitInfo ui;
  if (chm_resolve_object(file_, objectPath.toUtf8().constData(), &ui) != CHM_RESOLVE_SUCCESS) return {};
  if (ui.length == 0 || ui.length > static_cast<LONGUINT64>(kMaxObjectSize)) return {};
  // The directory may claim an object beyond the data that holds it.
  const LONGUINT64 room = static_cast<LONGUINT64>(ui.space == CHM_UNCOMPRESSED ? fileSize_ : uncompressedSize_);
  if (!FitsIn(ui.start, ui.length, room)) return {};
  QByteArray data(static_cast<qsizetype>(ui.length), Qt::Uninitialized);
  // In slices, so that a page whose blocks take long to unpack is given up on in time and
  // the window goes on answering.
  constexpr LONGUINT64 kSlice = 256 << 10;
  QElapsedTimer clock;
  clock.start();
  LONGUINT64 done = 0;
  while (done < ui.length) {
    if (clock.hasExpired(kReadMilliseconds)) return {};
    const LONGUINT64 want = std::min(kSlice, ui.length - done);
    const LONGINT64 got = chm_retrieve_object(file_, &ui, reinterpret_cast<unsigned char*>(data.data() + done),
                                              static_cast<LONGUINT64>(done), static_cast<LONGINT64>(want));
    if (got <= 0) break;
    done += static_cast<LONGUINT64>(got);
  }
  if (done == 0) return {};
  data.resize(static_cast<qsizetype>(done));
  return data;
}

QString THelpFile::NormalizeTopic(const QString& topic) {
  QString t = topic.trimmed();
  const qsizetype sep = t.indexOf("::");
  if (sep >= 0) t = t.mid(sep + 2);
  t.replace('\\', '/');
  if (t.isEmpty()) return t;
  if (!t.startsWith('/')) t.prepend('/');
  return t;
}

// The system record: a version, then entries of code, length and data. Code 0 names the
// contents file, 2 the start topic and 3 the title.
void THelpFile::ReadSystem() {
  const QByteArray s = Read("/#SYSTEM");
  qsizetype p = 4;
  while (p + 4 <= s.size()) {
    const int code = static_cast<unsigned char>(s[p]) | (static_cast<unsigned char>(s[p + 1]) << 8);
    const int len = static_cast<unsigned char>(s[p + 2]) | (static_cast<unsigned char>(s[p + 3]) << 8);
    p += 4;
    if (p + len > s.size()) break;
    QByteArray value = s.mid(p, len);
    const qsizetype nul = value.indexOf('\0');
    if (nul >= 0) value.truncate(nul);
    if (code == 0) contentsFile_ = NormalizeTopic(QString::fromLatin1(value));
    else if (code == 2) defaultTopic_ = NormalizeTopic(QString::fromLatin1(value));
    else if (code == 3) title_ = QString::fromLatin1(value);
    p += len;
  }
}

// The contents file is a site map: nested lists whose items hold Name and Local parameters.
void THelpFile::ReadContents() {
  contents_.clear();
  QString path = contentsFile_;
  if (path.isEmpty() || !Contains(path)) {
    path.clear();
    chm_enumerate(
        file_, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES,
        [](chmFile*, chmUnitInfo* ui, void* ctx) -> int {
          const QString name = QString::fromUtf8(ui->path);
          if (name.endsWith(".hhc", Qt::CaseInsensitive)) {
            *static_cast<QString*>(ctx) = name;
            return CHM_ENUMERATOR_SUCCESS;
          }
          return CHM_ENUMERATOR_CONTINUE;
        },
        &path);
  }
  if (path.isEmpty()) return;
  const QString text = QString::fromLatin1(Read(path));
  static const QRegularExpression token(R"((<\s*(/?)\s*ul\b[^>]*>)|<\s*object\b[^>]*>(.*?)<\s*/\s*object\s*>)",
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression param(R"re(<\s*param\s+name\s*=\s*"([^"]*)"\s+value\s*=\s*"([^"]*)")re",
                                        QRegularExpression::CaseInsensitiveOption);
  int depth = -1;
  for (auto it = token.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    if (m.capturedLength(1) > 0) {
      depth += m.capturedLength(2) == 0 ? 1 : -1;
      continue;
    }
    ContentsEntry e;
    for (auto pit = param.globalMatch(m.captured(3)); pit.hasNext();) {
      const auto pm = pit.next();
      if (pm.captured(1).compare("Name", Qt::CaseInsensitive) == 0) e.name = pm.captured(2);
      else if (pm.captured(1).compare("Local", Qt::CaseInsensitive) == 0) e.local = NormalizeTopic(pm.captured(2));
    }
    if (e.name.isEmpty() && e.local.isEmpty()) continue;  // the list's own properties
    e.depth = depth < 0 ? 0 : depth;
    contents_.push_back(e);
  }
}

QString THelpFile::DefaultTopic() const {
  if (!defaultTopic_.isEmpty() && Contains(defaultTopic_)) return defaultTopic_;
  for (const auto& e : contents_)
    if (!e.local.isEmpty() && Contains(e.local)) return e.local;
  return "/index.htm";
}
