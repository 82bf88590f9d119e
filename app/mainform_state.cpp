// The window's two states, the status bar, the busy cursor, the tools and the side bar's
// common steps.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "appicons.h"
#include "mainform.h"
#include "sidebar.h"
#include "view/imagemview.h"
#include "view/imageview.h"

std::array<TSideBarGroup*, 9> TMainForm1::SideBarGroups() const {
  return {EffectsGroup1, EffectsGroup2, EffectsGroup3, DecorateGroup1, DecorateGroup2,
          FilterGroup1,  AddonGroup1,   AddonGroup2,   AddonGroup3};
}

QString TMainForm1::StatusText(int panel) const { return StatusPanels.at(panel)->text(); }

void TMainForm1::SetStatusText(int panel, const QString& text) { StatusPanels.at(panel)->setText(text); }

void TMainForm1::MenuOnOff1Execute() {
  const bool on = ImageLoaded;
  SetMenuState(on);
  AdvPanel1->setEnabled(on);
  if (!on) {
    AdvOfficePager1->setCurrentIndex(0);
    ActivePagerTab = 0;
  }
  for (TSideBarGroup* g : {EffectsGroup1, EffectsGroup2, EffectsGroup3}) g->SetExpanded(on);
  AdvToolBarButton5Click();
  for (const char* name : {"AdvToolBarButton2", "AdvToolBarButton3", "AdvToolBarButton5", "AdvToolBarButton6",
                           "AdvToolBarButton7", "AdvToolBarButton8", "AdvToolBarButton9", "AdvToolBarButton10",
                           "AdvToolBarButton11", "AdvToolBarButton12"})
    Action(name)->setEnabled(on);
  if (on) {
    UndoTimer1Timer();
    UndoTimer1->start();
    Panel1->setVisible(false);
  } else {
    for (QPushButton* b : {AdvGlowButton1, AdvGlowButton2, AdvGlowButton3}) b->setEnabled(false);
    UndoTimer1->stop();
  }
}

void TMainForm1::DisableMouseAction1Execute() {
  // Let a hidden strip and a new status text appear before a long command starts; paint and
  // layout only, so a click queued meanwhile waits until this command is done.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TMainForm1::EnableMouseAction1Execute() {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void TMainForm1::ClearSidebarSelections1Execute() {
  for (TSideBarGroup* g : SideBarGroups()) g->ClearSelection();
}

int TMainForm1::ViewDpiX() const {
  // The view publishes its picture's resolution as a property once it knows one.
  bool ok = false;
  const int dpi = ImageView1->property("DpiX").toInt(&ok);
  return ok && dpi > 0 ? dpi : 96;
}

void TMainForm1::AddStatusBarInfo1Execute() {
  const TIEBitmap* bmp = ImageView1->PictureBitmap();
  SetStatusText(1, QString("Size: %1x%2 Pixels").arg(bmp->Width()).arg(bmp->Height()));
  SetStatusText(2, QString("DPI: %1").arg(ViewDpiX()));
}

void TMainForm1::RemoveStatusBarInfo1Execute() {
  SetStatusText(1, QString());
  SetStatusText(2, QString());
  ImageProc1.ClearUndoList();
  ImageProc1.ClearRedoList();
}

void TMainForm1::ToggleSidebar() { AdvPanel1->setVisible(AdvPanel1->isHidden()); }

void TMainForm1::FormResize() {
  if (!AdvPanel2 || !AdvGlowButton1) return;
  const int h = AdvPanel2->width() / 2;
  AdvGlowButton1->move(h - 97, AdvGlowButton1->y());
  AdvGlowButton2->move(h - 25, AdvGlowButton2->y());
  AdvGlowButton3->move(h + 47, AdvGlowButton3->y());
  if (!ImageMView1->isHidden()) ImageMView1->setFixedHeight(ThumbStripHeight);
}

void TMainForm1::Panel1Resize() {
  if (Panel1->isHidden()) return;
  // One row centred on the view: "Click on", the open picture, and the text, which wraps
  // when the view is too narrow for it on one line.
  constexpr int kGap = 2, kMargin = 8;
  const int room = Panel1->width() - 2 * kMargin;
  const int w1 = Label1->sizeHint().width(), wi = Image2->sizeHint().width();
  const int oneLine = Label2->fontMetrics().horizontalAdvance(Label2->text()) + 2;
  const int w2 = std::max(40, std::min(oneLine, room - w1 - wi - 2 * kGap));
  Label1->resize(w1, Label1->sizeHint().height());
  Image2->resize(Image2->sizeHint());
  Label2->resize(w2, Label2->heightForWidth(w2) > 0 ? Label2->heightForWidth(w2) : Label2->sizeHint().height());
  const int total = w1 + kGap + wi + kGap + w2;
  const int left = std::max(kMargin, (Panel1->width() - total) / 2);
  const int middle = Panel1->height() / 2;
  Label1->move(left, middle - Label1->height() / 2);
  Image2->move(left + w1 + kGap, middle - Image2->height() / 2);
  Label2->move(Image2->x() + wi + kGap, middle - Label2->height() / 2);
}

void TMainForm1::ColourSideBar() {
  const QColor barFrom(214, 231, 255), barTo(82, 123, 198);
  TGroupColors colors{QColor(198, 222, 247), QColor(99, 140, 214), palette().color(QPalette::Highlight),
                      QColor(Qt::white),     QColor(122, 157, 205), QColor(122, 157, 205)};
  // The highlight colour is often the caption gradient's own blue; keep the caption legible.
  if (qAbs(colors.captionText.lightness() - colors.captionTo.lightness()) < 60) colors.captionText = QColor(20, 40, 90);
  for (TGroupBar* bar : GroupBars) bar->SetGradient(barFrom, barTo);
  for (TSideBarGroup* g : SideBarGroups()) g->SetColors(colors);
}

void TMainForm1::SetShortcutsWithoutMenu(bool on) {
  // The Edit menu is hidden while no picture is open, yet its keys must work; the actions
  // are put on the window too, except while the menu bar is detached (then no menu key works).
  QList<QAction*> actions = Edit1->actions();
  for (QAction* a : offMenuActions_) actions << a;
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    if (on) addAction(a);
    else removeAction(a);
  }
}
