// Hostile help files: fields chmlib divides by, directory chains and index trees that lead
// back to themselves, entries that run past their block. Each is made from the program's own
// help file in the test's temporary folder and opened in a child, so that a fault ends the
// child (a signal, or the alarm for a loop) and not the tests.
#include "help/helpfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "childprocess.h"
#include "help/helpviewer.h"
#include "system/systemui.h"

#include "../view/testapp.h"

namespace {

constexpr qint64 kItspLength = 0x54;

// The built help file, with the places of its directory and of its plain objects.
struct HelpFixture {
  QByteArray bytes;
  qint64 dirOffset = 0, blockLength = 0;
  int blocks = 0;

  static HelpFixture Built() {
    HelpFixture f;
    QFile file(QStringLiteral(PICTAVO_BUILT_HELP_FILE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    f.bytes = file.readAll();
    f.dirOffset = Get32(f.bytes, 0x48);
    f.blockLength = Get32(f.bytes, f.dirOffset + 0x10);
    f.blocks = static_cast<int>(Get32(f.bytes, f.dirOffset + 0x2c));
    return f;
  }
  static quint32 Get32(const QByteArray& b, qint64 at) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uchar>(b[at + i]);
    return v;
  }
  void Put32(qint64 at, quint32 v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  }
  qint64 Block(int i) const { return dirOffset + kItspLength + i * blockLength; }
  THelpFileLayout Layout() const {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const auto layout = ReadHelpFileLayout(buffer);
    EXPECT_TRUE(layout.has_value());
    return layout.value_or(THelpFileLayout());
  }
  // Where an object of the uncompressed section starts in the file.
  qint64 PlainObject(const char* name) const {
    const auto layout = Layout();
    for (const auto& e : layout.entries)
      if (e.name == name && e.space == 0) return layout.contentOffset + static_cast<qint64>(e.start);
    ADD_FAILURE() << name;
    return -1;
  }
  // Blocks added after the directory's own; the data behind the directory moves along.
  void AddBlocks(const std::vector<QByteArray>& added) {
    QByteArray all;
    for (QByteArray b : added) {
      b.resize(blockLength, '\0');
      all += b;
    }
    bytes.insert(Block(blocks), all);
    blocks += static_cast<int>(added.size());
    Put32(dirOffset + 0x2c, static_cast<quint32>(blocks));
    Put32(0x50, Get32(bytes, 0x50) + static_cast<quint32>(all.size()));  // directory length
    Put32(0x58, Get32(bytes, 0x58) + static_cast<quint32>(all.size()));  // where the data starts
    Put32(0x70, static_cast<quint32>(bytes.size()));                    // the file's length
  }
  void SetIndexRoot(int block, int depth) {
    Put32(dirOffset + 0x1c, static_cast<quint32>(block));
    Put32(dirOffset + 0x18, static_cast<quint32>(depth));
  }
  QString Write(const QTemporaryDir& dir, const QString& name) const {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
  }
};

// An index block whose entries, all named "/", lead to `children`.
QByteArray IndexBlock(const std::vector<int>& children, qint64 blockLength) {
  QByteArray b("PMGI");
  b += QByteArray(4, '\0');
  for (int c : children) {
    b += char(1);
    b += '/';
    b += char(c);
  }
  const quint32 room = static_cast<quint32>(blockLength - b.size());
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>(room >> (8 * i));
  return b;
}

// 1 when the child found the file refused, 0 when it opened it and read every page, -1 when
// the child died or hung.
int OpenInChild(const QString& path) {
  return InChild([&] {
    ::alarm(10);
    THelpFile f;
    if (!f.Open(path)) return false;
    for (const auto& e : f.Contents()) f.Read(e.local);
    for (const char* page : {"/index.htm", "/Selection.htm", "/images/selection.png"}) f.Read(page);
    return true;
  });
}

// One 32-bit field of the file set to a lie.
struct Lie {
  const char* what;
  qint64 at;
  quint32 value;
};

// Each lie on its own copy of the file: refused, and the child lives.
void ExpectEachRefused(const HelpFixture& built, std::initializer_list<Lie> lies) {
  QTemporaryDir dir;
  for (const Lie& l : lies) {
    SCOPED_TRACE(l.what);
    HelpFixture bad = built;
    bad.Put32(l.at, l.value);
    EXPECT_EQ(OpenInChild(bad.Write(dir, "bad.chm")), 1);
  }
}

const char* const kPages[] = {"/index.htm", "/Selection.htm", "/File.htm", "/View.htm", "/help.css",
                              "/images/selection.png"};

// A zero, or a size that wraps when chmlib scales it, in the fields that chmlib divides by:
// the program ended with SIGFPE, in chm_open or at the first page. A reset table whose
// blocks are out of order, past the compressed data or too few for it made chmlib read more
// than its buffer holds.
TEST(HelpFileHostile, CompressionFieldsThatChmlibTrustsAreRefused) {
  QTemporaryDir dir;
  const HelpFixture built = HelpFixture::Built();
  const qint64 control = built.PlainObject("::DataSpace/Storage/MSCompressed/ControlData");
  const qint64 reset = built.PlainObject(
      "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable");
  ASSERT_GT(control, 0);
  ASSERT_EQ(built.bytes.mid(control + 4, 4), "LZXC");
  ExpectEachRefused(built, {
      {"window size 0", control + 16, 0},
      {"windows per reset 0", control + 20, 0},
      {"reset interval 0", control + 12, 0},
      {"window size that wraps to 0", control + 16, 0x20000},
      {"windows per reset that wrap the block count", control + 20, 0x80000000},
      {"reset table block length 0", reset + 32, 0},
      {"reset table entries beyond the table", reset + 4, 0x10000},
      {"a block that starts past the compressed data", reset + 0x30, 0x10000},
      {"blocks out of order", reset + 0x28, 7117},
      {"compressed data that ends before its last block", reset + 24, 7000},
      {"more unpacked than the blocks hold", reset + 16, 0x10001},
  });

  // The viewer tells the user, and the program goes on.
  TestApp();
  HelpFixture bad = built;
  bad.Put32(control + 16, 0);
  const QString path = bad.Write(dir, "help.chm");
  ASSERT_EQ(OpenInChild(path), 1);
  TScriptedSystemUi script;
  TDesktopSystemUi desktop;
  EXPECT_FALSE(desktop.ShowHelp(nullptr, path, QString()));
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_EQ(script.messages[0].text, HelpFileErrorText(path));
  EXPECT_TRUE(desktop.ShowHelp(nullptr, QStringLiteral(PICTAVO_BUILT_HELP_FILE), QString()));
  EXPECT_EQ(script.messages.size(), 1u);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "HelpWindow") delete w;
}

// A listing chain or an index tree that leads back to itself made chmlib loop for ever (the
// alarm ends the child); one whose links leave the directory, or whose entries run past the
// block's used part, made it read past its buffer.
TEST(HelpFileHostile, DirectoryLoopsAndOverrunsAreRefused) {
  QTemporaryDir dir;
  const HelpFixture built = HelpFixture::Built();
  ASSERT_EQ(built.blocks, 1);
  const qint64 bl = built.blockLength;
  const qint64 listing = built.Block(0);
  const quint32 used = static_cast<quint32>(bl) - HelpFixture::Get32(built.bytes, listing + 4);
  THelpFile original;
  ASSERT_TRUE(original.Open(QStringLiteral(PICTAVO_BUILT_HELP_FILE)));

  // Sound directories first: the checks must let an index tree of one or two levels through.
  struct Shape {
    const char* what;
    std::vector<std::vector<int>> index;  // the index blocks added, by their children
    int root;
    bool sound;
  } shapes[] = {
      {"one index block", {{0}}, 1, true},
      {"two levels of index", {{2}, {0}}, 1, true},
      {"two index blocks leading to one listing block", {{2, 0}, {0}}, 1, true},
      {"an index block that leads to itself", {{1}}, 1, false},
      {"two index blocks that lead to each other", {{2}, {1}}, 1, false},
      {"an index entry past the directory", {{7}}, 1, false},
      {"an index entry far past the directory", {{0x7f}}, 1, false},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    HelpFixture f = built;
    std::vector<QByteArray> blocks;
    for (const auto& children : s.index) blocks.push_back(IndexBlock(children, bl));
    f.AddBlocks(blocks);
    f.SetIndexRoot(s.root, static_cast<int>(s.index.size()) + 1);
    const QString path = f.Write(dir, "shape.chm");
    ASSERT_EQ(OpenInChild(path), s.sound ? 0 : 1);
    if (!s.sound) continue;
    THelpFile help;
    ASSERT_TRUE(help.Open(path));
    for (const char* page : kPages) EXPECT_FALSE(help.Read(page).isEmpty()) << page;
    EXPECT_EQ(help.Contents().size(), original.Contents().size());
  }

  ExpectEachRefused(built, {
      {"listing block that follows itself", listing + 16, 0},
      {"listing block followed by one past the directory", listing + 16, 5},
      {"free space larger than the block", listing + 4, 0xffffffff},
      {"free space that leaves no room for the header", listing + 4, static_cast<quint32>(bl - 8)},
      {"entries that run into the free space", listing + 4, static_cast<quint32>(bl - used - 3)},
  });
  {
    SCOPED_TRACE("two listing blocks that follow each other");
    HelpFixture bad = built;
    QByteArray second = built.bytes.mid(listing, bl);
    for (int i = 0; i < 4; ++i) second[16 + i] = 0;  // back to block 0
    bad.AddBlocks({second});
    bad.Put32(listing + 16, 1);
    ASSERT_EQ(OpenInChild(bad.Write(dir, "bad.chm")), 1);
  }
  {
    SCOPED_TRACE("a number that never ends");
    HelpFixture bad = built;
    for (qint64 i = listing + used - 8; i < listing + bl; ++i) bad.bytes[i] = char(0xff);
    bad.Put32(listing + 4, 0);
    ASSERT_EQ(OpenInChild(bad.Write(dir, "bad.chm")), 1);
  }
  {
    SCOPED_TRACE("a name longer than chmlib's buffer");
    HelpFixture bad = built;
    // The first entry's one-byte name length becomes 600 in two bytes, shifting the rest on.
    QByteArray block = built.bytes.mid(listing, bl);
    block.replace(20, 1, QByteArray("\x84\x58", 2));
    block.truncate(bl);
    bad.bytes.replace(listing, bl, block);
    ASSERT_EQ(OpenInChild(bad.Write(dir, "bad.chm")), 1);
  }
}

}  // namespace
