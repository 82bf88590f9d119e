// The editor's main window: menus, tool bar, side bar, the editing view with its processing
// component, the bottom panel and the status bar, and the start-up and shutdown of the run.
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <utility>
#include <vector>

#include "globals.h"
#include "proc/imageproc.h"

class QAction;
class QActionGroup;
class QKeyEvent;
class TIniFile;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TGroupBar;
class TImageView;
class TSideBarGroup;

class TMainForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm1(QWidget* parent = nullptr);
  ~TMainForm1() override;

  // ---- components (named as their Qt object names) ----
  QMenuBar* AdvMainMenu1 = nullptr;
  QMenu *File1 = nullptr, *Edit1 = nullptr, *Image1 = nullptr, *Colors1 = nullptr, *Filter1 = nullptr,
        *Effects1 = nullptr, *View1 = nullptr, *Help1 = nullptr;
  QToolBar* AdvToolBar1 = nullptr;
  QActionGroup* ToolGroup1 = nullptr;    // Arrow, Select, Select Circle
  QActionGroup* ObjectGroup1 = nullptr;  // Add Clipart, Add Text: all may be up
  QWidget* AdvPanel1 = nullptr;
  QTabWidget* AdvOfficePager1 = nullptr;
  std::array<QWidget*, 4> AdvOfficePages{};
  std::array<TGroupBar*, 4> GroupBars{};
  TSideBarGroup *EffectsGroup1 = nullptr, *EffectsGroup2 = nullptr, *EffectsGroup3 = nullptr,
                *DecorateGroup1 = nullptr, *DecorateGroup2 = nullptr, *FilterGroup1 = nullptr,
                *AddonGroup1 = nullptr, *AddonGroup2 = nullptr, *AddonGroup3 = nullptr;
  QWidget* AdvPanel2 = nullptr;
  QListWidget* ImageMView1 = nullptr;
  TImageView* ImageView1 = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel *Label1 = nullptr, *Label2 = nullptr;
  QToolButton* Image2 = nullptr;
  QWidget* AdvPanel3 = nullptr;
  QPushButton *AdvGlowButton1 = nullptr, *AdvGlowButton2 = nullptr, *AdvGlowButton3 = nullptr;
  QStatusBar* AdvOfficeStatusBar1 = nullptr;
  std::array<QLabel*, 5> StatusPanels{};
  QTimer* UndoTimer1 = nullptr;
  QTimer* ThreadedTimer1 = nullptr;
  TImageProc ImageProc1;

  // A menu item or tool button action by its name; nullptr when there is none.
  QAction* Action(const QString& name) const;
  QString StatusText(int panel) const;
  void SetStatusText(int panel, const QString& text);
  // The nine side-bar groups in their fixed order.
  std::array<TSideBarGroup*, 9> SideBarGroups() const;

  // Each family of commands has a file of its own, mainform_<family>.cpp; its menu items
  // are rows of the table in mainform_menus.cpp, and every message box and file dialog it
  // shows goes through SystemUi(), so that the GUI tests answer them.

  // ---- operations that the commands share (mainform_state.cpp) ----
  void DisableMouseAction1Execute();
  void EnableMouseAction1Execute();
  void ClearSidebarSelections1Execute();
  void AddStatusBarInfo1Execute();
  void RemoveStatusBarInfo1Execute();
  void MenuOnOff1Execute();
  // The picture's horizontal resolution in pixels per inch.
  int ViewDpiX() const;

  // ---- image and edit commands, tools (mainform_commands.cpp) ----
  void AdvToolBarButton5Click();  // Arrow
  void AdvToolBarButton6Click();  // Select
  void AdvToolBarButton10Click(); // Select Circle
  void UndoTimer1Timer();
  // Asks whether to show how to select a region; Yes opens the help at that topic.
  void AskForSelectionHelp();

  // ---- preview strip (mainform_strip.cpp) ----
  void HideThumbs1Execute();

  // ---- files (mainform_file.cpp) ----
  void exit1Click();

  // ---- import from scanners and cameras (mainform_acquire.cpp) ----
  void WAIN1Click();
  void DigitalCamera1Click();
  // The import road of both menu items; kind 1 and kind 2 differ only in the wait box shown
  // while the devices are looked for (kind 2).
  void ImportImage(int kind);
  // Lets the user choose the device to import from; false when none was chosen.
  bool ChooseAcquireSource(int kind);
  // Scans from the chosen device off the GUI thread, with the wait box and its Cancel. True
  // when the picture is in the view; otherwise the view is as it was (AcquireCancelled tells
  // a cancel by the user from a failure).
  bool AcquireImage(bool withDialog);
  QString AcquireSource;                          // the device chosen last
  bool AcquireCancelled = false;
  class TProgressForm1* ProgressForm1 = nullptr;  // the wait box, while it is up

  // ---- dialogs (mainform_dialogs.cpp) ----
  void ThreadedTimer1Timer();
  void ProgramOptions2Click();

  // ---- settings (mainform_settings.cpp) ----
  void SaveSettingsAction1Execute();
  void ReadSettings();
  QString SettingsFileName() const { return DataFolder + "settings.ini"; }
  QString FormIniFileName() const { return DataFolder + "FORM.INI"; }
  void SaveFormPlacement();
  bool RestoreFormPlacement();  // false when no placement is stored
  // The stored placement brought whole onto a screen; `designed` fills what is unreadable.
  static QRect PlaceOnScreen(const TIniFile& ini, const QRect& designed, const QSize& minimum);

  // ---- view and help (mainform_view.cpp) ----
  void GetZoomValueExecute();
  void Zoomin1Click();
  void ZoomOut1Click();
  void ZoomTo(int percent);
  void N252Click() { ZoomTo(25); }
  void N502Click() { ZoomTo(50); }
  void N751Click() { ZoomTo(75); }
  void N1002Click() { ZoomTo(100); }
  void N1501Click() { ZoomTo(150); }
  void N3002Click() { ZoomTo(300); }
  void FitToScreen1Click();
  void HideMenu1Click();
  bool MenuAttached() const { return menuAttached_; }
  void FullScreen1Click();
  void About1Click();
  void Help2Click();
  void ContactUs1Click();
  void WatchHowToMovies1Click();
  void QuenburySoftwareOnline1Click();
  void OpenWebAddress(const QString& address);
  void ToggleSidebar();

  // ---- layout ----
  void FormResize();
  void Panel1Resize();
  void AdvOfficePager1TabClick(int index);

  bool FirstShowDone() const { return firstShown_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildSideBar();
  void BuildClientArea();
  void BuildStatusBar();
  void ConnectHandlers();
  void FormCreate();
  void FormShow();
  void InstallEndToEndHooks();
  void ColourSideBar();
  void SideBarItemClicked(TSideBarGroup* group, int index);
  // The menu items that follow the picture-loaded state.
  void SetMenuState(bool pictureLoaded);
  // Runs the menu item of a keypad key; false when the key is no such key here.
  bool KeypadShortcut(QObject* watched, QKeyEvent* key);
  void SetShortcutsWithoutMenu(bool on);

  std::vector<std::pair<int, QAction*>> keypadActions_;
  std::vector<QAction*> pictureItems_, pictureMenus_, offMenuActions_;
  QString ownTempFile_;  // TempFileName as this window made it
  bool firstShown_ = false;
  bool menuAttached_ = true;
  bool closing_ = false;
};
