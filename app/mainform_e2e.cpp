// Hooks for the end-to-end tests, which see the program only from outside. Both are off
// unless their environment variable is set:
//   PICTAVO_E2E_PICTURE=WxH  starts with an empty picture of that size loaded (no file can be
//                            handed to the program on its command line);
//   PICTAVO_E2E_TRACE=1      reports each zoom change on standard error as "zoom N".
#include <QTextStream>

#include "mainform.h"
#include "view/imageview.h"

void TMainForm1::InstallEndToEndHooks() {
  if (qEnvironmentVariableIsSet("PICTAVO_E2E_TRACE"))
    connect(ImageView1, &TImageView::ZoomChanged, this, [](double percent) {
      QTextStream(stderr) << "zoom " << percent << Qt::endl;
    });
  const QStringList size = qEnvironmentVariable("PICTAVO_E2E_PICTURE").split('x');
  bool okW = false, okH = false;
  const int w = size.value(0).toInt(&okW), h = size.value(1).toInt(&okH);
  if (size.size() != 2 || !okW || !okH || w < 1 || h < 1 || w > 10000 || h > 10000) return;
  ImageView1->ResetPicture(w, h);
  ImageLoaded = true;
  MenuOnOff1Execute();
  ImageView1->SetZoom(100);
  GetZoomValueExecute();
}
