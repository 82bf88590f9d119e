// The options dialog and the first-run box write settings.ini the way the exit does: a file
// too large to read whole is kept aside and the change written all the same, and a folder or
// a FIFO in the file's place is left as it is and the user told that the change is lost.
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>

#include "apptest.h"
#include "dialogs/firstruninfo.h"
#include "dialogs/optionsform.h"
#include "ini/inifile.h"

// Declared so gtest prints QString values readably in failure messages.
void PrintTo(const QString& s, std::ostream* os);

namespace {

enum class TPlace { Oversized, Folder, Fifo };

// One way the program writes settings, with the section, key and value it must leave in the file.
struct TWriter {
  const char* name;
  // Makes the dialog's change and presses its OK button by name.
  std::function<void(TMainForm1&)> confirm;
  const char* section;
  const char* key;
  const char* value;
};

// The options dialog sets the font size to 24 and presses Button2; the first-run box's Button1
// must store TRUE=0 under FIRSTRUN.
const TWriter kWriters[] = {
    {"options",
     [](TMainForm1& f) {
       TOptionsForm1 d(&f);
       // FormShow fills the dialog from the settings before the change is made.
       d.FormShow();
       d.findChild<QSpinBox*>("FontSizeSpinEdit1")->setValue(24);
       d.findChild<QPushButton*>("Button2")->click();
       EXPECT_EQ(d.result(), QDialog::Accepted);
     },
     "FONT", "SIZE", "24"},
    {"first run",
     [](TMainForm1& f) {
       TFirstRunInfo1 box(&f);
       box.findChild<QPushButton*>("Button1")->click();
       EXPECT_EQ(box.result(), QDialog::Accepted);
     },
     "FIRSTRUN", "TRUE", "0"},
};

class SettingsWrite : public AppTest {
 protected:
  // Real sections come first, then junk sections of about 4 KB each are added until the size
  // passes kMaxFileSize, so the file is just over the limit.
  QByteArray Oversized() {
    QByteArray big = "[FIRSTRUN]\nTRUE=1\n[FONT]\nDEFAULT=DejaVu Sans\nSIZE=12\n";
    const QByteArray junk = "[Junk]\nk=" + QByteArray(4000, 'j') + "\n";
    while (big.size() <= TIniFile::kMaxFileSize) big += junk;
    return big;
  }
};

TEST_F(SettingsWrite, AnOversizedFileIsKeptAsideAndTheChangeWritten) {
  const QByteArray big = Oversized();
  for (const TWriter& w : kWriters) {
    // A copy left by the previous writer is removed, so the check below reads only this round's
    // copy.
    QFile::remove(SettingsPath() + ".bad");
    WriteSettings(big);
    TMainForm1& f = MakeForm();
    ui->messages.clear();
    w.confirm(f);
    // The streamed text is only evaluated when the check fails, that is when a message exists.
    EXPECT_TRUE(ui->messages.empty()) << w.name << ": " << ui->messages.front().text.toStdString();
    QFile aside(SettingsPath() + ".bad");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << w.name;
    // The copy kept aside holds the oversized file byte for byte.
    EXPECT_EQ(aside.readAll(), big) << w.name;
    EXPECT_LT(QFileInfo(SettingsPath()).size(), TIniFile::kMaxFileSize) << w.name;
    const TIniFile after(SettingsPath());
    EXPECT_EQ(after.ReadString(w.section, w.key), w.value) << w.name;
    EXPECT_EQ(after.ReadString("FONT", "DEFAULT"), "DejaVu Sans") << w.name << ": the old settings stay";
  }
}

TEST_F(SettingsWrite, AFolderOrAFifoInTheFilesPlaceIsKeptAndTheUserTold) {
  for (const TPlace place : {TPlace::Folder, TPlace::Fifo})
    for (const TWriter& w : kWriters) {
      const std::string label = std::string(w.name) + (place == TPlace::Folder ? " folder" : " fifo");
      // Both a folder and a file from the previous round are cleared before the data folder is
      // made again, so the folder or FIFO can be created inside it.
      QDir(SettingsPath()).removeRecursively();
      QFile::remove(SettingsPath());
      QDir().mkpath(DataDir());
      if (place == TPlace::Folder) ASSERT_TRUE(QDir().mkpath(SettingsPath()));
      else ASSERT_EQ(::mkfifo(QFile::encodeName(SettingsPath()).constData(), 0600), 0);
      TMainForm1& f = MakeForm();
      ui->messages.clear();
      w.confirm(f);
      // Exactly one error message, naming the full settings path.
      ASSERT_EQ(ui->messages.size(), 1u) << label;
      EXPECT_EQ(ui->messages[0].text, "The settings could not be saved to \"" + SettingsPath() + "\".") << label;
      EXPECT_EQ(ui->messages[0].kind, mkError) << label;
      struct stat st {};
      // stat confirms that the folder or FIFO is still there and still of the same kind.
      ASSERT_EQ(::stat(QFile::encodeName(SettingsPath()).constData(), &st), 0) << label;
      EXPECT_TRUE(place == TPlace::Folder ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode)) << label;
      // Hidden and system entries are listed too, so neither a copy kept aside nor a temporary
      // file may be left beside the settings.
      EXPECT_EQ(QDir(DataDir()).entryList({"settings.ini*"}, QDir::AllEntries | QDir::Hidden | QDir::System), QStringList{"settings.ini"})
          << label << ": nothing beside it";
    }
}

}  // namespace
