/*
 * Tests folder lookup, temporary-file creation and cleanup, file size and free-space queries, and
 * the scripted system UI, by changing environment variables and checking what lands on disk.
 * EnvVar swaps a variable for one scope and puts it back, so tests that set HOME, XDG_DATA_HOME or
 * TMPDIR leave the process as they found it. Several checks read permission bits with stat, masked
 * by 0777, to show that created files and folders are open to their owner only.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <limits>

#include "system/folders.h"
#include "system/sysinfo.h"
#include "system/systemui.h"

namespace {
// Sets an environment variable for one scope.
class EnvVar {
 public:
  // Records whether the variable was set, and its old value, before changing it; a null value
  // unsets the variable instead of setting it empty.
  EnvVar(const char* name, const QByteArray* value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    if (had_) old_ = qgetenv(name);
    if (value) qputenv(name, *value);
    else qunsetenv(name);
  }
  // Restores the earlier state: the old value if there was one, otherwise unset, so a variable
  // that was absent does not come back as an empty one.
  ~EnvVar() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  // Kept as a pointer, not a copy: the name passed in must outlive this object, as the string
  // literals used here do.
  const char* name_;
  bool had_;
  // Meaningful only when had_ is true.
  QByteArray old_;
};
}  // namespace

// An absolute XDG_DATA_HOME is used with a slash added; a relative one counts as unset, so
// HOME/.local/share is used.
TEST(Folders, DataFolderFollowsXdgDataHome) {
  const QByteArray xdg = "/tmp/some-data-home";
  {
    EnvVar e("XDG_DATA_HOME", &xdg);
    EXPECT_EQ(GetSpecialFolderPath(sfAppData), "/tmp/some-data-home/");
  }
  const QByteArray relative = "relative/data";
  const QByteArray home = "/tmp/some-home";
  // Declared outside the inner scopes so HOME stays fixed for both fallback checks; the later
  // EnvVar objects are destroyed first and restore before it.
  EnvVar h("HOME", &home);
  {
    EnvVar e("XDG_DATA_HOME", &relative);
    EXPECT_EQ(GetSpecialFolderPath(sfAppData), "/tmp/some-home/.local/share/");
  }
  EnvVar e("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(GetSpecialFolderPath(sfAppData), "/tmp/some-home/.local/share/");
}

// IsExistingFolder expects an absolute path to an existing directory, with or without a trailing
// slash.
TEST(Folders, PathHelpers) {
  EXPECT_EQ(IncludeTrailingSlash(""), "");
  EXPECT_EQ(IncludeTrailingSlash("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingSlash("/a/"), "/a/");
  QTemporaryDir dir;
  EXPECT_TRUE(IsExistingFolder(dir.path()));
  EXPECT_TRUE(IsExistingFolder(dir.path() + "/"));
  EXPECT_FALSE(IsExistingFolder(dir.path() + "/missing"));
  EXPECT_FALSE(IsExistingFolder("DEFAULT"));
  EXPECT_FALSE(IsExistingFolder("."));  // relative texts never count
  EXPECT_FALSE(IsExistingFolder(""));
  EXPECT_TRUE(ProgramFolderPath().endsWith('/'));
  EXPECT_TRUE(GetSpecialFolderPath(sfMyPictures).endsWith('/'));
}

// Two calls give different names, each starting with the prefix and longer than eight characters,
// created empty with mode 0600.
TEST(SysInfo, TemporaryFilesAreNewPrivateAndUnpredictable) {
  const QString a = GetTempFileNameWithPrefix("KWV");
  const QString b = GetTempFileNameWithPrefix("KWV");
  ASSERT_FALSE(a.isEmpty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(QFileInfo(a).fileName().startsWith("KWV"));
  EXPECT_GT(QFileInfo(a).fileName().size(), 8);
  EXPECT_EQ(QFileInfo(a).size(), 0);
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(a).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  QFile::remove(a);
  QFile::remove(b);
}

// -1 covers a missing file, a directory and an empty path alike.
TEST(SysInfo, FileSizes) {
  QTemporaryDir dir;
  QFile f(dir.filePath("five"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("12345");
  f.close();
  EXPECT_EQ(GetFileSizeBytes(dir.filePath("five")), 5);
  EXPECT_EQ(GetFileSizeBytes(dir.filePath("none")), -1);
  EXPECT_EQ(GetFileSizeBytes(dir.path()), -1);
  EXPECT_EQ(GetFileSizeBytes(""), -1);
}

// The path need not exist yet; no filesystem has the largest int64 count of bytes free.
TEST(SysInfo, FreeDiskSpaceOfThePathsFilesystem) {
  QTemporaryDir dir;
  EXPECT_TRUE(HasFreeDiskSpace(dir.path(), 1));
  EXPECT_TRUE(HasFreeDiskSpace(dir.path() + "/not/yet/made/file.jpg", 1));
  EXPECT_TRUE(HasFreeDiskSpace("", 0));
  EXPECT_FALSE(HasFreeDiskSpace(dir.path(), std::numeric_limits<std::int64_t>::max()));
}

// Once answers runs out, a Yes/No question gets mrNo and an OK message gets mrOk; OpenFileName
// likewise returns an empty name once fileNames is used up.
TEST(SystemUi, ScriptedAnswersAndRecordsUntilRemoved) {
  TSystemUi* desktop = &SystemUi();
  {
    TScriptedSystemUi script;
    EXPECT_EQ(&SystemUi(), &script);
    script.answers.push_back(mrYes);
    EXPECT_EQ(SystemUi().MessageBox(nullptr, "q1", mkInformation, mbYesNo), mrYes);
    EXPECT_EQ(SystemUi().MessageBox(nullptr, "q2", mkInformation, mbYesNo), mrNo);
    EXPECT_EQ(SystemUi().MessageBox(nullptr, "e", mkError, mbOK), mrOk);
    ASSERT_EQ(script.messages.size(), 3u);
    EXPECT_EQ(script.messages[2].kind, mkError);
    script.openUrlSucceeds = false;
    EXPECT_FALSE(SystemUi().OpenUrl("https://x.example/"));
    EXPECT_EQ(script.openedUrls.back(), "https://x.example/");
    script.fileNames.push_back("/tmp/a.jpg");
    EXPECT_EQ(SystemUi().OpenFileName(nullptr, "Open", "", ""), "/tmp/a.jpg");
    EXPECT_EQ(SystemUi().OpenFileName(nullptr, "Open", "", ""), "");
    SystemUi().ShowHelp(nullptr, "/p/help.chm", "::/Selection.htm");
    ASSERT_EQ(script.helpCalls.size(), 1u);
    EXPECT_EQ(script.helpCalls[0].topic, "::/Selection.htm");
  }
  // Destroying the scripted UI puts the earlier one back.
  EXPECT_EQ(&SystemUi(), desktop);
}

TEST(Folders, NoHomeGivesNoDataFolderAndTheFallbackIsPrivate) {
  QTemporaryDir tmp;
  const QByteArray tmpPath = tmp.path().toUtf8();
  EnvVar t("TMPDIR", &tmpPath);
  EnvVar x("XDG_DATA_HOME", nullptr);
  const QByteArray root = "/";
  // The cast gives the braced list one pointer type, so nullptr and &root can share it.
  for (const QByteArray* home : {static_cast<const QByteArray*>(nullptr), &root}) {
    EnvVar h("HOME", home);
    EXPECT_EQ(GetSpecialFolderPath(sfAppData), "");
  }
  const QString fallback = FallbackDataFolder();
  EXPECT_EQ(fallback, tmp.path() + QString("/pictavo-%1/").arg(getuid()));
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(fallback).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(FallbackDataFolder(), fallback);  // the same folder at the next start
  // A folder of that name that others may write is not trusted: a fresh one is made.
  ASSERT_EQ(chmod(QFile::encodeName(fallback).constData(), 0777), 0);
  // After the chmod to 0777 the old folder is passed over and a new one is made under the same
  // temporary folder.
  const QString other = FallbackDataFolder();
  EXPECT_NE(other, fallback);
  EXPECT_TRUE(other.startsWith(tmp.path() + "/pictavo-"));
  EXPECT_TRUE(QFileInfo(other).isDir());
}

// Only files this program can prove its own go: in its own folder, of its own pattern, and held
// by no running program. The user's files of a like name in the temporary folder stay.
TEST(SysInfo, StaleTemporaryFilesOfOurOwnFolderAreRemovedAndNothingElse) {
  QTemporaryDir tmp;
  const QByteArray tmpPath = tmp.path().toUtf8();
  EnvVar t("TMPDIR", &tmpPath);
  // TMPDIR points into the test's own temporary folder, so the cleanup below sees only files made
  // here.
  const QString own = tmp.path() + "/" + OwnTempFolderName() + "/";
  const QString held = GetTempFileNameWithPrefix("KWV");
  ASSERT_TRUE(held.startsWith(own + "KWV")) << held.toStdString();
  // Three prefix characters plus six more.
  EXPECT_EQ(QFileInfo(held).fileName().size(), 9);
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(own).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto touch = [&](const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  };
  touch(tmp.filePath("KWVnotes1"));  // the user's own, beside our folder
  touch(tmp.filePath("KWVabc123"));  // ours in shape, but nothing proves it
  touch(own + "KWVabc123");          // left by a killed run
  touch(own + "OTHabc123");          // another prefix
  touch(own + "KWVshort");           // not a name of ours
  touch(own + "KWVabc12-");
  ASSERT_TRUE(QFile::link(tmp.filePath("KWVnotes1"), own + "KWVlink12"));
  // Only the stale KWVabc123 inside our folder goes; the file just made here stays although its
  // name has the same shape, and the symlink stays a symlink.
  EXPECT_EQ(RemoveStaleTempFiles("KWV"), 1);
  EXPECT_FALSE(QFile::exists(own + "KWVabc123"));
  EXPECT_TRUE(QFile::exists(held));
  for (const QString& kept : {tmp.filePath("KWVnotes1"), tmp.filePath("KWVabc123"), own + "OTHabc123", own + "KWVshort",
                              own + "KWVabc12-"})
    EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
  EXPECT_TRUE(QFileInfo(own + "KWVlink12").isSymLink());

  // A folder of our name that others may write is not ours: nothing in it is touched, and the
  // next file goes to a fresh folder.
  QFile::remove(held);
  // Once our folder is writable by others, cleanup removes nothing and the next temporary file
  // goes to a folder whose name adds a dash and a suffix.
  ASSERT_EQ(chmod(QFile::encodeName(own).constData(), 0777), 0);
  touch(own + "KWVxyz789");
  EXPECT_EQ(RemoveStaleTempFiles("KWV"), 0);
  EXPECT_TRUE(QFile::exists(own + "KWVxyz789"));
  const QString elsewhere = GetTempFileNameWithPrefix("KWV");
  EXPECT_FALSE(elsewhere.startsWith(own)) << elsewhere.toStdString();
  EXPECT_TRUE(elsewhere.startsWith(tmp.path() + "/" + OwnTempFolderName() + "-")) << elsewhere.toStdString();
}
