// File names as bytes: every byte sequence comes back from the program's text exactly, and
// names that are UTF-8 are the same text Qt's dialogs give for them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "system/systemui.h"

namespace {

TEST(FileNameBytes, EveryByteSequenceComesBack) {
  const QByteArray names[] = {
      "/tmp/plain.png",
      "/tmp/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7.jpg",  // UTF-8 of two, three and four bytes
      "/tmp/caf\xe9.png",                                    // Latin-1
      "/tmp/\x80\xbf lone continuations",
      "/tmp/cut \xe2\x82",           // a sequence cut short
      "/tmp/\xed\xa0\x80 surrogate",  // a surrogate written as UTF-8 (not UTF-8)
      "/tmp/\xc0\xaf overlong",
      "/tmp/\xf4\x90\x80\x80 past U+10FFFF",
      "/tmp/\xff\xfe",
      "/tmp/\xf0\x9f\x93\xb7\xe9",  // a pair followed by an escaped byte
  };
  for (const QByteArray& bytes : names) {
    const QString name = FileNameFromBytes(bytes);
    EXPECT_EQ(FileNameBytes(name), bytes) << bytes.toHex().constData();
    EXPECT_EQ(SystemPath(name), bytes.toStdString());
    // UTF-8 names read as Qt reads them, so names from the dialogs and ours are one text.
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
      EXPECT_EQ(name, QFile::decodeName(bytes)) << bytes.toHex().constData();
      EXPECT_EQ(FileNameBytes(QFile::decodeName(bytes)), bytes);
    }
  }
  // Qt's own round trip loses the byte, which is what the names above must not do.
  EXPECT_NE(QFile::encodeName(QFile::decodeName("/tmp/caf\xe9.png")), QByteArray("/tmp/caf\xe9.png"));
}

}  // namespace
