// The image and edit commands on the real window: each command's picture against the engine's
// own call on a copy, its undo step, the modified flag, the strip and the side bar.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstring>

#include "apptest.h"
#include "engine/fakeview.h"
#include "geometry/clipboard.h"
#include "sidebar.h"
#include "strip/samebytes.h"
#include "strip/stripsteps.h"
#include "view/imagemview.h"

namespace {
// A picture whose pixels all differ, with red enough for the red-eye removal to act on.
void Paint(TIEBitmap& bmp, int width, int height) {
  bmp.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y) {
    auto* row = bmp.Row<TColorBGR>(y);
    for (int x = 0; x < width; ++x)
      row[x] = TColorBGR{static_cast<std::uint8_t>((x * 37 + y * 11) & 255), static_cast<std::uint8_t>((y * 23) & 255),
                         static_cast<std::uint8_t>(x < width / 2 ? 230 : (x * 9) & 255)};
  }
}

struct Box {
  int x1, y1, x2, y2;
};

// The engine's own call on a copy of the picture, with the window's background; the
// selection is set on the copy only for a command that works through it.
std::unique_ptr<TIEBitmap> Expected(const TIEBitmap& picture, const std::function<void(TImageProc&)>& op,
                   const Box* selection = nullptr) {
  TFakeView view(std::make_unique<TIEBitmap>(picture));
  view.background = clAppWorkSpace;
  if (selection) view.SelectRect(selection->x1, selection->y1, selection->x2, selection->y2);
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  proc.SetBackground(clAppWorkSpace);
  proc.AutoUndo = false;
  op(proc);
  proc.SetAttachedImageView(nullptr);
  return std::make_unique<TIEBitmap>(view.picture);
}

class ImageCommands : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");  // no first-run box over the tests
    Fresh();
  }
  // A new window with the test picture, as after opening it.
  void Fresh() {
    form.reset();
    ui.reset();
    ui = std::make_unique<TScriptedSystemUi>();
    MakeForm();
    LoadPicture(24, 16);
    Paint(*form->ImageView1->PictureBitmap(), 24, 16);
    form->ImageView1->PictureChanged();
    ImageModified = false;
  }
  TIEBitmap& Picture() { return *form->ImageView1->PictureBitmap(); }
  // The window on screen with the test picture (the first showing starts from an empty one).
  void ShowWindow() {
    form->resize(900, 700);
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->ImageView1->maximumViewportSize().width() > 100; }));
    LoadPicture(24, 16);
    Paint(Picture(), 24, 16);
    form->ImageView1->PictureChanged();
    QApplication::processEvents();
    ImageModified = false;
  }
  TSideBarGroup* Group(const char* name) { return form->findChild<TSideBarGroup*>(name); }
  // A strip on screen, as a preview command leaves it.
  void ShowStrip() {
    form->ImageMView1->InsertImage(0);
    form->ImageMView1->setVisible(true);
  }
  bool StripShown() const { return !form->ImageMView1->isHidden(); }
  void Run(const char* item) { form->Action(item)->trigger(); }
  bool Checked(const char* tool) { return form->Action(tool)->isChecked(); }
  void SelectItem(TSideBarGroup* g, const QString& caption) {
    for (int i = 0; i < g->ItemCount(); ++i)
      if (g->ItemCaption(i) == caption) g->SetItemSelected(i, true);
  }
  bool AnyItemSelected(TSideBarGroup* g) {
    for (int i = 0; i < g->ItemCount(); ++i)
      if (g->ItemSelected(i)) return true;
    return false;
  }
};

struct DirectCase {
  const char* item;
  const char* group;
  const char* sideBarCaption;
  const char* caption;  // the undo step's caption
  std::function<void(TImageProc&)> op;  // on the copy
  std::optional<Box> selection = std::nullopt;  // the user's selection before the command
  bool opSeesSelection = false;      // the operation runs while the selection still limits it
  std::function<void(TIEBitmap&)> paint = nullptr;  // a picture of the row's own
};

// Dark on a white frame of 3 pixels: what Auto Crop takes off.
void Framed(TIEBitmap& bmp) {
  bmp.FillAll(0xFFFFFF);
  for (int y = 3; y < bmp.Height() - 3; ++y)
    for (int x = 3; x < bmp.Width() - 3; ++x) bmp.Row<TColorBGR>(y)[x] = TColorBGR{10, 20, static_cast<std::uint8_t>(x)};
}
}  // namespace

TEST_F(ImageCommands, DirectCommandsRunTheirOperationAndTheCommonSteps) {
  const Box sel{4, 3, 13, 10};  // 10 × 8: centre (9, 7)
  const DirectCase cases[] = {
      {"Flip1", "EffectsGroup1", "Flip", "Flip V", [](TImageProc& p) { p.Flip(1); }},
      {"Mirror1", "EffectsGroup1", "Mirror", "Flip H", [](TImageProc& p) { p.Flip(0); }},
      {"Crop1", "EffectsGroup1", "Crop", "Crop 4, 3, 13, 10", [&](TImageProc& p) { p.Crop(4, 3, 13, 10); }, sel},
      {"RedEyeRemoval1", "EffectsGroup1", "Red-Eye Removal", "RemoveRedEyes",
       [](TImageProc& p) { p.RemoveRedEyes(); }, sel, true},
      {"AutoSharp1", "EffectsGroup2", "Auto Sharp", "AutoSharp 68, 0.04", [](TImageProc& p) { p.AutoSharp(68, 0.035); }},
      {"AutoWhiteBalance1", "EffectsGroup2", "Auto White Balance", "WhiteBalance_AutoWhite",
       [](TImageProc& p) { p.WhiteBalance_AutoWhite(); }},
      {"AddLight1", "EffectsGroup3", "Add Light", "BumpMapping",
       [](TImageProc& p) { p.BumpMapping(9, 7, 10, 8, 70, TColorBGR{255, 255, 255}); }, sel},
      {"Negative1", "EffectsGroup3", "Negative", "Negative", [](TImageProc& p) { p.Negative(); }},
      {"dilate1", "FilterGroup1", "Dilate", "Closing 1", [](TImageProc& p) { p.Closing(1); }},
      {"Erode1", "FilterGroup1", "Erode", "Minimum 1", [](TImageProc& p) { p.Minimum(1); }},
      {"HighPass1", "FilterGroup1", "High Pass", "ApplyFilter", [](TImageProc& p) { p.ApplyPresetFilter(4); }},
      {"LowPass1", "FilterGroup1", "Low Pass", "ApplyFilter", [](TImageProc& p) { p.ApplyPresetFilter(8); }},
      {"Sepia1", "FilterGroup1", "Sepia", "Colorize 40, 50, 1.20", [](TImageProc& p) { p.Colorize(40, 50, 1.2); }},
      {"UnsharpMask1", "FilterGroup1", "Unsharp Mask", "UnsharpMask 2.00, 0.50, 0.05", [](TImageProc& p) { p.UnsharpMask(2.0, 0.5, 0.05); }},
      {"Wallis1", "FilterGroup1", "Wallis", "WallisFilter",
       [](TImageProc& p) { p.WallisFilter(2, 2, 50, 50, 50, 10, 50, false); }},
      {"Weave1", "FilterGroup1", "Weave", "PaintMark 1, (0, 0, 0)",
       [](TImageProc& p) { p.PaintMark(1, TColorBGR{0, 0, 0}); }},
      {"Shadow1", "DecorateGroup1", "Shadow", "AddSoftShadow",
       [](TImageProc& p) { p.AddSoftShadow(4, 4, 5.0, true, clBlack, 100); }},
      {"Lens1", "DecorateGroup2", "Lens", "Lens", [](TImageProc& p) { p.Lens(9, 7, 10, 8, 2.0); }, sel},
      {"reflection1", "DecorateGroup2", "Reflection", "Reflection 0, 200, 100",
       [](TImageProc& p) { p.Reflection(0, 200, 100); }},
      {"AutoCrop1", "EffectsGroup1", "Auto Crop", "Crop 3, 3, 20, 12", [](TImageProc& p) {
         const TColorBGR corner = p.Image()->PixelColor(0, 0);
         p.AutoCrop(200, corner, true);
       }, std::nullopt, false, Framed},
  };
  for (const DirectCase& c : cases) {
    SCOPED_TRACE(c.item);
    Fresh();
    if (c.paint) c.paint(Picture());
    const TIEBitmap before(Picture());
    const auto want = Expected(before, c.op, c.opSeesSelection && c.selection ? &*c.selection : nullptr);
    // The expected picture is a change, else the row would prove nothing.
    EXPECT_FALSE(SameBytes(*want, before));
    if (c.selection) form->ImageView1->Select(c.selection->x1, c.selection->y1, c.selection->x2, c.selection->y2);
    ShowStrip();
    TSideBarGroup* group = Group(c.group);
    SelectItem(group, c.sideBarCaption);
    ASSERT_TRUE(AnyItemSelected(group));

    Run(c.item);

    EXPECT_TRUE(SameBytes(Picture(), *want));
    ASSERT_EQ(form->ImageProc1.UndoCount(), 1);
    EXPECT_EQ(form->ImageProc1.UndoCaptionAt(0), c.caption);
    EXPECT_TRUE(SameBytes(*form->ImageProc1.UndoEntryAt(0)->image, before));
    EXPECT_TRUE(ImageModified);
    EXPECT_FALSE(StripShown());
    EXPECT_EQ(form->ImageMView1->ImageCount(), 0);
    EXPECT_FALSE(AnyItemSelected(group));
    EXPECT_TRUE(Checked("AdvToolBarButton5"));
    EXPECT_FALSE(form->ImageView1->HasSelection());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

TEST_F(ImageCommands, WithoutASelectionTheCommandsAskAndChooseTheSelectionTool) {
  const struct {
    const char* item;
    const char* group;
    const char* sideBarCaption;
    const char* tool;
  } cases[] = {{"Crop1", "EffectsGroup1", "Crop", "AdvToolBarButton6"},
               {"RedEyeRemoval1", "EffectsGroup1", "Red-Eye Removal", "AdvToolBarButton10"},
               {"AddLight1", "EffectsGroup3", "Add Light", "AdvToolBarButton6"},
               {"Lens1", "DecorateGroup2", "Lens", "AdvToolBarButton6"}};
  for (const auto& c : cases)
    for (const TModalResult answer : {mrYes, mrNo}) {
      SCOPED_TRACE(std::string(c.item) + (answer == mrYes ? " Yes" : " No"));
      Fresh();
      const TIEBitmap before(Picture());
      ShowStrip();
      SelectItem(Group(c.group), c.sideBarCaption);
      ui->answers.push_back(answer);

      Run(c.item);

      ASSERT_EQ(ui->messages.size(), 1u);
      EXPECT_EQ(ui->messages[0].text,
                "You need to select a region first. Do you want help on how to select region?");
      EXPECT_EQ(ui->messages[0].kind, mkInformation);
      EXPECT_EQ(ui->messages[0].buttons, mbYesNo);
      ASSERT_EQ(ui->helpCalls.size(), answer == mrYes ? 1u : 0u);
      if (answer == mrYes) {
        EXPECT_EQ(ui->helpCalls[0].file, HelpFileName);
        EXPECT_EQ(ui->helpCalls[0].topic, "::/Selection.htm");
      }
      EXPECT_TRUE(SameBytes(Picture(), before));
      EXPECT_EQ(form->ImageProc1.UndoCount(), 0);
      EXPECT_FALSE(ImageModified);
      EXPECT_TRUE(Checked(c.tool));
      EXPECT_FALSE(AnyItemSelected(Group(c.group)));
      EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(ImageCommands, CropLeavesExactlyTheSelectedPixelsAndShowsTheNewSize) {
  const TIEBitmap before(Picture());
  form->ImageView1->Select(5, 2, 9, 12);  // 5 × 11
  Run("Crop1");
  ASSERT_EQ(Picture().Width(), 5);
  ASSERT_EQ(Picture().Height(), 11);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(Picture().RGBPixel(x, y), before.RGBPixel(x + 5, y + 2)) << x << "," << y;
  EXPECT_FALSE(form->ImageView1->HasSelection());
  EXPECT_EQ(form->StatusText(1), "Size: 5x11 Pixels");
}

TEST_F(ImageCommands, AddLightIsCentredOnTheSelectionAndLightsTheWholePicture) {
  LoadPicture(200, 60);
  Paint(Picture(), 200, 60);
  form->ImageView1->PictureChanged();
  const TIEBitmap before(Picture());
  // 100 wide from x = 50: the light's centre is x = 100.
  const auto want =
      Expected(before, [](TImageProc& p) { p.BumpMapping(100, 20 + 10, 100, 20, 70, TColorBGR{255, 255, 255}); });
  form->ImageView1->Select(50, 20, 149, 39);
  Run("AddLight1");
  EXPECT_TRUE(SameBytes(Picture(), *want));
  // Pixels outside the selection changed too.
  EXPECT_NE(Picture().RGBPixel(20, 5), before.RGBPixel(20, 5));
}

TEST_F(ImageCommands, ShadowAndReflectionZoomToTheRoomAndShowTheNewSize) {
  ShowWindow();
  const struct {
    const char* item;
    bool large;  // the picture outgrows the view's room
  } cases[] = {{"Shadow1", false}, {"Shadow1", true}, {"reflection1", false}, {"reflection1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.item) + (c.large ? " large" : " small"));
    QApplication::processEvents();
    const QSize room = form->ImageView1->maximumViewportSize();
    // Shadow grows the canvas by a few pixels; Reflection doubles the height.
    const bool shadow = std::strcmp(c.item, "Shadow1") == 0;
    LoadPicture(c.large && shadow ? room.width() - 2 : 40, c.large && !shadow ? room.height() / 2 + 1 : 30);
    form->ImageView1->SetZoom(50);
    ImageModified = false;
    Run(c.item);
    const int w = Picture().Width(), h = Picture().Height();
    EXPECT_EQ(w > room.width() || h > room.height(), c.large);
    if (c.large) EXPECT_LT(form->ImageView1->Zoom(), 100);
    else EXPECT_EQ(form->ImageView1->Zoom(), 100);
    EXPECT_EQ(form->StatusText(1), QString("Size: %1x%2 Pixels").arg(w).arg(h));
    EXPECT_TRUE(ImageModified);  // Reflection too: closing will ask about the change
  }
}

TEST_F(ImageCommands, RotationTakesAFiniteAngleFromActionParam) {
  const TIEBitmap before(Picture());
  const struct {
    const char* param;
    bool rotates;
  } cases[] = {{"30", true}, {"-12.5", true}, {"", false}, {"abc", false}, {"nan", false},
               {"inf", false}, {"-inf", false}, {"1e999", false}, {"12,5", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    Fresh();
    ActionParam = c.param;
    form->RotateAction2Execute();
    EXPECT_EQ(ImageModified, c.rotates);
    EXPECT_EQ(form->ImageProc1.UndoCount(), c.rotates ? 1 : 0);
    if (c.rotates) {
      const double angle = QString(c.param).toDouble();
      EXPECT_TRUE(SameBytes(Picture(), *Expected(before, [&](TImageProc& p) {
                              p.RotateAntialias(true, 3, angle, TImageProc::kUseBackground);
                            })));
    } else {
      EXPECT_TRUE(SameBytes(Picture(), before));
    }
  }
}

TEST_F(ImageCommands, UndoRedoAndThePoll) {
  const TIEBitmap before(Picture());
  const auto enabled = [&](const char* item, QPushButton* button) {
    EXPECT_EQ(form->Action(item)->isEnabled(), button->isEnabled()) << item;
    return button->isEnabled();
  };
  form->UndoTimer1Timer();
  EXPECT_FALSE(enabled("Undo1", form->AdvGlowButton1));
  EXPECT_FALSE(enabled("Redo1", form->AdvGlowButton2));
  EXPECT_FALSE(form->AdvGlowButton3->isEnabled());  // no file: an imported picture
  CurrentFileName = "/somewhere/picture.png";
  form->UndoTimer1Timer();
  EXPECT_TRUE(form->AdvGlowButton3->isEnabled());

  Run("Flip1");
  const TIEBitmap flipped(Picture());
  form->UndoTimer1Timer();
  EXPECT_TRUE(enabled("Undo1", form->AdvGlowButton1));
  EXPECT_FALSE(enabled("Redo1", form->AdvGlowButton2));

  // Undo: the picture back, the strip and the side-bar marks gone, the flag kept.
  ShowStrip();
  SelectItem(Group("FilterGroup1"), "Blur");
  PreviewApplied = true;
  form->SetStatusText(1, "stale");
  form->AdvGlowButton1->click();
  EXPECT_TRUE(SameBytes(Picture(), before));
  EXPECT_FALSE(PreviewApplied);
  EXPECT_FALSE(StripShown());
  EXPECT_FALSE(AnyItemSelected(Group("FilterGroup1")));
  EXPECT_EQ(form->StatusText(1), "Size: 24x16 Pixels");
  EXPECT_TRUE(ImageModified);
  form->UndoTimer1Timer();
  EXPECT_TRUE(enabled("Redo1", form->AdvGlowButton2));

  // Redo without a strip: the flip is back and no preview counts as applied.
  form->AdvGlowButton2->click();
  EXPECT_TRUE(SameBytes(Picture(), flipped));
  EXPECT_FALSE(PreviewApplied);
  // Undo and Redo toggle between the two states.
  Run("Undo1");
  EXPECT_TRUE(SameBytes(Picture(), before));
  Run("Redo1");
  EXPECT_TRUE(SameBytes(Picture(), flipped));
}

TEST_F(ImageCommands, SelectAllAndUnselectAll) {
  form->Action("AdvToolBarButton8")->trigger();
  int x1, y1, x2, y2;
  ASSERT_TRUE(form->ImageView1->SelectionBox(x1, y1, x2, y2));
  EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{0, 0, 23, 15}));
  form->ImageView1->Select(3, 3, 5, 5);
  Run("SelectAll1");  // replaces the selection
  ASSERT_TRUE(form->ImageView1->SelectionBox(x1, y1, x2, y2));
  EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{0, 0, 23, 15}));
  form->Action("AdvToolBarButton9")->trigger();
  EXPECT_FALSE(form->ImageView1->HasSelection());
}

namespace {
class RefusingClipboard : public IIEClipboard {
 public:
  bool Place(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>*) override { return false; }
};
}  // namespace

// Cut, Clear and both deinterlace commands replace the undo step, so the strip's cell can no
// longer be taken off: the strip goes and the picture counts as changed.
TEST_F(ImageCommands, CutClearAndDeinterlaceHideTheStripAndMarkThePicture) {
  const TColorBGR background = [] {
    TIEBitmap one(1, 1, ie24RGB);
    one.FillAll(clAppWorkSpace);
    return one.RGBPixel(0, 0);
  }();
  const TIEBitmap before(Picture());
  const struct {
    const char* item;
    bool select;
    bool changes;
  } cases[] = {{"Cut1", true, true},           {"Cut1", false, false},           {"Clear1", true, true},
               {"Clear1", false, false},       {"DeinterlaceDiscard1", false, true}, {"DeinterlaceMerge1", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.item) + (c.select ? " with a selection" : ""));
    Fresh();
    if (c.select) form->ImageView1->Select(2, 3, 5, 6);
    ShowStrip();
    Run(c.item);
    EXPECT_EQ(ImageModified, c.changes);
    EXPECT_EQ(StripShown(), !c.changes);
    EXPECT_EQ(form->ImageProc1.UndoCount(), c.changes ? 1 : 0);
    EXPECT_TRUE(ui->messages.empty());
    if (std::strncmp(c.item, "Deinterlace", 11) == 0) {
      const int mode = std::strcmp(c.item, "DeinterlaceDiscard1") == 0 ? 0 : 1;
      EXPECT_TRUE(SameBytes(Picture(), *Expected(before, [&](TImageProc& p) { p.Deinterlace(mode); })));
      continue;
    }
    EXPECT_FALSE(form->ImageView1->HasSelection() && std::strcmp(c.item, "Clear1") == 0);
    if (std::strcmp(c.item, "Clear1") == 0) {
      EXPECT_TRUE(Checked("AdvToolBarButton5"));
    }
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        const bool inside = c.select && x >= 2 && x <= 5 && y >= 3 && y <= 6;
        ASSERT_EQ(Picture().RGBPixel(x, y), inside ? background : before.RGBPixel(x, y)) << x << "," << y;
      }
    if (c.select && std::strcmp(c.item, "Cut1") == 0) {
      EXPECT_EQ(form->ImageProc1.UndoCaptionAt(0), "SelCutToClip");
      const QImage placed = QApplication::clipboard()->image();
      EXPECT_EQ(placed.size(), QSize(4, 4));
    }
  }

  // A clipboard that refuses the cut: nothing changes, and the user is told.
  Fresh();
  RefusingClipboard refusing;
  IIEClipboard* desktop = IEClipboard();
  SetIEClipboard(&refusing);
  form->ImageView1->Select(2, 3, 5, 6);
  ShowStrip();
  Run("Cut1");
  SetIEClipboard(desktop);
  EXPECT_TRUE(SameBytes(Picture(), before));
  EXPECT_EQ(form->ImageProc1.UndoCount(), 0);
  EXPECT_FALSE(ImageModified);
  EXPECT_TRUE(StripShown());
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].kind, mkError);
  EXPECT_TRUE(form->ImageView1->HasSelection());
}

TEST_F(ImageCommands, DialogCommandsWaitForTheirDialogs) {
  const TIEBitmap before(Picture());
  // Each dialog opens; cancelled, it changes nothing.
  for (const char* item : {"Rotate1", "Resize1", "CanvasSize1"}) {
    WhenModalShows<QDialog>([](QDialog* d) { d->reject(); });
    Run(item);
  }
  EXPECT_TRUE(SameBytes(Picture(), before));
  EXPECT_FALSE(ImageModified);
  int opened = 0;
  form->OpenResizeDialog = [&] { ++opened; };
  Run("Resize1");
  EXPECT_EQ(opened, 1);
}

TEST_F(ImageCommands, PreviewCommandsOpenTheirStripAndMarkTheirItem) {
  ShowWindow();
  const TIEBitmap before(Picture());
  ASSERT_EQ(before.Width(), 24);
  const struct {
    const char* item;
    TPreviewFamily family;
    const char* group;
    const char* sideBarCaption;
  } cases[] = {
      {"Saturation1", TPreviewFamily::Saturation, "EffectsGroup1", "Saturation"},
      {"GreyScale1", TPreviewFamily::BlackWhite, "EffectsGroup3", "Grayscale"},
      {"AdjustTemperature1", TPreviewFamily::AdjustTemperature, "EffectsGroup2", "Adjust Temperature"},
      {"Contrast1", TPreviewFamily::Contrast, "EffectsGroup2", "Contrast"},
      {"GammaCorrection1", TPreviewFamily::Gamma, "EffectsGroup2", "Gamma Correction"},
      {"Tint1", TPreviewFamily::AdjustTint, "EffectsGroup3", "Adjust Tint"},
      {"Sharpen1", TPreviewFamily::Sharpen, "EffectsGroup2", "Sharpen"},
      {"Blur1", TPreviewFamily::Blur, "FilterGroup1", "Blur"},
      {"EdgeDetect1", TPreviewFamily::EdgeDetect, "FilterGroup1", "Edge Detect"},
      {"Emboss1", TPreviewFamily::Emboss, "FilterGroup1", "Emboss"},
      {"MotionBlur1", TPreviewFamily::MotionBlur, "FilterGroup1", "Motion Blur"},
      {"InnerShadow1", TPreviewFamily::InnerShadow, "DecorateGroup1", "Inner Shadow"},
      {"Tiles1", TPreviewFamily::Tile, "DecorateGroup2", "Tiles"},
      {"Wave1", TPreviewFamily::Wave, "DecorateGroup2", "Wave"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    form->ImageView1->SetZoom(50);
    Run(c.item);
    EXPECT_TRUE(StripShown());
    EXPECT_EQ(PreviewFamily, static_cast<int>(c.family));
    EXPECT_EQ(form->ImageMView1->ImageCount(), EffectFamily(PreviewFamily)->cells + 1);
    TSideBarGroup* g = Group(c.group);
    for (int i = 0; i < g->ItemCount(); ++i) EXPECT_EQ(g->ItemSelected(i), g->ItemCaption(i) == c.sideBarCaption) << i;
    EXPECT_TRUE(SameBytes(Picture(), before));
    EXPECT_FALSE(ImageModified);
    EXPECT_EQ(form->ImageView1->Zoom(), 100);  // the small picture fits
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    g->ClearSelection();
  }
}

// A decoration command builds its family's strip and marks its item; here the libraries are
// missing, so the strip stays down after the message, and the item is marked all the same.
TEST_F(ImageCommands, DecorationCommandsRunTheirFamilysBuilder) {
  const QString saved = ProgramFolder;
  QTemporaryDir empty;
  ProgramFolder = empty.path() + "/";
  for (const auto& [item, group, caption] : {std::tuple{"Frames1", "DecorateGroup1", "Frames && Borders"},
                                             std::tuple{"Misc1", "DecorateGroup2", "Misc"}}) {
    SCOPED_TRACE(item);
    ui->messages.clear();
    Run(item);
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_TRUE(ui->messages[0].text.startsWith("Installation is missing files"));
    EXPECT_FALSE(StripShown());
    TSideBarGroup* g = Group(group);
    for (int i = 0; i < g->ItemCount(); ++i) EXPECT_EQ(g->ItemSelected(i), g->ItemCaption(i) == caption);
  }
  ProgramFolder = saved;
}

// The view's room is measured once the shown strip has taken its height from it: a picture
// that fits the empty client area but not the area left beside the strip is zoomed to fit.
TEST_F(ImageCommands, ZoomAfterAPreviewCountsTheStripsHeight) {
  ShowWindow();
  QApplication::processEvents();
  const QSize room = form->ImageView1->maximumViewportSize();
  for (const bool tall : {false, true}) {
    SCOPED_TRACE(tall ? "tall" : "short");
    LoadPicture(60, tall ? room.height() - 10 : room.height() - 150);
    QApplication::processEvents();
    form->ImageView1->SetZoom(50);
    Run("Blur1");
    ASSERT_TRUE(StripShown());
    EXPECT_LT(form->ImageView1->maximumViewportSize().height(), room.height() - 10);
    if (tall) EXPECT_LT(form->ImageView1->Zoom(), 100);
    else EXPECT_EQ(form->ImageView1->Zoom(), 100);
    form->HideThumbs1Execute();
  }
}

// Redo with the strip up: a cell counts as on the picture again only when the step redone is
// the cell that "Original" took off.
TEST_F(ImageCommands, RedoWithTheStripShownMarksOnlyItsOwnCell) {
  TImageMView& strip = *form->ImageMView1;
  const auto click = [&](int k) {
    strip.SetSelectedItem(k);
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, {}, strip.CellRect(k).center());
  };
  Run("Flip1");
  const TIEBitmap flipped(Picture());
  form->UndoTimer1Timer();
  Run("Undo1");
  Run("Blur1");
  form->UndoTimer1Timer();  // the poll enables Redo
  form->AdvGlowButton2->click();  // the flip is back, no cell is on
  EXPECT_TRUE(SameBytes(Picture(), flipped));
  EXPECT_FALSE(PreviewApplied);
  click(2);
  EXPECT_EQ(form->ImageProc1.UndoCount(), 1);
  EXPECT_TRUE(SameBytes(*form->ImageProc1.UndoEntryAt(0)->image, flipped));  // the flip stays under the cell

  click(0);  // "Original" takes the cell off
  EXPECT_TRUE(SameBytes(Picture(), flipped));
  form->UndoTimer1Timer();
  form->AdvGlowButton2->click();
  EXPECT_FALSE(SameBytes(Picture(), flipped));
  EXPECT_TRUE(PreviewApplied);
  click(0);
  EXPECT_TRUE(SameBytes(Picture(), flipped));
}

// Cut and Clear have no menu item on show; their keys still run them.
TEST_F(ImageCommands, CtrlXAndDelRunCutAndClear) {
  ShowWindow();
  form->activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form.get(); }));
  for (const QKeyCombination key : {QKeyCombination(Qt::ControlModifier, Qt::Key_X), QKeyCombination(Qt::Key_Delete)}) {
    SCOPED_TRACE(key.key() == Qt::Key_X ? "Ctrl+X" : "Del");
    form->ImageProc1.ClearUndoList();
    ImageModified = false;
    form->ImageView1->Select(2, 3, 5, 6);
    form->ImageView1->setFocus();
    QTest::keyClick(form->windowHandle(), key.key(), key.keyboardModifiers());
    ASSERT_EQ(form->ImageProc1.UndoCount(), 1);
    EXPECT_EQ(form->ImageProc1.UndoCaptionAt(0), key.key() == Qt::Key_X ? "SelCutToClip" : "ClearSel");
    EXPECT_TRUE(ImageModified);
  }
}

// With no picture open the Edit keys still run, but there is nothing to select, cut or clear:
// the picture is not marked modified and the clipboard keeps what the user put there.
TEST_F(ImageCommands, WithNoPictureSelectAllThenCutOrDelChangesNothing) {
  ShowWindow();
  ImageModified = false;
  form->Action("Close1")->trigger();
  ASSERT_FALSE(ImageLoaded);
  form->activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form.get(); }));
  for (const QKeyCombination key : {QKeyCombination(Qt::ControlModifier, Qt::Key_X), QKeyCombination(Qt::Key_Delete)}) {
    SCOPED_TRACE(key.key() == Qt::Key_X ? "Ctrl+X" : "Del");
    QApplication::clipboard()->setText("the user's own words");
    form->ImageView1->setFocus();
    QTest::keyClick(form->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(form->ImageView1->HasSelection());
    QTest::keyClick(form->windowHandle(), key.key(), key.keyboardModifiers());
    EXPECT_FALSE(ImageModified);
    EXPECT_EQ(form->ImageProc1.UndoCount(), 0);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "the user's own words");
  }
}
