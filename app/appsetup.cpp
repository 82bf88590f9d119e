#include "appsetup.h"

#include <QApplication>
#include <QStyleFactory>
#include <csignal>

#include "appicons.h"
#include "filter/filters.h"
#include "io/imageio.h"
#include "objects/imagevect.h"

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName("Pictavo");
  // No display name: Qt would add it to every window's caption, and the captions are the
  // windows' own ("First Run Information", "About", "Full Screen").
  QApplication::setApplicationVersion(PICTAVO_VERSION);
  if (QStyle* style = QStyleFactory::create("Fusion")) app.setStyle(style);
  QApplication::setWindowIcon(ToolIcon("app"));
  // Automatic deinterlacing beeps when it finds nothing to do.
  SetSystemBeepHook([] { QApplication::beep(); });
  // A file-size limit must fail the one write that meets it, which the savers report, rather
  // than end the program with the user's picture unsaved.
  std::signal(SIGXFSZ, SIG_IGN);
  // Picture objects whose picture is named by a file read it like any opened picture; a file
  // that does not read gives no picture, and the object keeps the error icon.
  TImageVect::PictureLoader = [](const std::string& fileName) -> std::unique_ptr<TIEBitmap> {
    auto picture = std::make_unique<TIEBitmap>();
    TImageIO io(picture.get());
    if (!io.ReadFileByContent(fileName)) return nullptr;
    return picture;
  };
}
