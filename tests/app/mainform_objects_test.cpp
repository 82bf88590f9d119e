#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <functional>

#include "apptest.h"

namespace {
class ObjectTools : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");  // no first-run box over the tests
    MakeForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  TImageView& View() { return *form->ImageView1; }
  // An object of the given box made the way the tools make them.
  int AddBox(int l, int t, int r, int b) {
    View().Objects().SetObjectKind(-1, okBox);
    View().Objects().SetObjectRect(-1, l, t, r, b);
    return View().AddObjectFromTemplate();
  }
  void PressAddText() {
    QAction* a = form->Action("AdvToolBarButton12");
    a->setChecked(true);
    a->trigger();  // a checkable action toggles on trigger; set it down as the click would
    if (!a->isChecked()) {
      a->setChecked(true);
      form->AdvToolBarButton12Click();
    }
  }
  QPoint ViewPointOf(int x, int y) { return View().PixelToView(QPoint(x, y)); }
  void Click(QPoint at, Qt::KeyboardModifiers m = {}) { QTest::mouseClick(View().viewport(), Qt::LeftButton, m, at); }
  void Key(int key, Qt::KeyboardModifiers m = {}, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, m, text);
    QApplication::sendEvent(&View(), &press);
  }
  std::string Text(int hobj) { return View().Objects().GetObjectText(hobj); }
};
}  // namespace

// The caption box is a third of the longer side, half as deep, rounded halves to even.
TEST_F(ObjectTools, CaptionBoxFollowsThePicture) {
  struct Case {
    int w, h, boxW, boxH;
  } cases[] = {{3000, 2000, 1000, 500}, {2000, 3000, 500, 1000}, {900, 900, 150, 300},
               {15, 10, 5, 2},          {10, 15, 2, 5},          {2, 2, 1, 1}};
  for (const Case& c : cases) {
    LoadPicture(c.w, c.h);
    PressAddText();
    EXPECT_EQ(View().Objects().GetObjectWidth(-1), c.boxW) << c.w << "x" << c.h;
    EXPECT_EQ(View().Objects().GetObjectHeight(-1), c.boxH) << c.w << "x" << c.h;
    EXPECT_EQ(View().Objects().GetObjectText(-1), "Put Your Text Here ");
    EXPECT_EQ(View().MouseInteractVt(), unsigned(miPutMemo));
  }
}

TEST_F(ObjectTools, DelRemovesEverySelectedObjectElseClearsThePicture) {
  LoadPicture(200, 100);
  View().SetZoom(100);
  const int a = AddBox(10, 10, 30, 30), b = AddBox(50, 10, 70, 30), c = AddBox(100, 10, 120, 30);
  View().AddToObjectSelection(a);
  View().AddToObjectSelection(c);
  form->DelKey1Click();
  EXPECT_EQ(View().ObjectsCount(), 1);
  EXPECT_EQ(View().Objects().DrawingOrder(), std::vector<int>{b});
  // No object selected: Del clears the selected region of the picture instead.
  View().Select(0, 0, 9, 9);
  form->DelKey1Click();
  EXPECT_EQ(View().ObjectsCount(), 1);
  EXPECT_FALSE(View().HasSelection());
  EXPECT_TRUE(ImageModified);
}

TEST_F(ObjectTools, PopupMenuOrdersTheClickedObject) {
  LoadPicture(200, 100);
  View().SetZoom(100);
  const int a = AddBox(10, 10, 40, 40), b = AddBox(20, 20, 50, 50), c = AddBox(30, 30, 60, 60);
  QMenu* menu = form->PopupMenu1;
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(form->findChild<QAction*>("Moveup1")->isVisible());
  EXPECT_FALSE(form->findChild<QAction*>("Movedown1")->isVisible());
  // A click on the overlap picks the topmost object.
  Click(ViewPointOf(35, 35));
  EXPECT_EQ(form->ClickedObject, c);
  Click(ViewPointOf(12, 12));
  EXPECT_EQ(form->ClickedObject, a);
  form->findChild<QAction*>("Bringtotop1")->trigger();
  EXPECT_EQ(View().Objects().DrawingOrder(), (std::vector<int>{b, c, a}));
  form->findChild<QAction*>("Sendtobottom1")->trigger();
  EXPECT_EQ(View().Objects().DrawingOrder(), (std::vector<int>{a, b, c}));
  // With two selected the order commands do nothing.
  Click(ViewPointOf(55, 55), Qt::ShiftModifier);
  EXPECT_EQ(View().SelectedObjectsCount(), 2);
  form->findChild<QAction*>("Bringtotop1")->trigger();
  EXPECT_EQ(View().Objects().DrawingOrder(), (std::vector<int>{a, b, c}));
  // A click on nothing drops the object selection; a drag moves what it picks.
  Click(ViewPointOf(150, 80));
  EXPECT_EQ(View().SelectedObjectsCount(), 0);
  QTest::mousePress(View().viewport(), Qt::LeftButton, {}, ViewPointOf(15, 15));
  QTest::mouseMove(View().viewport(), ViewPointOf(25, 18));
  QTest::mouseRelease(View().viewport(), Qt::LeftButton, {}, ViewPointOf(25, 18));
  const TVectObjectRecord* r = View().ObjectRecord(a);
  EXPECT_EQ(r->Left, 20);
  EXPECT_EQ(r->Top, 13);
  EXPECT_EQ(r->Right, 50);
}

TEST_F(ObjectTools, PutCaptionByClickAndByDragThenType) {
  LoadPicture(300, 200);
  View().SetZoom(100);
  PressAddText();
  Click(ViewPointOf(20, 30));
  ASSERT_EQ(View().ObjectsCount(), 1);
  const int first = View().Objects().DrawingOrder().back();
  const TVectObjectRecord* r = View().ObjectRecord(first);
  EXPECT_EQ(r->Kind, okMemo);
  EXPECT_EQ(std::min(r->Left, r->Right), 20);
  EXPECT_EQ(std::min(r->Top, r->Bottom), 30);
  EXPECT_EQ(View().Objects().GetObjectWidth(first), 100);
  EXPECT_EQ(View().Objects().GetObjectHeight(first), 50);
  EXPECT_EQ(form->ClickedObject, -1);
  EXPECT_FALSE(form->Action("AdvToolBarButton12")->isChecked());
  EXPECT_EQ(View().MouseInteractVt(), unsigned(miObjectSelect));
  // Editing starts with the whole text selected: typing replaces it.
  ASSERT_EQ(View().EditedObject(), first);
  Key(Qt::Key_H, {}, "H");
  Key(Qt::Key_I, {}, "i");
  Key(Qt::Key_Return);
  Key(Qt::Key_E, {}, QString(QChar(0x20AC)));  // the euro sign is a Windows-1252 character
  Key(Qt::Key_unknown, {}, QString(QChar(0x3042)));  // a kana is not; it is not typed
  EXPECT_EQ(Text(first), "Hi\n\x80");
  Key(Qt::Key_Backspace);
  Key(Qt::Key_Left);
  Key(Qt::Key_Left, Qt::ShiftModifier);
  Key(Qt::Key_Delete);
  EXPECT_EQ(Text(first), "H\n");
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_X, {}, "x");
  EXPECT_EQ(Text(first), "x");
  Key(Qt::Key_Home);
  Key(Qt::Key_Y, {}, "y");
  Key(Qt::Key_End);
  Key(Qt::Key_Z, {}, "z");
  EXPECT_EQ(Text(first), "yxz");
  // Del while editing is a character of the editor, never the object.
  QTest::keyClick(&View(), Qt::Key_Delete);
  EXPECT_EQ(View().ObjectsCount(), 1);
  Key(Qt::Key_Escape);
  EXPECT_EQ(View().EditedObject(), -1);
  EXPECT_EQ(View().ObjectRecord(first)->BorderStyle, psClear);
  EXPECT_EQ(Text(first), "yxz");

  // A drag makes the dragged box; a click outside the edited caption ends its editing.
  PressAddText();
  QTest::mousePress(View().viewport(), Qt::LeftButton, {}, ViewPointOf(200, 150));
  QTest::mouseMove(View().viewport(), ViewPointOf(180, 120));
  QTest::mouseMove(View().viewport(), ViewPointOf(150, 100));
  QTest::mouseRelease(View().viewport(), Qt::LeftButton, {}, ViewPointOf(150, 100));
  ASSERT_EQ(View().ObjectsCount(), 2);
  const int second = View().Objects().DrawingOrder().back();
  const TVectObjectRecord* s = View().ObjectRecord(second);
  EXPECT_EQ(std::min(s->Left, s->Right), 150);
  EXPECT_EQ(std::min(s->Top, s->Bottom), 100);
  EXPECT_EQ(std::max(s->Left, s->Right), 200);
  EXPECT_EQ(std::max(s->Top, s->Bottom), 150);
  EXPECT_EQ(View().EditedObject(), second);
  Click(ViewPointOf(290, 5));
  EXPECT_EQ(View().EditedObject(), -1);

  // A double click edits a caption with the caret where it was clicked: at the start here.
  const QPoint start = ViewPointOf(21, 31);
  QTest::mouseDClick(View().viewport(), Qt::LeftButton, {}, start);
  ASSERT_EQ(View().EditedObject(), first);
  Key(Qt::Key_Q, {}, "q");
  EXPECT_EQ(Text(first), "qyxz");
  Key(Qt::Key_Escape);
}

// Exit ends the caption being typed (keeping what was typed), leaves every object in place,
// none selected, and puts the view's mouse back to picking objects at the usual distance.
TEST_F(ObjectTools, ExitEndsEditingAndDeselectsKeepingTheObjects) {
  for (const bool editing : {true, false}) {
    SCOPED_TRACE(editing ? "while a caption is typed" : "with objects selected and the text tool down");
    MakeForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    LoadPicture(300, 200);
    View().SetZoom(100);
    const int box = AddBox(200, 20, 240, 60);
    View().AddToObjectSelection(box);
    PressAddText();
    Click(ViewPointOf(20, 30));
    const int caption = View().Objects().DrawingOrder().back();
    ASSERT_EQ(View().EditedObject(), caption);
    Key(Qt::Key_H, {}, "H");
    Key(Qt::Key_Return);
    Key(Qt::Key_I, {}, "i");
    if (!editing) {
      Key(Qt::Key_Escape);
      View().AddToObjectSelection(box);
      View().AddToObjectSelection(caption);
      PressAddText();
      View().Select(5, 5, 50, 50);
    }
    View().PickDistance = 3;
    View().viewport()->setCursor(Qt::CrossCursor);
    auto* textWindow = form->findChild<QWidget*>("FontForm1");
    ASSERT_NE(textWindow, nullptr);
    ASSERT_EQ(textWindow->isVisible(), editing);
    form->exit1Click();
    EXPECT_EQ(View().EditedObject(), -1);
    EXPECT_FALSE(textWindow->isVisible());
    EXPECT_EQ(View().Objects().DrawingOrder(), (std::vector<int>{box, caption}));
    EXPECT_EQ(Text(caption), "H\ni");
    EXPECT_EQ(View().ObjectRecord(caption)->BorderStyle, psClear);
    EXPECT_EQ(View().SelectedObjectsCount(), 0);
    EXPECT_FALSE(View().HasSelection());
    EXPECT_EQ(View().MouseInteract(), unsigned(miNone));
    EXPECT_EQ(View().MouseInteractVt(), unsigned(miObjectSelect));
    EXPECT_EQ(View().PickDistance, 10);
    EXPECT_FALSE(View().viewport()->testAttribute(Qt::WA_SetCursor));
  }
}

#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include "dialogs/fontform.h"
#include "widgets/colorselect.h"
#include "widgets/fontcombobox.h"

TEST_F(ObjectTools, TextWindowFollowsTheCaretAndSetsTheFormat) {
  LoadPicture(300, 200);
  View().SetZoom(100);
  TextFontName = "Arial";
  TextFontSize = 30;
  TextFontColor = 0x0000FF;
  PressAddText();
  auto* w = form->findChild<TFontForm1*>("FontForm1");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->windowFlags() & Qt::Tool);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  // The stand-in shows; the list still reports the asked face.
  auto* faces = w->findChild<TFontComboBox*>("FontComboBox1");
  auto* size = w->findChild<QSpinBox*>("FontSizeSpinEdit1");
  if (faces->HasFace("Arial")) {
    EXPECT_EQ(faces->FontName(), "Arial");
  }
  EXPECT_EQ(size->value(), 30);
  Click(ViewPointOf(20, 30));
  ASSERT_GE(View().EditedObject(), 0);
  EXPECT_TRUE(w->isVisible());
  // Caption to window: the format at the caret.
  EXPECT_EQ(size->value(), 30);
  EXPECT_EQ(w->findChild<TColorSelect*>("ColorSelect")->SelectedColor(), TColor(0x0000FF));
  EXPECT_TRUE(w->findChild<QToolButton*>("LeftAlignButton")->isChecked());
  // Window to caption: bold, centred, 40 points on the selected text.
  w->findChild<QToolButton*>("BoldButton")->click();
  w->findChild<QToolButton*>("CenterAlignButton")->click();
  size->setValue(40);
  TIEMemoEditCharInfo at = View().TextEditor()->TextFormatAtCursor();
  EXPECT_TRUE(at.Font.Style & fsBold);
  EXPECT_EQ(at.Alignment, 2);
  EXPECT_EQ(at.Font.Size(), 40);
  // An emptied size field reads as 24 points.
  size->findChild<QLineEdit*>()->clear();
  EXPECT_EQ(w->FieldSize(), 24);
  EXPECT_EQ(View().TextEditor()->TextFormatAtCursor().Font.Size(), 24);
  // A custom colour through the colour dialog; a cancelled dialog keeps the colour.
  auto* colours = w->findChild<TColorSelect*>("ColorSelect");
  ui->colors.push_back(QColor(10, 20, 30));
  emit colours->activated(colours->count() - 1);
  EXPECT_EQ(colours->SelectedColor(), TColor(10 | 20 << 8 | 30 << 16));
  EXPECT_EQ(View().TextEditor()->TextFormatAtCursor().Font.Color, TColor(10 | 20 << 8 | 30 << 16));
  emit colours->activated(colours->count() - 1);
  EXPECT_EQ(ui->colorDialogs, 2);
  EXPECT_EQ(colours->SelectedColor(), TColor(10 | 20 << 8 | 30 << 16));
  // The format is the caption's once editing ends; the colour becomes the next captions'.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(TextFontColor, TColor(10 | 20 << 8 | 30 << 16));
  const TVectObjectRecord* r = View().ObjectRecord(View().Objects().DrawingOrder().back());
  ASSERT_TRUE(r->CharFormats && !r->CharFormats->empty());
  EXPECT_TRUE(r->CharFormats->back().FontStyle & fsBold);
}

// An empty face setting becomes Arial when its stand-in is installed.
TEST_F(ObjectTools, EmptyFaceSettingBecomesArial) {
  auto* w = form->findChild<TFontForm1*>("FontForm1");
  if (!w->FontComboBox1->HasFace("Arial")) GTEST_SKIP() << "no Arial or stand-in installed";
  TextFontName.clear();
  w->FormCreate();
  EXPECT_EQ(TextFontName, "Arial");
}

// A caption as the user makes it, on screen: the rubber band while dragging, the red frame and
// the red text while editing, the Text window beside, and the text without its frame after.
TEST_F(ObjectTools, Screenshot) {
  form->resize(1100, 700);
  LoadPicture(600, 400);
  View().SetZoom(100);
  TextFontName = "Arial";
  TextFontSize = 28;
  TextFontColor = 0x0000FF;
  // The caption's box (40, 40) to (239, 139) in the window's pixels, and its top edge.
  auto onForm = [&](int x, int y) { return View().viewport()->mapTo(form.get(), ViewPointOf(x, y)); };
  const QRect box(onForm(40, 40), onForm(239, 139));
  const QRect top(onForm(45, 40), onForm(234, 40));
  const QRgb picture = qRgb(0x99, 0x66, 0x33);
  PressAddText();
  // Dragged out to the template's own size, so the caption is the one a click would make.
  QTest::mousePress(View().viewport(), Qt::LeftButton, {}, ViewPointOf(40, 40));
  QTest::mouseMove(View().viewport(), ViewPointOf(140, 90));
  QTest::mouseMove(View().viewport(), ViewPointOf(239, 139));
  const QImage band = Screenshot(form.get(), "caption-rubber-band");
  EXPECT_GT(CountPixels(band, box.adjusted(-2, -2, 2, 2), [&](QRgb c) { return (c & 0xffffff) != (picture & 0xffffff); }),
            200)
      << "no rubber band";
  QTest::mouseRelease(View().viewport(), Qt::LeftButton, {}, ViewPointOf(239, 139));
  Key(Qt::Key_A, Qt::ControlModifier);
  for (QChar c : QString("Happy Birthday!")) Key(Qt::Key_unknown, {}, QString(c));
  Key(Qt::Key_Return);
  for (QChar c : QString("caf\u00e9 \u20ac5")) Key(Qt::Key_unknown, {}, QString(c));
  auto* w = form->findChild<TFontForm1*>("FontForm1");
  const QImage textWindow = Screenshot(w, "text-window");
  EXPECT_EQ(textWindow.size(), w->size());
  EXPECT_GT(CountPixels(textWindow, textWindow.rect(), IsDark), 100);
  const QImage editing = Screenshot(form.get(), "caption-editing");
  EXPECT_GT(CountPixels(editing, top, IsReddish), top.width() / 2) << "no red frame while editing";
  EXPECT_GT(CountPixels(editing, box.adjusted(3, 3, -3, -3), IsReddish), 100) << "no red text";
  Key(Qt::Key_Escape);
  const QImage done = Screenshot(form.get(), "captioned-picture");
  EXPECT_LT(CountPixels(done, top, IsReddish), top.width() / 10) << "the frame stays after editing";
  EXPECT_GT(CountPixels(done, box.adjusted(3, 3, -3, -3), IsReddish), 100) << "the text went with the frame";
}

// Add Text and the Arrow are never both down, and whatever selects the Arrow (its button, or
// a command such as Colors > Negative) disarms Add Text: the next drag makes no caption.
TEST_F(ObjectTools, TheArrowDisarmsAddTextAndDeselectsTheObjects) {
  LoadPicture(300, 200);
  View().SetZoom(100);
  QToolBar* bar = form->AdvToolBar1;
  auto button = [&](const char* name) { return bar->widgetForAction(form->Action(name)); };
  auto down = [&](const char* name) { return form->Action(name)->isChecked(); };
  auto drag = [&] {
    QTest::mousePress(View().viewport(), Qt::LeftButton, {}, ViewPointOf(150, 100));
    QTest::mouseMove(View().viewport(), ViewPointOf(220, 160));
    QTest::mouseRelease(View().viewport(), Qt::LeftButton, {}, ViewPointOf(220, 160));
  };
  struct Road {
    const char* name;
    std::function<void()> arrow;
  } roads[] = {
      {"Colors > Negative", [&] { form->Action("Negative1")->trigger(); }},
      {"the Arrow button", [&] { QTest::mouseClick(button("AdvToolBarButton5"), Qt::LeftButton); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const int box = AddBox(10, 10, 40, 40);
    View().AddToObjectSelection(box);
    QTest::mouseClick(button("AdvToolBarButton12"), Qt::LeftButton);
    ASSERT_TRUE(down("AdvToolBarButton12"));
    EXPECT_FALSE(down("AdvToolBarButton5"));
    road.arrow();
    EXPECT_FALSE(down("AdvToolBarButton12"));
    EXPECT_TRUE(down("AdvToolBarButton5"));
    EXPECT_EQ(View().SelectedObjectsCount(), 0);
    const int objects = View().ObjectsCount();
    drag();
    EXPECT_EQ(View().ObjectsCount(), objects);
  }
  // A caption made puts Add Text up and shows the Arrow down, the caption still selected.
  QTest::mouseClick(button("AdvToolBarButton12"), Qt::LeftButton);
  drag();
  EXPECT_FALSE(down("AdvToolBarButton12"));
  EXPECT_TRUE(down("AdvToolBarButton5"));
  EXPECT_EQ(View().SelectedObjectsCount(), 1);
}
