// The decoration commands on the window, with small fixture libraries in a program folder of
// the test's own: strips, clicks, Undo, missing libraries and resources, custom frames, the
// Autofit toggle and the add-on strip.
#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <fstream>
#include <map>
#include <functional>

#include "apptest.h"
#include "decor/decorsteps.h"
#include "peresources.h"
#include "sidebar.h"
#include "view/imagemview.h"

namespace {

// A w × h RGBA PNG: opaque in colour c, alpha 0 inside a window border pixels in from each edge.
std::vector<std::uint8_t> FramePng(int w, int h, int border, QRgb c) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(c);
  for (int y = border; y < h - border; ++y)
    for (int x = border; x < w - border; ++x) img.setPixel(x, y, qRgba(0, 0, 0, 0));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return {bytes.begin(), bytes.end()};
}

class Decorations : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");
    MakeForm();
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(folder_.isValid());
    ProgramFolder = folder_.path() + "/";
    Picture().Allocate(200, 150, ie24RGB);
    Picture().FillAll(static_cast<double>(0x0000FF));
    form->ImageView1->PictureChanged();
    ImageLoaded = true;
    form->MenuOnOff1Execute();
    form->ImageProc1.ClearUndoList();
    ImageModified = false;
  }
  TIEBitmap& Picture() { return *form->ImageView1->PictureBitmap(); }
  TImageMView& S() { return *form->ImageMView1; }
  void Click(int k) {
    S().SetSelectedItem(k);
    QTest::mouseClick(S().viewport(), Qt::LeftButton, {}, S().CellRect(k).center());
  }
  // A library of `prefix`1 .. count, frame n in colour n × 8 of blue with a border of n.
  void WriteLibrary(const QString& file, const std::string& prefix, int count, int skip = 0) {
    std::vector<pictavo::mkreslib::TResourceInput> in;
    for (int n = 1; n <= count; ++n)
      if (n != skip) in.push_back({prefix + std::to_string(n), FramePng(40, 30, 2 + n % 5, qRgb(0, 0, n * 8))});
    std::string error;
    const auto bytes = pictavo::mkreslib::BuildLibrary(in, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    std::ofstream(QFile::encodeName(ProgramFolder + file).toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  QTemporaryDir folder_;
};

TEST_F(Decorations, FrameSevenThenTwelveThenUndo) {
  WriteLibrary("frames_t.dll", "THUMBS", 30);
  WriteLibrary("frames.dll", "FRAME", 30);
  form->Frames1Click();
  ASSERT_TRUE(S().isVisible());
  EXPECT_EQ(S().ImageCount(), 31);
  EXPECT_EQ(PreviewFamily, 15);
  EXPECT_TRUE(ui->messages.empty());
  Click(7);
  EXPECT_EQ(Picture().RGBPixel(0, 0).b, 56);
  Click(12);
  EXPECT_EQ(Picture().RGBPixel(0, 0).b, 96);  // only frame 12 on the picture
  EXPECT_EQ(Picture().RGBPixel(100, 75), (TColorBGR{0, 0, 255}));
  EXPECT_TRUE(PreviewApplied);
  EXPECT_TRUE(ImageModified);
  form->Undo1Click();
  for (int y = 0; y < 150; y += 5)
    for (int x = 0; x < 200; x += 5) ASSERT_EQ(Picture().RGBPixel(x, y), (TColorBGR{0, 0, 255})) << x << "," << y;
}

TEST_F(Decorations, MissingLibraryStopsTheCommandAndTheProgramRunsOn) {
  form->Frames1Click();
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].text, "Installation is missing files, please reinstall application or contact the support "
                                  "department at " + SupportPageAddress);
  EXPECT_EQ(ui->messages[0].kind, mkError);
  EXPECT_FALSE(SupportPageAddress.isEmpty());
  EXPECT_FALSE(S().isVisible());
  EXPECT_EQ(form->ImageProc1.UndoCount(), 0);
  EXPECT_EQ(Picture().RGBPixel(0, 0), (TColorBGR{0, 0, 255}));
  EXPECT_TRUE(form->isVisible());
}

// A refused apply (here a full image that is no PNG): the cursor was busy while it ran and is
// back after, the picture is as it was, no cell is on and nothing counts as modified.
TEST_F(Decorations, RefusedApplyLeavesThePictureAndNoCell) {
  WriteLibrary("objects_t.dll", "THUMBS", 8);
  {
    std::vector<pictavo::mkreslib::TResourceInput> in;
    for (int n = 1; n <= 8; ++n) in.push_back({"OBJECTS" + std::to_string(n), {'n', 'o', ' ', 'p', 'n', 'g'}});
    std::string error;
    const auto bytes = pictavo::mkreslib::BuildLibrary(in, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    std::ofstream(QFile::encodeName(ProgramFolder + "objects.dll").toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const TIEBitmap original(Picture());
  form->Objects1Click();
  ASSERT_TRUE(S().isVisible());
  // The message comes while the apply runs: the cursor it sees is the apply's.
  struct TCursorWatch : TScriptedSystemUi {
    bool busy = false;
    TModalResult MessageBox(QWidget* parent, const QString& text, TMsgKind kind, TMsgButtons buttons) override {
      busy = QApplication::overrideCursor() != nullptr;
      return TScriptedSystemUi::MessageBox(parent, text, kind, buttons);
    }
  };
  ui.reset();
  auto watch = std::make_unique<TCursorWatch>();
  TCursorWatch* seen = watch.get();
  ui = std::move(watch);
  Click(1);
  const bool cursorDuring = seen->busy;
  EXPECT_TRUE(cursorDuring);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_TRUE(ui->messages[0].text.contains("OBJECTS1"));
  EXPECT_FALSE(PreviewApplied);
  EXPECT_FALSE(ImageModified);
  EXPECT_EQ(form->ImageProc1.UndoCount(), 0);
  EXPECT_TRUE(form->ImageProc1.AutoUndo);
  EXPECT_EQ(Picture().RGBPixel(0, 0), original.RGBPixel(0, 0));
}

TEST_F(Decorations, MissingResourceChangesNothingAndSaysWhich) {
  WriteLibrary("frames_t.dll", "THUMBS", 30);
  WriteLibrary("frames.dll", "FRAME", 30, 5);
  form->Frames1Click();
  Click(3);
  const int undo = form->ImageProc1.UndoCount();
  TIEBitmap before(Picture());
  const int hobj = form->ImageView1->AddObjectFromTemplate();
  Click(5);  // takes cell 3 off, then fails
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_TRUE(ui->messages[0].text.contains("FRAME5"));
  EXPECT_TRUE(ui->messages[0].text.contains("frames.dll"));
  EXPECT_FALSE(PreviewApplied);
  EXPECT_LE(form->ImageProc1.UndoCount(), undo);
  EXPECT_EQ(Picture().RGBPixel(0, 0), (TColorBGR{0, 0, 255}));  // cell 3 off, nothing new on
  EXPECT_EQ(form->ImageView1->ObjectRecord(hobj)->StyleFlags, 15);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // A build whose preview is missing hides the strip.
  WriteLibrary("frames_t.dll", "THUMBS", 30, 9);
  form->Frames1Click();
  EXPECT_FALSE(S().isVisible());
  EXPECT_TRUE(ui->messages.back().text.contains("THUMBS9"));
}

TEST_F(Decorations, CustomFramesInSeveralLayoutsAndOverACaption) {
  const QString dir = folder_.path();
  // Made by ImageMagick: RGBA, palette with transparency, grey with alpha, 16-bit RGBA.
  struct Case {
    const char* name;
    QStringList args;
  };
  const Case cases[] = {
      {"rgba.png", {"-size", "80x60", "xc:#00ff00", "-alpha", "set", "-region", "60x40+10+10", "-alpha", "transparent", "+region", "PNG32:"}},
      {"palette.png", {"-size", "80x60", "xc:#00ff00", "-alpha", "set", "-region", "60x40+10+10", "-alpha", "transparent", "+region", "PNG8:"}},
      {"greya.png", {"-size", "80x60", "xc:white", "-colorspace", "Gray", "-alpha", "set", "-region", "60x40+10+10", "-alpha", "transparent", "+region", "-define", "png:color-type=4", "PNG:"}},
      {"rgba16.png", {"-size", "80x60", "xc:#00ff00", "-alpha", "set", "-region", "60x40+10+10", "-alpha", "transparent", "+region", "-depth", "16", "PNG64:"}},
  };
  const int hobj = form->ImageView1->AddObjectFromTemplate();
  for (const Case& c : cases) {
    QStringList args = c.args;
    args.last() += dir + "/" + c.name;
    ASSERT_EQ(QProcess::execute("convert", args), 0) << c.name;
    Picture().FillAll(static_cast<double>(0x0000FF));
    form->ImageProc1.ClearUndoList();
    PreviewApplied = true;
    ImageModified = false;
    ui->fileNames.push_back(dir + "/" + c.name);
    form->DecorateGroup1Items0Click();
    EXPECT_TRUE(ui->messages.empty()) << c.name << " " << (ui->messages.empty() ? "" : ui->messages[0].text.toStdString());
    ui->messages.clear();
    EXPECT_NE(Picture().RGBPixel(0, 0), (TColorBGR{0, 0, 255})) << c.name;  // the frame's border
    EXPECT_EQ(Picture().RGBPixel(100, 75), (TColorBGR{0, 0, 255})) << c.name;  // the picture inside
    EXPECT_EQ(form->ImageProc1.UndoCount(), 1) << c.name;
    EXPECT_TRUE(ImageModified);
    EXPECT_FALSE(PreviewApplied);
    EXPECT_EQ(LastFolder2, dir);
    EXPECT_EQ(form->ImageView1->ObjectsCount(), 1) << c.name;  // the caption stays an object
    EXPECT_NE(form->ImageView1->ObjectRecord(hobj), nullptr);
  }
  // No readable PNG: the load error, nothing else.
  for (const char* bad : {"empty.png", "text.png", "cut.png"}) {
    QFile f(dir + "/" + bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (QString(bad) == "text.png") f.write("not a picture at all");
    if (QString(bad) == "cut.png") {
      QFile whole(dir + "/rgba.png");
      ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
      f.write(whole.readAll().left(60));
    }
    f.close();
    TIEBitmap before(Picture());
    const int undo = form->ImageProc1.UndoCount();
    ui->fileNames.push_back(dir + "/" + bad);
    form->DecorateGroup1Items0Click();
    ASSERT_EQ(ui->messages.size(), 1u) << bad;
    EXPECT_EQ(ui->messages[0].text, QString("Error loading file: \"%1\", file format not recognized!").arg(bad));
    ui->messages.clear();
    EXPECT_EQ(form->ImageProc1.UndoCount(), undo);
    EXPECT_EQ(Picture().RGBPixel(0, 0), before.RGBPixel(0, 0));
  }
}

TEST_F(Decorations, TogglingAutofitRebuildsTheFilmStrip) {
  WriteLibrary("film.dll", "THUMBS", 9);
  form->film1Click();
  ASSERT_TRUE(S().isVisible());
  EXPECT_EQ(S().ImageCount(), 10);
  // With the library gone the rebuild shows itself by its message.
  QFile::remove(ProgramFolder + "film.dll");
  form->Action("AutofitButton1")->trigger();
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_TRUE(ui->messages[0].text.startsWith("Installation is missing files"));
}

TEST_F(Decorations, AddonStripShowsOnlyOriginal) {
  WriteLibrary("addon1.dll", "ADDON", 1);
  form->AddonGroup1->RunItem(0);
  EXPECT_EQ(form->AddonIndex, 1);
  ASSERT_TRUE(S().isVisible());
  EXPECT_EQ(S().ImageCount(), 1);
  EXPECT_EQ(PreviewFamily, 99);
  EXPECT_TRUE(ui->messages.empty());
}

}  // namespace

#ifdef PICTAVO_BUILT_CLIPART_DIR
namespace {
// The frames that come with the program: their strip over the picture and frame 3 applied.
// The strip shows all thirty frames after "Original", the frame covers the picture's edge and
// the picture still shows in its window.
TEST_F(Decorations, Screenshot) {
  ProgramFolder = QFileInfo(PICTAVO_BUILT_CLIPART_DIR).path() + "/";
  form->resize(1100, 700);
  Picture().Allocate(900, 600, ie24RGB);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 900; ++x) Picture().SetRGBPixel(x, y, TColorBGR{std::uint8_t(40 + y / 4), std::uint8_t(x * 255 / 900), 200});
  form->ImageView1->PictureChanged();
  form->ImageView1->Fit();
  const TIEBitmap before(Picture());
  form->Frames1Click();
  ASSERT_TRUE(ui->messages.empty()) << ui->messages[0].text.toStdString();
  ASSERT_EQ(S().ImageCount(), 31);
  Click(3);
  const QImage shot = Screenshot(form.get(), "frame3");
  EXPECT_EQ(shot.size(), form->size());
  // On the picture: the corner is the frame's, the middle the picture's own.
  EXPECT_NE(Picture().RGBPixel(2, 2), before.RGBPixel(2, 2));
  EXPECT_EQ(Picture().RGBPixel(450, 300).r, 200);
  // On screen: the picture's middle, drawn at the view's zoom, is the picture's colour.
  const QPoint middle = form->ImageView1->viewport()->mapTo(form.get(), form->ImageView1->PixelToView(QPoint(450, 300)));
  const QRgb c = shot.pixel(middle);
  EXPECT_NEAR(qRed(c), 200, 12);
  // The strip's cells after "Original" are drawn, not left blank.
  const QRect strip(S().mapTo(form.get(), QPoint(0, 0)), S().size());
  const QRect cell1 = S().CellRect(1).translated(strip.topLeft()) & shot.rect();
  const QRgb back = S().palette().color(QPalette::Button).rgb();
  EXPECT_GT(CountPixels(shot, cell1, [&](QRgb p) { return (p & 0xffffff) != (back & 0xffffff); }),
            cell1.width() * cell1.height() / 2);
}
}  // namespace
#endif

namespace {
// A picture one pixel wide or high takes no decoration: the strip does not open and a click
// or a custom frame changes nothing, and each time the user is told why.
TEST_F(Decorations, OnePixelSideSaysWhyItTakesNoDecoration) {
  WriteLibrary("frames_t.dll", "THUMBS", 30);
  WriteLibrary("frames.dll", "FRAME", 30);
  WriteLibrary("toned.dll", "THUMBS", 8);
  const QString custom = folder_.path() + "/custom.png";
  {
    const std::vector<std::uint8_t> png = FramePng(40, 30, 4, qRgb(0, 200, 0));
    std::ofstream(QFile::encodeName(custom).toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  const QString why = "Decorations need a picture of at least 2 × 2 pixels; this one is %1 × %2.";
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{1, 40}, Size{60, 1}, Size{1, 1}}) {
    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
    Picture().Allocate(size.w, size.h, ie24RGB);
    Picture().FillAll(static_cast<double>(0x0000FF));
    form->ImageView1->PictureChanged();
    const TIEBitmap before(Picture());
    struct Road {
      const char* name;
      std::function<void()> run;
    } roads[] = {
        {"Effects > Frames", [&] { form->Action("Frames1")->trigger(); }},
        {"Effects > Toned", [&] { form->Action("Toned1")->trigger(); }},
        {"Add Custom Frame..", [&] {
           ui->fileNames.push_back(custom);
           form->DecorateGroup1Items0Click();
         }},
    };
    for (const Road& road : roads) {
      SCOPED_TRACE(road.name);
      ui->messages.clear();
      ImageModified = false;
      road.run();
      ASSERT_EQ(ui->messages.size(), 1u);
      EXPECT_EQ(ui->messages[0].text, why.arg(size.w).arg(size.h));
      EXPECT_EQ(ui->messages[0].kind, mkInformation);
      EXPECT_FALSE(S().isVisible());
      EXPECT_FALSE(ImageModified);
      EXPECT_EQ(Picture().Width(), before.Width());
      EXPECT_EQ(Picture().RGBPixel(0, 0), (TColorBGR{0, 0, 255}));
    }
  }
}
}  // namespace

namespace {

// The decoration families as the program's documentation gives them, literally.
struct FamilyRow {
  int id;
  const char* command;  // the Effects menu item
  const char* builder;
  const char* previewLib;
  int cells;
  const char* applyAction;
  const char* fullLib;
  const char* prefix;
  TDecorKind kind;
  int reducedSide;
  bool textureCells;
};
const FamilyRow kFamilyRows[] = {
    {15, "Frames1", "LoadFramesThumbsAction1", "frames_t.dll", 30, "AddFrameToPic", "frames.dll", "FRAME",
     TDecorKind::Window, 150, false},
    {16, "PageCurl1", "LoadPageCurlThumbsAction1", "pagecurl.dll", 16, "AddPageCurlToPic", "pagecurl.dll", "PAGECURL",
     TDecorKind::PageCurl, 150, false},
    {17, "Artistic1", "LoadArtisticThumbsAction1", "artistic_t.dll", 5, "AddArtisticToPage1", "artisticf.dll",
     "ARTISTIC", TDecorKind::RedAlpha, 150, false},
    {18, "Objects1", "LoadObjectsThumbsAction1", "objects_t.dll", 8, "AddObjectsToPage1", "objects.dll", "OBJECTS",
     TDecorKind::RedAlpha, 150, false},
    {19, "Texture1", "LoadTextureThumbsAction1", "texture_t.dll", 9, "AddTextureToPage1", "texture.dll", "TEXTURE",
     TDecorKind::RedAlpha, 300, true},
    {20, "Toned1", "LoadTonedThumbsAction1", "toned.dll", 8, "AddTonedToPage1", "toned.dll", "TONED",
     TDecorKind::RedAlpha, 150, false},
    {21, "film1", "LoadFilmThumbsAction1", "film.dll", 9, "AddFilmToPic", "film.dll", "FILM", TDecorKind::Window, 150,
     false},
    {22, "LightEffects1", "LoadLightEffectsThumbsAction1", "lights_t.dll", 8, "AddLightEffectsToPic", "lights.dll",
     "LIGHTS", TDecorKind::RedAlpha, 150, false},
    {23, "Misc1", "LoadMiscEffectsThumbsAction1", "misc_t.dll", 10, "AddMiscEffectsToPic", "misc.dll", "MISC",
     TDecorKind::RedAlpha, 150, false},
};

std::string Str(const char* s) { return s ? s : "(none)"; }

TEST(DecorationFamilies, TheTableIsTheDocumentedOne) {
  ASSERT_EQ(kDecorFamilyCount, 10);
  for (const FamilyRow& row : kFamilyRows) {
    SCOPED_TRACE(row.builder);
    const TDecorFamily* f = DecorFamily(row.id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Str(f->builder), row.builder);
    EXPECT_EQ(Str(f->previewLib), row.previewLib);
    EXPECT_EQ(f->previews, row.cells);
    EXPECT_EQ(Str(f->applyAction), row.applyAction);
    EXPECT_EQ(Str(f->fullLib), row.fullLib);
    EXPECT_EQ(Str(f->prefix), row.prefix);
    EXPECT_EQ(f->kind, row.kind);
    EXPECT_EQ(f->reducedSide, row.reducedSide);
    EXPECT_EQ(f->textureCells, row.textureCells);
  }
  const TDecorFamily* addon = DecorFamily(99);
  ASSERT_NE(addon, nullptr);
  EXPECT_EQ(Str(addon->builder), "LoadAddon1Thumbs");
  EXPECT_EQ(Str(addon->applyAction), "AddAddon1ToPic");
  EXPECT_EQ(Str(addon->prefix), "ADDON");
  EXPECT_EQ(addon->kind, TDecorKind::Window);
}

// A 40 × 30 decoration: white on the left half, black on the right, and a hole of alpha 0 in
// the middle. A window-kind family shows the picture through the hole only; a red-alpha one
// shows it wherever the red is 0, the black half included.
std::vector<std::uint8_t> HalfWhitePng() {
  QImage img(40, 30, QImage::Format_ARGB32);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) img.setPixel(x, y, x < 20 ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 0, 255));
  for (int y = 10; y < 20; ++y)
    for (int x = 14; x < 26; ++x) img.setPixel(x, y, qRgba(0, 0, 0, 0));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return {bytes.begin(), bytes.end()};
}

TEST_F(Decorations, OneCellOfEveryFamilyThroughItsMenuItem) {
  form->Action("AutofitButton1")->setChecked(false);  // the picture stays where it is
  const std::vector<std::uint8_t> png = HalfWhitePng();
  for (const FamilyRow& row : kFamilyRows) {
    SCOPED_TRACE(row.command);
    // The libraries under their documented names: previews and full images, one file or two.
    std::map<std::string, std::vector<pictavo::mkreslib::TResourceInput>> libs;
    const int full = row.id == 16 ? 2 : row.cells;
    const int previews = row.id == 16 ? 2 : row.cells;
    for (int n = 1; n <= previews; ++n) libs[row.previewLib].push_back({"THUMBS" + std::to_string(n), png});
    for (int n = 1; n <= full; ++n) libs[row.fullLib].push_back({row.prefix + std::to_string(n), png});
    for (const auto& [file, in] : libs) {
      std::string error;
      const auto bytes = pictavo::mkreslib::BuildLibrary(in, &error);
      ASSERT_FALSE(bytes.empty()) << error;
      std::ofstream(QFile::encodeName(ProgramFolder + QString::fromStdString(file)).toStdString(), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Picture().FillAll(static_cast<double>(0x0000FF));
    form->ImageView1->PictureChanged();
    form->ImageProc1.ClearUndoList();
    ImageModified = false;
    form->Action(row.command)->trigger();
    EXPECT_TRUE(ui->messages.empty()) << (ui->messages.empty() ? "" : ui->messages[0].text.toStdString());
    ASSERT_TRUE(S().isVisible());
    EXPECT_EQ(PreviewFamily, row.id);
    ASSERT_EQ(S().ImageCount(), row.cells + 1);
    Click(1);
    EXPECT_TRUE(PreviewApplied);
    EXPECT_TRUE(ImageModified);
    EXPECT_EQ(form->ImageProc1.UndoCount(), 1);
    // The full image is stretched with a Lanczos kernel: a step of a grey level or two.
    auto near = [](TColorBGR a, TColorBGR b) {
      return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    const TColorBGR red{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};
    EXPECT_TRUE(near(Picture().RGBPixel(20, 20), white));
    EXPECT_TRUE(near(Picture().RGBPixel(100, 75), red));  // the hole
    EXPECT_TRUE(near(Picture().RGBPixel(180, 20), row.kind == TDecorKind::Window ? black : red));
    form->Undo1Click();
    EXPECT_EQ(Picture().RGBPixel(20, 20), red);
    for (const auto& [file, in] : libs) QFile::remove(ProgramFolder + QString::fromStdString(file));
  }
}

}  // namespace
