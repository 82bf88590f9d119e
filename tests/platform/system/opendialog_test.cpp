// The desktop open dialog driven as a user would, over a folder whose names are bytes no
// decoder agrees on: Latin-1 and stray bytes beside UTF-8. What it lists, what each way of
// choosing hands back (the file reached through those bytes must be the very file made), the
// folders it enters, the type filter, the preview's callback and Cancel.
#include <QHeaderView>
#include <QToolButton>
#include <functional>

#include "../view/testapp.h"
#include "bytesfolder.h"
#include "modaldialog.h"

namespace {

// The files as the system holds them.
const char* const kFiles[] = {
    "caf\xE9.png", "\xFF\xFE.jpg", "caf\xC3\xA9.png", "plain.png", "UPPER.PNG", "notes.txt", ".hidden.png",
    "sub/deep.jpg", "d\xE9j\xE0/inner.png", "d\xE9j\xE0/\xE9t\xE9.png"};
// Both folders lead every expected list below, the Latin-1 one shown escaped as d\xE9j\xE0 and
// sorted ahead of sub; .hidden.png never shows, so hidden entries are left out.
const char* const kFolders[] = {"d\xE9j\xE0", "sub"};

using namespace dialoghands;

// With a folder path or a mask typed, the tests expect Open to enter the folder or filter the list
// rather than close the dialog.
inline void PressOpen(QDialog* d) { Press(d, QDialogButtonBox::Open); }

// The tests use dir_.path() for the folder as text and root_ for the same folder as bytes, joining
// root_ with raw name bytes to reach the files made.
class DesktopOpenDialog : public BytesFolderTest {
 protected:
  void SetUp() override {
    TestApp();
    // Folders are passed apart from files; both folders holding nested files are in the folder
    // list.
    MakeTree({std::begin(kFolders), std::end(kFolders)}, {std::begin(kFiles), std::end(kFiles)});
    request_.caption = "Open";
    request_.folder = dir_.path();
    // Each filter is "label|patterns" with ';' between patterns, and the type list shows only the
    // labels; UPPER.PNG is expected under Pictures, so patterns match without regard to case.
    request_.filters = {"Pictures|*.png;*.jpg", "Text files|*.txt", "Everything|*"};
    request_.filterIndex = 0;
    // Every name the dialog reports as current is kept, so tests can count reports or check their
    // bytes.
    request_.onCurrentChanged = [this](const QString& file) { heard_ << file; };
  }

  // Each call makes a fresh TDesktopSystemUi and reads request_ as it stands then, so changes to
  // request_ between runs take effect; an empty result means Cancel.
  QString Run(const std::function<void(QDialog*)>& act) {
    TDesktopSystemUi ui;
    return RunModalDialog<QDialog, QString>(
        "ApOpenDialog", [&] { return ui.OpenFileName(nullptr, request_); }, act, boxes_);
  }

  TOpenDialogRequest request_;
  QStringList heard_;
  // Collects across every run of one test, so a closing isEmpty check covers them all.
  QStringList boxes_;
};

TEST_F(DesktopOpenDialog, ListsEveryEntryByItsBytesAndTheChosenTypeOnly) {
  struct Case {
    int filterIndex;
    // Shown text escapes bytes that are not UTF-8 as \xHH, while the UTF-8 café.png shows decoded.
    QStringList shown;  // folders first, then files, each in name order
  };
  const QStringList folders = {"d\\xE9j\\xE0", "sub"};
  // The orders are those of the shown text compared without case: the backslash of an escape sorts
  // before letters, so \xFF\xFE.jpg leads, caf\xE9.png precedes café.png and plain.png precedes
  // UPPER.PNG. Index 7, past the three types, lists and selects like the last one, Everything, as
  // the std::min(7, 2) = 2 below expects.
  const Case cases[] = {
      {0, folders + QStringList{"\\xFF\\xFE.jpg", "caf\\xE9.png", "café.png", "plain.png", "UPPER.PNG"}},
      {1, folders + QStringList{"notes.txt"}},
      {2, folders + QStringList{"\\xFF\\xFE.jpg", "caf\\xE9.png", "café.png", "notes.txt", "plain.png", "UPPER.PNG"}},
      {7, folders + QStringList{"\\xFF\\xFE.jpg", "caf\\xE9.png", "café.png", "notes.txt", "plain.png", "UPPER.PNG"}},
  };
  for (const Case& c : cases) {
    request_.filterIndex = c.filterIndex;
    QStringList shown, types, escapedBytes;
    QString title, type, lookIn;
    const QString out = Run([&](QDialog* d) {
      title = d->windowTitle();
      auto* box = d->findChild<QComboBox*>("fileTypeCombo");
      for (int i = 0; i < box->count(); ++i) types << box->itemText(i);
      type = box->currentText();
      lookIn = LookIn(d);
      shown = Shown(d);
      if (const char* shot = std::getenv("PICTAVO_SHOT")) d->grab().save(shot);
      // Each entry's name, as the dialog keeps it, goes back to bytes the system has.
      const QAbstractItemModel* m = List(d)->model();
      for (int r = 0; r < m->rowCount(); ++r)
        escapedBytes << QString::fromLatin1(FileNameBytes(m->index(r, 0).data(Qt::UserRole).toString()).toHex());
      d->reject();
    });
    EXPECT_TRUE(out.isEmpty()) << "Cancel hands back no name";
    EXPECT_EQ(title, "Open");
    EXPECT_EQ(types, (QStringList{"Pictures", "Text files", "Everything"}));
    EXPECT_EQ(type, types.value(std::min(c.filterIndex, 2)));
    EXPECT_EQ(lookIn, dir_.path());
    EXPECT_EQ(shown, c.shown) << c.filterIndex;
    for (const QString& hex : escapedBytes) {
      struct stat st;
      // A zero result shows the name leads back to an entry that exists, not to a decoded
      // look-alike.
      EXPECT_EQ(::stat((root_ + '/' + QByteArray::fromHex(hex.toLatin1())).constData(), &st), 0) << hex.toStdString();
    }
  }

  // A change of type in the open dialog shows that type's files at once; masks typed in
  // place of a name show theirs, until the type changes again.
  request_.filterIndex = 0;
  QStringList before, after, masked, again;
  Run([&](QDialog* d) {
    before = Shown(d);
    auto* types = d->findChild<QComboBox*>("fileTypeCombo");
    types->setCurrentIndex(1);
    after = Shown(d);
    // Two masks separated by a space, applied under the Text files type: *.JPG matches
    // \xFF\xFE.jpg without regard to case, and caf* matches both café files.
    Type(d, "*.JPG caf*");
    PressOpen(d);
    masked = Shown(d);
    // Changing the type drops the typed mask and shows that type's files again.
    types->setCurrentIndex(0);
    again = Shown(d);
    d->reject();
  });
  EXPECT_EQ(before, cases[0].shown);
  EXPECT_EQ(after, cases[1].shown);
  EXPECT_EQ(masked, folders + QStringList({"\\xFF\\xFE.jpg", "caf\\xE9.png", "café.png"}));
  EXPECT_EQ(again, cases[0].shown);
  // No message box came up, so a mask or folder pressed with Open raises no File not found.
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('|').toStdString();
}

// A click on a column's header orders the list by it, the other way on a second click;
// folders stay first, and the entry picked stays picked without being heard again.
TEST_F(DesktopOpenDialog, TheListIsOrderedByTheColumnClicked) {
  // Times of change in an order that is not the names'.
  const std::pair<const char*, int> times[] = {{"UPPER.PNG", 1}, {"caf\xC3\xA9.png", 2}, {"\xFF\xFE.jpg", 3},
                                               {"plain.png", 4}, {"caf\xE9.png", 5},       {"sub", 6},
                                               {"d\xE9j\xE0", 7}};
  // Access and change times are both set, hours apart from a fixed base, in an order unlike the
  // names': UPPER.PNG oldest, the Latin-1 folder newest.
  for (const auto& [name, hours] : times) {
    const timespec when[2] = {{1'600'000'000 + 3600 * hours, 0}, {1'600'000'000 + 3600 * hours, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ + '/' + name).constData(), when, 0), 0) << name;
  }
  // Clicks the middle of the column's header section; column 3 orders by time and column 0 by
  // name, as the expected lists show.
  auto clickHeader = [](QDialog* d, int column) {
    QHeaderView* header = List(d)->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                             header->height() / 2));
  };
  QStringList byTime, byTimeDown, byName, byNameDown;
  QString current, edit;
  int heard = 0;
  Run([&](QDialog* d) {
    Click(d, "caf\\xE9.png");
    // Counting starts after the click, so only reports made while reordering are counted, and none
    // are expected.
    heard = int(heard_.size());
    clickHeader(d, 3);
    byTime = Shown(d);
    clickHeader(d, 3);
    byTimeDown = Shown(d);
    clickHeader(d, 0);
    byName = Shown(d);
    clickHeader(d, 0);
    byNameDown = Shown(d);
    current = List(d)->currentIndex().data().toString();
    edit = NameBox(d)->text();
    heard = int(heard_.size()) - heard;
    d->reject();
  });
  EXPECT_EQ(byTime, (QStringList{"sub", "d\\xE9j\\xE0", "UPPER.PNG", "café.png", "\\xFF\\xFE.jpg", "plain.png",
                                 "caf\\xE9.png"}));
  EXPECT_EQ(byTimeDown, (QStringList{"d\\xE9j\\xE0", "sub", "caf\\xE9.png", "plain.png", "\\xFF\\xFE.jpg", "café.png",
                                     "UPPER.PNG"}));
  EXPECT_EQ(byName, (QStringList{"d\\xE9j\\xE0", "sub", "\\xFF\\xFE.jpg", "caf\\xE9.png", "café.png", "plain.png",
                                 "UPPER.PNG"}));
  EXPECT_EQ(byNameDown, (QStringList{"sub", "d\\xE9j\\xE0", "UPPER.PNG", "plain.png", "café.png", "caf\\xE9.png",
                                     "\\xFF\\xFE.jpg"}));
  EXPECT_EQ(current, "caf\\xE9.png");
  EXPECT_EQ(edit, "caf\\xE9.png");
  EXPECT_EQ(heard, 0);
}

// For the byte check and the content check to agree, the file reached must be the very one made,
// never the UTF-8 name that looks the same.
TEST_F(DesktopOpenDialog, EveryWayOfChoosingHandsBackTheEntrysExactBytes) {
  enum How { DoubleClicked, ClickedThenOpen, Typed, TypedThenReturn, Keys };
  struct Step {
    How how;
    QString name;  // shown, or typed
  };
  struct Case {
    std::vector<Step> steps;
    QByteArray file;  // below the folder, as bytes
  };
  const QString root = dir_.path();
  // Clicking café.png picks the UTF-8 file, while typing the escape caf\xE9.png by hand reaches
  // the Latin-1 byte. Typed paths may be relative, absolute through '..', relative to a folder
  // entered, or start with '~'.
  const Case cases[] = {
      {{{DoubleClicked, "caf\\xE9.png"}}, "caf\xE9.png"},
      {{{ClickedThenOpen, "\\xFF\\xFE.jpg"}}, "\xFF\xFE.jpg"},
      {{{Keys, "caf\\xE9.png"}}, "caf\xE9.png"},
      {{{ClickedThenOpen, "café.png"}}, "caf\xC3\xA9.png"},
      {{{Typed, "café.png"}}, "caf\xC3\xA9.png"},  // the UTF-8 one, not the one shown alike
      {{{Typed, "caf\\xE9.png"}}, "caf\xE9.png"},
      {{{Typed, "\\xFF\\xFE.jpg"}}, "\xFF\xFE.jpg"},
      {{{Typed, "UPPER.PNG"}}, "UPPER.PNG"},
      {{{TypedThenReturn, "sub"}, {TypedThenReturn, "deep.jpg"}}, "sub/deep.jpg"},
      {{{Typed, "notes.txt"}}, "notes.txt"},  // typed, a file of another type opens too
      {{{DoubleClicked, "d\\xE9j\\xE0"}, {DoubleClicked, "\\xE9t\\xE9.png"}}, "d\xE9j\xE0/\xE9t\xE9.png"},
      {{{Keys, "d\\xE9j\\xE0"}, {Keys, "inner.png"}}, "d\xE9j\xE0/inner.png"},
      {{{Typed, "d\\xE9j\\xE0"}, {ClickedThenOpen, "\\xE9t\\xE9.png"}}, "d\xE9j\xE0/\xE9t\xE9.png"},
      {{{Typed, "d\\xE9j\\xE0/\\xE9t\\xE9.png"}}, "d\xE9j\xE0/\xE9t\xE9.png"},
      {{{Typed, root + "/d\\xE9j\\xE0/../sub/deep.jpg"}}, "sub/deep.jpg"},
      {{{DoubleClicked, "sub"}, {Typed, "../caf\\xE9.png"}}, "caf\xE9.png"},
      {{{DoubleClicked, "sub"}, {Typed, "~/d\\xE9j\\xE0/inner.png"}}, "d\xE9j\xE0/inner.png"},
  };
  // The home folder, for "~".
  const QByteArray home = qgetenv("HOME");
  // HOME points at the test folder so "~/d\xE9j\xE0/inner.png" resolves inside it; the old value
  // is put back after the loop.
  qputenv("HOME", root_);
  for (const Case& c : cases) {
    // The steps never close the dialog themselves; the last one must choose, or the ten-second
    // limit fails the run.
    const QString out = Run([&](QDialog* d) {
      for (const Step& s : c.steps) {
        switch (s.how) {
          case DoubleClicked: DoubleClick(d, s.name); break;
          case ClickedThenOpen:
            Click(d, s.name);
            PressOpen(d);
            break;
          case Typed:
            Type(d, s.name);
            PressOpen(d);
            break;
          case TypedThenReturn:
            Type(d, s.name);
            QTest::keyClick(NameBox(d), Qt::Key_Return);
            break;
          case Keys: KeyTo(d, s.name); break;
        }
      }
    });
    const QByteArray expected = root_ + '/' + c.file;
    // Comparing hex shows each differing byte when a name is wrong.
    EXPECT_EQ(FileNameBytes(out).toHex(), expected.toHex()) << c.file.toStdString();
    // The content check ties the name handed back to the file made under those bytes.
    EXPECT_EQ(Holding(out), c.file) << c.file.toStdString();
  }
  qputenv("HOME", home);
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('|').toStdString();
}

TEST_F(DesktopOpenDialog, FoldersAreEnteredAndLeftByTheListTheUpButtonAndTheLookInList) {
  QStringList inside, back, typedInto, viaLookIn;
  QString insideAt, backAt, typedAt, missingText;
  const QString out = Run([&](QDialog* d) {
    DoubleClick(d, "d\\xE9j\\xE0");
    inside = Shown(d);
    insideAt = LookIn(d);
    // The up button leaves the folder; the list that follows must equal the starting listing.
    d->findChild<QToolButton*>("toParentButton")->click();
    back = Shown(d);
    backAt = LookIn(d);
    Type(d, dir_.path() + "/sub");
    PressOpen(d);
    typedInto = Shown(d);
    typedAt = LookIn(d);
    // The look-in list holds the folders above; the one above goes back up.
    auto* lookIn = d->findChild<QComboBox*>("lookInCombo");
    // The entry above the current one in the look-in list is the folder one level up.
    // setCurrentIndex alone does not emit activated, which Qt emits only on a user's choice, so it
    // is emitted here.
    const int above = lookIn->currentIndex() - 1;
    lookIn->setCurrentIndex(above);
    emit lookIn->activated(above);
    viaLookIn = Shown(d);
    // A name that names nothing: the dialog says so and stays.
    Type(d, "d\\xE9j\\xE0/missing.png");
    // Open on a missing file brings up a message box, which the box timer records and closes; the
    // wait gives it time, and the typed name stays in the box.
    PressOpen(d);
    QTest::qWait(50);
    missingText = NameBox(d)->text();
    d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
  });
  EXPECT_TRUE(out.isEmpty());
  // \xE9t\xE9.png sorts before inner.png because the backslash of its escape comes before letters.
  EXPECT_EQ(inside, (QStringList{"\\xE9t\\xE9.png", "inner.png"}));
  EXPECT_EQ(insideAt, dir_.path() + "/d\\xE9j\\xE0");
  EXPECT_EQ(back, (QStringList{"d\\xE9j\\xE0", "sub", "\\xFF\\xFE.jpg", "caf\\xE9.png", "café.png", "plain.png",
                               "UPPER.PNG"}));
  EXPECT_EQ(backAt, dir_.path());
  EXPECT_EQ(typedInto, QStringList{"deep.jpg"});
  EXPECT_EQ(typedAt, dir_.path() + "/sub");
  EXPECT_EQ(viaLookIn, back);
  EXPECT_EQ(missingText, "d\\xE9j\\xE0/missing.png");
  // Only the missing file brought up a box; entering folders by any of the three ways raised none.
  ASSERT_EQ(boxes_.size(), 1);
  EXPECT_TRUE(boxes_[0].contains("File not found")) << boxes_[0].toStdString();
}

// Files that come and go while the dialog is open show at once; what the user picked stays
// picked, and is not heard again as a new choice.
TEST_F(DesktopOpenDialog, TheListFollowsTheFolderWhileItIsOpen) {
  QStringList grown, shrunk;
  QString edit;
  int heardBefore = 0, heardAfter = 0;
  const QString out = Run([&](QDialog* d) {
    Click(d, "caf\\xE9.png");
    heardBefore = int(heard_.size());
    // A new file whose name holds the byte 0xB0 is made and closed at once, so the list must learn
    // of it while open.
    const int fd = ::open((root_ + "/new\xB0.png").constData(), O_CREAT | O_WRONLY, 0644);
    ::close(fd);
    // The folder's changes reach the list after a delay; up to three seconds are allowed before
    // failing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(d).contains("new\\xB0.png"); }, 3000)) << "the new file never showed";
    grown = Shown(d);
    ::unlink((root_ + "/plain.png").constData());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Shown(d).contains("plain.png"); }, 3000)) << "the removed file stayed";
    shrunk = Shown(d);
    edit = NameBox(d)->text();
    heardAfter = int(heard_.size());
    // The entry clicked before the changes is still the one chosen.
    PressOpen(d);
  });
  const QStringList folders = {"d\\xE9j\\xE0", "sub"};
  EXPECT_EQ(grown, folders + QStringList({"\\xFF\\xFE.jpg", "caf\\xE9.png", "café.png", "new\\xB0.png", "plain.png",
                                           "UPPER.PNG"}));
  EXPECT_EQ(shrunk,
            folders + QStringList({"\\xFF\\xFE.jpg", "caf\\xE9.png", "café.png", "new\\xB0.png", "UPPER.PNG"}));
  EXPECT_EQ(edit, "caf\\xE9.png");
  EXPECT_EQ(heardAfter, heardBefore);
  EXPECT_EQ(Holding(out), "caf\xE9.png");
}

TEST_F(DesktopOpenDialog, ThePaneAtItsSideHearsTheCurrentEntryByItsEscapedName) {
  QWidget owner;
  // The pane belongs to owner; while the dialog is open it shows inside the dialog, and afterwards
  // it must be back with owner and hidden.
  auto* pane = new QWidget(&owner);
  pane->setMinimumSize(120, 120);
  pane->hide();
  request_.sidePane = pane;
  // The starting name is given as bytes, and the dialog must open with that entry current and in
  // the name box.
  request_.fileName = FileNameFromBytes("caf\xE9.png");
  QString startsWith, current;
  bool paneAtRight = false;
  QStringList heardWhileOpen;
  const QString out = Run([&](QDialog* d) {
    startsWith = NameBox(d)->text();
    current = List(d)->currentIndex().data().toString();
    const int left = pane->mapTo(d, QPoint(0, 0)).x();
    auto rightEdge = [d](const char* name) {
      const QWidget* w = d->findChild<QWidget*>(name);
      // A missing widget gives a very large edge, so the side check fails instead of passing.
      return w ? w->mapTo(d, QPoint(w->width(), 0)).x() : 1 << 20;
    };
    paneAtRight = pane->isVisible() && pane->window() == d && left >= rightEdge("treeView") &&
                  left >= rightEdge("buttonBox");
    Click(d, "\\xFF\\xFE.jpg");
    KeyTo(d, "d\\xE9j\\xE0");  // in, and on to its first entry
    QTest::keyClick(List(d), Qt::Key_Down);
    heardWhileOpen = heard_;
    QTest::keyClick(List(d), Qt::Key_Escape);
  });
  EXPECT_TRUE(out.isEmpty()) << "Cancel hands back no name";
  EXPECT_EQ(startsWith, "caf\\xE9.png");
  EXPECT_EQ(current, "caf\\xE9.png");
  EXPECT_TRUE(paneAtRight);
  EXPECT_EQ(pane->parentWidget(), &owner);
  EXPECT_TRUE(pane->isHidden());
  QStringList heardBytes;
  for (const QString& name : heardWhileOpen) heardBytes << QString::fromLatin1(FileNameBytes(name).toHex());
  const QStringList expected = {
      QString::fromLatin1((root_ + "/caf\xE9.png").toHex()),
      QString::fromLatin1((root_ + "/\xFF\xFE.jpg").toHex()),
      QString::fromLatin1((root_ + "/d\xE9j\xE0").toHex()),  // passed over by the keys
      QString::fromLatin1((root_ + "/d\xE9j\xE0/\xE9t\xE9.png").toHex()),
  };
  // At least four reports: the first is the starting file and the last the file inside the folder,
  // and the two between are checked only for presence, since key moves may report other entries in
  // between.
  ASSERT_GE(heardBytes.size(), 4) << heardBytes.join(' ').toStdString();
  EXPECT_EQ(heardBytes.first(), expected[0]);
  EXPECT_TRUE(heardBytes.contains(expected[1]));
  EXPECT_TRUE(heardBytes.contains(expected[2]));
  EXPECT_EQ(heardBytes.last(), expected[3]);
  EXPECT_EQ(Holding(heardWhileOpen.last()), "d\xE9j\xE0/\xE9t\xE9.png");

  // Open with nothing moved: the starting name is the file handed back.
  const QString chosen = Run([&](QDialog* d) { PressOpen(d); });
  EXPECT_EQ(Holding(chosen), "caf\xE9.png");
}

}  // namespace
