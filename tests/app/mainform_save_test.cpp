// Save and Save As through the real window with the scripted dialogs: name completion, the
// type list and its change, the overwrite question, the failures' box and the settings the
// writers use. Files are read back by ImageMagick.
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <cstdio>
#include <set>

#include "apptest.h"
#include "dialogs/optionsform.h"
#include "io/imageio.h"
#include "platform/system/bytesfolder.h"
#include "platform/system/modaldialog.h"

void PrintTo(const QString& s, std::ostream* os);

namespace {

QString Shell(const QString& cmd) {
  QByteArray out;
  // The command's bytes, so that a path whose name is not UTF-8 reaches the tool as it is.
  if (FILE* p = ::popen(FileNameBytes(cmd).constData(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, qsizetype(n));
    ::pclose(p);
  }
  return QString::fromUtf8(out);
}

QString Quote(const QString& s) { return "'" + QString(s).replace("'", "'\\''") + "'"; }

// A 24-bit bitmap as a binary PPM.
QByteArray PpmOf(TIEBitmap& r) {
  QByteArray ppm = QString("P6\n%1 %2\n255\n").arg(r.Width()).arg(r.Height()).toLatin1();
  for (int y = 0; y < r.Height(); ++y)
    for (int x = 0; x < r.Width(); ++x) {
      const std::uint8_t* p = r.RowAddress(y) + 3 * x;
      ppm.append(char(p[2])).append(char(p[1])).append(char(p[0]));
    }
  return ppm;
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class SaveCommands : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (std::system("command -v convert >/dev/null && command -v identify >/dev/null") != 0)
      GTEST_SKIP() << "ImageMagick is missing";
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");
    MakeForm();
    LoadPicture(40, 30);
    ASSERT_TRUE(dir_.isValid());
  }
  QString P(const QString& name) const { return dir_.path() + "/" + name; }
  // Save As answered with a path and a type.
  void SaveAs(const QString& path, int index) {
    ui->fileNames.push_back(path);
    ui->saveFilterIndexes.push_back(index);
    form->Action("SaveAs1")->trigger();
  }
  QStringList Messages() const {
    QStringList out;
    for (const auto& m : ui->messages) out << m.text;
    return out;
  }
  QString Format(const QString& path) const { return Shell("identify -format '%m' " + Quote(path) + " 2>/dev/null"); }
  // The file's pixels as ImageMagick reads them, against the window's flattened picture.
  void ExpectRendering(const QString& path) {
    TIEBitmap r;
    form->ImageView1->DrawLayersTo(r);
    ExpectPixels(path, r);
  }
  // The file's pixels as ImageMagick reads them, against a rendering.
  void ExpectPixels(const QString& path, TIEBitmap& r) {
    const QByteArray expected = PpmOf(r);
    const QString ours = Shell("convert " + Quote(path) + " -depth 8 ppm:- | convert ppm:- -compress none -depth 8 ppm:- | md5sum");
    EXPECT_FALSE(ours.startsWith("d41d8cd98f00b204e9800998ecf8427e")) << "nothing read";
    EXPECT_EQ(ours, Shell("printf '%s' " + Quote(QString::fromLatin1(expected.toBase64())) +
                    " | base64 -d | convert ppm:- -compress none -depth 8 ppm:- | md5sum"))
        << path.toStdString();
  }
  QTemporaryDir dir_;
};

TEST_F(SaveCommands, TheWritersCompleteTheNameAndWriteTheirFormat) {
  ASSERT_TRUE(QDir().mkpath(P("trip.2024")));
  struct Case {
    QString typed;
    int index;
    QString written, format;
  };
  const Case cases[] = {
      {"holiday", 4, "holiday.jpg", "JPEG"},
      {"dot.", 2, "dot.bmp", "BMP3"},
      {"holiday.png", 4, "holiday.png", "JPEG"},  // the extension typed stays
      {"trip.2024/beach", 3, "trip.2024/beach.gif", "GIF"},
      {"Upper.BMP", 2, "Upper.BMP", "BMP3"},
  };
  ImageModified = true;
  for (const Case& c : cases) {
    SaveAs(P(c.typed), c.index);
    EXPECT_EQ(CurrentFileName, P(c.written)) << c.typed.toStdString();
    EXPECT_EQ(Format(P(c.written)), c.format) << c.typed.toStdString();
    EXPECT_TRUE(ImageModified) << "saving leaves the modified flag alone";
    // The wait text is gone once the save ends: the panel names the file written.
    EXPECT_EQ(form->StatusText(0), "File: " + QFileInfo(P(c.written)).fileName()) << c.typed.toStdString();
  }
  EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
  EXPECT_FALSE(QFileInfo::exists(P("holiday.png.jpg")));
  ExpectRendering(P("dot.bmp"));
  ExpectRendering(P("trip.2024/beach.gif"));
  ASSERT_EQ(ui->saveRequests.size(), 5u);
  const TSaveDialogRequest& r = ui->saveRequests.front();
  EXPECT_EQ(r.filters.size(), 11);
  EXPECT_TRUE(r.filters[7].endsWith("|*.png"));
  EXPECT_EQ(r.filterIndex, 4) << "no open file: JPEG";
}

TEST_F(SaveCommands, TheTypeChangeReplacesTheNamesExtension) {
  const QString longName = QString(300, 'x');
  struct Case {
    QString typed;
    int index;
    QString expected;
  };
  const Case cases[] = {
      {"holiday.jpg", 2, "holiday.bmp"}, {"holiday", 8, "holiday.png"},   {"holiday.", 1, "holiday.psd"},
      {"a.b/holiday", 3, "a.b/holiday.gif"}, {"x.tar.gz", 11, "x.tar.tga"}, {"holiday.jpg", 0, ""},
      {"holiday.jpg", 12, ""},          {longName + ".jpg", 10, longName + ".ppm"},
      {"h.jpg", 5, "h.jp2"},            {"h.jpg", 6, "h.j2k"},            {"h.jpg", 7, "h.pcx"},
      {"h.jpg", 9, "h.pgm"},            {"h.bmp", 4, "h.jpg"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TMainForm1::ApSaveDialog1TypeChange(c.typed, c.index), c.expected) << c.typed.left(20).toStdString() << " " << c.index;
  // The dialog gets the same hook.
  SaveAs(QString(), 4);
  ASSERT_EQ(ui->saveRequests.size(), 1u);
  EXPECT_EQ(ui->saveRequests[0].onTypeChange("holiday.jpg", 3), "holiday.gif");
}

TEST_F(SaveCommands, OverwriteAsksAndNoOrCancelChangeNothing) {
  const QString file = P("old.jpg");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("old bytes");
  f.close();
  CurrentFileName = "/somewhere/else.png";
  ui->answers.push_back(mrNo);
  SaveAs(P("old"), 4);
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].text, "old.jpg already exists.\rDo you want to replace it?");
  EXPECT_EQ(ui->messages[0].kind, mkWarning);
  EXPECT_EQ(ui->messages[0].buttons, mbYesNo);
  EXPECT_EQ(ReadAll(file), "old bytes");
  EXPECT_EQ(CurrentFileName, "/somewhere/else.png");
  // Cancelling the dialog: nothing asked, nothing written.
  const QString panel = form->StatusText(0);
  SaveAs(QString(), 4);
  EXPECT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(form->StatusText(0), panel);
  EXPECT_EQ(CurrentFileName, "/somewhere/else.png");
  ui->answers.push_back(mrYes);
  SaveAs(P("old.jpg"), 4);
  EXPECT_EQ(Format(file), "JPEG");
  EXPECT_EQ(CurrentFileName, file);
}

TEST_F(SaveCommands, TypesWithoutAWriterSayTheSaveFailed) {
  CurrentFileName = P("kept.jpg");
  for (int index : {1, 5, 6, 7, 8, 9, 10, 11}) {
    ui->messages.clear();
    const QString name = TMainForm1::ApSaveDialog1TypeChange("pic.jpg", index);
    SaveAs(P(name), index);
    ASSERT_EQ(Messages(), QStringList{"Error saving file: \"" + name + "\"!"}) << index;
    EXPECT_EQ(ui->messages[0].kind, mkError);
    EXPECT_FALSE(QFileInfo::exists(P(name)));
    EXPECT_EQ(CurrentFileName, P("kept.jpg"));
  }
}

// Each failure names the file and the system's reason; a target that can never be replaced (a
// folder, a pipe, a read-only file) is refused before the overwrite question.
TEST_F(SaveCommands, FailuresNameTheFileAndTheReasonAndLeaveEverythingAsItWas) {
  ASSERT_TRUE(QDir().mkpath(P("adir.jpg")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(P("pipe.gif")).constData(), 0644), 0);
  QFile ro(P("ro.bmp"));
  ASSERT_TRUE(ro.open(QIODevice::WriteOnly));
  ro.write("read-only");
  ro.close();
  ::chmod(QFile::encodeName(P("ro.bmp")).constData(), 0444);
  const QString n251(251, 'n'), n255(255, 'n');
  struct Case {
    QString typed;
    int index;
    bool ok;
    QString shownName, reason;
  };
  const Case cases[] = {
      {"ro.bmp", 2, false, "ro.bmp", "Permission denied"},
      {"adir.jpg", 4, false, "adir.jpg", "Is a directory"},
      {"pipe.gif", 3, false, "pipe.gif", "Is a named pipe"},
      {"missing/x", 4, false, "x.jpg", "No such file or directory"},
      {n255, 4, false, n255 + ".jpg", "File name too long"},  // 255 bytes and ".jpg"
      {n251 + ".jpg", 4, true, "", ""},                       // 255 bytes
      {"with space", 2, true, "", ""},
      {"ünïcødé", 3, true, "", ""},
      {"qu\"o'te", 4, true, "", ""},
      {"100%", 4, true, "", ""},
      {"-dash", 2, true, "", ""},
      {"<b>bold", 4, true, "", ""},
  };
  JpegQuality = 77;
  for (const Case& c : cases) {
    ui->messages.clear();
    CurrentFileName = P("before.jpg");
    SaveAs(P(c.typed), c.index);
    if (c.ok) {
      EXPECT_TRUE(Messages().isEmpty()) << c.typed.toStdString();
      EXPECT_TRUE(QFileInfo(CurrentFileName).isFile()) << c.typed.toStdString();
      EXPECT_NE(CurrentFileName, P("before.jpg"));
    } else {
      // One box, no question before it.
      EXPECT_EQ(Messages(), QStringList{"Error saving file: \"" + c.shownName + "\"!\r" + c.reason})
          << c.typed.left(30).toStdString();
      ASSERT_FALSE(ui->messages.empty());
      EXPECT_EQ(ui->messages[0].kind, mkError);
      EXPECT_EQ(CurrentFileName, P("before.jpg"));
    }
  }
  EXPECT_EQ(ReadAll(P("ro.bmp")), "read-only");
  EXPECT_TRUE(QFileInfo(P("adir.jpg")).isDir());
  struct stat pipe {};
  ASSERT_EQ(::lstat(QFile::encodeName(P("pipe.gif")).constData(), &pipe), 0);
  EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
  EXPECT_EQ(JpegQuality, 77);
  EXPECT_EQ(form->ImageView1->PictureBitmap()->Width(), 40);
  // Nothing but the files asked for: no temporaries left.
  for (const QString& name : QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
    EXPECT_FALSE(name.startsWith(".")) << name.toStdString();
}

TEST_F(SaveCommands, SaveWritesTheOpenFileAgainOrFallsBackToSaveAs) {
  struct Case {
    QString open;
    bool direct;
    int type;  // the Save As dialog's first type
    QString format;
  };
  const Case cases[] = {
      {"a.jpg", true, 4, "JPEG"}, {"b.JPEG", true, 4, "JPEG"}, {"c.jpe", true, 4, "JPEG"},
      {"d.gif", true, 3, "GIF"},  {"e.bmp", true, 2, "BMP3"},   {"f.png", false, 4, ""},
      {"g.tif", false, 4, ""},
  };
  ASSERT_TRUE(QDir().mkpath(P("open.d")));
  for (const Case& c : cases) {
    const QString open = P("open.d/" + c.open);
    QFile f(open);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    CurrentFileName = open;
    ui->saveRequests.clear();
    ui->answers.push_back(mrYes);
    form->Action("save1")->trigger();
    if (c.direct) {
      EXPECT_TRUE(ui->saveRequests.empty()) << c.open.toStdString();
      EXPECT_EQ(Format(open), c.format) << c.open.toStdString();
      EXPECT_EQ(ActionParam, open);
    } else {
      ASSERT_EQ(ui->saveRequests.size(), 1u) << c.open.toStdString();
      EXPECT_EQ(ReadAll(open), "old");
    }
    // Save As starts in the open file's folder with its type, when it has a writer.
    ui->saveRequests.clear();
    SaveAs(QString(), 4);
    ASSERT_EQ(ui->saveRequests.size(), 1u);
    EXPECT_EQ(ui->saveRequests[0].filterIndex, c.type) << c.open.toStdString();
    EXPECT_EQ(QDir(ui->saveRequests[0].folder), QDir(P("open.d")));
  }
  // A default save folder comes first; with no open file, the last folder.
  DefaultSaveFolder = P("") ;
  ui->saveRequests.clear();
  SaveAs(QString(), 4);
  EXPECT_EQ(ui->saveRequests[0].folder, P(""));
  DefaultSaveFolder.clear();
  CurrentFileName.clear();
  LastFolder = "/last/folder";
  ui->saveRequests.clear();
  SaveAs(QString(), 4);
  EXPECT_EQ(ui->saveRequests[0].folder, "/last/folder");
}

TEST_F(SaveCommands, JpegSettingsReachTheFileAndComeBackFromTheDialog) {
  JpegQuality = 63;
  JpegSmooth = 0;
  JpegHuffman = 0;
  JpegProgressive = 1;
  SaveLockPreview = false;
  SaveAs(P("q.jpg"), 4);
  EXPECT_EQ(Shell("identify -format '%Q %[interlace]' " + Quote(P("q.jpg"))), "63 JPEG");
  // The options dialog sees the settings and hands back its own.
  int pageSeen = 0;
  form->OpenSaveOptionsDialog = [&](TImageIO& io, int page) {
    pageSeen = page;
    EXPECT_EQ(io.SaveParams.JPEG_Quality, 63);
    EXPECT_TRUE(io.SaveParams.JPEG_Progressive);
    EXPECT_FALSE(io.SimplifiedParamsDialogs);
    io.SaveParams.JPEG_Quality = 91;
    io.SaveParams.JPEG_OptimalHuffman = true;
    io.SaveParams.JPEG_Progressive = false;
    io.PreviewLocked = true;
    return true;
  };
  SaveAs(P("r.jpg"), 4);
  EXPECT_EQ(pageSeen, 4);
  EXPECT_EQ(Shell("identify -format '%Q %[interlace]' " + Quote(P("r.jpg"))), "91 None");
  EXPECT_EQ(JpegQuality, 91);
  EXPECT_EQ(JpegHuffman, 1);
  EXPECT_EQ(JpegProgressive, 0);
  EXPECT_TRUE(SaveLockPreview);
  // GIF: the simplified page; cancelling writes nothing and keeps the settings.
  form->OpenSaveOptionsDialog = [&](TImageIO& io, int page) {
    pageSeen = page;
    EXPECT_TRUE(io.SimplifiedParamsDialogs);
    EXPECT_EQ(io.PreviewsParams, unsigned(TImageIO::ioppDefaultLockPreview));
    io.PreviewLocked = false;
    return false;
  };
  CurrentFileName = P("r.jpg");
  SaveAs(P("s.gif"), 3);
  EXPECT_EQ(pageSeen, 16);
  EXPECT_FALSE(QFileInfo::exists(P("s.gif")));
  EXPECT_TRUE(SaveLockPreview);
  EXPECT_EQ(CurrentFileName, P("r.jpg"));
}

}  // namespace

namespace {

// What the editor holds of an object, to see it come through a save as it went in.
struct ObjectState {
  TVectObjectKind kind;
  int left, top, right, bottom;
  std::string text;
  bool operator==(const ObjectState&) const = default;
};

class SaveComposed : public SaveCommands {
 protected:
  void SetUp() override {
    SaveCommands::SetUp();
    if (IsSkipped()) return;
    LoadPicture(160, 120);
    TImageView& v = *form->ImageView1;
    TImageVect& o = v.Objects();
    // Few colours, so that a GIF of the picture holds every one of them.
    o.ObjAntialias = false;
    // A decoration on a layer of its own, not merged.
    TIEBitmap deco(60, 40, ie24RGB);
    deco.FillAll(double(clRed));
    const int layer = v.Layers().AddLayer(deco);
    v.Layers().Layer(layer).OffsetX = 20;
    v.Layers().Layer(layer).OffsetY = 10;
    v.Layers().SetCurrentLayer(0);
    // A caption and a clip-art picture, the caption selected.
    o.SetObjectKind(-1, okText);
    TIELogFont font;
    font.Height = -24;
    font.Weight = 700;
    font.SetFaceName("DejaVu Sans");
    o.SetObjectFont(-1, font, clWhite);
    o.SetObjectText(-1, "Hello");
    o.SetObjectBrushStyle(-1, bsClear);
    caption_ = v.AddObjectFromTemplate();
    o.SetObjectRect(caption_, 10, 60, 109, 99);
    TIEBitmap art(20, 20, ie24RGB);
    art.FillAll(double(0x00ff00));
    art.FillArea(0, 0, 9, 19, double(0xff0000));
    o.SetObjectPicture(-1, &art);
    o.SetObjectKind(-1, okBitmap);
    o.SetObjectText(-1, "");
    clipArt_ = v.AddObjectFromTemplate();
    o.SetObjectRect(clipArt_, 120, 70, 139, 89);
    v.AddToObjectSelection(caption_);
    ASSERT_EQ(v.SelectedObjectsCount(), 1);
    objects_ = Objects();
    // What a file must show: every layer and object, with nothing selected.
    v.DeselectAllObjects();
    v.DrawLayersTo(rendering_);
    v.AddToObjectSelection(caption_);
    ASSERT_EQ(rendering_.Width(), 160);
    ASSERT_EQ(rendering_.Height(), 120);
  }
  std::vector<ObjectState> Objects() {
    std::vector<ObjectState> out;
    TImageVect& o = form->ImageView1->Objects();
    for (int h : o.DrawingOrder()) {
      const TVectObjectRecord* r = o.ObjectRecord(h);
      out.push_back({r->Kind, r->Left, r->Top, r->Right, r->Bottom, o.GetObjectText(h)});
    }
    return out;
  }
  // The editor after a save: layers and objects as they were, none selected, the picture
  // itself without the objects merged in.
  void ExpectEditorUnchanged(const QString& after) {
    TImageView& v = *form->ImageView1;
    EXPECT_EQ(v.Layers().LayerCount(), 2) << after.toStdString();
    EXPECT_EQ(v.Layers().CurrentLayer(), 0) << after.toStdString();
    EXPECT_EQ(Objects(), objects_) << after.toStdString();
    EXPECT_EQ(v.SelectedObjectsCount(), 0) << after.toStdString();
    const TIEBitmap* picture = v.PictureBitmap();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 160);
    for (const auto& [x, y] : {std::pair{25, 15}, std::pair{30, 75}, std::pair{125, 75}})
      EXPECT_EQ(picture->PixelColor(x, y), picture->PixelColor(0, 0)) << "nothing merged at " << x << "," << y;
    TIEBitmap again;
    v.DrawLayersTo(again);
    EXPECT_EQ(PpmOf(again), PpmOf(rendering_)) << after.toStdString();
  }
  int ColourCount() {
    std::set<std::uint32_t> colours;
    for (int y = 0; y < rendering_.Height(); ++y)
      for (int x = 0; x < rendering_.Width(); ++x) {
        const TColorBGR c = rendering_.PixelColor(x, y);
        colours.insert(std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b);
      }
    return int(colours.size());
  }
  int caption_ = -1, clipArt_ = -1;
  std::vector<ObjectState> objects_;
  TIEBitmap rendering_;
};

TEST_F(SaveComposed, LayersAndObjectsGoIntoTheFileAndStayObjectsInTheEditor) {
  // The rendering shows the decoration, the caption's ink and both halves of the clip art.
  EXPECT_EQ(rendering_.PixelColor(25, 15), (TColorBGR{0, 0, 255}));
  EXPECT_EQ(rendering_.PixelColor(122, 80), (TColorBGR{255, 0, 0}));
  EXPECT_EQ(rendering_.PixelColor(135, 80), (TColorBGR{0, 255, 0}));
  int ink = 0;
  for (int y = 60; y < 100; ++y)
    for (int x = 10; x < 110; ++x) ink += rendering_.PixelColor(x, y) == TColorBGR{255, 255, 255};
  EXPECT_GT(ink, 50) << "the caption is drawn";
  ASSERT_LE(ColourCount(), 256) << "a GIF could not hold the picture exactly";

  SaveAs(P("composed.bmp"), 2);
  EXPECT_EQ(CurrentFileName, P("composed.bmp"));
  ExpectPixels(P("composed.bmp"), rendering_);
  ExpectEditorUnchanged("BMP");

  form->ImageView1->AddToObjectSelection(clipArt_);
  SaveAs(P("composed.gif"), 3);
  EXPECT_EQ(CurrentFileName, P("composed.gif"));
  EXPECT_EQ(Format(P("composed.gif")), "GIF");
  ExpectPixels(P("composed.gif"), rendering_);
  ExpectEditorUnchanged("GIF");

  // JPEG: what cjpeg makes of the same rendering with the same settings, as djpeg decodes both.
  if (std::system("command -v cjpeg >/dev/null && command -v djpeg >/dev/null") != 0)
    GTEST_SKIP() << "cjpeg and djpeg are missing";
  JpegQuality = 83;
  JpegSmooth = 0;
  JpegHuffman = 1;
  JpegProgressive = 0;
  form->ImageView1->AddToObjectSelection(caption_);
  form->ImageView1->AddToObjectSelection(clipArt_);
  SaveAs(P("composed.jpg"), 4);
  EXPECT_EQ(CurrentFileName, P("composed.jpg"));
  ExpectEditorUnchanged("JPEG");
  ASSERT_TRUE(WriteBytes(P("rendering.ppm"), PpmOf(rendering_)));
  ASSERT_EQ(std::system(("cjpeg -baseline -quality 83 -smooth 0 -optimize -outfile " + Quote(P("ref.jpg")) + " " +
                         Quote(P("rendering.ppm")))
                            .toUtf8()
                            .constData()),
            0);
  const QString ours = Shell("djpeg -ppm " + Quote(P("composed.jpg")) + " | md5sum");
  EXPECT_FALSE(ours.startsWith("d41d8cd98f00b204e9800998ecf8427e")) << "nothing decoded";
  EXPECT_EQ(ours, Shell("djpeg -ppm " + Quote(P("ref.jpg")) + " | md5sum"));
  EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
}

// A save that fails where the program stands (a full disk, a folder it may not write in): the
// box names the file, and the old file, the open file's name, the picture with its objects and
// the settings stay as they were. Each save runs in a fresh process of this test program, which
// limits itself: a fork of this one would wait for Qt's painting threads, which a child lacks.
constexpr char kFailingSave[] = "PICTAVO_FAILING_SAVE";

TEST_F(SaveComposed, AFailedSaveLeavesTheOldFileAndTheEditorAsTheyWere) {
  struct Case {
    QString failure;
    int type;
    QString name;
  };
  const Case cases[] = {
      {"full", 2, "photo.bmp"},     {"full", 4, "photo.jpg"},     {"full", 3, "photo.gif"},
      {"readonly", 2, "photo.bmp"}, {"readonly", 4, "photo.jpg"}, {"readonly", 3, "photo.gif"},
  };
  // The system's words for a file that may grow no further and for a folder we may not write.
  const QString reasons[] = {"File too large", "Permission denied"};
  const QByteArray old(5000, 'o');
  for (const Case& c : cases) {
    const std::string label = (c.failure + " " + c.name).toStdString();
    // A folder of its own that an unprivileged process can reach.
    char tmpl[] = "/tmp/pictavo-save-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const QString folder = QString::fromLocal8Bit(tmpl), target = folder + "/" + c.name;
    const auto tidy = qScopeGuard([&] {
      ::chmod(tmpl, 0755);
      QDir(folder).removeRecursively();
    });
    ASSERT_TRUE(WriteBytes(target, old));
    ::chmod(QFile::encodeName(target).constData(), 0666);
    ::chmod(tmpl, c.failure == "readonly" ? 0555 : 0777);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kFailingSave, QString("%1|%2|%3").arg(c.failure).arg(c.type).arg(target));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SaveComposed.OneFailingSaveOfAFreshProcess"});
    const bool finished = child.waitForFinished(120000);
    if (!finished) child.kill();
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_TRUE(finished) << label;
    const qsizetype from = out.indexOf("<<report\n"), to = out.indexOf("\nreport>>");
    ASSERT_TRUE(from >= 0 && to > from) << label << "\n" << out.toStdString();
    const QString report = out.mid(from + 9, to - from - 9);
    const QStringList expected = {
        "box " + QString::number(int(mkWarning)) + " " + c.name + " already exists.\rDo you want to replace it?",
        "box " + QString::number(int(mkError)) + " Error saving file: \"" + c.name + "\"!\r" +
            reasons[c.failure == "full" ? 0 : 1],
        "status File: open.jpg",
        "open kept",
        "settings kept",
        "objects kept",
        "selected 0",
        "layers 2",
        "rendering kept"};
    EXPECT_EQ(report.toStdString(), expected.join('\n').toStdString()) << label;
    EXPECT_EQ(ReadAll(target), old) << label;
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{c.name})
        << label << ": no stray file";
  }
}

// The failing save itself, in the process that the test above starts; skipped otherwise.
TEST_F(SaveComposed, OneFailingSaveOfAFreshProcess) {
  const QStringList job = qEnvironmentVariable(kFailingSave).split('|');
  if (job.size() != 3) GTEST_SKIP() << "started by AFailedSaveLeavesTheOldFileAndTheEditorAsTheyWere";
  const QString failure = job[0], target = job[2];
  const int type = job[1].toInt();
  // Noise, big enough that not even the GIF's compression brings it under the full disk's room.
  LoadPicture(900, 700);
  TImageView& v = *form->ImageView1;
  TIEBitmap& picture = *v.PictureBitmap();
  std::uint32_t seed = 2024;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      picture.SetRGBPixel(x, y, TColorBGR{std::uint8_t(seed >> 8), std::uint8_t(seed >> 16), std::uint8_t(seed >> 24)});
    }
  v.PictureChanged();
  v.Objects().SetObjectRect(caption_, 10, 60, 409, 299);
  objects_ = Objects();
  v.DeselectAllObjects();
  v.DrawLayersTo(rendering_);
  ASSERT_EQ(rendering_.Width(), 900);
  v.AddToObjectSelection(caption_);
  const QString open = P("open.jpg");
  CurrentFileName = open;
  JpegQuality = 64;
  JpegSmooth = 3;
  JpegHuffman = 1;
  JpegProgressive = 1;
  SaveLockPreview = true;
  ImageModified = true;

  // Only for the save: the process must still tidy its own folders away afterwards.
  bool dropped = false;
  if (failure == "full") {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16384, 16384};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  } else if (::geteuid() == 0) {
    ASSERT_EQ(::setegid(65534), 0);
    ASSERT_EQ(::seteuid(65534), 0);
    dropped = true;
  }
  ui->messages.clear();
  ui->answers.push_back(mrYes);  // replace it
  SaveAs(target, type);
  if (dropped) {
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
  }
  rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &unlimited);

  TIEBitmap after;
  v.DrawLayersTo(after);
  QStringList lines;
  for (const auto& m : ui->messages) lines << QString("box %1 %2").arg(int(m.kind)).arg(m.text);
  lines << "status " + form->StatusText(0) << (CurrentFileName == open ? "open kept" : "open " + CurrentFileName)
        << (JpegQuality == 64 && JpegSmooth == 3 && JpegHuffman == 1 && JpegProgressive == 1 && SaveLockPreview &&
                    ImageModified
                ? "settings kept"
                : "settings changed")
        << (Objects() == objects_ ? "objects kept" : "objects changed")
        << QString("selected %1").arg(v.SelectedObjectsCount()) << QString("layers %1").arg(v.Layers().LayerCount())
        << (PpmOf(after) == PpmOf(rendering_) ? "rendering kept" : "rendering changed");
  std::printf("<<report\n%s\nreport>>\n", lines.join('\n').toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace

namespace {

// The desktop's own save and folder dialogs, every other question scripted.
class TDesktopFileDialogsUi : public TScriptedSystemUi {
 public:
  QString SaveFileName(QWidget* parent, TSaveDialogRequest& request) override {
    return TDesktopSystemUi().SaveFileName(parent, request);
  }
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) override {
    return TDesktopSystemUi().SaveFileName(parent, caption, folder, filter);
  }
  QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder, bool showHidden) override {
    return TDesktopSystemUi().ChooseFolder(parent, caption, folder, showHidden);
  }
};

// Save As as a user does it, through the real dialog, into a folder whose name is Latin-1 and
// over a file whose name holds a stray byte; what lands at those very bytes is read by
// ImageMagick.
class SaveAsDialogBytes : public SaveCommands {
 protected:
  void SetUp() override {
    SaveCommands::SetUp();
    if (IsSkipped()) return;
    ui.reset();  // one scripted interface at a time
    ui = std::make_unique<TDesktopFileDialogsUi>();
    root_ = dir_.path().toUtf8();
    folder_ = root_ + "/Fotos \xE9t\xE9";
    ASSERT_EQ(::mkdir(folder_.constData(), 0755), 0);
    const int fd = ::open((folder_ + "/alt\xFF.bmp").constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old", 3), 3);
    ::close(fd);
  }
  void TearDown() override {
    SaveCommands::TearDown();
    if (!root_.isEmpty()) std::filesystem::remove_all((root_ + "/Fotos \xE9t\xE9").toStdString());
  }
  // `open` run, and `act` done in the dialog of that name that it shows.
  void DialogBy(const char* name, const std::function<void()>& open, const std::function<void(QDialog*)>& act) {
    RunModalDialog<QDialog, bool>(
        name,
        [&] {
          open();
          return true;
        },
        act, boxes_);
  }
  void SaveAsBy(const std::function<void(QDialog*)>& act) {
    DialogBy("ApSaveDialog1", [&] { form->Action("SaveAs1")->trigger(); }, act);
  }
  static void ChooseBitmapType(QDialog* d) {
    auto* types = d->findChild<QComboBox*>("fileTypeCombo");
    types->setFocus();
    QTest::keyClicks(types, "w");  // Windows Bitmap, by its first letter
  }
  static bool Exists(const QByteArray& path) {
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
  }

  QByteArray root_, folder_;
  QStringList boxes_;
};

TEST_F(SaveAsDialogBytes, ThePictureLandsAtTheExactBytesOfTheFolderAndFileChosen) {
  using namespace dialoghands;
  // A new name, typed in the folder entered from the list.
  QString shownType;
  SaveAsBy([&](QDialog* d) {
    Type(d, dir_.path());
    QTest::keyClick(NameBox(d), Qt::Key_Return);
    DoubleClick(d, "Fotos \\xE9t\\xE9");
    Type(d, "bild");
    ChooseBitmapType(d);
    shownType = d->findChild<QComboBox*>("fileTypeCombo")->currentText();
    Press(d, QDialogButtonBox::Save);
  });
  EXPECT_EQ(shownType, "Windows Bitmap (*.bmp)");
  const QByteArray written = folder_ + "/bild.bmp";
  ASSERT_TRUE(Exists(written)) << "nothing at " << written.toHex().constData();
  EXPECT_EQ(FileNameBytes(CurrentFileName).toHex(), written.toHex());
  EXPECT_EQ(Format(FileNameFromBytes(written)), "BMP3");
  ExpectRendering(FileNameFromBytes(written));
  EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();

  // The next Save As opens in that folder; the file of a stray byte picked there is replaced
  // once the writer's question is answered.
  QString lookIn, startName;
  form->ImageView1->PictureBitmap()->FillAll(0x208040);
  form->ImageView1->PictureChanged();
  ui->answers.push_back(mrYes);
  SaveAsBy([&](QDialog* d) {
    lookIn = LookIn(d);
    startName = NameBox(d)->text();
    Click(d, "alt\\xFF.bmp");
    Press(d, QDialogButtonBox::Save);
  });
  EXPECT_EQ(lookIn, dir_.path() + "/Fotos \\xE9t\\xE9");
  EXPECT_EQ(startName, "bild.bmp");
  const QByteArray replaced = folder_ + "/alt\xFF.bmp";
  EXPECT_EQ(Messages(), QStringList{FileNameFromBytes("alt\xFF.bmp") + " already exists.\rDo you want to replace it?"});
  EXPECT_EQ(FileNameBytes(CurrentFileName).toHex(), replaced.toHex());
  EXPECT_EQ(Format(FileNameFromBytes(replaced)), "BMP3");
  ExpectRendering(FileNameFromBytes(replaced));
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('|').toStdString();
}

// The folder chooser of the options hands the folder on by its bytes: the options take it as
// the default save folder, and Save As and the export open in it and write there.
TEST_F(SaveAsDialogBytes, AFolderChosenInTheOptionsIsWhereSaveAsAndTheExportWrite) {
  using namespace dialoghands;
  const QString shownFolder = dir_.path() + "/Fotos \\xE9t\\xE9";
  auto* options = new TOptionsForm1(form.get());
  options->FormShow();
  options->RadioButtonSaveCustom1->setChecked(true);
  DialogBy(
      "FolderDialog", [&] { options->JamPathEdit1->BrowseButton()->click(); },
      [&](QDialog* d) {
        Type(d, shownFolder);
        Press(d, QDialogButtonBox::Open);
      });
  EXPECT_EQ(FileNameBytes(options->JamPathEdit1->Path()).toHex(), folder_.toHex());
  options->Button2Click();
  EXPECT_EQ(options->result(), QDialog::Accepted) << Messages().join("|").toStdString();
  EXPECT_EQ(FileNameBytes(DefaultSaveFolder).toHex(), (folder_ + '/').toHex());
  delete options;

  QString saveIn, exportIn, exportName;
  SaveAsBy([&](QDialog* d) {
    saveIn = LookIn(d);
    Type(d, "neu");
    ChooseBitmapType(d);
    Press(d, QDialogButtonBox::Save);
  });
  EXPECT_EQ(saveIn, shownFolder);
  EXPECT_EQ(Format(FileNameFromBytes(folder_ + "/neu.bmp")), "BMP3");
  DialogBy("SaveDialog", [&] { form->Action("AdobePDF1")->trigger(); },
           [&](QDialog* d) {
             exportIn = LookIn(d);
             exportName = NameBox(d)->text();
             Press(d, QDialogButtonBox::Save);
           });
  EXPECT_EQ(exportIn, shownFolder);
  EXPECT_EQ(exportName, "neu.pdf");
  const QString pdf = FileNameFromBytes(folder_ + "/neu.pdf");
  EXPECT_TRUE(Exists(folder_ + "/neu.pdf"));
  EXPECT_TRUE(Shell("pdfinfo " + Quote(pdf) + " 2>&1").contains(QRegularExpression("Pages: +1\n")))
      << Shell("pdfinfo " + Quote(pdf) + " 2>&1").toStdString();
  EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('|').toStdString();
}

}  // namespace
