#include "mainform.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "appicons.h"
#include "clipboard/desktopclipboard.h"
#include "fileroutines.h"
#include "dialogs/firstruninfo.h"
#include "sidebar.h"
#include "system/folders.h"
#include "system/sysinfo.h"
#include "view/imagemview.h"
#include "view/imageview.h"

TMainForm1::TMainForm1(QWidget* parent) : QMainWindow(parent) {
  ResetMainFormGlobals();
  MainForm1 = this;
  setObjectName("MainForm1");
  setWindowTitle("Pictavo");
  setWindowIcon(ToolIcon("app"));
  resize(1142, 703);
  BuildMenus();
  BuildToolBar();
  BuildSideBar();
  BuildClientArea();
  BuildStatusBar();

  UndoTimer1 = new QTimer(this);
  UndoTimer1->setObjectName("UndoTimer1");
  UndoTimer1->setInterval(250);
  ThreadedTimer1 = new QTimer(this);
  ThreadedTimer1->setObjectName("ThreadedTimer1");
  ThreadedTimer1->setInterval(600);
  connect(UndoTimer1, &QTimer::timeout, this, &TMainForm1::UndoTimer1Timer);
  connect(ThreadedTimer1, &QTimer::timeout, this, &TMainForm1::ThreadedTimer1Timer);

  ImageProc1.SetAttachedImageView(ImageView1);
  ImageProc1.SetBackground(clAppWorkSpace);
  ConnectHandlers();
  FormCreate();
}

TMainForm1::~TMainForm1() {
  UndoTimer1->stop();
  ThreadedTimer1->stop();
  ImageProc1.SetAttachedImageView(nullptr);
  // A run that ends without the Exit road must not leave its temporary file behind.
  if (!ownTempFile_.isEmpty() && QFile::exists(ownTempFile_)) QFile::remove(ownTempFile_);
  if (MainForm1 == this) MainForm1 = nullptr;
}

QAction* TMainForm1::Action(const QString& name) const { return findChild<QAction*>(name); }

void TMainForm1::ConnectHandlers() {
  auto on = [this](const char* name, auto handler) {
    connect(Action(name), &QAction::triggered, this, handler);
  };
  on("AdvToolBarButton4", &TMainForm1::ToggleSidebar);
  on("AdvToolBarButton5", &TMainForm1::AdvToolBarButton5Click);
  on("AdvToolBarButton6", &TMainForm1::AdvToolBarButton6Click);
  on("AdvToolBarButton10", &TMainForm1::AdvToolBarButton10Click);
  // The tool buttons that share a menu command run the menu item.
  for (auto [button, item] : {std::pair{"AdvToolBarButton1", "Open1"}, {"AdvToolBarButton2", "save1"},
                              {"AdvToolBarButton3", "SaveAs1"}, {"AdvToolBarButton7", "Print1"},
                              {"AdvToolBarButton8", "SelectAll1"}, {"AdvToolBarButton9", "UnselectAll1"}}) {
    QAction* target = Action(item);
    connect(Action(button), &QAction::triggered, target, [target] { target->trigger(); });
  }
  connect(Image2, &QToolButton::clicked, this, [this] { Action("Open1")->trigger(); });
  connect(AdvGlowButton1, &QPushButton::clicked, this, [this] { Action("Undo1")->trigger(); });
  connect(AdvGlowButton2, &QPushButton::clicked, this, [this] { Action("Redo1")->trigger(); });
  connect(AdvOfficePager1, &QTabWidget::tabBarClicked, this, &TMainForm1::AdvOfficePager1TabClick);
  BuildStripActions();
  SetUpDecorations();
  SetUpClipartCommand();
  SetUpObjectCommands();
}

void TMainForm1::FormCreate() {
  HomePageAddress = "https://www.pictavo.example/";
  ContactPageAddress = "https://www.pictavo.example/contact/";
  HowToMoviesAddress = "https://www.pictavo.example/how-to-movies/";
  SocialPageAddress = "https://social.pictavo.example/pictavo";
  SupportPageAddress = "https://www.pictavo.example/support/";
  // Numbers are written and read with "." whatever the user's locale says.
  QLocale::setDefault(QLocale::c());
  MenuOnOff1Execute();
  // Cut puts the selection on the desktop's clipboard.
  InstallDesktopClipboard();
  // Copy, Paste and Empty Clipboard stay hidden for the whole run (the menu table says so).
  ImageView1->SetSelectionGrips(Qt::black, Qt::white, 4, true, 0);
  ImageLoaded = ImageModified = false;
  CurrentFileName.clear();
  CurrentFileType = 0;
  // Files of runs that were killed before they could remove their own go first (only from our
  // own folder under the temporary folder: the user's files there are none of ours).
  RemoveStaleTempFiles("KWV");
  TempFileName = ownTempFile_ = GetTempFileNameWithPrefix("KWV");
  ProgramFolder = ProgramFolderPath();

  QString appData = GetSpecialFolderPath(sfAppData);
  // Without a home there is no data folder: a private one under the temporary folder serves.
  if (appData.isEmpty()) appData = FallbackDataFolder();
  // The data folder itself may be missing on a fresh account; the settings need it.
  QDir().mkpath(appData + "Tessaly Software/Pictavo/Backup");
  DataFolder = appData + "Tessaly Software/Pictavo/";
  // What a run that was killed while writing its files left beside them goes too.
  RemoveStaleDataFiles(DataFolder);

  HelpFileName = ProgramFolder + "help.chm";
  ThumbResampleFilter = rfNearest;
  DecorResampleFilter = rfLanczos3;
  ReadSettings();
  ImageProc1.SetUndoLimit(1);
  SetUpFileCommands();
  ThumbStripHeight = ImageMView1->height();
  DialogsMeasureUnit = IsNonMetricLocale() ? ieduSelectableDefInches : ieduSelectableDefCm;
  AdvOfficePager1->setTabVisible(3, false);
  SetStatusText(0, "No file loaded.");
  SetShortcutsWithoutMenu(true);
}

void TMainForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!firstShown_) {
    firstShown_ = true;
    FormShow();
  }
}

void TMainForm1::FormShow() {
  PrintOrientationPending = false;
  // Every selection drag starts a new selection, as if Alt were held; grips still resize.
  ImageView1->AlwaysAltSelection = true;
  ImageView1->ResetPicture(1, 1);
  if (!RestoreFormPlacement()) setWindowState(windowState() | Qt::WindowMaximized);
  FormResize();
  ColourSideBar();
  AdvOfficePager1->setCurrentIndex(0);
  if (ShowFirstRunInfo) ThreadedTimer1->start();
  InstallEndToEndHooks();
}

void TMainForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

bool TMainForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && KeypadShortcut(watched, static_cast<QKeyEvent*>(event))) return true;
  if (watched == ImageView1 && event->type() == QEvent::Resize) {
    Panel1->setGeometry(ImageView1->rect());
  } else if (watched == Panel1 && event->type() == QEvent::Resize) {
    Panel1Resize();
  } else if (watched == AdvPanel2 && event->type() == QEvent::Resize) {
    FormResize();
  } else if (watched == StatusPanels[3] && event->type() == QEvent::MouseButtonRelease) {
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) OpenWebAddress(SocialPageAddress);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}
