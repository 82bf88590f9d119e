// Pending files (a file that takes its name only once whole) and the reasons a safe save gives:
// a kill leaves nothing, or on a file system without unnamed files one abandoned file of our
// pattern that the clean-up of a start removes, while a file still being written stays.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <set>
#include <string>

#include "childprocess.h"
#include "io/safesave.h"
#include "platform/io/filebytes.h"
#include "system/sysinfo.h"

namespace {

using pictavo::io::LastSaveFailure;
using pictavo::io::SafeSave;
using pictavo::io::SaveRefusal;
using pictavo::io::TPendingFile;
using pictavo::test::Bytes;
using pictavo::test::ReadFile;
using pictavo::test::WriteFile;

struct NamedPendingFiles {
  explicit NamedPendingFiles(bool named) { TPendingFile::SetUnnamedAllowed(!named); }
  ~NamedPendingFiles() { TPendingFile::SetUnnamedAllowed(true); }
};

class PendingFile : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.path().toStdString(); }
  std::string Path(const std::string& name) const { return Dir() + "/" + name; }
  std::set<std::string> Listing() const {
    std::set<std::string> out;
    for (const QString& n : QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
      out.insert(n.toStdString());
    return out;
  }
  std::string Text(const std::string& name) const {
    const Bytes b = ReadFile(Path(name));
    return std::string(b.begin(), b.end());
  }
  static bool Write(int fd, const std::string& s) { return pictavo::io::WriteAllToFd(fd, s.data(), s.size()); }
  int RemoveStale() const { return RemoveStaleFiles(dir_.path(), QRegularExpression("^\\.pictavo-[a-z0-9]{8}$")); }
  QTemporaryDir dir_;
};

TEST_F(PendingFile, TakesItsNameWholeOrLeavesNothingThatAStartKeeps) {
  for (bool named : {false, true}) {
    NamedPendingFiles mode(named);
    const char* label = named ? "named" : "unnamed";
    // Killed while writing.
    EXPECT_EQ(InChild([&] {
                TPendingFile f;
                if (!f.Open(Dir(), 0600) || !Write(f.Fd(), "half")) return false;
                ::raise(SIGKILL);
                return true;
              }),
              -1);
    EXPECT_EQ(Listing().size(), named ? 1u : 0u) << label;
    EXPECT_EQ(RemoveStale(), named ? 1 : 0) << label;
    EXPECT_TRUE(Listing().empty()) << label;

    // Alive: the clean-up leaves it; placed, it has its name alone, on a free name and over a
    // taken one.
    for (const std::string text : {"first", "second"}) {
      TPendingFile f;
      ASSERT_TRUE(f.Open(Dir(), 0640)) << label;
      ASSERT_TRUE(Write(f.Fd(), text));
      EXPECT_EQ(RemoveStale(), 0) << label;
      EXPECT_EQ(Listing().size(), named ? (text == "first" ? 1u : 2u) : (text == "first" ? 0u : 1u)) << label;
      ASSERT_TRUE(f.Place(Path("target"))) << label;
      EXPECT_EQ(Listing(), std::set<std::string>{"target"}) << label;
      EXPECT_EQ(Text("target"), text) << label;
    }
    // Never placed: gone with the object.
    {
      TPendingFile f;
      ASSERT_TRUE(f.Open(Dir(), 0600));
      ASSERT_TRUE(Write(f.Fd(), "dropped"));
    }
    EXPECT_EQ(Listing(), std::set<std::string>{"target"}) << label;
    EXPECT_EQ(Text("target"), "second");
    ::unlink(Path("target").c_str());
  }
  TPendingFile none;
  EXPECT_FALSE(none.Open(Path("no-folder"), 0600));
}

// The reason a save gives is the system's, or none when the producer failed on its own; a
// target that can never be replaced is named before anything is written.
TEST_F(PendingFile, SavesSayWhyTheyFailed) {
  WriteFile(Path("ro"), {'r'});
  ASSERT_EQ(::chmod(Path("ro").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(Path("adir").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("adir", Path("link-to-dir").c_str()), 0);
  struct Case {
    std::string name, refusal;
  };
  const Case cases[] = {
      {"ro", "Permission denied"},   {"adir", "Is a directory"}, {"pipe", "Is a named pipe"},
      {"link-to-dir", "Is a directory"}, {"new", ""},           {"missing/new", ""},  // the folder's absence shows on writing
      {std::string(256, 'n'), "File name too long"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaveRefusal(Path(c.name)), c.refusal) << c.name;
    if (c.refusal.empty()) continue;
    EXPECT_FALSE(SafeSave(Path(c.name), [](int fd) { return Write(fd, "x"); })) << c.name;
    EXPECT_EQ(LastSaveFailure(), c.refusal) << c.name;
  }
  EXPECT_FALSE(SafeSave(Path("missing/new"), [](int fd) { return Write(fd, "x"); }));
  EXPECT_EQ(LastSaveFailure(), "No such file or directory");
  EXPECT_FALSE(SafeSave(Path("new"), [](int) { return false; }));
  EXPECT_EQ(LastSaveFailure(), "") << "the producer's own failure has no system reason";
  EXPECT_TRUE(SafeSave(Path("new"), [](int fd) { return Write(fd, "x"); }));
  EXPECT_EQ(LastSaveFailure(), "");
  // A write that the file-size limit stops, however the producer goes on after it.
  EXPECT_EQ(InChild([&] {
              ::signal(SIGXFSZ, SIG_IGN);
              rlimit lim{4096, 4096};
              ::setrlimit(RLIMIT_FSIZE, &lim);
              const bool saved = SafeSave(Path("new"), [](int fd) {
                const bool ok = Write(fd, std::string(8192, 'b'));
                errno = 0;  // what the producer does on its way out may change errno
                return ok;
              });
              return !saved && LastSaveFailure() == "File too large";
            }),
            0);
  EXPECT_EQ(Text("new"), "x");
  EXPECT_EQ(Listing(), (std::set<std::string>{"ro", "adir", "pipe", "link-to-dir", "new"}));
}

}  // namespace
