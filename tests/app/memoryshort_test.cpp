// Saving, printing and exporting when memory runs out at any point of the road: for every
// pixel-storage request that a whole save or print makes, the case where that request and
// every later one fail. The user always gets a box, no file is replaced, and the editor keeps
// its picture, layers and objects.
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <cerrno>
#include <cstring>

#include "apptest.h"
#include "core/pixelstorage.h"
#include "io/jpegwriter.h"
#include "print/printpicture.h"

void PrintTo(const QString& s, std::ostream* os);

namespace {

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Pixels(TIEBitmap& b) {
  QByteArray out = QString("%1x%2:").arg(b.Width()).arg(b.Height()).toLatin1();
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TColorBGR c = b.PixelColor(x, y);
      out.append(char(c.r)).append(char(c.g)).append(char(c.b));
    }
  return out;
}

const QString kNoMemory = QString::fromLocal8Bit(std::strerror(ENOMEM));

class MemoryShort : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    // The JPEG writer's one trial of its own roads, made before the saves' storage is counted.
    ASSERT_TRUE(pictavo::io::JpegOwnRoadsAgree());
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");
    QPrinter& printer = ThePrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir_.filePath("printer.pdf"));
    MakeForm();
    LoadPicture(120, 90);
    TImageView& v = *form->ImageView1;
    // More colours than a GIF holds, so that its writer reduces them with storage of its own.
    TIEBitmap& picture = *v.PictureBitmap();
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        picture.SetRGBPixel(x, y, TColorBGR{std::uint8_t(x * 2), std::uint8_t(y * 2), std::uint8_t(x + y)});
    v.PictureChanged();
    // A decoration on a layer of its own and a red box object: both must survive every failure.
    TIEBitmap deco(40, 30, ie24RGB);
    deco.FillAll(double(clLime));
    const int layer = v.Layers().AddLayer(deco);
    v.Layers().Layer(layer).OffsetX = 10;
    v.Layers().Layer(layer).OffsetY = 5;
    v.Layers().SetCurrentLayer(0);
    TImageVect& o = v.Objects();
    o.SetObjectKind(-1, okBox);
    box_ = v.AddObjectFromTemplate();
    o.SetObjectRect(box_, 60, 40, 99, 79);
    o.SetObjectBrushStyle(box_, bsSolid);
    o.SetObjectBrushColor(box_, clRed);
    o.SetObjectPenColor(box_, clRed);
    ASSERT_TRUE(v.DrawLayersTo(rendering_));
    ASSERT_EQ(rendering_.Width(), 120);
    CurrentFileName = dir_.filePath("open.jpg");
  }
  void TearDown() override {
    SetPixelStorageFailureForTests(-1);
    OnPrintPreviewShown = nullptr;
    AppTest::TearDown();
  }
  // Runs `road` with the first `successes` pixel-storage requests granted (all when negative)
  // and answers how many it made.
  static int Requests(int successes, const std::function<void()>& road) {
    SetPixelStorageFailureForTests(successes < 0 ? 1 << 30 : successes);
    road();
    const int made = PixelStorageRequestsForTests();
    SetPixelStorageFailureForTests(-1);
    return made;
  }
  void ExpectEditorKept(const std::string& label) {
    TImageView& v = *form->ImageView1;
    EXPECT_EQ(v.Layers().LayerCount(), 2) << label;
    EXPECT_EQ(v.ObjectsCount(), 1) << label;
    const TVectObjectRecord* r = v.ObjectRecord(box_);
    ASSERT_NE(r, nullptr) << label;
    EXPECT_EQ(QRect(QPoint(r->Left, r->Top), QPoint(r->Right, r->Bottom)), QRect(QPoint(60, 40), QPoint(99, 79)))
        << label;
    TIEBitmap again;
    ASSERT_TRUE(v.DrawLayersTo(again)) << label;
    EXPECT_EQ(Pixels(again), Pixels(rendering_)) << label;
    EXPECT_EQ(CurrentFileName, dir_.filePath("open.jpg")) << label;
  }
  // The error boxes shown, without the overwrite questions.
  QStringList Errors() const {
    QStringList out;
    for (const auto& m : ui->messages)
      if (m.kind == mkError) out << m.text;
    return out;
  }
  QStringList Entries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  QTemporaryDir dir_;
  TIEBitmap rendering_;
  int box_ = -1;
};

// Every writer, with the stored settings and through the program's own options dialog, whose
// preview is made from the same rendering.
TEST_F(MemoryShort, SavesFailWithTheBoxAndReplaceNothing) {
  struct Case {
    int type;
    const char* name;
    bool dialog;
  };
  const Case cases[] = {
      {2, "photo.bmp", false}, {3, "photo.gif", false}, {4, "photo.jpg", false},
      {3, "photo.gif", true},  {4, "photo.jpg", true},
  };
  const QByteArray old = "the old file";
  for (const Case& c : cases) {
    const std::string label = std::string(c.name) + (c.dialog ? " with the dialog" : "");
    if (c.dialog) {
      ASSERT_TRUE(saveOptionsDialog);
      form->OpenSaveOptionsDialog = [this](TImageIO& io, int page) {
        WhenModalShows<QDialog>([](QDialog* d) {
          if (auto* ok = d->findChild<QPushButton*>("OkButton")) ok->click();
          else d->reject();
        });
        return saveOptionsDialog(io, page);
      };
    } else {
      form->OpenSaveOptionsDialog = nullptr;
    }
    const QString target = dir_.filePath(c.name);
    const auto save = [&] {
      ui->fileNames.push_back(target);
      ui->saveFilterIndexes.push_back(c.type);
      form->Action("SaveAs1")->trigger();
    };
    // The whole road once, to learn how many requests it makes.
    ui->messages.clear();
    const int count = Requests(-1, [&] {
      ui->answers = {mrYes};
      save();
    });
    ASSERT_EQ(Errors(), QStringList{}) << label;
    ASSERT_GT(count, 0) << label;
    ASSERT_EQ(CurrentFileName, target) << label;
    const QByteArray whole = ReadAll(target);
    CurrentFileName = dir_.filePath("open.jpg");
    for (int n = 0; n < count; ++n) {
      const std::string at = label + ", request " + std::to_string(n) + " of " + std::to_string(count) + " fails";
      ASSERT_TRUE(WriteBytes(target, old));
      ui->messages.clear();
      ui->answers = {mrYes, mrYes};
      Requests(n, save);
      ui->answers.clear();
      EXPECT_EQ(Entries(), QStringList{c.name}) << at << ": no stray file";
      const QStringList errors = Errors();
      if (errors.isEmpty() && c.dialog && n > 0) {
        // Short only in the dialog's preview (made on a copy of its own, on a worker): the
        // rendering itself is whole, so the file is the picture exactly and may be said saved.
        EXPECT_EQ(ReadAll(target), whole) << at;
        EXPECT_EQ(CurrentFileName, target) << at;
        CurrentFileName = dir_.filePath("open.jpg");
        ExpectEditorKept(at);
        continue;
      }
      ASSERT_EQ(errors.size(), 1) << at;
      EXPECT_TRUE(errors[0].startsWith(QString("Error saving file: \"") + c.name + "\"!")) << at << ": "
                                                                                            << errors[0].toStdString();
      EXPECT_EQ(ReadAll(target), old) << at;
      ExpectEditorKept(at);
    }
    // Short at the very first request: the box gives the reason, and no question comes before.
    ui->messages.clear();
    ui->answers = {mrYes};
    Requests(0, save);
    ui->answers.clear();
    ASSERT_EQ(ui->messages.size(), 1u) << label;
    EXPECT_EQ(ui->messages[0].text, QString("Error saving file: \"") + c.name + "\"!\r" + kNoMemory) << label;
    QFile::remove(target);
  }
}

TEST_F(MemoryShort, PrintsAndExportsFailWithTheBoxAndReplaceNothing) {
  struct Case {
    const char* action;
    const char* name;  // the export's file; none for the print preview
  };
  const Case cases[] = {{"Print1", nullptr}, {"AdobePDF1", "page.pdf"}, {"AdobePostScript1", "page.ps"}};
  const QByteArray old = "the old page";
  for (const Case& c : cases) {
    const std::string label = c.action;
    int previews = 0;
    OnPrintPreviewShown = [&previews](QPrintPreviewDialog* d) {
      ++previews;
      d->reject();
    };
    const QString target = c.name ? dir_.filePath(c.name) : QString();
    const auto run = [&] {
      if (c.name) {
        ui->fileNames = {target};
        ui->answers = {mrYes};
      }
      form->Action(c.action)->trigger();
      ui->answers.clear();
    };
    ui->messages.clear();
    const int count = Requests(-1, run);
    ASSERT_EQ(Errors(), QStringList{}) << label;
    ASSERT_GT(count, 0) << label;
    EXPECT_EQ(previews, c.name ? 0 : 1) << label;
    if (c.name) {
      EXPECT_NE(ReadAll(target), old) << label;
    }
    for (int n = 0; n <= count; ++n) {
      const bool shortOfMemory = n < count;
      const std::string at = label + ", request " + std::to_string(n) + " of " + std::to_string(count) + " fails";
      if (c.name) {
        ASSERT_TRUE(WriteBytes(target, old));
      }
      ui->messages.clear();
      previews = 0;
      Requests(n, run);
      if (!shortOfMemory) {
        EXPECT_EQ(Errors(), QStringList{}) << at;
        EXPECT_EQ(previews, c.name ? 0 : 1) << at;
        continue;
      }
      if (c.name) {
        EXPECT_EQ(Errors(), QStringList{QString("Error saving file: \"") + c.name + "\"!\r" + kNoMemory}) << at;
        EXPECT_EQ(ReadAll(target), old) << at;
      } else {
        EXPECT_EQ(Errors(), QStringList{"Error printing the picture!\r" + kNoMemory}) << at;
        EXPECT_EQ(previews, 0) << at << ": an empty page offered for printing";
      }
      ExpectEditorKept(at);
    }
    if (c.name) QFile::remove(target);
  }
  EXPECT_EQ(Entries(), QStringList{}) << "no stray file";
}

}  // namespace
