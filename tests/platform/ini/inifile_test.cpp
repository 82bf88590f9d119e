#include "ini/inifile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>

namespace {
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
}  // namespace

TEST(IniFile, SectionsAndKeysIgnoreCaseKeysAndValuesAreTrimmed) {
  TIniFile ini;
  ini.Parse("[Jpeg]\nQuality = 80\nPath= C:\\some place \nQuoted=\"x\"\nEq=a=b\n; comment\n"
            "  [ font ]  \n\tCOLOR\t=\tff0000\t\n[FIRSTRUN]\nTRUE = 0 \n");
  EXPECT_EQ(ini.ReadString("JPEG", "quality"), "80");
  EXPECT_EQ(ini.ReadString("jpeg", "PATH"), "C:\\some place");
  EXPECT_EQ(ini.ReadString("JPEG", "Quoted"), "\"x\"");
  EXPECT_EQ(ini.ReadString("JPEG", "Eq"), "a=b");
  EXPECT_EQ(ini.ReadString("FONT", "color"), "ff0000");
  EXPECT_EQ(ini.ReadString("FIRSTRUN", "TRUE"), "0");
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
  EXPECT_EQ(ini.Keys("A"), (QStringList{"k", "m"}));  // z follows a broken header: no section
  EXPECT_EQ(ini.Sections(), QStringList{"A"});
  EXPECT_FALSE(ini.ValueExists("", "orphan"));
}

// Damaged files: each bad line is skipped and the rest is read; an exit that writes one key
// gives every other byte back unchanged.
TEST(IniFile, DamagedFilesAreReadLineByLineAndKeptByteForByte) {
  QTemporaryDir dir;
  QByteArray binary(3 << 20, '\0');
  std::mt19937 rng(7);
  for (char& c : binary) c = static_cast<char>(rng());
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"latin1", "[FIRSTRUN]\nTRUE=0\n[FOLDERS]\nLast=/home/u/\xC4pfel\nOpenFolder=/x/\n", "FOLDERS", "OpenFolder", "/x/"},
      {"latin1value", "[FOLDERS]\nLast=/home/u/\xC4pfel\n", "FOLDERS", "Last", "/home/u/\xC3\x84pfel"},
      {"nul", QByteArray("[FIRSTRUN]\nTRUE=0\n[JPEG]\nQuality=5\0 0\nSmooth=3\n", 47), "JPEG", "Smooth", "3"},
      {"nulline", QByteArray("[JPEG]\nQuality=5\0 0\n", 20), "JPEG", "Quality", ""},
      {"longline", "[FONT]\nSIZE=12\nDEFAULT=" + QByteArray(TIniFile::kMaxLineLength, 'x') + "\n[FIRSTRUN]\nTRUE=0\n",
       "FIRSTRUN", "TRUE", "0"},
      {"binary", "[FIRSTRUN]\nTRUE=0\n" + binary + "\n[FONT]\nSIZE=30\n", "FONT", "SIZE", "30"},
      {"crlf", "[FIRSTRUN]\r\nTRUE=0\r\n", "FIRSTRUN", "TRUE", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(c.name);
    WriteBytes(path, c.bytes);
    TIniFile ini;
    ASSERT_TRUE(ini.Load(path));
    EXPECT_EQ(ini.ReadString(c.section, c.key, "absent"), QString::fromUtf8(c.expected).isEmpty() ? "absent" : QString::fromUtf8(c.expected));
    EXPECT_EQ(ini.Bytes(), c.bytes);
    // Writing a key of a new section adds lines and changes none.
    ASSERT_TRUE(ini.WriteString("JPEG2000", "Quality", "90"));
    ASSERT_TRUE(ini.UpdateFile());
    const QByteArray after = ReadBytes(path);
    EXPECT_TRUE(after.startsWith(c.bytes));
    const TIniFile back(path);
    EXPECT_EQ(back.ReadString("JPEG2000", "Quality"), "90");
    EXPECT_EQ(back.ReadString(c.section, c.key, "absent"), ini.ReadString(c.section, c.key, "absent"));
  }
}

TEST(IniFile, WritingAKeyKeepsCommentsOrderAndOtherSections) {
  TIniFile ini;
  ini.Parse("; settings\n[JPEG]\n  Quality = 80  \n; a note\nSmooth=1\n\n[FONT]\nSIZE=12\n");
  ASSERT_TRUE(ini.WriteString("jpeg", "quality", "75"));
  ASSERT_TRUE(ini.WriteString("JPEG", "Huffman", "1"));
  ASSERT_TRUE(ini.WriteString("FONT", "COLOR", "FF0000"));
  EXPECT_EQ(ini.Bytes(),
            "; settings\n[JPEG]\nQuality=75\n; a note\nSmooth=1\nHuffman=1\n\n[FONT]\nSIZE=12\nCOLOR=FF0000\n");
  ini.DeleteKey("jpeg", "SMOOTH");
  ini.EraseSection("font");
  EXPECT_EQ(ini.Bytes(), "; settings\n[JPEG]\nQuality=75\n; a note\nHuffman=1\n\n");
}

TEST(IniFile, WriterRefusesWhatWouldNotReadBack) {
  struct Case {
    const char *section, *key;
    QString value;
  };
  const Case refused[] = {
      {"A", "[B]", "1"},        {"A", ";k", "1"},   {"A", "k=", "1"},       {"A", "k", "one\ntwo"},
      {"A", "k", "x\ry"},       {"A", " k", "1"},   {"A", "k", " padded"},  {"A", "k", "padded\t"},
      {"A]", "k", "1"},         {"", "k", "1"},     {"A", "", "1"},         {"A\n", "k", "1"},
      {"A", "k", QString(QChar(0))}, {"A", "k", QString(TIniFile::kMaxLineLength, 'v')},
  };
  for (const Case& c : refused) {
    TIniFile ini;
    ini.Parse("[A]\nk=old\n");
    EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.section << " " << c.key;
    EXPECT_EQ(ini.Bytes(), "[A]\nk=old\n");
  }
}

// Path values by their own bytes: the file holds exactly them, a new reading gives them back,
// and the text reading of the same line is what it always was (byte for character where the
// line is no UTF-8). A UTF-8 value's line is the one WriteString makes of its text.
TEST(IniFile, BytesAreWrittenAsTheyAreAndReadBackExactly) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  struct Case {
    const char* name;
    QByteArray value;
    QString text;  // what ReadString gives
  };
  const Case cases[] = {
      {"latin1", "/home/u/Fotos \xE9t\xE9/", QString::fromLatin1("/home/u/Fotos \xE9t\xE9/")},
      {"no text at all", "\xFF\xFE", QString::fromLatin1("\xFF\xFE")},
      {"utf8 and a stray byte", "/a/\xC3\xA9\xE9/", QString::fromLatin1("/a/\xC3\xA9\xE9/")},
      {"utf8", "/home/u/Fotos \xC3\xA9t\xC3\xA9/", QString::fromUtf8("/home/u/Fotos \xC3\xA9t\xC3\xA9/")},
      {"ascii", "/home/u/pictures/", "/home/u/pictures/"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, "[FIRSTRUN]\nTRUE=0\n[folders]\n  saveFOLDER = /old/  \nLast=/x/\n");
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteBytes("FOLDERS", "SaveFolder", c.value));
    ASSERT_TRUE(ini.WriteBytes("CLIPART", "ClipArtFolder", c.value));
    EXPECT_EQ(ini.ReadString("FOLDERS", "SaveFolder"), c.text);  // before the file is read again too
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadBytes(path), "[FIRSTRUN]\nTRUE=0\n[folders]\nsaveFOLDER=" + c.value +
                                   "\nLast=/x/\n\n[CLIPART]\nClipArtFolder=" + c.value + "\n");
    const TIniFile back(path);
    EXPECT_EQ(back.ReadBytes("Folders", "SAVEFOLDER", "absent"), c.value);
    EXPECT_EQ(back.ReadBytes("CLIPART", "ClipArtFolder", "absent"), c.value);
    EXPECT_EQ(back.ReadString("FOLDERS", "SaveFolder"), c.text);
    if (c.text.toUtf8() == c.value) {
      TIniFile asText;
      asText.Parse("[A]\n");
      ASSERT_TRUE(asText.WriteString("A", "k", c.text));
      TIniFile asBytes;
      asBytes.Parse("[A]\n");
      ASSERT_TRUE(asBytes.WriteBytes("A", "k", c.value));
      EXPECT_EQ(asBytes.Bytes(), asText.Bytes());
    }
  }
  // Read from a line as the text reading trims it; a missing key gives the default.
  TIniFile parsed;
  parsed.Parse("[A]\n k \t=  \xE9t\xE9 \t\r\nu= \xE2\x80\x83x\xE2\x80\x83 \n");
  EXPECT_EQ(parsed.ReadBytes("a", "K"), "\xE9t\xE9");
  EXPECT_EQ(parsed.ReadString("a", "K"), QString::fromLatin1("\xE9t\xE9"));
  EXPECT_EQ(parsed.ReadBytes("A", "u"), "x");  // em spaces around it, as the text is trimmed
  EXPECT_EQ(parsed.ReadBytes("A", "none", "dflt"), "dflt");
  EXPECT_EQ(parsed.ReadBytes("B", "k"), "");
}

TEST(IniFile, BytesThatWouldNotReadBackAreRefused) {
  struct Case {
    const char *section, *key;
    QByteArray value;
  };
  const Case refused[] = {
      {"A", "k", "one\ntwo"},
      {"A", "k", "x\ry"},
      {"A", "k", QByteArray("a\0b", 3)},
      {"A", "k", " padded"},
      {"A", "k", "padded\t"},
      {"A", "k", "/x\xA0"},                // read byte for character: a no-break space at the end
      {"A", "k", "\xE3\x80\x80/x/"},       // UTF-8's ideographic space in front
      {"A", "k", QByteArray(TIniFile::kMaxLineLength - 1, 'v')},
      {"A", "[B]", "1"},
      {"A", "k=", "1"},
      {"A]", "k", "1"},
      {"", "k", "1"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.value.left(40).toStdString());
    TIniFile ini;
    ini.Parse("[A]\nk=old\n");
    EXPECT_FALSE(ini.WriteBytes(c.section, c.key, c.value)) << c.section << " " << c.key;
    EXPECT_EQ(ini.Bytes(), "[A]\nk=old\n");
    EXPECT_EQ(ini.ReadBytes("A", "k"), "old");
  }
  TIniFile longest;
  EXPECT_TRUE(longest.WriteBytes("A", "k", QByteArray(TIniFile::kMaxLineLength - 2, 'v')));
}

// Random entries that the writer accepts come back from the file exactly as written.
TEST(IniFile, FuzzedWritesReadBackAsWritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath("fuzz.ini");
  std::mt19937 rng(20261215);
  const QString alphabet = QString::fromUtf8("ab[];=# \t\r\n\\\"'Zz09\xC3\x84\xE2\x82\xAC.") + QChar(0);
  auto randomText = [&](int maxLen) {
    QString s;
    const int n = static_cast<int>(rng() % static_cast<unsigned>(maxLen + 1));
    for (int i = 0; i < n; ++i) s += alphabet[static_cast<int>(rng() % alphabet.size())];
    return s;
  };
  int accepted = 0;
  for (int round = 0; round < 300; ++round) {
    TIniFile ini(path);
    std::vector<std::array<QString, 3>> written;
    for (int i = 0; i < 8; ++i) {
      const std::array<QString, 3> e{randomText(6), randomText(6), randomText(10)};
      if (ini.WriteString(e[0], e[1], e[2])) {
        written.push_back(e);
        ++accepted;
      }
    }
    ASSERT_TRUE(ini.UpdateFile());
    const TIniFile back(path);
    for (const auto& e : written) {
      // A later write of the same key (other letter case) wins over an earlier one.
      QString expected = e[2];
      for (const auto& later : written)
        if (later[0].compare(e[0], Qt::CaseInsensitive) == 0 && later[1].compare(e[1], Qt::CaseInsensitive) == 0)
          expected = later[2];
      EXPECT_TRUE(back.ValueExists(e[0], e[1])) << e[0].toStdString() << "/" << e[1].toStdString();
      EXPECT_EQ(back.ReadString(e[0], e[1]), expected);
    }
    QFile::remove(path);
  }
  EXPECT_GT(accepted, 100);
}

TEST(IniFile, MissingFifoAndFolderReadAsEmptyWithoutWaiting) {
  QTemporaryDir dir;
  TIniFile ini;
  EXPECT_FALSE(ini.Load(dir.filePath("none.ini")));
  const QString fifo = dir.filePath("fifo.ini");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_FALSE(ini.Load(fifo));  // returns at once: no writer is ever coming
  QDir(dir.path()).mkdir("folder.ini");
  EXPECT_FALSE(ini.Load(dir.filePath("folder.ini")));
  EXPECT_TRUE(ini.Sections().isEmpty());
}

TEST(IniFile, OnlyRegularFilesAreReplaced) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("fifo");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString toFifo = dir.filePath("link-to-fifo.ini");
  ASSERT_TRUE(QFile::link(fifo, toFifo));
  for (const QString& path : {fifo, toFifo, dir.filePath("dangling.ini")}) {
    if (path.endsWith("dangling.ini")) {
      ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), path));
    }
    TIniFile ini(path);
    ini.WriteString("A", "b", "c");
    EXPECT_FALSE(ini.UpdateFile()) << path.toStdString();
  }
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(fifo).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(QFileInfo(toFifo).symLinkTarget(), fifo);
  EXPECT_FALSE(QFile::exists(dir.filePath("nowhere")));

  // A symlink to a regular file: the target is replaced, the link stays.
  const QString real = dir.filePath("real.ini");
  WriteBytes(real, "[A]\nb=old\n");
  ASSERT_EQ(chmod(QFile::encodeName(real).constData(), 0640), 0);
  const QString link = dir.filePath("settings.ini");
  ASSERT_TRUE(QFile::link(real, link));
  TIniFile ini(link);
  ASSERT_TRUE(ini.WriteString("A", "b", "new"));
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadBytes(real), "[A]\nb=new\n");
  ASSERT_EQ(stat(QFile::encodeName(real).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(QDir(dir.path()).entryList({".*"}, QDir::Files | QDir::Hidden).isEmpty());  // no temporary left
}

TEST(IniFile, FailedWritesLeaveTheOldFileWhole) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  const QByteArray old = "[FIRSTRUN]\nTRUE=0\n[FONT]\nSIZE=12\n";
  WriteBytes(path, old);
  // A full disk, made by a file-size limit in a child process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    TIniFile ini(path);
    ini.WriteString("JPEG", "Quality", "90");
    _exit(ini.UpdateFile() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported success";
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_TRUE(QDir(dir.path()).entryList({".*"}, QDir::Files | QDir::Hidden).isEmpty());

  // A folder that cannot be written (root may write anywhere: then there is nothing to check).
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
    TIniFile ini(path);
    ini.WriteString("JPEG", "Quality", "90");
    EXPECT_FALSE(ini.UpdateFile());
    chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_EQ(ReadBytes(path), old);
  }
  TIniFile nowhere("/nonexistent-folder-for-tests/settings.ini");
  nowhere.WriteString("A", "b", "c");
  EXPECT_FALSE(nowhere.UpdateFile());
  EXPECT_FALSE(TIniFile().UpdateFile());
}

TEST(IniFile, AFileTooLargeToHoldIsReadInPartAndNeverWritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath("big.ini");
  QByteArray big = "[JPEG]\nQuality=50\n";
  big += QByteArray(TIniFile::kMaxFileSize, 'x');
  WriteBytes(path, big);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("JPEG", "Quality"), "50");
  ini.WriteString("JPEG", "Quality", "60");
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_EQ(QFileInfo(path).size(), big.size());
}

TEST(IniFile, TruncatedFileKeepsItsCompleteLines) {
  QTemporaryDir dir;
  const QString path = dir.filePath("t.ini");
  WriteBytes(path, "[JPEG]\nQuality=77\nSmooth=1");  // no final line break
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("JPEG", "Quality"), "77");
  EXPECT_EQ(ini.ReadString("JPEG", "Smooth"), "1");
  ASSERT_TRUE(ini.WriteString("JPEG", "Huffman", "0"));
  EXPECT_EQ(ini.Bytes(), "[JPEG]\nQuality=77\nSmooth=1\nHuffman=0\n");
  WriteBytes(path, "[JPE");
  EXPECT_TRUE(TIniFile(path).Sections().isEmpty());
}

// Sections and keys are found by hash: a settings file of 100 000 sections (1.3 MB) loads,
// answers, takes the exit's writes (new keys inside sections at its start, so that every
// later line moves) and is saved in well under half a second.
TEST(IniFile, HundredThousandSectionsLoadAndSaveAtOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  QByteArray bytes = "[JPEG]\nQuality=80\n\n[FOLDERS]\nLast=/x/\n\n";
  for (int i = 0; i < 100000; ++i) bytes += "[Plugin" + QByteArray::number(i) + "]\nv=" + QByteArray::number(i) + "\n";
  bytes += "[FONT]\nCOLOR=00FF00\n";
  ASSERT_GT(bytes.size(), 1300000);
  WriteBytes(path, bytes);

  // Processor time, not wall time, so a loaded machine does not fail it: a lookup that walks
  // the sections takes seconds here, the hashed one a small fraction of the bound.
  const auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  };
  const qint64 start = cpuMs();
  TIniFile ini(path);
  ASSERT_EQ(ini.ReadString("JPEG", "Quality"), "80");
  for (int i = 0; i < 100000; i += 7) ASSERT_EQ(ini.ReadString("plugin" + QString::number(i), "V"), QString::number(i));
  for (const char* key : {"Quality", "Smooth", "Huffman", "Progressive"}) ASSERT_TRUE(ini.WriteString("JPEG", key, "5"));
  ASSERT_TRUE(ini.WriteString("JPEG2000", "Quality", "90"));
  ASSERT_TRUE(ini.WriteString("FOLDERS", "Last", "/y/"));
  ASSERT_TRUE(ini.WriteString("FOLDERS", "Last2", "/z/"));
  ASSERT_TRUE(ini.WriteString("FONT", "COLOR", "FF0000"));
  ASSERT_TRUE(ini.UpdateFile());
  const qint64 elapsed = cpuMs() - start;
  EXPECT_LT(elapsed, 2000);
  RecordProperty("milliseconds", static_cast<int>(elapsed));

  const TIniFile back(path);
  EXPECT_EQ(back.Sections().size(), 100004);
  EXPECT_EQ(back.Keys("JPEG"), (QStringList{"Quality", "Smooth", "Huffman", "Progressive"}));
  EXPECT_EQ(back.ReadString("FOLDERS", "Last2"), "/z/");
  EXPECT_EQ(back.ReadString("Plugin99999", "v"), "99999");
  EXPECT_EQ(back.ReadString("FONT", "COLOR"), "FF0000");
  EXPECT_EQ(back.ReadString("JPEG2000", "Quality"), "90");
  EXPECT_TRUE(ReadBytes(path).startsWith("[JPEG]\nQuality=5\nSmooth=5\nHuffman=5\nProgressive=5\n\n[FOLDERS]\n"
                                         "Last=/y/\nLast2=/z/\n\n[Plugin0]\nv=0\n"));
}

// New keys go after the last line of their section, in whichever of its blocks that is; each
// insertion moves the places of every section and key after it.
TEST(IniFile, KeysWrittenIntoRepeatedSectionsLandInPlace) {
  TIniFile ini;
  ini.Parse("[A]\na=1\n\n[B]\nb=1\n\n[a]\nc=1\nA=shadowed\n\n[C]\n");
  ASSERT_TRUE(ini.WriteString("A", "x", "1"));
  ASSERT_TRUE(ini.WriteString("B", "y", "2"));
  ASSERT_TRUE(ini.WriteString("a", "z", "3"));
  ASSERT_TRUE(ini.WriteString("b", "w", "4"));
  ASSERT_TRUE(ini.WriteString("C", "k", "5"));
  ASSERT_TRUE(ini.WriteString("A", "A", "9"));  // the first of the two
  EXPECT_EQ(ini.Bytes(), "[A]\na=9\n\n[B]\nb=1\ny=2\nw=4\n\n[a]\nc=1\nA=shadowed\nx=1\nz=3\n\n[C]\nk=5\n");
  EXPECT_EQ(ini.Keys("A"), (QStringList{"a", "c", "x", "z"}));
  EXPECT_EQ(ini.ReadString("A", "C"), "1");
  EXPECT_EQ(ini.ReadString("B", "W"), "4");

  ini.DeleteKey("a", "a");  // both entries of the key go
  ASSERT_TRUE(ini.WriteString("B", "v", "6"));
  ASSERT_TRUE(ini.WriteString("A", "a", "7"));
  EXPECT_EQ(ini.Bytes(), "[A]\n\n[B]\nb=1\ny=2\nw=4\nv=6\n\n[a]\nc=1\nx=1\nz=3\na=7\n\n[C]\nk=5\n");
  EXPECT_EQ(ini.Keys("A"), (QStringList{"c", "x", "z", "a"}));
  ini.EraseSection("B");
  ASSERT_TRUE(ini.WriteString("C", "m", "8"));
  ASSERT_TRUE(ini.WriteString("B", "n", "9"));
  EXPECT_EQ(ini.Bytes(), "[A]\n\n[a]\nc=1\nx=1\nz=3\na=7\n\n[C]\nk=5\nm=8\n\n[B]\nn=9\n");
  EXPECT_EQ(ini.Sections(), (QStringList{"A", "C", "B"}));
}

// Two names are one section (or key) exactly when QString compares them equal without regard
// to case: letters whose folding is not their lower case, pairs of surrogates, lone ones.
TEST(IniFile, NamesMatchAsCaseInsensitiveComparisonSays) {
  const QString names[] = {
      "plain",
      "PLAIN",
      QString::fromUtf8("stra\xC3\x9F" "e"),           // ß
      QString::fromUtf8("STRA\xE1\xBA\x9E" "E"),       // capital ẞ folds to ß
      "STRASSE",
      QString::fromUtf8("\xCE\xA3\xCE\xB1"),           // Σα
      QString::fromUtf8("\xCF\x82\xCE\xB1"),           // ςα: final sigma folds to σ
      QString::fromUtf8("\xCF\x83\xCE\x91"),           // σΑ
      "Kelvin",
      QString::fromUtf8("\xE2\x84\xAA" "elvin"),       // Kelvin sign
      QString::fromUtf8("\xC4\xB0nfo"),                // İ
      "info",
      QString::fromUtf8("\xF0\x90\x90\x80"),           // Deseret capital, a surrogate pair
      QString::fromUtf8("\xF0\x90\x90\xA8"),           // its small letter
      QString(QChar(0xD800)),
      QString(QChar(0xDC00)),
      QString(QChar(0xFFFD)),
  };
  for (const QString& a : names) {
    TIniFile written, parsed;
    ASSERT_TRUE(written.WriteString(a, a, "value"));
    parsed.Parse("[" + a.toUtf8() + "]\n" + a.toUtf8() + "=value\n");
    const bool lone = a.size() == 1 && a[0].isSurrogate();  // no UTF-8 for it: written only
    for (const QString& b : names) {
      SCOPED_TRACE((a + " / " + b).toStdString());
      const bool same = a.compare(b, Qt::CaseInsensitive) == 0;
      EXPECT_EQ(written.SectionExists(b), same);
      EXPECT_EQ(written.ValueExists(a, b), same);
      if (!lone) {
        EXPECT_EQ(parsed.ReadString(b, b, "absent"), same ? "value" : "absent");
      }
    }
  }
}

// A file too large to read whole is kept aside as it is; the settings read and changed are
// written in its place, small enough to be read whole at the next start, so that a second
// save neither cuts them again nor sets anything aside over the kept file.
TEST(IniFile, AnOversizedFileIsKeptAsideAndTheSettingsWritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  QByteArray big = "; mine\n[JPEG]\nQuality=50\n[FONT]\nSIZE=12\n";
  const QByteArray junk = "[Junk]\nk=" + QByteArray(1000, 'j') + "\n";
  while (big.size() <= TIniFile::kMaxFileSize + (1 << 20)) big += junk;
  big += "[TAIL]\nunread=1\n";
  WriteBytes(path, big);

  TIniFile ini(path);
  ASSERT_EQ(ini.ReadString("JPEG", "Quality"), "50");
  ASSERT_FALSE(ini.SectionExists("TAIL"));
  ASSERT_TRUE(ini.WriteString("JPEG", "Quality", "60"));
  ASSERT_TRUE(ini.WriteString("JPEG2000", "Quality", "90"));
  ASSERT_TRUE(ini.WriteString("FONT", "COLOR", "FF0000"));
  ASSERT_TRUE(ini.WriteBytes("FOLDERS", "Last", "/home/u/Fotos \xE9t\xE9/"));
  ini.DeleteKey("FONT", "SIZE");
  EXPECT_FALSE(ini.UpdateFile());  // never cut by the plain write
  ASSERT_TRUE(ini.SetOversizedFileAside());
  ASSERT_TRUE(ini.UpdateFile());

  EXPECT_EQ(ReadBytes(path + ".bad"), big);
  const QByteArray written = ReadBytes(path);
  EXPECT_LT(written.size(), TIniFile::kMaxFileSize - (512 << 10));
  EXPECT_TRUE(written.startsWith("; mine\n[JPEG]\nQuality=60\n[FONT]\nCOLOR=FF0000\n[Junk]\n"));
  TIniFile back(path);
  EXPECT_EQ(back.ReadString("JPEG", "Quality"), "60");
  EXPECT_EQ(back.ReadString("JPEG2000", "Quality"), "90");
  EXPECT_EQ(back.ReadString("FONT", "COLOR"), "FF0000");
  EXPECT_FALSE(back.ValueExists("FONT", "SIZE"));
  EXPECT_EQ(back.ReadString("Junk", "k"), QString(1000, 'j'));
  EXPECT_TRUE(written.endsWith("\n[FOLDERS]\nLast=/home/u/Fotos \xE9t\xE9/\n"));
  EXPECT_EQ(back.ReadBytes("FOLDERS", "Last"), "/home/u/Fotos \xE9t\xE9/");

  // The next start reads the file whole and writes it in place.
  ASSERT_TRUE(back.WriteString("JPEG", "Quality", "70"));
  ASSERT_TRUE(back.UpdateFile());
  ASSERT_TRUE(back.SetOversizedFileAside());
  EXPECT_EQ(ReadBytes(path + ".bad"), big);
  EXPECT_EQ(TIniFile(path).ReadString("JPEG2000", "Quality"), "90");
  EXPECT_TRUE(QDir(dir.path()).entryList({".*"}, QDir::Files | QDir::Hidden).isEmpty());
}
