/*
 * Exercises the main form TMainForm1 through the AppTest fixture: settings reading and writing,
 * damaged or unusual settings files, window placement, named components, side-bar groups, enabled
 * states, tools, status texts and the first-run box. Most tests follow one path: WriteSettings
 * puts a settings file in the data folder, MakeForm builds a form that reads it into globals such
 * as JpegQuality, and exit1Click or close writes them back for a TIniFile to read. The globals are
 * shared between the form and the checks, so they are read right after MakeForm or changed just
 * before the exit. Placement lives in a separate FORM.INI in the data folder.
 */
#include <QAction>
#include <QScreen>
#include <QStatusBar>
#include <QActionGroup>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "apptest.h"
#include "dialogs/firstruninfo.h"
#include "ini/inifile.h"
#include "sidebar.h"
#include "system/folders.h"
#include "view/imagemview.h"
#include "view/imageview.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFileInfo>

namespace {
// Dereferences what Action returns, so the name must be one the form registers.
bool Enabled(TMainForm1& f, const char* name) { return f.Action(name)->isEnabled(); }
// Checks the menu's action in the menu bar rather than the QMenu itself, whose own visibility only
// reflects whether the popup is open.
bool MenuShown(QMenu* m) { return m->menuAction()->isVisible(); }
}  // namespace

using MainForm = AppTest;

// With no settings file every global takes its built-in value, and building the form also creates
// the Backup folder and the temporary file named by TempFileName.
TEST_F(MainForm, StartsWithTheDefaultsWhenThereIsNoSettingsFile) {
  TMainForm1& f = MakeForm();
  EXPECT_EQ(f.windowTitle(), "Pictavo");
  // The form registers itself in the MainForm1 global as it is built.
  EXPECT_EQ(MainForm1, &f);
  EXPECT_EQ(DataFolder, DataDir());
  EXPECT_TRUE(QDir(DataDir() + "Backup").exists());
  EXPECT_EQ(HelpFileName, ProgramFolder + "help.chm");
  EXPECT_EQ(JpegQuality, 90);
  EXPECT_EQ(JpegSmooth, 0);
  EXPECT_EQ(JpegHuffman, 0);
  EXPECT_EQ(JpegProgressive, 0);
  EXPECT_EQ(Jpeg2000Quality, 90);
  EXPECT_EQ(LastFolder, GetSpecialFolderPath(sfMyPictures));
  EXPECT_EQ(LastFolder2, GetSpecialFolderPath(sfMyPictures));
  EXPECT_EQ(DefaultOpenFolder, "");
  EXPECT_EQ(DefaultSaveFolder, "");
  EXPECT_TRUE(BackupEnabled);
  EXPECT_TRUE(f.Action("AutofitButton1")->isChecked());
  EXPECT_TRUE(SaveLockPreview);
  EXPECT_EQ(CanvasBackColorText, "clWhite");
  EXPECT_EQ(ClipArtFolder, "");
  EXPECT_EQ(ClipArtCategory, 0);
  EXPECT_EQ(TextFontName, "");
  EXPECT_EQ(TextFontSize, 48);
  EXPECT_EQ(TextFontColor, clRed);
  EXPECT_TRUE(TextFontPreview);
  EXPECT_TRUE(ShowFirstRunInfo);
  // The processing component is tied to the main view and allows one undo step by default.
  EXPECT_EQ(f.ImageProc1.UndoLimit(), 1);
  EXPECT_EQ(f.ImageProc1.AttachedImageView(), f.ImageView1);
  EXPECT_EQ(ThumbStripHeight, 101);
  EXPECT_EQ(ThumbResampleFilter, rfNearest);
  EXPECT_EQ(DecorResampleFilter, rfLanczos3);
  EXPECT_TRUE(QFile::exists(TempFileName));
  EXPECT_TRUE(HomePageAddress.contains(".example"));
}

// Every key is set so each reading rule shows once, with values placed at or past the edges of
// their ranges.
TEST_F(MainForm, ReadsEachSettingWithItsRules) {
  QTemporaryDir folder;
  const QString noSlash = folder.path();
  // The same temporary folder path, without a trailing slash, fills four keys so the folder rules
  // can be compared side by side.
  WriteSettings(QString("[JPEG]\nQuality=0\nSmooth=-5\nHuffman=7\nProgressive=1\n"
                        "[JPEG2000]\nQuality=150\n"
                        "[FOLDERS]\nLast=%1\nLast2=/no/such/folder\nOpenFolder=DEFAULT\nSaveFolder=%1\n"
                        "[BACKUP]\nImageBackup=FaLsE\n[SETTINGS]\nDisableAutofit=TRUE\n[SAVE]\nLockPreview=False\n"
                        "[CANVAS]\nBackColor=clRed\n[CLIPART]\nClipArtFolder=%1\nClipArtType=3\n"
                        "[FONT]\nDEFAULT=DejaVu Sans\nSIZE=0\nCOLOR=00ff80\nPREVIEW=\n[FIRSTRUN]\nTRUE=0\n")
                    .arg(noSlash)
                    .toUtf8());
  TMainForm1& f = MakeForm();
  EXPECT_EQ(JpegQuality, 1);
  // Smooth has a floor of 0, so -5 is read as 0, while Huffman takes 7 as given.
  EXPECT_EQ(JpegSmooth, 0);
  EXPECT_EQ(JpegHuffman, 7);
  EXPECT_EQ(JpegProgressive, 1);
  EXPECT_EQ(Jpeg2000Quality, 100);
  // An existing last folder is taken as written, but Last2 names a missing folder and falls back
  // to the pictures folder.
  EXPECT_EQ(LastFolder, noSlash);
  EXPECT_EQ(LastFolder2, GetSpecialFolderPath(sfMyPictures));
  // OpenFolder=DEFAULT is read as the empty string, the same as having no key.
  EXPECT_EQ(DefaultOpenFolder, "");
  EXPECT_EQ(DefaultSaveFolder, noSlash + "/");
  // Boolean values match regardless of case, so FaLsE reads as false.
  EXPECT_FALSE(BackupEnabled);
  // DisableAutofit=TRUE leaves the Autofit action unchecked.
  EXPECT_FALSE(f.Action("AutofitButton1")->isChecked());
  EXPECT_FALSE(SaveLockPreview);
  EXPECT_EQ(CanvasBackColorText, "clRed");
  EXPECT_EQ(ClipArtFolder, noSlash + "/");
  EXPECT_EQ(ClipArtCategory, 3);
  EXPECT_EQ(TextFontName, "DejaVu Sans");
  // SIZE=0 is accepted, so there is no lower bound on the font size.
  EXPECT_EQ(TextFontSize, 0);
  // COLOR is RRGGBB text turned into a TColor with red in the low byte: 00ff80 gives red 00, green
  // ff, blue 80, which is 0x80FF00.
  EXPECT_EQ(TextFontColor, TColor(0x80FF00));
  // An empty PREVIEW value keeps its default of true.
  EXPECT_TRUE(TextFontPreview);
  EXPECT_FALSE(ShowFirstRunInfo);
}

// Each case gives its text and the quality, size and colour it should yield; a rejected value
// keeps its default (90, 48, clRed).
TEST_F(MainForm, MalformedNumbersAndColoursKeepTheDefaults) {
  struct Case {
    const char* text;
    int quality, size;
    TColor color;
  };
  // Trailing letters, values too big for an int, a colour of 7 digits, non-hex digits and spaces
  // inside a number are rejected. Spaces around keys and values are trimmed, section and key names
  // match regardless of case, and SIZE=300 shows there is no upper bound on size.
  const Case cases[] = {
      {"[JPEG]\nQuality=9x\n[FONT]\nSIZE=12pt\nCOLOR=red\n", 90, 48, clRed},
      {"[JPEG]\nQuality=99999999999\n[FONT]\nSIZE=\nCOLOR=0000FF0\n", 90, 48, clRed},
      {"[JPEG]\nQuality= 80\n[FONT]\nSIZE=300\nCOLOR=GG0000\n", 80, 300, clRed},  // spaces around go
      {"[JPEG]\nQuality = 8 0\n[FONT]\n SIZE = 30 \nCOLOR = 00FF00 \n", 90, 30, TColor(0x00FF00)},
      {"[jpeg]\nquality=80\n[font]\ncolor=0000FF\n", 80, 48, clBlue},
  };
  // Case 4 sets the size to 30 and case 5 has no SIZE key yet expects 48, so each newly built form
  // starts again from the defaults.
  for (const Case& c : cases) {
    WriteSettings(c.text);
    MakeForm();
    EXPECT_EQ(JpegQuality, c.quality) << c.text;
    EXPECT_EQ(TextFontSize, c.size) << c.text;
    EXPECT_EQ(TextFontColor, c.color) << c.text;
  }
}

// Four files damaged in different ways. Each must still yield its good lines and survive the exit
// with the untouched sections kept byte for byte.
TEST_F(MainForm, DamagedSettingsFilesLoseOnlyTheirBadLinesAndTheExitKeepsTheRest) {
  // 3 << 20 is 3 MiB of varied non-text bytes, placed ahead of a JPEG section that must still be
  // found.
  QByteArray binary(3 << 20, '\0');
  for (qsizetype i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) >> 3);
  // The exit writes none of these lines' sections, so they come back byte for byte.
  const QByteArray untouched = "; my notes\n[FIRSTRUN]\nTRUE = 0 \n[BACKUP]\nImageBackup=false\n";
  // The FONT and FOLDERS sections are rewritten by the exit, so they are checked by value after it
  // rather than by bytes.
  const QByteArray keep = untouched + "[FONT]\nDEFAULT=DejaVu Sans\n[FOLDERS]\nOpenFolder=DEFAULT\n";
  struct Case {
    const char* name;
    QByteArray bytes;
    int quality;
  };
  // latin1 holds a byte that is not valid UTF-8, which costs only its own line. nul's explicit
  // length 27 keeps the embedded NUL that a plain string literal would stop at, and that line's
  // Quality is lost. truncated ends mid-key with no '=' or newline.
  const Case cases[] = {
      {"latin1", keep + "Last=/home/\xC4rger\n[JPEG]\nQuality=50\n", 50},
      {"nul", keep + QByteArray("[JPEG]\nQuality=5\0\nSmooth=1\n", 27), 90},
      {"binary", keep + binary + "\n[JPEG]\nQuality=60\n", 60},
      {"truncated", keep + "[JPEG]\nQual", 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings(c.bytes);
    TMainForm1& f = MakeForm();
    EXPECT_EQ(JpegQuality, c.quality);
    // The FIRSTRUN line has spaces around key and value, and is still read as 0.
    EXPECT_FALSE(ShowFirstRunInfo);
    EXPECT_EQ(TextFontName, "DejaVu Sans");
    f.exit1Click();
    const TIniFile after(SettingsPath());
    EXPECT_EQ(after.ReadString("FIRSTRUN", "TRUE"), "0");
    EXPECT_EQ(after.ReadString("FONT", "DEFAULT"), "DejaVu Sans");
    EXPECT_EQ(after.ReadString("FOLDERS", "OpenFolder"), "DEFAULT");
    // The exit writes the JPEG section with the quality that was read, so a lost line comes back
    // as the default 90.
    EXPECT_EQ(after.ReadString("JPEG", "Quality"), QString::number(c.quality));
    QFile file(SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith(untouched));  // comments and spacing too
    EXPECT_FALSE(BackupEnabled);
  }
}

// The settings path is made something other than a regular file, first a FIFO and then a
// directory. Both the start and the exit must cope without blocking or replacing it.
TEST_F(MainForm, SettingsThatAreNoRegularFileGiveTheDefaultsWithoutWaiting) {
  // A FIFO in the file's place: the start does not wait for a writer, the exit leaves it.
  QDir().mkpath(DataDir());
  // 0600 gives only the owner read and write. Without a writer, a blocking open of the FIFO would
  // hang the start.
  ASSERT_EQ(mkfifo(QFile::encodeName(SettingsPath()).constData(), 0600), 0);
  // Neither is replaced; the user is told once that the settings could not be saved.
  const auto toldOnce = [this] {
    // ASSERT inside the lambda only ends the lambda. The message list is cleared afterwards so the
    // second check counts afresh.
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].text, "The settings could not be saved to \"" + SettingsPath() + "\".");
    EXPECT_EQ(ui->messages[0].kind, mkError);
    ui->messages.clear();
  };
  {
    TMainForm1& f = MakeForm();
    EXPECT_EQ(JpegQuality, 90);
    EXPECT_TRUE(ShowFirstRunInfo);
    f.exit1Click();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(SettingsPath()).constData(), &st), 0);
    // The exit leaves the FIFO in place rather than swapping in a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    toldOnce();
  }
  // Folders where the files should be.
  QFile::remove(SettingsPath());
  QFile::remove(DataDir() + "FORM.INI");
  QDir().mkpath(SettingsPath());
  // FORM.INI is a directory too, so no placement can be read and the window opens maximised.
  QDir().mkpath(DataDir() + "FORM.INI");
  TMainForm1& f = MakeForm();
  EXPECT_EQ(JpegQuality, 90);
  f.show();
  // Either form of the check is accepted, since the window state may be applied before or after
  // the window system reports it.
  EXPECT_TRUE(f.isMaximized() || f.windowState() & Qt::WindowMaximized);
  f.exit1Click();
  EXPECT_TRUE(QFileInfo(SettingsPath()).isDir());
  toldOnce();
}

// A settings file too large to read whole: the exit writes this run's settings in its place,
// keeps the old file whole beside it, and has nothing to tell.
TEST_F(MainForm, AnOversizedSettingsFileIsKeptAsideAndTheSettingsSaved) {
  // The first sections come before the junk, so they are still read from the oversized file.
  QByteArray big = "[FIRSTRUN]\nTRUE=0\n[FONT]\nDEFAULT=DejaVu Sans\n";
  const QByteArray junk = "[Junk]\nk=" + QByteArray(4000, 'j') + "\n";
  while (big.size() <= TIniFile::kMaxFileSize) big += junk;
  WriteSettings(big);
  {
    TMainForm1& f = MakeForm();
    EXPECT_FALSE(ShowFirstRunInfo);
    JpegQuality = 42;
    f.exit1Click();
  }
  // Setting the old file aside and writing anew counts as a success, so no message is raised.
  EXPECT_TRUE(ui->messages.empty());
  QFile aside(SettingsPath() + ".bad");
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), big);
  const TIniFile after(SettingsPath());
  EXPECT_EQ(after.ReadString("JPEG", "Quality"), "42");
  EXPECT_EQ(after.ReadString("FIRSTRUN", "TRUE"), "0");
  EXPECT_EQ(after.ReadString("FONT", "DEFAULT"), "DejaVu Sans");
  // The new file holds only this run's settings and the sections read from the head, so none of
  // the junk is carried over and it is below the limit.
  EXPECT_LT(QFileInfo(SettingsPath()).size(), TIniFile::kMaxFileSize);
  MakeForm();
  EXPECT_EQ(JpegQuality, 42);
}

// With neither XDG_DATA_HOME nor HOME set, the data folder goes under TMPDIR in a folder named
// with the user id, so users sharing one temporary folder get separate folders.
TEST_F(MainForm, WithoutAHomeTheDataFolderIsAPrivateOneUnderTheTemporaryFolder) {
  QTemporaryDir tmp;
  const QByteArray oldHome = qgetenv("HOME"), oldTmp = qgetenv("TMPDIR");
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("HOME");
  qputenv("TMPDIR", tmp.path().toUtf8());
  MakeForm();
  const QString expected = tmp.path() + QString("/pictavo-%1/Tessaly Software/Pictavo/").arg(getuid());
  EXPECT_EQ(DataFolder, expected);
  EXPECT_TRUE(QDir(expected + "Backup").exists());
  form->exit1Click();
  EXPECT_TRUE(QFile::exists(expected + "settings.ini"));
  // Destroys the form while the temporary folder still exists and before the environment is put
  // back.
  form.reset();
  qputenv("HOME", oldHome);
  if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", oldTmp);
}

// The settings file starts with keys the run never changes, to show the exit merges into the file
// rather than replacing it.
TEST_F(MainForm, WritesTheSettingsAtExitAndReadsThemAgain) {
  WriteSettings("[FOLDERS]\nOpenFolder=DEFAULT\n[FIRSTRUN]\nTRUE=0\n");
  QTemporaryDir last;
  {
    TMainForm1& f = MakeForm();
    JpegQuality = 75;
    JpegSmooth = 10;
    Jpeg2000Quality = 60;
    // LastFolder must name an existing folder to survive the next read, hence the temporary one.
    LastFolder = last.path();
    SaveLockPreview = false;
    CanvasBackColorText = "clYellow";
    ClipArtCategory = 4;
    TextFontColor = 0x00FF00;
    f.Action("AutofitButton1")->setChecked(false);
    const QString temp = TempFileName;
    f.close();  // the close box takes the Exit road
    EXPECT_FALSE(QFile::exists(temp));
  }
  const TIniFile ini(SettingsPath());
  EXPECT_EQ(ini.ReadString("JPEG", "Quality"), "75");
  // Booleans are written in lower case, and the unchecked Autofit action is stored as
  // DisableAutofit=true.
  EXPECT_EQ(ini.ReadString("SETTINGS", "DisableAutofit"), "true");
  EXPECT_EQ(ini.ReadString("SAVE", "LockPreview"), "false");
  // Colours are written back as upper-case RRGGBB, the inverse of the reading rule.
  EXPECT_EQ(ini.ReadString("FONT", "COLOR"), "00FF00");
  EXPECT_EQ(ini.ReadString("FOLDERS", "OpenFolder"), "DEFAULT");  // others' keys are kept
  EXPECT_EQ(ini.ReadString("FIRSTRUN", "TRUE"), "0");
  EXPECT_TRUE(QFile::exists(DataDir() + "FORM.INI"));
  // The exit also stores the window placement in FORM.INI under its FORM section.
  EXPECT_TRUE(TIniFile(DataDir() + "FORM.INI").SectionExists("FORM"));

  TMainForm1& again = MakeForm();
  EXPECT_EQ(JpegQuality, 75);
  EXPECT_EQ(JpegSmooth, 10);
  EXPECT_EQ(Jpeg2000Quality, 60);
  EXPECT_EQ(LastFolder, last.path());
  EXPECT_FALSE(SaveLockPreview);
  EXPECT_EQ(CanvasBackColorText, "clYellow");
  EXPECT_EQ(ClipArtCategory, 4);
  EXPECT_EQ(TextFontColor, TColor(0x00FF00));
  EXPECT_FALSE(again.Action("AutofitButton1")->isChecked());
}

// A stored placement with State 0 keeps the window unmaximised and applies each readable value on
// its own.
TEST_F(MainForm, StoredPlacementIsRestoredInsteadOfMaximising) {
  QDir().mkpath(DataDir());
  TIniFile ini(DataDir() + "FORM.INI");
  ini.WriteString("FORM", "Left", "10");
  ini.WriteString("FORM", "Top", "20");
  ini.WriteString("FORM", "Width", "800");
  ini.WriteString("FORM", "Height", "junk");
  ini.WriteString("FORM", "State", "0");
  ASSERT_TRUE(ini.UpdateFile());
  WriteSettings("[FIRSTRUN]\nTRUE=0\n");
  TMainForm1& f = MakeForm();
  f.show();
  EXPECT_FALSE(f.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(f.width(), 800);
  EXPECT_EQ(f.height(), 703);  // an unreadable height keeps the designed one
}

// Each row is Left, Top, Width and Height, with values at int limits, past 64-bit range, negative,
// tiny or huge. Each must still give a window placed on the available screen area.
TEST_F(MainForm, DamagedPlacementsStillGiveAWindowOnTheScreen) {
  WriteSettings("[FIRSTRUN]\nTRUE=0\n");
  const char* cases[][4] = {
      {"2147483000", "2147483000", "16384", "16384"},
      {"-2147483648", "-2147483648", "1", "1"},
      {"9223372036854775807", "0", "-5", "0"},
      {"100", "100", "99999999999999", "480"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c[0]);
    QDir().mkpath(DataDir());
    TIniFile ini(DataDir() + "FORM.INI");
    // Erasing the section first keeps keys from an earlier row out of this one.
    ini.EraseSection("FORM");
    ini.WriteString("FORM", "Left", c[0]);
    ini.WriteString("FORM", "Top", c[1]);
    ini.WriteString("FORM", "Width", c[2]);
    ini.WriteString("FORM", "Height", c[3]);
    ini.WriteString("FORM", "State", "0");
    ASSERT_TRUE(ini.UpdateFile());
    TMainForm1& f = MakeForm();
    f.show();
    const QRect avail = f.screen()->availableGeometry();
    // Whole on the screen, as far as its minimum size lets it be.
    const QRect g = f.geometry();
    // (A few pixels may go to the window's frame.)
    EXPECT_GE((g & avail).width(), std::min(g.width(), avail.width()) - 8) << g.x() << " " << g.width();
    EXPECT_GE((g & avail).height(), std::min(g.height(), avail.height()) - 8) << g.y() << " " << g.height();
    // The minimum size is 320x240, or the screen's available size if that is smaller.
    EXPECT_GE(f.width(), std::min(320, avail.width()));
    EXPECT_GE(f.height(), std::min(240, avail.height()));
    f.exit1Click();
    // What is stored back is the window as placed.
    const TIniFile back(DataDir() + "FORM.INI");
    // toInt gives 0 for unreadable text, so any damage that had been written back would show up as
    // a window off the screen here.
    const QRect stored(back.ReadString("FORM", "Left").toInt(), back.ReadString("FORM", "Top").toInt(),
                       back.ReadString("FORM", "Width").toInt(), back.ReadString("FORM", "Height").toInt());
    EXPECT_GE((stored & avail).width(), std::min(stored.width(), avail.width()) - 8);
    EXPECT_GE((stored & avail).height(), std::min(stored.height(), avail.height()) - 8);
  }
}

// Looks components up by object name, so renaming one breaks the lookup and whatever else finds it
// by that name.
TEST_F(MainForm, HasItsComponentsUnderTheirNames) {
  TMainForm1& f = MakeForm();
  for (const char* name : {"AdvMainMenu1", "AdvToolBar1", "AdvPanel1", "AdvOfficePager1", "GroupBar1", "GroupBar4",
                           "AdvPanel2", "ImageMView1", "ImageView1", "Panel1", "Label1", "Image2", "Label2",
                           "AdvPanel3", "AdvGlowButton1", "AdvGlowButton2", "AdvGlowButton3", "AdvOfficeStatusBar1",
                           "StatusPanel4", "EffectsGroup1", "AddonGroup3"})
    EXPECT_NE(f.findChild<QWidget*>(name), nullptr) << name;
  for (const char* name : {"File1", "Edit1", "Image1", "Colors1", "Filter1", "Effects1", "View1", "Help1"})
    EXPECT_NE(f.findChild<QMenu*>(name), nullptr) << name;
  for (const char* name : {"Open1", "Close1", "save1", "SaveAs1", "ExportTo1", "Print1", "PageSetup1", "exit1",
                           "RecentItem6", "NoRecentItems1", "Undo1", "Redo1", "Cut1", "Clear1", "SelectAll1",
                           "Crop1", "Sepia1", "Misc1", "FullScreen1", "N3002", "HideMenu1", "About1",
                           "QuenburySoftwareOnline1", "AdvToolBarButton12", "AutofitButton1"})
    EXPECT_NE(f.Action(name), nullptr) << name;
  EXPECT_EQ(f.findChild<QLabel*>("Label2")->text(), "to open and start editing your picture.");
  EXPECT_EQ(f.AdvGlowButton3->text(), "Original");
  EXPECT_EQ(f.UndoTimer1->interval(), 250);
  EXPECT_EQ(f.ThreadedTimer1->interval(), 600);
  EXPECT_FALSE(f.UndoTimer1->isActive());
  EXPECT_EQ(f.AdvPanel1->width(), 209);
  EXPECT_EQ(f.AdvOfficePager1->tabText(3), "Add-on");
  // The Add-on tab exists at index 3 but stays hidden.
  EXPECT_FALSE(f.AdvOfficePager1->isTabVisible(3));
  // Copy1 is hidden, and Cut1 is left out of the Edit menu.
  EXPECT_FALSE(f.Action("Copy1")->isVisible());
  EXPECT_FALSE(f.Edit1->actions().contains(f.Action("Cut1")));
  EXPECT_TRUE(f.actions().contains(f.Action("Cut1")));  // its key works without a menu item
  EXPECT_FALSE(f.Action("AdvToolBarButton4")->isVisible());
  EXPECT_EQ(f.StatusText(0), "No file loaded.");
}

// Each row gives the group, its caption, how many items are visible, and the captions of its first
// and last items.
TEST_F(MainForm, SideBarGroupsHoldTheirItems) {
  TMainForm1& f = MakeForm();
  struct Expect {
    TSideBarGroup* group;
    const char* caption;
    int visible;
    const char* first;
    const char* last;
  };
  const Expect cases[] = {
      {f.EffectsGroup1, "Basic", 9, "Auto Crop", "Saturation"},
      {f.EffectsGroup2, "Adjustments", 6, "Adjust Temperature", "Sharpen"},
      {f.EffectsGroup3, "Advanced", 4, "Add Light", "Negative"},
      {f.DecorateGroup1, "Graphics", 9, "Add Custom Frame..", "Item18"},
      {f.DecorateGroup2, "Effects", 7, "Lens", "Misc"},
      {f.FilterGroup1, "Filters", 12, "Blur", "Weave"},
      {f.AddonGroup1, "Frames & Objects", 0, "Item1", "Item21"},
  };
  for (const Expect& e : cases) {
    EXPECT_EQ(e.group->Caption(), e.caption);
    int visible = 0;
    // ItemVisible's bool adds as 0 or 1.
    for (int i = 0; i < e.group->ItemCount(); ++i) visible += e.group->ItemVisible(i);
    EXPECT_EQ(visible, e.visible) << e.caption;
    EXPECT_EQ(e.group->ItemCaption(0), e.first);
    EXPECT_EQ(e.group->ItemCaption(e.group->ItemCount() - 1), e.last);
  }
  EXPECT_EQ(f.DecorateGroup1->ItemCount(), 19);
  // Captions keep the doubled ampersand that stops it from being read as a shortcut mark, while
  // the list item shows a single one.
  EXPECT_EQ(f.DecorateGroup1->ItemCaption(3), "Frames && Borders");
  EXPECT_EQ(f.DecorateGroup1->Items()->item(3)->text(), "Frames & Borders");
  EXPECT_TRUE(f.AddonGroup2->isHidden());
  // Every item runs a command, the hidden add-on items of "Graphics" and "Frames & Objects"
  // included; the hidden items of the other two add-on groups do nothing.
  for (TSideBarGroup* g : f.SideBarGroups())
    for (int i = 0; i < g->ItemCount(); ++i)
      EXPECT_EQ(g->HasItemCommand(i), g != f.AddonGroup2 && g != f.AddonGroup3)
          << g->objectName().toStdString() << " " << i;
}

// A side-bar item runs its command: an effect item its strip, the hidden "Item9" of "Graphics"
// the strip of add-on 1.
TEST_F(MainForm, SideBarItemsRunTheirCommands) {
  TMainForm1& f = MakeForm();
  LoadPictureFor(f, 60, 40);
  struct Case {
    TSideBarGroup* group;
    const char* caption;
    int family;
  } cases[] = {{f.EffectsGroup1, "Saturation", 2}, {f.FilterGroup1, "Blur", 6}, {f.DecorateGroup2, "Tiles", 14}};
  // Returns -1 when no caption matches.
  auto indexOf = [](TSideBarGroup* g, const QString& caption) {
    for (int i = 0; i < g->ItemCount(); ++i)
      if (g->ItemCaption(i) == caption) return i;
    return -1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // PreviewFamily is reset before each item, so a command that sets nothing shows as 0.
    PreviewFamily = 0;
    c.group->RunItem(indexOf(c.group, c.caption));
    EXPECT_EQ(PreviewFamily, c.family);
  }
  // The add-on items choose their add-on (whose library this test folder does not hold).
  for (const auto& [caption, addon] : {std::pair{"Item9", 1}, std::pair{"Item18", 10}}) {
    f.DecorateGroup1->RunItem(indexOf(f.DecorateGroup1, caption));
    EXPECT_EQ(f.AddonIndex, addon) << caption;
  }
}

// Without a picture only file-opening and view commands are usable. Loading one enables the
// editing menus, expands the side bar and starts the undo poll.
TEST_F(MainForm, NoPictureAndPictureLoadedStates) {
  TMainForm1& f = MakeForm();
  EXPECT_FALSE(Enabled(f, "Close1"));
  EXPECT_FALSE(Enabled(f, "ExportTo1"));
  EXPECT_TRUE(Enabled(f, "Open1"));
  EXPECT_FALSE(MenuShown(f.Edit1));
  EXPECT_FALSE(MenuShown(f.Effects1));
  EXPECT_TRUE(MenuShown(f.View1));
  EXPECT_FALSE(Enabled(f, "Zoomin1"));
  EXPECT_TRUE(Enabled(f, "HideMenu1"));
  EXPECT_FALSE(f.AdvPanel1->isEnabled());
  EXPECT_FALSE(f.EffectsGroup1->Expanded());
  EXPECT_FALSE(Enabled(f, "AdvToolBarButton2"));
  EXPECT_FALSE(Enabled(f, "AdvToolBarButton12"));
  EXPECT_TRUE(Enabled(f, "AdvToolBarButton1"));
  EXPECT_FALSE(f.AdvGlowButton1->isEnabled());
  EXPECT_FALSE(f.Panel1->isHidden());

  LoadPicture(40, 30);
  EXPECT_TRUE(Enabled(f, "Close1"));
  EXPECT_TRUE(MenuShown(f.Edit1));
  EXPECT_TRUE(MenuShown(f.Filter1));
  EXPECT_TRUE(Enabled(f, "FitToScreen1"));
  EXPECT_TRUE(f.AdvPanel1->isEnabled());
  EXPECT_TRUE(f.EffectsGroup3->Expanded());
  EXPECT_TRUE(Enabled(f, "AdvToolBarButton10"));
  EXPECT_TRUE(f.Action("AdvToolBarButton5")->isChecked());
  // The undo timer polls every 250 ms and refreshes the undo, redo and original buttons.
  EXPECT_TRUE(f.UndoTimer1->isActive());
  EXPECT_TRUE(f.Panel1->isHidden());
  EXPECT_FALSE(f.AdvGlowButton1->isEnabled());  // nothing to undo yet
  EXPECT_FALSE(f.AdvGlowButton3->isEnabled());  // no file behind the picture

  // The poll follows the processing component and the file name.
  f.ImageProc1.SaveUndo();
  CurrentFileName = "/tmp/picture.jpg";
  // Nothing notifies the buttons directly, so the check waits for a poll tick, up to 2000 ms.
  ASSERT_TRUE(WaitUntil([&] { return f.AdvGlowButton1->isEnabled(); }, 2000));
  EXPECT_TRUE(Enabled(f, "Undo1"));
  EXPECT_FALSE(f.AdvGlowButton2->isEnabled());
  EXPECT_TRUE(f.AdvGlowButton3->isEnabled());

  // Clearing ImageLoaded and rerunning the menu switch returns the form to its no-picture state:
  // the timer stops and the pager goes back to its first page.
  ImageLoaded = false;
  f.MenuOnOff1Execute();
  EXPECT_FALSE(f.AdvGlowButton1->isEnabled());
  EXPECT_FALSE(f.UndoTimer1->isActive());
  EXPECT_EQ(f.AdvOfficePager1->currentIndex(), 0);
}

TEST_F(MainForm, StatusTexts) {
  TMainForm1& f = MakeForm();
  LoadPicture(640, 480);
  f.AddStatusBarInfo1Execute();
  EXPECT_EQ(f.StatusText(1), "Size: 640x480 Pixels");
  EXPECT_EQ(f.StatusText(2), "DPI: 96");
  f.ImageProc1.SaveUndo();
  // Removing the status info also empties the undo list, as CanUndo shows after the SaveUndo
  // above.
  f.RemoveStatusBarInfo1Execute();
  EXPECT_EQ(f.StatusText(1), "");
  EXPECT_EQ(f.StatusText(2), "");
  EXPECT_FALSE(f.ImageProc1.CanUndo());
}

// Select mode checks its toolbar button and uses a bitmap cursor. The arrow tool drops the
// selection and goes back to no mouse interaction with the arrow cursor.
TEST_F(MainForm, ArrowAndSelectTools) {
  TMainForm1& f = MakeForm();
  LoadPicture(50, 50);
  f.Action("AdvToolBarButton6")->trigger();
  EXPECT_EQ(f.ImageView1->MouseInteract(), unsigned(miSelect));
  EXPECT_TRUE(f.Action("AdvToolBarButton6")->isChecked());
  EXPECT_EQ(f.ImageView1->viewport()->cursor().shape(), Qt::BitmapCursor);
  f.ImageView1->Select(2, 2, 20, 20);
  ASSERT_TRUE(f.ImageView1->HasSelection());
  f.Action("AdvToolBarButton5")->trigger();
  EXPECT_FALSE(f.ImageView1->HasSelection());
  EXPECT_EQ(f.ImageView1->MouseInteract(), unsigned(miNone));
  EXPECT_FALSE(f.Action("AdvToolBarButton6")->isChecked());
  EXPECT_EQ(f.ImageView1->viewport()->cursor().shape(), Qt::ArrowCursor);
}

// Clicking the page already shown keeps the side-bar selection and the thumbnail view. A real
// change clears both and empties the thumbnails.
TEST_F(MainForm, PageChangeClearsTheSideBarButTheSamePageDoesNothing) {
  TMainForm1& f = MakeForm();
  LoadPicture(50, 50);
  f.FilterGroup1->SetItemSelected(2, true);
  f.ImageMView1->InsertImage(0);
  f.ImageMView1->setVisible(true);
  f.AdvOfficePager1TabClick(0);  // already the page shown
  EXPECT_TRUE(f.FilterGroup1->ItemSelected(2));
  EXPECT_FALSE(f.ImageMView1->isHidden());
  f.AdvOfficePager1TabClick(2);
  EXPECT_EQ(ActivePagerTab, 2);
  EXPECT_FALSE(f.FilterGroup1->ItemSelected(2));
  EXPECT_TRUE(f.ImageMView1->isHidden());
  EXPECT_EQ(f.ImageMView1->ImageCount(), 0);
}

TEST_F(MainForm, BottomButtonsAreCentredOnTheClientArea) {
  WriteSettings("[FIRSTRUN]\nTRUE=0\n");
  TMainForm1& f = MakeForm();
  f.show();
  // Waits for the layout, since the panel is only sized after the window shows.
  ASSERT_TRUE(WaitUntil([&] { return f.AdvPanel2->width() > 200; }));
  const int h = f.AdvPanel2->width() / 2;
  // The three buttons sit 72 pixels apart, starting 97 to the left of the panel's middle.
  EXPECT_EQ(f.AdvGlowButton1->x(), h - 97);
  EXPECT_EQ(f.AdvGlowButton2->x(), h - 25);
  EXPECT_EQ(f.AdvGlowButton3->x(), h + 47);
}

// Checks, at widths from wide to narrow, that the start row stays within the panel, is centred
// while there is room, and keeps its text whole and vertically centred at y 200 of the 400-pixel
// height.
TEST_F(MainForm, StartPanelRowIsCentredOnTheViewAndItsTextWraps) {
  TMainForm1& f = MakeForm();
  f.Panel1->setParent(nullptr);  // measured alone, at the widths a user can give the view
  f.Panel1->show();
  for (int width : {1100, 600, 389, 250}) {
    SCOPED_TRACE(width);
    f.Panel1->resize(width, 400);
    f.Panel1Resize();
    const int left = f.Label1->x(), right = width - (f.Label2->x() + f.Label2->width());
    EXPECT_GE(left, 0);
    EXPECT_GE(right, 0);
    // Below 8 pixels of margin the row fills the width and is no longer centred.
    if (left > 8) {
      EXPECT_LE(std::abs(left - right), 2);
    }
    // All of the text is shown: it fits its label's width, on as many lines as it needs.
    EXPECT_GE(f.Label2->height(), f.Label2->heightForWidth(f.Label2->width()));
    EXPECT_EQ(f.Label2->text(), "to open and start editing your picture.");
    const int rowMiddle = f.Image2->y() + f.Image2->height() / 2;
    EXPECT_LE(std::abs(rowMiddle - 200), 1);
    EXPECT_LE(std::abs(f.Label2->y() + f.Label2->height() / 2 - 200), 1);
  }
  // Puts the panel back under the view, where the form keeps it.
  f.Panel1->setParent(f.ImageView1);
}

TEST_F(MainForm, StatusBarPanelsHaveVisibleDividers) {
  WriteSettings("[FIRSTRUN]\nTRUE=0\n");
  TMainForm1& f = MakeForm();
  f.resize(1100, 700);
  f.show();
  // Panel 0 reaching its 300-pixel width marks a finished layout.
  ASSERT_TRUE(WaitUntil([&] { return f.StatusPanels[0]->width() == 300; }));
  const QImage bar = f.AdvOfficeStatusBar1->grab().toImage();
  // Four dividers are checked, each against panel i and panel i+1, so five panels are needed.
  for (int i = 0; i < 4; ++i) {
    const QWidget* d = f.AdvOfficeStatusBar1->findChild<QWidget*>(QString("StatusDivider%1").arg(i));
    ASSERT_NE(d, nullptr);
    const QRect r = f.StatusPanels[i]->geometry();
    EXPECT_GE(d->geometry().left(), r.right());  // between this panel and the next
    EXPECT_LE(d->geometry().right(), f.StatusPanels[i + 1]->geometry().left());
    int darkest = 255;
    for (int x = d->geometry().left(); x <= d->geometry().right(); ++x)
      darkest = std::min(darkest, qGray(bar.pixel(x, r.center().y())));
    // A divider's darkest pixel must be more than 40 grey levels darker than the panel 3 pixels
    // inside its right edge.
    EXPECT_GT(qGray(bar.pixel(r.right() - 3, r.center().y())) - darkest, 40) << "panel " << i;
  }
}

TEST_F(MainForm, BusyCursorOnAndOff) {
  TMainForm1& f = MakeForm();
  f.DisableMouseAction1Execute();
  // Two disables followed by one enable leave no override cursor, so a repeated disable needs no
  // matching enable.
  f.DisableMouseAction1Execute();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  f.EnableMouseAction1Execute();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The flag is written as soon as OK is pressed, not at the exit. Rejecting the box leaves it
// unset, so it shows again on the next start.
TEST_F(MainForm, FirstRunBoxIsShownUntilConfirmed) {
  // First start: the box comes after the window shows; closing it without OK changes nothing.
  {
    TMainForm1& f = MakeForm();
    bool seen = false;
    QString title;
    WhenModalShows<TFirstRunInfo1>([&](TFirstRunInfo1* box) {
      seen = true;
      title = box->windowTitle();
      box->reject();
    });
    f.show();
    // The box is raised through ThreadedTimer1 after the window shows, and the timer is stopped
    // once the box has run.
    EXPECT_TRUE(f.ThreadedTimer1->isActive());
    ASSERT_TRUE(WaitUntil([&] { return seen; }));
    EXPECT_EQ(title, "First Run Information");
    EXPECT_FALSE(f.ThreadedTimer1->isActive());
  }
  EXPECT_NE(TIniFile(SettingsPath()).ReadString("FIRSTRUN", "TRUE"), "0");
  // Second start: shown again; OK writes the flag.
  {
    TMainForm1& f = MakeForm();
    bool confirmed = false;
    WhenModalShows<TFirstRunInfo1>([&](TFirstRunInfo1* box) {
      box->Button1->click();
      confirmed = true;
    });
    f.show();
    ASSERT_TRUE(WaitUntil([&] { return confirmed; }));
    EXPECT_EQ(TIniFile(SettingsPath()).ReadString("FIRSTRUN", "TRUE"), "0");
    f.exit1Click();
  }
  // Third start: no box.
  TMainForm1& f = MakeForm();
  EXPECT_FALSE(ShowFirstRunInfo);
  f.show();
  // With the flag set, showing the window does not start the timer.
  EXPECT_FALSE(f.ThreadedTimer1->isActive());
  EXPECT_EQ(TIniFile(SettingsPath()).ReadString("FIRSTRUN", "TRUE"), "0");
}

TEST_F(MainForm, SideBarItemRunsItsMenuCommand) {
  TMainForm1& f = MakeForm();
  LoadPicture(10, 10);
  ImageModified = false;
  QListWidget* list = f.FilterGroup1->Items();
  // Emitting the list's click signal takes the same path as a user's click on the ninth item.
  emit list->itemClicked(list->item(8));
  EXPECT_EQ(f.FilterGroup1->ItemCaption(8), "Sepia");
  // Sepia's handler ran: its one undo step, the picture modified.
  ASSERT_EQ(f.ImageProc1.UndoCount(), 1);
  EXPECT_EQ(f.ImageProc1.UndoCaptionAt(0), "Colorize 40, 50, 1.20");
  EXPECT_TRUE(ImageModified);
}
