#include "ini/inifile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}
}  // namespace

TEST(IniFile, SectionsAndKeysIgnoreCaseValuesStayAsWritten) {
  TIniFile ini;
  ini.Parse("[Jpeg]\nQuality=85\nPath= C:\\some place \nQuoted=\"x\"\nEq=a=b\n; comment\n[font]\nCOLOR=ff0000\n");
  EXPECT_EQ(ini.ReadString("JPEG", "quality"), "85");
  EXPECT_EQ(ini.ReadString("jpeg", "PATH"), " C:\\some place ");
  EXPECT_EQ(ini.ReadString("JPEG", "Quoted"), "\"x\"");
  EXPECT_EQ(ini.ReadString("JPEG", "Eq"), "a=b");
  EXPECT_EQ(ini.ReadString("FONT", "color"), "ff0000");
  EXPECT_TRUE(ini.SectionExists("font"));
  EXPECT_FALSE(ini.SectionExists("comment"));
  EXPECT_TRUE(ini.ValueExists("Jpeg", "QUALITY"));
  EXPECT_FALSE(ini.ValueExists("Jpeg", "Smooth"));
  EXPECT_EQ(ini.ReadString("JPEG", "Smooth", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("NONE", "Smooth"), "");
}

TEST(IniFile, PresentButEmptyDiffersFromAbsent) {
  TIniFile ini;
  ini.Parse("[FONT]\nPREVIEW=\n");
  EXPECT_TRUE(ini.ValueExists("FONT", "PREVIEW"));
  EXPECT_EQ(ini.ReadString("FONT", "PREVIEW", "1"), "");
}

TEST(IniFile, OddLinesAreSkipped) {
  TIniFile ini;
  ini.Parse("orphan=1\r\n[A]\r\nk=1\r\nk=2\r\nnoequals\r\n=novalue\r\n[broken\r\nz=9\r\n[ A ]\r\nm=3");
  EXPECT_EQ(ini.ReadString("A", "k"), "1");  // the first of two wins
  EXPECT_EQ(ini.Keys("A"), (QStringList{"k", "z", "m"}));
  EXPECT_EQ(ini.Sections(), QStringList{"A"});
  EXPECT_FALSE(ini.ValueExists("", "orphan"));
}

TEST(IniFile, WritesRoundTripThroughTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  TIniFile ini(path);
  ini.WriteString("JPEG", "Quality", "90");
  ini.WriteInteger("jpeg", "smooth", -3);
  ini.WriteString("FOLDERS", "Last", "/a b/c/");
  ini.WriteString("FOLDERS", "last", "/d/");  // same key, other case: replaced
  ini.WriteString("X", "Broken", "one\ntwo");
  ASSERT_TRUE(ini.UpdateFile());
  const TIniFile back(path);
  EXPECT_EQ(back.ReadString("JPEG", "Quality"), "90");
  EXPECT_EQ(back.ReadString("JPEG", "Smooth"), "-3");
  EXPECT_EQ(back.ReadString("FOLDERS", "Last"), "/d/");
  EXPECT_EQ(back.Keys("FOLDERS").size(), 1);
  EXPECT_EQ(back.ReadString("X", "Broken"), "one");
  TIniFile edit(path);
  edit.DeleteKey("jpeg", "QUALITY");
  edit.EraseSection("x");
  EXPECT_FALSE(edit.ValueExists("JPEG", "Quality"));
  EXPECT_FALSE(edit.SectionExists("X"));
}

TEST(IniFile, UntrustworthyFilesReadAsEmpty) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  QByteArray huge = "[JPEG]\nQuality=50\n";
  huge += QByteArray(TIniFile::kMaxFileSize, 'x');
  const Case cases[] = {
      {"binary", QByteArray::fromRawData("[JPEG]\nQuality=50\n\0\x01\x02\xff", sizeof("[JPEG]\nQuality=50\n\0\x01\x02\xff") - 1)},
      {"huge", huge},
      {"badutf8", QByteArray("[JPEG]\nQuality=50\n\xc3\x28\n")},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath(c.name);
    WriteBytes(path, c.bytes);
    TIniFile ini;
    EXPECT_FALSE(ini.Load(path)) << c.name;
    EXPECT_TRUE(ini.Sections().isEmpty()) << c.name;
  }
  TIniFile missing;
  EXPECT_FALSE(missing.Load(dir.filePath("none.ini")));
  // A folder in place of the file cannot be read either.
  QDir(dir.path()).mkdir("folder.ini");
  EXPECT_FALSE(missing.Load(dir.filePath("folder.ini")));
  EXPECT_TRUE(missing.Sections().isEmpty());
}

TEST(IniFile, TruncatedFileKeepsItsCompleteLines) {
  QTemporaryDir dir;
  const QString path = dir.filePath("t.ini");
  WriteBytes(path, "[JPEG]\nQuality=77\nSmooth=1");  // no final line break
  const TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("JPEG", "Quality"), "77");
  EXPECT_EQ(ini.ReadString("JPEG", "Smooth"), "1");
  WriteBytes(path, "[JPE");
  EXPECT_TRUE(TIniFile(path).Sections().isEmpty());
}

TEST(IniFile, UpdateFileFailsWhereNothingCanBeWritten) {
  TIniFile ini("/nonexistent-folder-for-tests/settings.ini");
  ini.WriteString("A", "b", "c");
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_FALSE(TIniFile().UpdateFile());
}
