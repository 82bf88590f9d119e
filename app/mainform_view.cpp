// View menu (zoom, menu bar, full screen) and Help menu (help file, About box, web links).
#include <QAction>
#include <QKeyEvent>
#include <QMenuBar>

#include "dialogs/fullscreen.h"
#include "mainform.h"
#include "routines.h"
#include "system/systemui.h"
#include "view/imageview.h"

void TMainForm1::GetZoomValueExecute() {
  const double z = ImageView1->Zoom();
  ZoomStep = 25;
  if (z < 80) ZoomStep = 20;
  if (z < 60) ZoomStep = 15;
  if (z < 50) ZoomStep = 10;
  if (z < 40) ZoomStep = 5;
}

void TMainForm1::Zoomin1Click() {
  const double z = ImageView1->Zoom();
  int zoom = z == 1.0 ? ZoomStep : RoundToInt(static_cast<long double>(z) + ZoomStep);
  zoom = std::min(zoom, 500);
  ImageView1->SetZoom(zoom);
}

void TMainForm1::ZoomOut1Click() {
  const int zoom = std::max(RoundToInt(static_cast<long double>(ImageView1->Zoom()) - ZoomStep), 1);
  ImageView1->SetZoom(zoom);
}

void TMainForm1::ZoomTo(int percent) { ImageView1->SetZoom(percent); }

void TMainForm1::FitToScreen1Click() { ImageView1->Fit(); }

void TMainForm1::HideMenu1Click() {
  menuAttached_ = !menuAttached_;
  AdvMainMenu1->setVisible(menuAttached_);
  SetShortcutsWithoutMenu(menuAttached_);
  if (menuAttached_) AdvMainMenu1->update();
}

void TMainForm1::keyPressEvent(QKeyEvent* event) {
  // With the menu bar detached its F11 cannot fire; the window itself brings it back.
  if (event->key() == Qt::Key_F11 && !menuAttached_) {
    HideMenu1Click();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void TMainForm1::FullScreen1Click() {
  TFullScreenForm1 form(*ImageView1->PictureBitmap());
  form.exec();
}

void TMainForm1::About1Click() {
  const QStringList lines{"Pictavo", "Version: " + GetVersionText(),
                          QString("<a href=\"%1\">%1</a>").arg(HomePageAddress.toHtmlEscaped()), "", "", ""};
  SystemUi().AboutBox(this, "About", lines, [this](const QString& link) { OpenWebAddress(link); });
}

void TMainForm1::Help2Click() { SystemUi().ShowHelp(this, HelpFileName, QString()); }

void TMainForm1::OpenWebAddress(const QString& address) { OpenWebAddressOrReport(this, address); }

void TMainForm1::ContactUs1Click() { OpenWebAddress(ContactPageAddress); }
void TMainForm1::WatchHowToMovies1Click() { OpenWebAddress(HowToMoviesAddress); }
void TMainForm1::QuenburySoftwareOnline1Click() { OpenWebAddress(HomePageAddress); }
