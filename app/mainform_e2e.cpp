// Hooks for the end-to-end tests, which see the program only from outside. Each is off
// unless its environment variable is set (the pictures they need come through File > Open):
//   PICTAVO_E2E_TRACE=1      reports on standard error each zoom change as "zoom N", the
//                            text of each caption whose editing ends ("caption TEXT", line
//                            feeds written as \n) and when the picture's commands come on or
//                            go off ("picture commands on", "... off");
//   PICTAVO_E2E_PLACES=1     reports there the screen point of the Add Text button's centre
//                            and of the picture's top-left pixel whenever they move ("place
//                            button X Y", "place picture X Y").
#include <QAction>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>

#include "mainform.h"
#include "view/imageview.h"

void TMainForm1::InstallEndToEndHooks() {
  if (qEnvironmentVariableIsSet("PICTAVO_E2E_TRACE")) {
    // A script's key for a picture command must wait for this, not only for the open dialog
    // to go: on a loaded machine the read can still be under way.
    connect(Action("FullScreen1"), &QAction::enabledChanged, this, [](bool on) {
      QTextStream(stderr) << "picture commands " << (on ? "on" : "off") << Qt::endl;
    });
    connect(ImageView1, &TImageView::ZoomChanged, this, [](double percent) {
      QTextStream(stderr) << "zoom " << percent << Qt::endl;
    });
    auto edited = std::make_shared<int>(-1);
    connect(ImageView1, &TImageView::ActivateTextEdit, this, [this, edited] { *edited = ImageView1->EditedObject(); });
    connect(ImageView1, &TImageView::DeactivateTextEdit, this, [this, edited] {
      const QString text = QString::fromLatin1(ImageView1->Objects().GetObjectText(*edited));
      QTextStream(stderr) << "caption " << QString(text).replace('\n', "\\n") << Qt::endl;
    });
  }
  if (qEnvironmentVariableIsSet("PICTAVO_E2E_PLACES")) {
    // Where to point the mouse: the window manager places and sizes the window after start.
    auto* places = new QTimer(this);
    auto last = std::make_shared<QString>();
    connect(places, &QTimer::timeout, this, [this, last] {
      QString now;
      if (QWidget* b = AdvToolBar1->widgetForAction(Action("AdvToolBarButton12")); b && b->isVisible()) {
        const QPoint c = b->mapToGlobal(b->rect().center());
        now += QString("place button %1 %2\n").arg(c.x()).arg(c.y());
      }
      const QPoint p = ImageView1->viewport()->mapToGlobal(ImageView1->PixelToView(QPoint(0, 0)));
      now += QString("place picture %1 %2\n").arg(p.x()).arg(p.y());
      if (now == *last) return;
      *last = now;
      QTextStream(stderr) << now << Qt::flush;
    });
    places->start(100);
  }
}
