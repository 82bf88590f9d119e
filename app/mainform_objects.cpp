// Text captions and clip-art pictures as movable objects: the Add Text and Add Clipart tools
// and the object commands belong here, with their rows in the menu table of
// mainform_menus.cpp.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSignalBlocker>
#include <cmath>

#include "dialogs/fontform.h"
#include "dialogs/dialogmath.h"
#include "mainform.h"
#include "widgets/colorselect.h"
#include "widgets/fontcombobox.h"
#include <QMenuBar>
#include <QTimer>
#include <QSpinBox>
#include <QToolBar>
#include "text/textcontrol.h"
#include "view/imageview.h"

// Builds the object pop-up menu, connects the view's object and text-edit signals to this form's
// handlers, creates the font window and sets the three callbacks the text tool calls.
void TMainForm1::SetUpObjectCommands() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  // Each item is owned by PopupMenu1; a null handler leaves the item with no connection, as for
  // the hidden Move up and Move down rows.
  auto add = [this](const char* name, const char* text, void (TMainForm1::*handler)(), bool visible) {
    auto* a = new QAction(text, PopupMenu1);
    a->setObjectName(name);
    a->setVisible(visible);
    if (handler) connect(a, &QAction::triggered, this, handler);
    PopupMenu1->addAction(a);
    return a;
  };
  add("Bringtotop1", "Bring to top", &TMainForm1::Bringtotop1Click, true);
  add("Moveup1", "Move up", nullptr, false);
  add("Movedown1", "Move down", nullptr, false);
  add("Sendtobottom1", "Send to bottom", &TMainForm1::Sendtobottom1Click, true);
  PopupMenu1->addSeparator();
  // The menu shows the key; Del itself is the window's, which picks objects or the picture.
  add("Delete1", "Delete\tDel", &TMainForm1::Delete1Click, true);

  connect(Action("AdvToolBarButton12"), &QAction::triggered, this, &TMainForm1::AdvToolBarButton12Click);
  connect(ImageView1, &TImageView::NewObject, this, &TMainForm1::ImageView1NewObject);
  connect(ImageView1, &TImageView::ObjectClick, this, &TMainForm1::ImageView1ObjectClick);
  connect(ImageView1, &TImageView::ActivateTextEdit, this, &TMainForm1::ImageView1ActivateTextEdit);
  connect(ImageView1, &TImageView::DeactivateTextEdit, this, &TMainForm1::ImageView1DeactivateTextEdit);
  connect(ImageView1, &TImageView::TextEditCursorMoved, this, &TMainForm1::ImageView1TextEditCursorMoved);
  // Key presses go to the same handler as cursor moves, so each key typed into a caption also
  // refreshes the font window's controls.
  connect(ImageView1, &TImageView::TextKeyDown, this, &TMainForm1::ImageView1TextEditCursorMoved);
  connect(ImageView1, &TImageView::ViewMouseUp, this, &TMainForm1::ImageView1MouseUp);
  ImageView1->SetMouseInteractVt(miObjectSelect);

  FontForm1 = new TFontForm1(ImageView1, this);
  // FormCreate runs once the event loop first turns after this setup; arming Add Text calls it
  // again.
  QTimer::singleShot(0, FontForm1, [form = FontForm1] { form->FormCreate(); });
  // Copies the form's stored face, size and colour into the font window's controls; the Add Text
  // handler calls it last.
  OnTextToolPrepared = [this] {
    FontForm1->FontComboBox1->SetFontName(TextFontName);
    FontForm1->FontSizeSpinEdit1->setValue(TextFontSize);
    FontForm1->ColorSelect->SetSelectedColor(TextFontColor);
  };
  OnTextEditShown = [this](bool shown) {
    // On hide, the colour picked in the font window is kept as the next caption's colour before
    // the window goes.
    if (!shown) {
      TextFontColor = FontForm1->ColorSelect->SelectedColor();
      FontForm1->hide();
      return;
    }
    // Beside the side bar, below the menu and tool bars.
    const int dock = (menuBar() ? menuBar()->height() : 0) + AdvToolBar1->height();
    // For example, a 20-pixel menu bar and a 40-pixel tool bar give dock 60; with the form at
    // (100, 50) and a 200-wide side bar, the font window goes to (425, 125).
    FontForm1->move(geometry().left() + AdvPanel1->width() + 125, geometry().top() + dock + 15);
    FontForm1->show();
    FontForm1->raise();
    FontForm1->Text2Controls();
  };
  OnTextEditCursorMoved = [this] { FontForm1->Text2Controls(); };
  // The Arrow picks objects again; the selection tools leave them alone, deselected.
  connect(Action("AdvToolBarButton5"), &QAction::toggled, this, [this](bool down) {
    if (down) ImageView1->SetMouseInteractVt(miObjectSelect);
  });
  for (const char* tool : {"AdvToolBarButton6", "AdvToolBarButton10"})
    connect(Action(tool), &QAction::toggled, this, [this](bool down) {
      // Only a press acts; releasing either tool leaves the objects and the mode as they are.
      if (!down) return;
      ImageView1->DeselectAllObjects();
      ImageView1->SetMouseInteractVt(0);
    });
}

void TMainForm1::AdvToolBarButton12Click() {
  // Unchecking the button disarms the tool: the normal cursor, object picking and the Arrow button
  // shown down.
  if (!Action("AdvToolBarButton12")->isChecked()) {
    ImageView1->viewport()->unsetCursor();
    ImageView1->SetMouseInteractVt(miObjectSelect);
    ShowArrowDown();
    return;
  }
  // While Add Text is armed no picture tool is: none of their buttons shows down.
  if (QAction* tool = ToolGroup1->checkedAction()) tool->setChecked(false);
  // The settings are read after the windows are made; the face they name is checked here.
  FontForm1->FormCreate();
  ImageView1->DeselectAllObjects();
  ImageView1->viewport()->setCursor(Qt::CrossCursor);
  ImageView1->SetMouseInteract(miNone);
  ImageView1->SetMouseInteractVt(miPutMemo);
  TImageVect& objects = ImageView1->Objects();
  // Every setting here goes to handle -1, none to an object already on the picture.
  objects.SetObjectUniformFont(-1, false);
  objects.SetObjectBorderStyle(-1, psSolid);
  objects.SetObjectBorderColor(-1, 255);
  if (TVectObjectRecord* t = objects.ObjectRecord(-1)) t->TextBackStyle = bsClear;
  const TIEBitmap* picture = ImageView1->PictureBitmap();
  // The caption's box is worked out from the picture's width and height.
  const QSize box = CaptionTemplateSize(picture->Width(), picture->Height());
  objects.SetObjectWidth(-1, box.width());
  objects.SetObjectHeight(-1, box.height());
  TIEFont font;
  font.Name = TextFontName.toStdString();
  font.SetSize(TextFontSize);
  font.Color = TextFontColor;
  TIELogFont lf;
  // The log font's height comes from the TIEFont after SetSize, so that class turns the point size
  // into the height used.
  lf.Height = font.Height;
  lf.SetFaceName(TextFontName.toLatin1().toStdString());
  objects.SetObjectFont(-1, lf, TextFontColor);
  objects.SetObjectText(-1, "Put Your Text Here ");
  if (OnTextToolPrepared) OnTextToolPrepared();
}

void TMainForm1::ImageView1NewObject(int) {
  // A placed caption disarms the tool: ClickedObject is reset to -1, the cursor and picking mode
  // are restored and the Add Text button is released.
  ClickedObject = -1;
  ImageView1->viewport()->unsetCursor();
  ImageView1->SetMouseInteractVt(miObjectSelect);
  Action("AdvToolBarButton12")->setChecked(false);
  ShowArrowDown();
}

void TMainForm1::ShowArrowDown() {
  // The new caption stays selected for its editing: only the button goes down.
  const QSignalBlocker quiet(Action("AdvToolBarButton5"));
  Action("AdvToolBarButton5")->setChecked(true);
}

void TMainForm1::ImageView1ObjectClick(int hobj) { ClickedObject = hobj; }

// The view takes focus back from the font window just shown, so keys reach the caption; the
// picture counts as modified from here.
void TMainForm1::ImageView1ActivateTextEdit() {
  ImageView1->Objects().SetObjectBorderStyle(ClickedObject, psSolid);
  if (OnTextEditShown) OnTextEditShown(true);
  ImageView1->setFocus(Qt::OtherFocusReason);
  ImageModified = true;
}

void TMainForm1::ImageView1DeactivateTextEdit() {
  if (OnTextEditShown) OnTextEditShown(false);
  // Ending an edit clears the border of every object, not only the edited one.
  SetAllObjectsBorderStyle(psClear);
  ImageView1->viewport()->unsetCursor();
}

void TMainForm1::ImageView1TextEditCursorMoved() {
  if (OnTextEditCursorMoved) OnTextEditCursorMoved();
}

void TMainForm1::SetAllObjectsBorderStyle(std::uint8_t style) {
  TImageVect& objects = ImageView1->Objects();
  // The drawing order is copied into a local vector before any border is changed.
  const std::vector<int> order = objects.DrawingOrder();
  for (int h : order) objects.SetObjectBorderStyle(h, style);
  ImageView1->RefreshView();
}

void TMainForm1::ImageView1MouseUp(Qt::MouseButton button, int x, int y) {
  if (button != Qt::RightButton || ImageView1->SelectedObjectsCount() != 1) return;
  // Mouse coordinates are the view's, so the panel's and view's offsets bring them into this form
  // before mapToGlobal; a click at (10, 10) with the panel at (200, 0) and the view at y 30 gives
  // (210, 40).
  const QPoint at(AdvPanel2->x() + x, AdvPanel2->y() + ImageView1->y() + y);
  PopupMenu1->popup(mapToGlobal(at));
}

void TMainForm1::Bringtotop1Click() {
  // It acts on the last clicked object, and only while exactly one object is selected.
  if (ImageView1->SelectedObjectsCount() != 1) return;
  ImageView1->BringObjectToTop(ClickedObject);
  ImageView1->RefreshView();
}

void TMainForm1::Sendtobottom1Click() {
  if (ImageView1->SelectedObjectsCount() != 1) return;
  ImageView1->SendObjectToBottom(ClickedObject);
  ImageView1->RefreshView();
}

void TMainForm1::Delete1Click() {
  while (ImageView1->SelectedObjectsCount() > 0) ImageView1->RemoveObject(ImageView1->SelectedObjects().front());
  ImageView1->RefreshView();
}

void TMainForm1::DelKey1Click() {
  // Del removes objects only while none is being edited and at least one is selected; otherwise
  // Clear1Click acts on the picture.
  if (ImageView1->EditedObject() < 0 && ImageView1->SelectedObjectsCount() > 0) Delete1Click();
  else Clear1Click();
}
