// The desktop save and folder dialogs driven as a user would, over folders and files whose
// names are Latin-1 bytes, stray bytes and their UTF-8 look-alikes: saving into each such folder
// (a name typed, an existing file picked, the type changed), choosing each such folder, and the
// exact bytes of every path handed back.
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "../view/testapp.h"
#include "bytesfolder.h"
#include "modaldialog.h"

namespace {

using namespace dialoghands;

// Latin-1 "déjà" beside its UTF-8 spelling, and so on for the files; each holds its name.
const std::vector<const char*> kFolders = {"d\xE9j\xE0", "d\xC3\xA9j\xC3\xA0", "\xFF\xFE", ".hid\xE9",
                                           "d\xE9j\xE0/in\xF1"};
const std::vector<const char*> kFiles = {"caf\xE9.jpg", "caf\xC3\xA9.jpg", "\xFF\xFE.jpg", "notes.txt",
                                         "d\xE9j\xE0/\xE9t\xE9.jpg", "d\xE9j\xE0/in\xF1/x.jpg"};

// The folders as the list shows them, in its order.
const QStringList kShownFolders = {"\\xFF\\xFE", "d\\xE9j\\xE0", "déjà"};

enum How { DoubleClicked, Clicked, Typed, TypedThenReturn, Keys, LookInUp, TypeKeyDown, Pressed, Shot, NewFolder };
struct Step {
  How how;
  QString name = {};  // shown, or typed
};

// One step of a user in the dialog; Pressed presses the dialog's own button.
void Do(QDialog* d, const Step& s, QDialogButtonBox::StandardButton button) {
  switch (s.how) {
    case DoubleClicked: DoubleClick(d, s.name); break;
    case Clicked: Click(d, s.name); break;
    case Typed: Type(d, s.name); break;
    case TypedThenReturn:
      Type(d, s.name);
      QTest::keyClick(NameBox(d), Qt::Key_Return);
      break;
    case Keys: KeyTo(d, s.name); break;
    case LookInUp: {
      QComboBox* lookIn = LookInBox(d);
      const int above = lookIn->currentIndex() - 1;
      lookIn->setCurrentIndex(above);
      emit lookIn->activated(above);
      break;
    }
    case TypeKeyDown: {
      // The next type, by the arrow key in the type list, as a user picks one.
      auto* types = d->findChild<QComboBox*>("fileTypeCombo");
      types->setFocus();
      QTest::keyClick(types, Qt::Key_Down);
      break;
    }
    case Pressed: Press(d, button); break;
    case NewFolder:
      // The name is typed in the box the button brings, once it shows.
      QTimer::singleShot(20, [name = s.name] {
        auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->objectName(), "NewFolderDialog");
        ask->setTextValue(name);
        ask->accept();
      });
      d->findChild<QToolButton*>("newFolderButton")->click();
      break;
    case Shot:
      // To look at the dialog as a user sees it: PICTAVO_SHOT names the picture to write, and
      // under a real X server the whole screen is taken too, beside it.
      if (const char* shot = std::getenv("PICTAVO_SHOT")) {
        QTest::qWait(300);
        d->grab().save(shot);
        if (std::getenv("DISPLAY"))
          std::system(("import -window root '" + std::string(shot) + ".screen.png'").c_str());
      }
      break;
  }
}

class DesktopSaveDialogBytes : public BytesFolderTest {
 protected:
  void SetUp() override {
    TestApp();
    MakeTree(kFolders, kFiles);
    request_.caption = "Save As";
    request_.folder = dir_.path();
    request_.filters = {"JPEG Image (*.jpg)|*.jpg", "Windows Bitmap (*.bmp)|*.bmp"};
    request_.filterIndex = 1;
    // As the main window's: the type's extension in place of the name's.
    request_.onTypeChange = [this](const QString& typed, int index) {
      heard_ << QString::fromLatin1(FileNameBytes(typed).toHex()) + QString(":%1").arg(index);
      const qsizetype dot = typed.lastIndexOf('.');
      return (dot > typed.lastIndexOf('/') ? typed.left(dot) : typed) + (index == 2 ? ".bmp" : ".jpg");
    };
  }

  QString Run(const std::vector<Step>& steps) {
    TDesktopSystemUi ui;
    return RunModalDialog<QDialog, QString>(
        "ApSaveDialog1", [&] { return ui.SaveFileName(nullptr, request_); },
        [&](QDialog* d) {
          for (const Step& s : steps) Do(d, s, QDialogButtonBox::Save);
        },
        boxes_);
  }

  TSaveDialogRequest request_;
  QStringList heard_;
  QStringList boxes_;
};

TEST_F(DesktopSaveDialogBytes, ANameTypedIsSavedIntoAFolderOfAnyBytes) {
  struct Case {
    std::vector<Step> steps;
    QByteArray file;  // below the folder, as bytes
  };
  const Case cases[] = {
      {{{DoubleClicked, "d\\xE9j\\xE0"}, {Typed, "neu.jpg"}, {Shot}, {Pressed}}, "d\xE9j\xE0/neu.jpg"},
      {{{DoubleClicked, "déjà"}, {Typed, "neu.jpg"}, {Pressed}}, "d\xC3\xA9j\xC3\xA0/neu.jpg"},
      {{{Keys, "\\xFF\\xFE"}, {Typed, "neu.jpg"}, {Pressed}}, "\xFF\xFE/neu.jpg"},
      {{{Typed, "d\\xE9j\\xE0/neu.jpg"}, {Pressed}}, "d\xE9j\xE0/neu.jpg"},
      {{{Typed, "déjà/neu.jpg"}, {Pressed}}, "d\xC3\xA9j\xC3\xA0/neu.jpg"},  // the UTF-8 one, not its look-alike
      {{{TypedThenReturn, "d\\xE9j\\xE0"}, {Typed, "neu\\xE9.jpg"}, {Pressed}}, "d\xE9j\xE0/neu\\xE9.jpg"},
      // The name typed first goes along into the folder entered.
      {{{Typed, "neu.jpg"}, {DoubleClicked, "d\\xE9j\\xE0"}, {DoubleClicked, "in\\xF1"}, {Pressed}},
       "d\xE9j\xE0/in\xF1/neu.jpg"},
      {{{Typed, "d\\xE9j\\xE0/in\\xF1/"}, {Pressed}, {LookInUp}, {Typed, "neu.jpg"}, {Pressed}}, "d\xE9j\xE0/neu.jpg"},
      {{{Typed, "neu"}, {Pressed}}, "neu"},  // no extension: the writer completes the name
      // A folder made on the way; the name typed stays.
      {{{DoubleClicked, "d\\xE9j\\xE0"}, {Typed, "neu.jpg"}, {NewFolder, "Neu"}, {DoubleClicked, "Neu"}, {Pressed}},
       "d\xE9j\xE0/Neu/neu.jpg"},
  };
  for (const Case& c : cases) {
    const QString out = Run(c.steps);
    EXPECT_EQ(FileNameBytes(out).toHex(), Hex(c.file)) << c.file.toStdString();
    EXPECT_EQ(Holding(out), "no such file") << "the dialog writes nothing";
    EXPECT_EQ(request_.filterIndex, 1);
  }
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('|').toStdString();
}

// The writer asks before it replaces a file, so the dialog takes an existing one without a
// question; the one handed back is the very file picked, never its look-alike.
TEST_F(DesktopSaveDialogBytes, AnExistingFilePickedIsHandedBackByItsBytesWithoutAQuestion) {
  struct Case {
    std::vector<Step> steps;
    QByteArray file;
    bool exists;
  };
  const Case cases[] = {
      {{{Clicked, "caf\\xE9.jpg"}, {Pressed}}, "caf\xE9.jpg", true},
      {{{Clicked, "café.jpg"}, {Pressed}}, "caf\xC3\xA9.jpg", true},
      {{{DoubleClicked, "\\xFF\\xFE.jpg"}}, "\xFF\xFE.jpg", true},
      {{{Keys, "caf\\xE9.jpg"}}, "caf\xE9.jpg", true},
      {{{Typed, "caf\\xE9.jpg"}, {Pressed}}, "caf\xE9.jpg", true},  // typed as shown
      {{{Typed, "café.jpg"}, {Pressed}}, "caf\xC3\xA9.jpg", true},
      {{{DoubleClicked, "d\\xE9j\\xE0"}, {Clicked, "\\xE9t\\xE9.jpg"}, {Pressed}}, "d\xE9j\xE0/\xE9t\xE9.jpg", true},
      // The name picked goes along, bytes and all, into the folder entered.
      {{{Clicked, "caf\\xE9.jpg"}, {DoubleClicked, "d\\xE9j\\xE0"}, {Pressed}}, "d\xE9j\xE0/caf\xE9.jpg", false},
  };
  for (const Case& c : cases) {
    const QString out = Run(c.steps);
    EXPECT_EQ(FileNameBytes(out).toHex(), Hex(c.file)) << c.file.toStdString();
    EXPECT_EQ(Holding(out), c.exists ? c.file : QByteArray("no such file")) << c.file.toStdString();
  }
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('|').toStdString();
}

TEST_F(DesktopSaveDialogBytes, AChangeOfTypeKeepsTheBytesOfTheName) {
  struct Case {
    QString startName;  // escaped
    std::vector<Step> steps;
    QString shown;     // the edit after the steps
    QByteArray heard;  // the hook's last name, as bytes, and the type
    QByteArray file;
    int type;
  };
  const Case cases[] = {
      {{}, {{Clicked, "caf\\xE9.jpg"}, {TypeKeyDown}}, "caf\\xE9.bmp", "caf\xE9.bmp", "caf\xE9.bmp", 2},
      {{}, {{Clicked, "\\xFF\\xFE.jpg"}, {TypeKeyDown}}, "\\xFF\\xFE.bmp", "\xFF\xFE.bmp", "\xFF\xFE.bmp", 2},
      {FileNameFromBytes("caf\xE9.bmp"), {}, "caf\\xE9.bmp", {}, "caf\xE9.bmp", 1},
      {FileNameFromBytes("d\xE9j\xE0/\xE9t\xE9.jpg"), {{TypeKeyDown}}, "\\xE9t\\xE9.bmp", "\xE9t\xE9.bmp",
       "d\xE9j\xE0/\xE9t\xE9.bmp", 2},
  };
  for (const Case& c : cases) {
    heard_.clear();
    request_.fileName = c.startName;
    request_.filterIndex = 1;
    QString shown;
    std::vector<Step> steps = c.steps;
    TDesktopSystemUi ui;
    const QString out = RunModalDialog<QDialog, QString>(
        "ApSaveDialog1", [&] { return ui.SaveFileName(nullptr, request_); },
        [&](QDialog* d) {
          for (const Step& s : steps) Do(d, s, QDialogButtonBox::Save);
          shown = NameBox(d)->text();
          Press(d, QDialogButtonBox::Save);
        },
        boxes_);
    EXPECT_EQ(shown, c.shown);
    if (c.heard.isEmpty()) EXPECT_TRUE(heard_.isEmpty()) << heard_.join(' ').toStdString();
    else EXPECT_EQ(heard_.value(heard_.size() - 1), QString::fromLatin1(c.heard.toHex()) + ":2");
    EXPECT_EQ(FileNameBytes(out).toHex(), Hex(c.file)) << c.file.toStdString();
    EXPECT_EQ(request_.filterIndex, c.type);
  }
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('|').toStdString();
}

// The other save dialog (pages exported) opens at the path it is given and, as before, asks
// itself before a file is replaced.
TEST_F(DesktopSaveDialogBytes, TheExportDialogOpensAtItsPathAndAsksBeforeReplacing) {
  struct Case {
    QMessageBox::StandardButton answer;
    QByteArray file;  // handed back
  };
  const Case cases[] = {{QMessageBox::Yes, "d\xE9j\xE0/\xE9t\xE9.jpg"}, {QMessageBox::No, "d\xE9j\xE0/other.jpg"}};
  for (const Case& c : cases) {
    boxes_.clear();
    QStringList shown, types;
    QString name, title, lookIn;
    TDesktopSystemUi ui;
    const QString start = FileNameFromBytes(root_ + "/d\xE9j\xE0/\xE9t\xE9.jpg");
    const QString out = RunModalDialog<QDialog, QString>(
        "SaveDialog", [&] { return ui.SaveFileName(nullptr, "Export", start, "Pictures (*.jpg *.png);;All (*)"); },
        [&](QDialog* d) {
          title = d->windowTitle();
          lookIn = LookIn(d);
          name = NameBox(d)->text();
          shown = Shown(d);
          auto* box = d->findChild<QComboBox*>("fileTypeCombo");
          for (int i = 0; i < box->count(); ++i) types << box->itemText(i);
          Press(d, QDialogButtonBox::Save);
          // Not replaced: the dialog stays, and another name is given.
          if (d->isVisible()) {
            Type(d, "other.jpg");
            Press(d, QDialogButtonBox::Save);
          }
        },
        boxes_, [&] { return c.answer; });
    EXPECT_EQ(title, "Export");
    EXPECT_EQ(lookIn, dir_.path() + "/d\\xE9j\\xE0");
    EXPECT_EQ(name, "\\xE9t\\xE9.jpg");
    EXPECT_EQ(shown, (QStringList{"in\\xF1", "\\xE9t\\xE9.jpg"}));
    EXPECT_EQ(types, (QStringList{"Pictures (*.jpg *.png)", "All (*)"}));
    EXPECT_EQ(boxes_, QStringList{"\\xE9t\\xE9.jpg already exists.\nDo you want to replace it?"});
    EXPECT_EQ(FileNameBytes(out).toHex(), Hex(c.file)) << c.file.toStdString();
  }
}

// With no hook of the caller's, a change of type puts the type's first extension in place of
// the name's own, as Qt's dialog did; a name without one, or a type of no extension, keeps it.
TEST_F(DesktopSaveDialogBytes, WithoutAHookTheNameTakesTheTypesFirstExtension) {
  struct Case {
    QString typed;
    int downs;  // arrow keys down the type list
    QString shown;
    QByteArray file;
  };
  const Case cases[] = {
      {"neu.png", 1, "neu.bmp", "neu.bmp"},
      {"neu", 1, "neu", "neu"},
      {"neu.png", 2, "neu.bmp", "neu.bmp"},  // on to a type of no extension: the last stays
      {"caf\\xE9.jpg", 1, "caf\\xE9.bmp", "caf\xE9.bmp"},
      {"a.b/neu", 1, "a.b/neu", "a.b/neu"},
  };
  for (const Case& c : cases) {
    QString shown;
    TDesktopSystemUi ui;
    const QString out = RunModalDialog<QDialog, QString>(
        "SaveDialog",
        [&] { return ui.SaveFileName(nullptr, "Export", dir_.path(), "Pictures (*.jpg *.png);;Bitmaps (*.bmp);;All (*)"); },
        [&](QDialog* d) {
          Type(d, c.typed);
          for (int i = 0; i < c.downs; ++i) Do(d, {TypeKeyDown}, QDialogButtonBox::Save);
          shown = NameBox(d)->text();
          Press(d, QDialogButtonBox::Save);
        },
        boxes_);
    EXPECT_EQ(shown, c.shown) << c.typed.toStdString();
    EXPECT_EQ(FileNameBytes(out).toHex(), Hex(c.file)) << c.typed.toStdString();
  }
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('|').toStdString();
}

class DesktopFolderDialog : public BytesFolderTest {
 protected:
  void SetUp() override {
    TestApp();
    MakeTree(kFolders, kFiles);
  }
  QString Run(const QString& folder, bool hidden, const std::function<void(QDialog*)>& act) {
    TDesktopSystemUi ui;
    return RunModalDialog<QDialog, QString>(
        "FolderDialog", [&] { return ui.ChooseFolder(nullptr, "Select folder", folder, hidden); }, act, boxes_);
  }
  QStringList boxes_;
};

TEST_F(DesktopFolderDialog, ListsFoldersAloneAndHiddenOnesWhenAsked) {
  for (const bool hidden : {false, true}) {
    QStringList shown, types;
    QString button, title;
    bool typesEnabled = true;
    const QString out = Run(dir_.path(), hidden, [&](QDialog* d) {
      title = d->windowTitle();
      shown = Shown(d);
      auto* box = d->findChild<QComboBox*>("fileTypeCombo");
      for (int i = 0; i < box->count(); ++i) types << box->itemText(i);
      typesEnabled = box->isEnabled();
      button = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open)->text();
      d->reject();
    });
    EXPECT_TRUE(out.isEmpty()) << "Cancel hands back no folder";
    EXPECT_EQ(title, "Select folder");
    EXPECT_EQ(shown, hidden ? QStringList{".hid\\xE9"} + kShownFolders : kShownFolders);
    EXPECT_EQ(types, QStringList{"Folders"});
    EXPECT_FALSE(typesEnabled);
    EXPECT_EQ(button, "&Choose");
  }
}

TEST_F(DesktopFolderDialog, ChoosingHandsBackTheFolderShownOrPickedByItsExactBytes) {
  struct Case {
    QString start;  // escaped; empty: the test's folder
    bool hidden;
    std::vector<Step> steps;
    QByteArray folder;  // below the test's folder; empty: itself
  };
  const QString latin = FileNameFromBytes(root_ + "/d\xE9j\xE0");
  const Case cases[] = {
      {{}, false, {{Pressed}}, {}},
      {{}, false, {{Clicked, "d\\xE9j\\xE0"}, {Pressed}}, "d\xE9j\xE0"},
      {{}, false, {{Clicked, "déjà"}, {Pressed}}, "d\xC3\xA9j\xC3\xA0"},
      {{}, false, {{Keys, "\\xFF\\xFE"}, {Pressed}}, "\xFF\xFE"},  // Return enters it
      {{}, false, {{DoubleClicked, "d\\xE9j\\xE0"}, {Clicked, "in\\xF1"}, {Pressed}}, "d\xE9j\xE0/in\xF1"},
      {{}, false, {{DoubleClicked, "d\\xE9j\\xE0"}, {DoubleClicked, "in\\xF1"}, {Pressed}}, "d\xE9j\xE0/in\xF1"},
      {{}, false, {{Typed, "d\\xE9j\\xE0/in\\xF1"}, {Pressed}}, "d\xE9j\xE0/in\xF1"},
      {{}, false, {{Typed, "déjà"}, {Pressed}}, "d\xC3\xA9j\xC3\xA0"},
      {{}, true, {{Clicked, ".hid\\xE9"}, {Shot}, {Pressed}}, ".hid\xE9"},
      {latin, false, {{Pressed}}, "d\xE9j\xE0"},
      {latin + "/", false, {{Clicked, "in\\xF1"}, {Pressed}}, "d\xE9j\xE0/in\xF1"},  // as the clipart window asks
      {latin + "/" + FileNameFromBytes("in\xF1"), false, {{LookInUp}, {LookInUp}, {Pressed}}, {}},
      // A folder made where it is wanted is the one chosen.
      {latin, false, {{NewFolder, "Neu"}, {Pressed}}, "d\xE9j\xE0/Neu"},
      {{}, false, {{DoubleClicked, "\\xFF\\xFE"}, {NewFolder, "Neu"}, {DoubleClicked, "Neu"}, {Pressed}}, "\xFF\xFE/Neu"},
  };
  for (const Case& c : cases) {
    const QString out = Run(c.start.isEmpty() ? dir_.path() : c.start, c.hidden, [&](QDialog* d) {
      for (const Step& s : c.steps) Do(d, s, QDialogButtonBox::Open);
    });
    EXPECT_EQ(FileNameBytes(out).toHex(), c.folder.isEmpty() ? root_.toHex() : Hex(c.folder))
        << c.folder.toStdString();
  }
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('|').toStdString();

  // A name that names no folder: the dialog says so and stays; so it does for a folder that
  // cannot be made.
  QString stays;
  const QString out = Run(dir_.path(), false, [&](QDialog* d) {
    Type(d, "caf\\xE9.jpg");
    Press(d, QDialogButtonBox::Open);
    stays = NameBox(d)->text();
    Do(d, {NewFolder, "d\\xE9j\\xE0"}, QDialogButtonBox::Open);
    QTest::qWait(100);
    d->reject();
  });
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(stays, "caf\\xE9.jpg");
  ASSERT_EQ(boxes_.size(), 2);
  EXPECT_TRUE(boxes_[0].contains("Folder not found")) << boxes_[0].toStdString();
  EXPECT_EQ(boxes_[1], "d\\xE9j\\xE0\nThe folder cannot be created: File exists") << boxes_[1].toStdString();
}

}  // namespace
