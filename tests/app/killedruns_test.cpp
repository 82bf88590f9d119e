// What a run that is killed leaves behind, and what the next start clears: the backup copy,
// mru.ini and the INI files are written through pending files, a kill at any moment leaves at
// most a locked-and-abandoned one of our own pattern, and the start removes exactly those. The
// temporary file lives in our own folder, so the user's files in the temporary folder stay.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <random>

#include "apptest.h"
#include "fileroutines.h"
#include "ini/inifile.h"
#include "io/safesave.h"
#include "system/folders.h"

namespace {

using pictavo::io::TPendingFile;

void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

QStringList Listing(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Restores the pending files' way of being made when the test ends.
struct NamedPendingFiles {
  explicit NamedPendingFiles(bool named) { TPendingFile::SetUnnamedAllowed(!named); }
  ~NamedPendingFiles() { TPendingFile::SetUnnamedAllowed(true); }
};

// Sets TMPDIR for one scope.
struct TempDirVar {
  explicit TempDirVar(const QString& dir) : old_(qgetenv("TMPDIR")), had_(qEnvironmentVariableIsSet("TMPDIR")) {
    qputenv("TMPDIR", dir.toUtf8());
  }
  ~TempDirVar() {
    if (had_) qputenv("TMPDIR", old_);
    else qunsetenv("TMPDIR");
  }
  QByteArray old_;
  bool had_;
};

// A child that writes the data folder's files over and over, killed with SIGKILL after `ms`.
void KillWhileWriting(const QString& data, const QString& source, int ms) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int round = 0;; ++round) {
      CopyFileSafely(source, data + "Backup/Backup-1");
      TIniFile settings(data + "settings.ini");
      settings.WriteInteger("JPEG", "Quality", round % 100);
      settings.UpdateFile();
      TIniFile placement(data + "FORM.INI");
      placement.WriteInteger("FORM", "Left", round);
      placement.UpdateFile();
      const std::string line = "/pictures/" + std::to_string(round) + ".jpg\n";
      pictavo::io::SafeSave(QFile::encodeName(data + "mru.ini").toStdString(), [&](int fd) {
        return pictavo::io::WriteAllToFd(fd, line.data(), line.size());
      });
    }
  }
  ASSERT_GT(pid, 0);
  ::usleep(static_cast<useconds_t>(ms) * 1000);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
}

using KilledRuns = AppTest;

// Kills at random moments, with unnamed pending files and on a file system that has none:
// after the next start only the files themselves are there, each whole.
TEST_F(KilledRuns, NoFileOfOursStaysOnceTheProgramStartsAgain) {
  QTemporaryDir pics;
  const QString source = pics.filePath("photo.jpg");
  QByteArray picture(6 << 20, '\0');
  for (qsizetype i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 + (i >> 12));
  Write(source, picture);
  MakeForm();  // makes the data folder tree
  form.reset();
  const QString data = DataDir();
  const QStringList files = {"FORM.INI", "mru.ini", "settings.ini"};
  std::mt19937 rng(2026);
  int strays = 0;
  for (bool named : {false, true}) {
    NamedPendingFiles mode(named);
    for (int kill = 0; kill < 15; ++kill) {
      KillWhileWriting(data, source, 5 + static_cast<int>(rng() % 60));
      QStringList left = Listing(data);
      for (const QString& f : files + QStringList{"Backup"}) left.removeAll(f);
      strays += static_cast<int>(left.size() + Listing(data + "Backup").filter(QRegularExpression("^\\.")).size());
    }
  }
  EXPECT_GT(strays, 0) << "no kill met a pending file: the test proves nothing";

  MakeForm();
  const QStringList left = Listing(data);
  for (const QString& name : left)
    EXPECT_TRUE(files.contains(name) || name == "Backup") << name.toStdString();
  for (const QString& name : Listing(data + "Backup")) EXPECT_EQ(name, "Backup-1");
  const QFileInfo backup(data + "Backup/Backup-1");
  if (backup.exists()) {
    QFile b(backup.filePath());
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), picture) << "a copy under its name is always whole";
  }
}

// The start removes our patterns that nobody holds, and nothing else: not a pending file that a
// running program still writes, not the user's files, not our files' own names.
TEST_F(KilledRuns, TheStartRemovesOnlyAbandonedFilesOfOurPatterns) {
  const QString data = home_.path() + "/Tessaly Software/Pictavo/";
  ASSERT_TRUE(QDir().mkpath(data + "Backup"));
  NamedPendingFiles mode(true);
  TPendingFile live;
  ASSERT_TRUE(live.Open(QFile::encodeName(data + "Backup").toStdString(), 0600));
  const QStringList pendingNow = Listing(data + "Backup");
  ASSERT_EQ(pendingNow.size(), 1);
  EXPECT_TRUE(pendingNow[0].startsWith(".pictavo-"));
  // Written here and held by nobody: as a killed run leaves them.
  struct Case {
    const char* name;
    bool backupFolder;
    bool removed;
  };
  const Case cases[] = {
      {".pictavo-k3x9q0z1", false, true}, {".pictavo-k3x9q0z1", true, true},  {".backup-Ab12Cd", true, true},
      {"mru.ini.Xy12ab", false, true},    {".settings.ini.abcDEF", false, true}, {".FORM.INI.123abc", false, true},
      {".backup-Ab12Cd", false, false},   {"mru.ini.Xy12a", false, false},     {".pictavo-K3X9Q0Z1", false, false},
      {".pictavo-k3x9q0z12", false, false}, {"mru.ini", false, false},       {"settings.ini", false, false},
      {"notes.txt", false, false},        {"Backup-1", true, false},         {".backup-Ab12Cd.jpg", true, false},
      {"mru.ini.Xy12ab", true, false},
  };
  for (const Case& c : cases) Write((c.backupFolder ? data + "Backup/" : data) + c.name, "x");
  ASSERT_TRUE(QFile::link(data + "notes.txt", data + ".backup-Lnk123"));

  MakeForm();
  for (const Case& c : cases)
    EXPECT_EQ(QFileInfo::exists((c.backupFolder ? data + "Backup/" : data) + c.name), !c.removed)
        << c.name << (c.backupFolder ? " in Backup" : "");
  EXPECT_TRUE(Listing(data + "Backup").contains(pendingNow[0])) << "a file being written stays";
  EXPECT_TRUE(QFileInfo(data + ".backup-Lnk123").isSymLink());
  live.Discard();
  EXPECT_FALSE(Listing(data + "Backup").contains(pendingNow[0]));
}

// The user's own files in the temporary folder survive a start, whatever their names; the
// program's temporary file lives in its own folder and goes at exit.
TEST_F(KilledRuns, TheUsersFilesInTheTemporaryFolderStay) {
  QTemporaryDir tmp;
  TempDirVar t(tmp.path());
  for (const char* name : {"KWVnotes1", "KWVabc123", "KWV123456"}) Write(tmp.filePath(name), "mine");
  const QString own = tmp.path() + "/" + OwnTempFolderName() + "/";
  ASSERT_TRUE(QDir().mkpath(own));
  QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  Write(own + "KWVdead01", "");  // a killed run's
  TMainForm1& f = MakeForm();
  for (const char* name : {"KWVnotes1", "KWVabc123", "KWV123456"})
    EXPECT_TRUE(QFile::exists(tmp.filePath(name))) << name;
  EXPECT_FALSE(QFile::exists(own + "KWVdead01"));
  const QString temp = TempFileName;
  EXPECT_TRUE(temp.startsWith(own + "KWV")) << temp.toStdString();
  EXPECT_TRUE(QFile::exists(temp));
  f.close();
  EXPECT_FALSE(QFile::exists(temp));
}

}  // namespace
