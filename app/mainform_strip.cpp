// The effect preview strip: hiding it, and the side-bar page change that hides it.
#include <QApplication>
#include <QListWidget>

#include "mainform.h"

void TMainForm1::HideThumbs1Execute() {
  if (ImageMView1->isHidden()) return;
  ImageMView1->setVisible(false);
  ImageMView1->clear();
  QApplication::processEvents();
}

void TMainForm1::AdvOfficePager1TabClick(int index) {
  if (index < 0 || index == ActivePagerTab) return;
  ActivePagerTab = index;
  HideThumbs1Execute();
  ClearSidebarSelections1Execute();
}
