// File, Import from a scanner or camera, against SANE's own test device.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "apptest.h"
#include "dialogs/acquiresource.h"
#include "dialogs/progressform.h"
#include "platform/scan/sanetestdevice.h"
#include "scan/scanner.h"

namespace {

// Records every wait box that shows, with whether it offered Cancel.
class TWaitBoxWatch : public QObject {
 public:
  TWaitBoxWatch() { qApp->installEventFilter(this); }
  ~TWaitBoxWatch() override { qApp->removeEventFilter(this); }
  std::vector<bool> shownWithCancel;
  QStringList labels;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show)
      if (auto* box = qobject_cast<TProgressForm1*>(o)) {
        shownWithCancel.push_back(!box->CancelButton1->isHidden());
        labels << box->Label1->text();
      }
    return false;
  }
};

// The chooser's list as it shows, then a click on `device` and Select (or on Cancel when
// `device` is empty). `before` runs first, while the chooser is up.
struct TChooserScript {
  QStringList listed;
  bool shown = false;
  bool okEnabledAtOpen = false;
};
std::shared_ptr<TChooserScript> ChooseWhenAsked(const QString& device, std::function<void()> before = {}) {
  auto script = std::make_shared<TChooserScript>();
  WhenModalShows<TAcquireSourceForm1>([script, device, before](TAcquireSourceForm1* d) {
    script->shown = true;
    auto* list = d->findChild<QListWidget*>("SourceList1");
    for (int i = 0; i < list->count(); ++i) script->listed << list->item(i)->data(Qt::UserRole).toString();
    script->okEnabledAtOpen = d->findChild<QPushButton*>("OKButton1")->isEnabled();
    if (before) before();
    if (device.isEmpty()) {
      d->findChild<QPushButton*>("CancelButton1")->click();
      return;
    }
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole).toString() == device) list->setCurrentRow(i);
    d->findChild<QPushButton*>("OKButton1")->click();
  });
  return script;
}

// Everything an import that does not happen must leave as it was.
struct TPictureState {
  QString file;
  bool loaded, modified;
  QString status0, status1, status2;
  int undo;
  std::unique_ptr<TIEBitmap> picture;
  static TPictureState Of(TMainForm1& f) {
    return {CurrentFileName,   ImageLoaded,       ImageModified,          f.StatusText(0),
            f.StatusText(1),   f.StatusText(2),   f.ImageProc1.UndoCount(),
            TIEBitmap::CreateCopy(*f.ImageView1->PictureBitmap())};
  }
  void ExpectSame(TMainForm1& f) const {
    EXPECT_EQ(CurrentFileName, file);
    EXPECT_EQ(ImageLoaded, loaded);
    EXPECT_EQ(ImageModified, modified);
    EXPECT_EQ(f.StatusText(0), status0);
    EXPECT_EQ(f.StatusText(1), status1);
    EXPECT_EQ(f.StatusText(2), status2);
    EXPECT_EQ(f.ImageProc1.UndoCount(), undo);
    const TIEBitmap* now = f.ImageView1->PictureBitmap();
    ASSERT_EQ(now->Width(), picture->Width());
    ASSERT_EQ(now->Height(), picture->Height());
    ASSERT_EQ(now->PixelFormat(), picture->PixelFormat());
    for (int y = 0; y < now->Height(); ++y)
      ASSERT_EQ(0, std::memcmp(now->RowAddress(y), picture->RowAddress(y), std::size_t(now->Width()) * 3)) << y;
  }
};

class Acquire : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");  // no first-run box over the tests
    ASSERT_TRUE(WriteSaneTestConfig());
  }
  // A picture opened from a file, changed once (so there is something to undo).
  TMainForm1& FormWithOpenedPicture() {
    TMainForm1& f = MakeForm();
    f.show();
    LoadPicture(40, 30);
    CurrentFileName = "/pictures/holiday.png";
    f.SetStatusText(0, "File: holiday.png");
    f.AddStatusBarInfo1Execute();
    f.ImageProc1.SaveUndo();
    ImageModified = false;
    return f;
  }
  size_t Asked(const QString& text) const {
    size_t n = 0;
    for (const auto& m : ui->messages) n += m.text == text;
    return n;
  }
};

}  // namespace

TEST_F(Acquire, BothKindsListTheDevicesAndBringTheScanInAsAnImportedPicture) {
  for (const char* item : {"WAIN1", "DigitalCamera1"}) {
    SCOPED_TRACE(item);
    TMainForm1& f = FormWithOpenedPicture();
    ImageModified = true;  // the question comes first
    ui->answers = {mrYes};
    TWaitBoxWatch watch;
    auto chooser = ChooseWhenAsked("test:1");
    f.Action(item)->trigger();

    EXPECT_EQ(Asked("Current image has not been saved, are you sure you want to import a new image?"), 1u);
    ASSERT_TRUE(chooser->shown);
    EXPECT_TRUE(chooser->listed.contains("test:0"));
    EXPECT_TRUE(chooser->listed.contains("test:1"));
    EXPECT_TRUE(chooser->okEnabledAtOpen);  // the first device is preselected
    EXPECT_EQ(f.AcquireSource, "test:1");
    // Kind 2 shows the wait box while it looks for devices; both show it, with Cancel, while
    // they scan.
    const std::vector<bool> expected = QString(item) == "WAIN1" ? std::vector<bool>{true}
                                                                : std::vector<bool>{false, true};
    EXPECT_EQ(watch.shownWithCancel, expected);
    for (const QString& l : watch.labels) EXPECT_EQ(l, "Scanning, please wait....");
    EXPECT_EQ(f.ProgressForm1, nullptr);

    // The picture is what the device gives for these settings, pixel for pixel.
    std::atomic<bool> no{false};
    const TScanResult direct = ScanPicture("test:1", TScanSettings{scmColor, 8, 300}, no);
    ASSERT_EQ(direct.status, ssOk);
    const TIEBitmap* pic = f.ImageView1->PictureBitmap();
    ASSERT_EQ(pic->PixelFormat(), ie24RGB);
    ASSERT_EQ(pic->Width(), direct.picture->Width());
    ASSERT_EQ(pic->Height(), direct.picture->Height());
    EXPECT_NEAR(pic->Width(), 30 / 25.4 * 300, 1.5);
    for (int y = 0; y < pic->Height(); ++y)
      ASSERT_EQ(0, std::memcmp(pic->RowAddress(y), direct.picture->RowAddress(y), std::size_t(pic->Width()) * 3));

    EXPECT_TRUE(ui->messages.size() == 1);  // no error
    EXPECT_TRUE(ImageModified);
    EXPECT_TRUE(ImageLoaded);
    EXPECT_TRUE(CurrentFileName.isEmpty());
    EXPECT_TRUE(PrintOrientationPending);
    EXPECT_EQ(f.StatusText(0), "File: Not Saved!");
    EXPECT_EQ(f.StatusText(1), QString("Size: %1x%2 Pixels").arg(pic->Width()).arg(pic->Height()));
    EXPECT_EQ(f.StatusText(2), "DPI: 300");
    EXPECT_EQ(f.ImageProc1.UndoCount(), 0);
    EXPECT_EQ(f.ImageView1->LayerCount(), 1);
    EXPECT_TRUE(f.ImageView1->isVisible());
    EXPECT_TRUE(f.Action("Close1")->isEnabled());
    const QSize room = f.ImageView1->viewport()->size();
    if (pic->Width() <= room.width() && pic->Height() <= room.height()) EXPECT_EQ(f.ImageView1->Zoom(), 100);
    else EXPECT_LT(f.ImageView1->Zoom(), 100);
    ui->messages.clear();
  }
}

TEST_F(Acquire, NoToTheQuestionOrNoDeviceChosenChangesNothing) {
  TMainForm1& f = FormWithOpenedPicture();
  ImageModified = true;
  const TPictureState before = TPictureState::Of(f);
  ui->answers = {mrNo};
  bool chooserShown = false;
  WhenModalShows<TAcquireSourceForm1>([&](TAcquireSourceForm1* d) {
    chooserShown = true;
    d->reject();
  }, 300);
  f.Action("WAIN1")->trigger();
  WaitUntil([] { return false; }, 350);
  EXPECT_FALSE(chooserShown);
  EXPECT_EQ(ui->messages.size(), 1u);
  before.ExpectSame(f);

  ui->answers = {mrYes};
  auto chooser = ChooseWhenAsked(QString());  // Cancel
  f.Action("DigitalCamera1")->trigger();
  EXPECT_TRUE(chooser->shown);
  EXPECT_EQ(ui->messages.size(), 2u);  // the question only
  before.ExpectSame(f);
}

TEST_F(Acquire, CancellingTheScanLeavesThePictureAsItWas) {
  // A large area, so the scan takes seconds unless it is cancelled.
  ASSERT_TRUE(WriteSaneTestConfig("br_x 200.0\nbr_y 200.0"));
  TMainForm1& f = FormWithOpenedPicture();
  const TPictureState before = TPictureState::Of(f);
  auto chooser = ChooseWhenAsked("test:0");
  bool cancelled = false;
  WhenModalShows<TProgressForm1>([&](TProgressForm1* box) {
    if (!box->CancelButton1->isVisible()) return;
    EXPECT_EQ(f.ProgressForm1, box);
    EXPECT_EQ(f.StatusText(0), "Importing image...");
    box->CancelButton1->click();
    cancelled = true;
  });
  f.Action("WAIN1")->trigger();
  ASSERT_TRUE(chooser->shown);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(f.AcquireCancelled);
  EXPECT_TRUE(ui->messages.empty());
  EXPECT_EQ(f.ProgressForm1, nullptr);
  before.ExpectSame(f);
}

TEST_F(Acquire, AFailingOrVanishedDeviceGivesTheMessageAndLeavesThePictureAsItWas) {
  struct Case {
    const char* name;
    QString config;
    QString device;
    bool vanishes;  // unplugged between the choice and the scan
  };
  // Large pictures: the test backend's reading thread is then waiting to hand over more when
  // the scan is stopped (stopping it while it ends by itself can hang that backend).
  const QString large = "br_x 200.0\nbr_y 200.0\n";
  for (const Case& c : {Case{"read error", large + "read-status-code \"SANE_STATUS_IO_ERROR\"", "test:0", false},
                        Case{"jammed", large + "read-status-code \"SANE_STATUS_JAMMED\"", "test:1", false},
                        Case{"vanished", "", "test:1", true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteSaneTestConfig(c.config));
    TMainForm1& f = FormWithOpenedPicture();
    const TPictureState before = TPictureState::Of(f);
    ui->messages.clear();
    auto chooser = ChooseWhenAsked(c.device, [&c] {
      if (c.vanishes) {
        ASSERT_TRUE(WriteSaneTestConfig(QString(), 1));
      }
    });
    f.Action("DigitalCamera1")->trigger();
    ASSERT_TRUE(chooser->shown);
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].text, "Error importing image!");
    EXPECT_EQ(ui->messages[0].kind, mkError);
    EXPECT_EQ(ui->messages[0].buttons, mbOK);
    EXPECT_FALSE(f.AcquireCancelled);
    before.ExpectSame(f);
  }
}

// The import's own road, File > Import > TWAIN Scanner: the question about the unsaved picture
// first, then the scan, which arrives unsaved with no file behind it, so that closing it asks.
TEST_F(Acquire, AnImportedPictureIsUnsavedAndClosingItAsks) {
  TMainForm1& f = FormWithOpenedPicture();
  ImageModified = true;
  const TPictureState before = TPictureState::Of(f);
  ui->answers = {mrNo};
  f.Action("WAIN1")->trigger();
  EXPECT_EQ(Asked("Current image has not been saved, are you sure you want to import a new image?"), 1u);
  before.ExpectSame(f);

  ui->messages.clear();
  ui->answers = {mrYes};
  auto chooser = ChooseWhenAsked("test:0");
  f.Action("WAIN1")->trigger();
  ASSERT_TRUE(chooser->shown);
  ASSERT_EQ(ui->messages.size(), 1u);  // the question, no error
  EXPECT_TRUE(ImageLoaded);
  EXPECT_TRUE(ImageModified);
  EXPECT_TRUE(CurrentFileName.isEmpty());
  EXPECT_EQ(f.StatusText(0), "File: Not Saved!");
  f.UndoTimer1Timer();
  EXPECT_FALSE(f.AdvGlowButton3->isEnabled());  // no file to go back to

  ui->messages.clear();
  ui->answers = {mrNo};
  f.Action("Close1")->trigger();
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].text, "Current image has not been saved, are you sure you want to close the image?");
  EXPECT_TRUE(ImageLoaded);
  ui->answers = {mrYes};
  f.Action("Close1")->trigger();
  EXPECT_FALSE(ImageLoaded);
  EXPECT_EQ(f.StatusText(0), "No file loaded.");
}

TEST_F(Acquire, TheChooserTellsWhenThereIsNoDeviceAndOffersTheLastChoiceFirst) {
  ASSERT_TRUE(WriteSaneTestConfig(QString(), 0));
  TMainForm1& f = MakeForm();
  bool sawNote = false;
  auto chooser = std::make_shared<TChooserScript>();
  WhenModalShows<TAcquireSourceForm1>([&](TAcquireSourceForm1* d) {
    chooser->shown = true;
    sawNote = !d->Label1->isHidden();
    chooser->okEnabledAtOpen = d->OKButton1->isEnabled();
    d->CancelButton1->click();
  });
  EXPECT_FALSE(f.ChooseAcquireSource(1));
  EXPECT_TRUE(chooser->shown);
  EXPECT_TRUE(sawNote);
  EXPECT_FALSE(chooser->okEnabledAtOpen);

  ASSERT_TRUE(WriteSaneTestConfig(QString(), 3));
  f.AcquireSource = "test:2";
  QString preselected;
  WhenModalShows<TAcquireSourceForm1>([&](TAcquireSourceForm1* d) {
    preselected = d->SelectedDevice();
    d->OKButton1->click();
  });
  EXPECT_TRUE(f.ChooseAcquireSource(2));
  EXPECT_EQ(preselected, "test:2");
  EXPECT_EQ(f.AcquireSource, "test:2");
}
