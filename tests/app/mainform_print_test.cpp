// File > Print through the real print preview onto a PDF printer, and File > Export To: the
// pages are read back by poppler (pdfinfo, pdftoppm) and Ghostscript.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include "apptest.h"
#include "print/printpicture.h"
#include "qimage/qimagewrap.h"

namespace {

// The tool's output; false when it failed.
bool Run(const QString& program, const QStringList& args, QString* out = nullptr) {
  // Starts the tool and waits up to a minute for it; a timeout, a crash or a nonzero exit code all
  // count as failure, and standard output is read into `out` only after a success.
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
  if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
  return true;
}

// Every field stays zero or empty when pdfinfo fails or its line is not found, so a test comparing
// against it fails instead of reading garbage.
struct PdfInfo {
  double width = 0, height = 0;
  QString title;
  int pages = 0;
};

PdfInfo ReadPdfInfo(const QString& path) {
  PdfInfo info;
  QString out;
  if (!Run("pdfinfo", {path}, &out)) return info;
  // pdfinfo reports a line such as "Page size: 595.28 x 841.89 pts", which gives width 595.28 and
  // height 841.89; only the first page's size is taken.
  const auto size = QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)").match(out);
  if (size.hasMatch()) info.width = size.captured(1).toDouble(), info.height = size.captured(2).toDouble();
  // The title must end in a newline to match; trimmed() drops trailing blanks, so an absent title
  // leaves the field empty.
  const auto title = QRegularExpression(R"(Title:\s+(.*)\n)").match(out);
  if (title.hasMatch()) info.title = title.captured(1).trimmed();
  const auto pages = QRegularExpression(R"(Pages:\s+(\d+))").match(out);
  if (pages.hasMatch()) info.pages = pages.captured(1).toInt();
  return info;
}

// The box of everything that is not white, on a page rendered at 72 dpi.
QRect InkBox(const QImage& page) {
  // Starts as a null rect, and uniting a null rect with a pixel gives that pixel, so an all-white
  // page returns a null rect; the alpha byte is masked off. At 72 dpi one pixel is one point, so
  // the box compares directly with ExpectedBox.
  QRect box;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if ((page.pixel(x, y) & 0xffffff) != 0xffffff) box |= QRect(x, y, 1, 1);
  return box;
}

QImage RenderPdf(const QString& pdf, const QString& stem) {
  // With -singlefile pdftoppm renders only the first page and writes `stem` plus ".png", which is
  // why the stem carries no extension.
  if (!Run("pdftoppm", {"-r", "72", "-png", "-singlefile", pdf, stem})) return {};
  return QImage(stem + ".png");
}

QImage RenderPostScript(const QString& ps, const QString& out) {
  // At 72 dpi an A4 landscape page comes out 842 x 595 pixels, as the export test expects.
  if (!Run("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r72", "-o", out, ps}))
    return {};
  return QImage(out);
}

// Where the picture should be on the printer's page, in points.
QRect ExpectedBox(const QPageLayout& layout, QSize picture) {
  // Builds the same request the program lays a print out with: the whole paper and its printable
  // part in points, and the picture in pixels. With the zero margins of SetUp the two rects
  // coincide; toRect() rounds to whole points.
  TPrintLayoutRequest r;
  r.paper = layout.fullRect(QPageLayout::Point);
  r.printable = layout.paintRect(QPageLayout::Point);
  r.picture = picture;
  return PrintPictureRect(r).toRect();
}

// Each edge may be off by 2 points, for the rounding of the expected rect and the pixel edges of
// the rendering; the box itself is printed only with the first check.
void ExpectBoxNear(const QRect& got, const QRect& want) {
  EXPECT_NEAR(got.left(), want.left(), 2) << "box " << got.x() << "," << got.y() << " " << got.width() << "x"
                                          << got.height();
  EXPECT_NEAR(got.top(), want.top(), 2);
  EXPECT_NEAR(got.right(), want.right(), 2);
  EXPECT_NEAR(got.bottom(), want.bottom(), 2);
}

class PrintTest : public AppTest {
 protected:
  // A4 portrait without margins on a PDF printer makes the page 595.28 x 841.89 points, the
  // numbers every test here relies on.
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    QPrinter& printer = ThePrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    MakeForm();
  }
  void TearDown() override {
    // The preview hook and the print size are shared state that would otherwise carry over into
    // the next test.
    OnPrintPreviewShown = nullptr;
    ThePrintSize() = ipsFitToPage;
    AppTest::TearDown();
  }
  // Prints through the preview: `inDialog` acts on the shown dialog before its print runs.
  void PrintTo(const QString& pdf, std::function<void(QPrintPreviewDialog*)> inDialog = nullptr) {
    // The preview prints onto the shared printer, so its output file name decides where the PDF
    // lands.
    ThePrinter().setOutputFileName(pdf);
    bool shown = false;
    // The hook captures locals by reference; `shown` is checked right after the trigger, so the
    // hook has to run within it, and the test fails if the action never reaches the preview.
    OnPrintPreviewShown = [&](QPrintPreviewDialog* d) {
      shown = true;
      EXPECT_EQ(d->windowTitle(), "Print");
      if (inDialog) inDialog(d);
      auto* preview = d->findChild<QPrintPreviewWidget*>();
      // An ASSERT inside the hook only returns from the hook, which then neither prints nor
      // accepts; the missing PDF makes the later checks fail.
      ASSERT_NE(preview, nullptr);
      preview->print();
      d->accept();
    };
    form->Action("Print1")->trigger();
    EXPECT_TRUE(shown);
  }
  // A red box object over the picture's top-left quarter: paper must show it drawn in, and
  // the editor must keep it an object.
  void AddRedBox(int w, int h) {
    // Kind -1 sets the template that AddObjectFromTemplate copies. For a 1200 x 1200 picture the
    // box spans 0..300, so the point (150, 150) lies inside it and (900, 900) outside.
    TImageVect& o = form->ImageView1->Objects();
    o.SetObjectKind(-1, okBox);
    const int hobj = form->ImageView1->AddObjectFromTemplate();
    o.SetObjectRect(hobj, 0, 0, w / 4, h / 4);
    o.SetObjectBrushStyle(hobj, bsSolid);
    o.SetObjectBrushColor(hobj, clRed);
    o.SetObjectPenColor(hobj, clRed);
  }
  // The page pixel that shows the picture point (px, py) of a w × h picture in `box`.
  static QRgb PageAt(const QImage& page, const QRect& box, int w, int h, double px, double py) {
    // Maps a picture point proportionally into the box. Example: box left 0 and width 595, w 1200,
    // px 150 give 0 + int(150 / 1200 * 595) = 74.
    return page.pixel(box.left() + int(px / w * box.width()), box.top() + int(py / h * box.height()));
  }
  // The margins leave room for antialiasing and rendering round-off.
  static bool IsRed(QRgb c) { return qRed(c) > 240 && qGreen(c) < 15 && qBlue(c) < 15; }
  // The centre of the flattened layers is what the centre of the printed picture should show,
  // within 3 per channel.
  QRgb PictureColour() {
    TIEBitmap flat;
    form->ImageView1->DrawLayersTo(flat);
    return WrapAsQImage(flat).pixel(flat.Width() / 2, flat.Height() / 2);
  }
  QTemporaryDir dir_;
};

TEST_F(PrintTest, PagesFollowThePictureAndTheDialogsOrientation) {
  struct Case {
    int w, h;
    bool landscape;
  } cases[] = {{1200, 1200, true}, {800, 1200, false}};
  for (const Case& c : cases) {
    LoadPicture(c.w, c.h);
    // The pending flag lets the print choose its orientation from the picture.
    PrintOrientationPending = true;  // a picture arrived
    const QString pdf = dir_.filePath(QString("p%1x%2.pdf").arg(c.w).arg(c.h));
    PrintTo(pdf);
    const PdfInfo info = ReadPdfInfo(pdf);
    EXPECT_EQ(info.pages, 1);
    EXPECT_EQ(info.title, "Pictavo");
    // Either orientation must still be A4, 841.89 by 595.28 points.
    EXPECT_NEAR(std::max(info.width, info.height), 841.89, 0.5);
    EXPECT_NEAR(std::min(info.width, info.height), 595.28, 0.5);
    EXPECT_EQ(info.width > info.height, c.landscape) << c.w << "x" << c.h;

    const QImage page = RenderPdf(pdf, dir_.filePath("page"));
    ASSERT_FALSE(page.isNull());
    const QRect box = InkBox(page);
    // The layout is read after printing, so it holds the orientation the print chose.
    ExpectBoxNear(box, ExpectedBox(ThePrinter().pageLayout(), {c.w, c.h}));
    const QRgb centre = page.pixel(box.center()), want = PictureColour();
    EXPECT_NEAR(qRed(centre), qRed(want), 3);
    EXPECT_NEAR(qGreen(centre), qGreen(want), 3);
    EXPECT_NEAR(qBlue(centre), qBlue(want), 3);
  }

  // The same picture again: the orientation the user chose in the dialog stays.
  LoadPicture(1200, 1200);
  PrintOrientationPending = true;
  // Action texts may carry a mnemonic ampersand, which is removed before comparing.
  PrintTo(dir_.filePath("first.pdf"), [](QPrintPreviewDialog* d) {
    for (QAction* a : d->findChildren<QAction*>())
      if (a->text().remove('&') == "Portrait") a->trigger();
  });
  // Choosing in the dialog clears the flag, and nothing sets it again, so the second print keeps
  // portrait although the picture is square.
  EXPECT_FALSE(PrintOrientationPending);
  EXPECT_EQ(ThePrinter().pageLayout().orientation(), QPageLayout::Portrait);
  AddRedBox(1200, 1200);
  const QString second = dir_.filePath("second.pdf");
  PrintTo(second);
  const PdfInfo info = ReadPdfInfo(second);
  EXPECT_LT(info.width, info.height);
  const QImage page = RenderPdf(second, dir_.filePath("second"));
  const QRect box = ExpectedBox(ThePrinter().pageLayout(), {1200, 1200});
  ExpectBoxNear(InkBox(page), box);
  EXPECT_TRUE(IsRed(PageAt(page, box, 1200, 1200, 150, 150)));
  EXPECT_FALSE(IsRed(PageAt(page, box, 1200, 1200, 900, 900)));
  EXPECT_EQ(form->ImageView1->ObjectsCount(), 1);
}

TEST_F(PrintTest, ExportWritesThePrintersPage) {
  // A 600 x 300 picture is wider than tall, so the page it would print on is landscape.
  LoadPicture(600, 300);
  AddRedBox(600, 300);
  PrintOrientationPending = true;
  // The page a print would give: landscape for this picture; the printer itself is not changed.
  QPageLayout layout = ThePrinter().pageLayout();
  layout.setOrientation(QPageLayout::Landscape);
  const QRect want = ExpectedBox(layout, {600, 300});

  // One answer per export dialog: "page" becomes page.pdf and "page." becomes page.ps.
  ui->fileNames = {dir_.filePath("page"), dir_.filePath("page.")};
  form->Action("AdobePDF1")->trigger();
  const QString pdf = dir_.filePath("page.pdf");
  const PdfInfo info = ReadPdfInfo(pdf);
  EXPECT_EQ(info.title, "Pictavo");
  EXPECT_GT(info.width, info.height);
  const QImage pdfPage = RenderPdf(pdf, dir_.filePath("pdfpage"));
  ExpectBoxNear(InkBox(pdfPage), want);
  // The red box covers 0..150 by 0..75 of the picture, so (75, 37) falls inside it and (450, 225)
  // outside.
  EXPECT_TRUE(IsRed(PageAt(pdfPage, want, 600, 300, 75, 37)));
  EXPECT_FALSE(IsRed(PageAt(pdfPage, want, 600, 300, 450, 225)));
  EXPECT_EQ(ThePrinter().pageLayout().orientation(), QPageLayout::Portrait);

  form->Action("AdobePostScript1")->trigger();
  const QString ps = dir_.filePath("page.ps");
  const QImage page = RenderPostScript(ps, dir_.filePath("ps.ppm"));
  ASSERT_FALSE(page.isNull());
  EXPECT_EQ(page.size(), QSize(842, 595));
  ExpectBoxNear(InkBox(page), want);
  EXPECT_TRUE(IsRed(PageAt(page, want, 600, 300, 75, 37)));
  EXPECT_FALSE(IsRed(PageAt(page, want, 600, 300, 450, 225)));
  QFile psFile(ps);
  ASSERT_TRUE(psFile.open(QIODevice::ReadOnly));
  EXPECT_TRUE(psFile.readAll().contains("%%Title: Pictavo"));
  EXPECT_TRUE(ui->messages.empty());
  EXPECT_EQ(form->ImageView1->ObjectsCount(), 1);
}

TEST_F(PrintTest, ExportAsksBeforeReplacing) {
  LoadPicture(40, 30);
  const QString target = dir_.filePath("old.ps");
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  ui->fileNames = {target};
  ui->answers = {mrNo};
  form->Action("AdobePostScript1")->trigger();
  ASSERT_EQ(ui->messages.size(), 1u);
  // The box's text uses \r as its line break.
  EXPECT_EQ(ui->messages[0].text, "old.ps already exists.\rDo you want to replace it?");
  EXPECT_EQ(ui->messages[0].kind, mkWarning);
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "old");
  f.close();

  ui->fileNames = {target};
  ui->answers = {mrYes};
  form->Action("AdobePostScript1")->trigger();
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("%!PS"));
  // After Yes the folder holds only old.ps, so no temporary file is left beside it.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.ps"});
}

TEST_F(PrintTest, UnwritableExportTargetGivesTheBoxOnly) {
  LoadPicture(40, 30);
  // A failed export must not change the open file's name, checked at the end.
  CurrentFileName = dir_.filePath("open.jpg");
  // A folder under the target's name makes that target unwritable.
  QDir(dir_.path()).mkdir("taken.pdf");  // a folder of that name
  const QString targets[] = {dir_.filePath("no such folder/x.pdf"), dir_.filePath("taken.pdf")};
  for (const QString& t : targets) {
    ui->messages.clear();
    ui->fileNames = {t};
    form->Action("AdobePDF1")->trigger();
    ASSERT_EQ(ui->messages.size(), 1u) << t.toStdString();
    EXPECT_EQ(ui->messages[0].text, "Error saving file: \"" + QFileInfo(t).fileName() + "\"!");
    EXPECT_EQ(ui->messages[0].kind, mkError);
  }
  EXPECT_EQ(CurrentFileName, dir_.filePath("open.jpg"));
  // Neither failure creates anything: the missing folder is not made and the folder is not
  // replaced.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"taken.pdf"});
  EXPECT_TRUE(QFileInfo(dir_.filePath("taken.pdf")).isDir());
  EXPECT_EQ(form->ImageView1->PictureBitmap()->Width(), 40);
}

// "Original size" in the preview's tool bar prints the picture as large as its resolution says
// (fitted only when that is more than the page), re-lays the preview out at once and stays
// chosen for the next print.
TEST_F(PrintTest, ThePreviewsSizeBoxChoosesOriginalSize) {
  QRect pageRect = QRectF(ThePrinter().pageLayout().fullRect(QPageLayout::Point)).toRect();
  ASSERT_EQ(pageRect.size(), QSize(595, 842));
  // Returns a preview hook that picks `text` in the size box. Events are processed before each
  // grab so the preview has painted, and comparing the grabs shows whether it re-laid out at once.
  const auto choose = [](const QString& text, bool* repainted = nullptr) {
    return [text, repainted](QPrintPreviewDialog* d) {
      auto* box = d->findChild<QComboBox*>("PrintSizeBox");
      ASSERT_NE(box, nullptr);
      ASSERT_EQ(box->count(), 2);
      EXPECT_EQ(box->itemText(0), "Fit to page");
      EXPECT_EQ(box->itemText(1), "Original size");
      auto* preview = d->findChild<QPrintPreviewWidget*>();
      ASSERT_NE(preview, nullptr);
      QApplication::processEvents();
      const QImage before = preview->grab().toImage();
      box->setCurrentIndex(box->findText(text));
      if (repainted) {
        QApplication::processEvents();
        *repainted = preview->grab().toImage() != before;
      }
    };
  };
  struct Case {
    int w, h, dpi;
    QString size;
    QRectF box;  // points
    bool changes = true;  // the page differs from the other choice's
  };
  // A 2:1 picture fitted to the page's width of 595.28 points is 297.64 high and centred
  // vertically.
  const QRectF fitWide(0, (841.89 - 297.64) / 2, 595.28, 297.64);
  // Original size is pixels over dpi in inches: 300 px at 150 dpi is 2 in = 144 points, 150 px is
  // 72 points. 3000 px at 150 dpi is 1440 points, wider than the page, so it is fitted and both
  // choices show the same page. 300 px at 72 dpi is 300 points.
  const Case cases[] = {
      {300, 150, 150, "Original size", QRectF((595.28 - 144) / 2, (841.89 - 72) / 2, 144, 72)},
      {300, 150, 150, "Fit to page", fitWide},
      {3000, 1500, 150, "Original size", fitWide, false},  // 20 inches wide: fitted
      {300, 300, 72, "Original size", QRectF((595.28 - 300) / 2, (841.89 - 300) / 2, 300, 300)},
  };
  for (const Case& c : cases) {
    const std::string label = QString("%1x%2 at %3 dpi, %4").arg(c.w).arg(c.h).arg(c.dpi).arg(c.size).toStdString();
    LoadPicture(c.w, c.h);
    form->ImageView1->DpiX = form->ImageView1->DpiY = c.dpi;
    PrintOrientationPending = false;
    // The box starts on the other choice, so selecting `c.size` is a real change.
    ThePrintSize() = c.size == "Fit to page" ? ipsOriginalSize : ipsFitToPage;  // the box must change
    bool repainted = false;
    const QString pdf = dir_.filePath("size.pdf");
    PrintTo(pdf, choose(c.size, &repainted));
    EXPECT_EQ(repainted, c.changes) << label << ": the preview shows the choice at once";
    const QImage page = RenderPdf(pdf, dir_.filePath("size"));
    ASSERT_FALSE(page.isNull()) << label;
    EXPECT_EQ(page.size(), QSize(595, 842)) << label;
    ExpectBoxNear(InkBox(page), c.box.toRect());
    EXPECT_EQ(ThePrintSize(), c.size == "Fit to page" ? ipsFitToPage : ipsOriginalSize) << label;
  }

  // The choice stays for the next print, which shows it in the box.
  LoadPicture(300, 150);
  form->ImageView1->DpiX = form->ImageView1->DpiY = 150;
  ThePrintSize() = ipsOriginalSize;
  QString shown;
  const QString again = dir_.filePath("again.pdf");
  PrintTo(again, [&](QPrintPreviewDialog* d) {
    if (auto* box = d->findChild<QComboBox*>("PrintSizeBox")) shown = box->currentText();
  });
  EXPECT_EQ(shown, "Original size");
  // Centred 144 x 72 points on A4: (595.28 - 144) / 2 = 225.64 rounds to 226 and (841.89 - 72) / 2
  // = 384.945 rounds to 385.
  ExpectBoxNear(InkBox(RenderPdf(again, dir_.filePath("again"))), QRect(226, 385, 144, 72));
}

// The print preview with its size box: the page shows the picture's red box, and the box
// says the size chosen.
TEST_F(PrintTest, PreviewScreenshot) {
  LoadPicture(300, 150);
  AddRedBox(300, 150);
  form->ImageView1->DpiX = form->ImageView1->DpiY = 150;
  PrintOrientationPending = false;
  QImage shot;
  QString size;
  // This hook never prints; reject() closes the preview once the shot is taken.
  OnPrintPreviewShown = [&](QPrintPreviewDialog* d) {
    d->resize(900, 700);
    auto* box = d->findChild<QComboBox*>("PrintSizeBox");
    if (box) {
      // Index 1 is "Original size", as the size box test shows.
      box->setCurrentIndex(1);
      size = box->currentText();
    }
    // The predicate never holds, so this only waits 300 ms and lets the preview repaint.
    WaitUntil([] { return false; }, 300);
    shot = Screenshot(d, "PrintPreview");
    d->reject();
  };
  form->Action("Print1")->trigger();
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QSize(900, 700));
  EXPECT_FALSE(size.isEmpty());
  EXPECT_GT(CountPixels(shot, shot.rect(), IsReddish), 20) << "the page shows no red box";
  EXPECT_GT(CountPixels(shot, shot.rect(), IsWhite), 5000) << "no white page";
}

}  // namespace
