// Image and edit commands: the tools, the undo-state poll and the side bar's road to the
// menu commands.
#include <QAction>
#include <QPushButton>

#include "appicons.h"
#include "mainform.h"
#include "sidebar.h"
#include "system/systemui.h"
#include "view/imageview.h"

void TMainForm1::UndoTimer1Timer() {
  const bool canUndo = ImageProc1.CanUndo(), canRedo = ImageProc1.CanRedo();
  AdvGlowButton1->setEnabled(canUndo);
  Action("Undo1")->setEnabled(canUndo);
  AdvGlowButton2->setEnabled(canRedo);
  Action("Redo1")->setEnabled(canRedo);
  AdvGlowButton3->setEnabled(!CurrentFileName.isEmpty());
}

void TMainForm1::AdvToolBarButton5Click() {
  Action("AdvToolBarButton5")->setChecked(true);
  ImageView1->Deselect();
  ImageView1->viewport()->unsetCursor();
  ImageView1->SetMouseInteract(miNone);
}

void TMainForm1::AdvToolBarButton6Click() {
  Action("AdvToolBarButton6")->setChecked(true);
  ImageView1->viewport()->setCursor(SelectCursor());
  ImageView1->SetMouseInteract(miSelect);
}

void TMainForm1::AdvToolBarButton10Click() {
  Action("AdvToolBarButton10")->setChecked(true);
  ImageView1->viewport()->setCursor(SelectCursor());
  ImageView1->SetMouseInteract(miSelectCircle);
}

void TMainForm1::SideBarItemClicked(TSideBarGroup* group, int index) {
  const QString command = group->ItemCommand(index);
  if (command.isEmpty()) return;
  if (QAction* a = Action(command)) a->trigger();
}

void TMainForm1::AskForSelectionHelp() {
  const TModalResult answer = SystemUi().MessageBox(
      this, "You need to select a region first. Do you want help on how to select region?", mkInformation, mbYesNo);
  if (answer == mrYes) SystemUi().ShowHelp(this, HelpFileName, "::/Selection.htm");
}
