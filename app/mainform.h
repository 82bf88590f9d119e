// The editor's main window: menus, tool bar, side bar, the editing view with its processing
// component, the bottom panel and the status bar, and the start-up and shutdown of the run.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "globals.h"
#include "proc/imageproc.h"

class QAction;
struct TOpenDialogRequest;
class QActionGroup;
class QKeyEvent;
class TIniFile;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TGroupBar;
class TImageMView;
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
  TImageMView* ImageMView1 = nullptr;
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
  // Direct commands: each runs one operation on the picture at once.
  void Flip1Click();
  void Mirror1Click();
  void AutoCrop1Click();
  void Crop1Click();
  void RedEyeRemoval1Click();
  void AutoSharp1Click();
  void AutoWhiteBalance1Click();
  void AddLight1Click();
  void Negative1Click();
  void dilate1Click();
  void Erode1Click();
  void HighPass1Click();
  void LowPass1Click();
  void Sepia1Click();
  void UnsharpMask1Click();
  void Wallis1Click();
  void Weave1Click();
  void Shadow1Click();
  void Lens1Click();
  void reflection1Click();
  void DeinterlaceMerge1Click();
  void DeinterlaceDiscard1Click();
  // Rotates by the angle in ActionParam; a text that is no finite number rotates nothing.
  void RotateAction2Execute();
  // The rotate, resize and canvas-size dialogs open through these once they are set.
  std::function<void()> OpenRotateDialog, OpenResizeDialog, OpenCanvasSizeDialog;
  void Rotate1Click();
  void Resize1Click();
  void CanvasSize1Click();
  // Preview commands: each opens a strip; the picture changes when a cell is clicked.
  void Saturation1Click();
  void GreyScale1Click();
  void AdjustTemperature1Click();
  void Contrast1Click();
  void GammaCorrection1Click();
  void Tint1Click();
  void Sharpen1Click();
  void Blur1Click();
  void EdgeDetect1Click();
  void Emboss1Click();
  void MotionBlur1Click();
  void InnerShadow1Click();
  void Tiles1Click();
  void Wave1Click();
  void Artistic1Click();
  void film1Click();
  void Frames1Click();
  void Objects1Click();
  void Texture1Click();
  void Toned1Click();
  void LightEffects1Click();
  void PageCurl1Click();
  void Misc1Click();
  // Edit commands.
  void Undo1Click();
  void Redo1Click();
  void SelectAll1Click();
  void UnselectAll1Click();
  void Cut1Click();
  void Clear1Click();
  // 100 per cent when the picture fits the view's room without scroll bars, else fit; the
  // room is measured once the layout has made room for a strip just shown.
  void ZoomToRoom();

  // ---- preview strip (mainform_strip.cpp) ----
  void HideThumbs1Execute();
  // The fourteen effect strips (families 1 to 14); each fills and shows the strip.
  void LoadBlackWitheThumbsAction1Execute();
  void LoadSaturationThumbsAction1Execute();
  void LoadAdjustTemperatureThumbsAction1Execute();
  void LoadSharpenThumbsAction1Execute();
  void LoadEdgeDetectThumbsAction1Execute();
  void LoadBlurThumbsAction1Execute();
  void LoadEmbossThumbsAction1Execute();
  void LoadInnerShadowThumbsAction1Execute();
  void LoadAdjustTintThumbsAction1Execute();
  void LoadContrastThumbsAction1Execute();
  void LoadMotionBlurThumbsAction1Execute();
  void LoadWaveThumbsAction1Execute();
  void LoadGammaThumbsAction1Execute();
  void LoadTileThumbsAction1Execute();
  void BuildEffectStrip(int family);
  // Labels the strip's selected cell "Original".
  void DisplayOriginalImageAction1Execute();
  void ImageMView1ImageSelect(int index);
  void ImageMView1MouseWheel(Qt::KeyboardModifiers shift, int wheelDelta, QPoint pos, bool* handled);
  // The common start of every strip, decorations too: family, cleared strip, cell width, and
  // cell 0 holding the picture labelled "Original". The reduced picture that cell 0 got
  // (before its label) is handed back for the other cells, so the picture is reduced once.
  std::unique_ptr<TIEBitmap> BeginStrip(int family);
  // The common end: cell 0 selected, the strip shown at its height with the focus.
  void ShowStrip();
  // A command changed the picture past the strip (and past its undo entry): the strip goes
  // and the picture counts as modified.
  void HideThumbsAfterChange();
  // After Redo with the strip up: a cell of this strip is on the picture again only when the
  // redone entry is the one that taking that cell off made.
  void StripRedone();
  // The one table of strips: a row a family (1 to 23, 99) with its builder and, for the
  // decorations, the apply action that a click runs (it reads SelectedItemIndex and says
  // whether it changed the picture; the effect families' clicks run their steps of
  // strip/stripsteps.h). The menus, the side bar and the click dispatcher all read it.
  struct TStripRow {
    int family;
    void (TMainForm1::*build)();
    bool (TMainForm1::*apply)();  // nullptr for the effect families
  };
  static const TStripRow* StripRow(int family);
  // The style flags of every overlay object of the view.
  void SetObjectsStyleFlags(std::uint8_t flags);

  // ---- decorations from the resource libraries (mainform_decorations.cpp) ----
  // Binds the Autofit toggle; run once at creation.
  void SetUpDecorations();
  // The builder and the apply action of a decoration family (15 to 23, 99).
  void BuildDecorationStrip(int family);
  bool ApplyDecoration(int family);
  void LoadFramesThumbsAction1Execute() { BuildDecorationStrip(15); }
  void LoadPageCurlThumbsAction1Execute() { BuildDecorationStrip(16); }
  void LoadArtisticThumbsAction1Execute() { BuildDecorationStrip(17); }
  void LoadObjectsThumbsAction1Execute() { BuildDecorationStrip(18); }
  void LoadTextureThumbsAction1Execute() { BuildDecorationStrip(19); }
  void LoadTonedThumbsAction1Execute() { BuildDecorationStrip(20); }
  void LoadFilmThumbsAction1Execute() { BuildDecorationStrip(21); }
  void LoadLightEffectsThumbsAction1Execute() { BuildDecorationStrip(22); }
  void LoadMiscEffectsThumbsAction1Execute() { BuildDecorationStrip(23); }
  bool AddFrameToPic() { return ApplyDecoration(15); }
  bool AddPageCurlToPic() { return ApplyDecoration(16); }
  bool AddArtisticToPage1() { return ApplyDecoration(17); }
  bool AddObjectsToPage1() { return ApplyDecoration(18); }
  bool AddTextureToPage1() { return ApplyDecoration(19); }
  bool AddTonedToPage1() { return ApplyDecoration(20); }
  bool AddFilmToPic() { return ApplyDecoration(21); }
  bool AddLightEffectsToPic() { return ApplyDecoration(22); }
  bool AddMiscEffectsToPic() { return ApplyDecoration(23); }
  bool AddAddon1ToPic() { return ApplyDecoration(99); }
  void DecorateGroup1Items0Click();  // "Add Custom Frame.."
  void ApOpenDialog2SelectionChange();
  QString ApOpenDialog2CurrentFile;
  // Side-bar items that forward to their command.
  void DecorateGroup1Items3Click() { film1Click(); }
  void DecorateGroup1Items4Click() { Toned1Click(); }
  void DecorateGroup1Items5Click() { Texture1Click(); }
  void DecorateGroup1Items6Click() { Objects1Click(); }
  void DecorateGroup1Items7Click() { Artistic1Click(); }
  void DecorateGroup1Items8Click() { Frames1Click(); }
  void DecorateGroup2Items6Click() { Misc1Click(); }
  // Add-on item k (0 .. 20) of "Frames & Objects": the strip of add-on library k + 1.
  void AddonGroup1ItemClick(int k);
  void LoadAddon1Thumbs() { BuildDecorationStrip(99); }
  void AutofitButton1Click();
  // The add-on number chosen last (1 .. 21) and each add-on's number of previews.
  std::uint8_t AddonIndex = 1;
  std::array<int, 21> AddonThumbCounts{};

  // ---- files (mainform_file.cpp) ----
  void exit1Click();
  // Open, recent files, backup, close, revert (mainform_file.cpp, mainform_recent.cpp).
  void Open1Click();
  void ApOpenDialog1SelectionChange();
  // An open dialog with the preview pane at its side: the pane follows the file under the
  // cursor through currentFile and selectionChange; the chosen path, or empty.
  QString RunPreviewedOpenDialog(TOpenDialogRequest& request, QString& currentFile, void (TMainForm1::*selectionChange)());
  void MRUAction1Execute();
  void RecentItem1Click() { RecentItemClick(1); }
  void RecentItem2Click() { RecentItemClick(2); }
  void RecentItem3Click() { RecentItemClick(3); }
  void RecentItem4Click() { RecentItemClick(4); }
  void RecentItem5Click() { RecentItemClick(5); }
  void RecentItem6Click() { RecentItemClick(6); }
  void MRULoadAction1Execute();
  void SaveFileBackup1Execute();
  void Close1Click();
  void AdvGlowButton3Click();
  // The import's own steps around the acquisition, for the scanner and camera commands:
  // false when the user keeps the unsaved picture; then the picture is cleared for the one
  // to come; then the state once it has arrived (a failed scan leaves the picture before it).
  bool ConfirmImport();
  void ClearPictureForImport();
  void ImportFinished();
  // The recent-files menu, the preview pane and the Original button, made at creation.
  void SetUpFileCommands();
  QString MruFileName() const { return DataFolder + "mru.ini"; }
  QString BackupFolder() const { return DataFolder + "Backup/"; }
  // The preview pane docked in the open dialogs, and the file the open dialog shows now.
  class TDialogPreview1* DialogPreview1 = nullptr;
  QString ApOpenDialog1CurrentFile;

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
  bool AcquireImage();
  QString AcquireSource;                          // the device chosen last
  bool AcquireCancelled = false;
  class TProgressForm1* ProgressForm1 = nullptr;  // the wait box, while it is up

  // ---- saving (mainform_save.cpp) ----
  void save1Click();
  void SaveAs1Click();
  // The writers: each saves the flattened picture to ActionParam, completed with its
  // extension, and names it CurrentFileName once it is written.
  void SaveToBMPExecute();
  void SaveToGIFExecute();
  void SaveToJPEGExecute();
  // The file types that have no writer (and the project file): they say the save failed.
  void SaveToUnwrittenExecute();
  // The name in the save dialog's box once the type becomes filterIndex (1 to 11).
  static QString ApSaveDialog1TypeChange(const QString& typedName, int filterIndex);
  // The save-options dialog on its JPEG (4) or GIF (16) page, set by the dialogs once they
  // exist; false when cancelled. Without one the settings are used as they are.
  std::function<bool(class TImageIO& io, int page)> OpenSaveOptionsDialog;
  // Runs a writer of the save dialog's type list (1 to 11) on ActionParam.
  void RunSaveType(int filterIndex);

  // ---- print and export (mainform_print.cpp) ----
  void Print1Click();
  void PrintPictureExecute();
  void AdobePDF1Click();
  void AdobePostScript1Click();
  // Asks for the export's name and writes the page as the printer would print it.
  void ExportPage(const QString& caption, const QString& filter, const QString& ext);

  // ---- dialogs (mainform_dialogs.cpp) ----
  void ThreadedTimer1Timer();
  void ProgramOptions2Click();
  // Sets the image commands' hooks to the rotate, resize and canvas-size dialogs
  // (dialogs/rundialogs.h), at the window's creation.
  void SetUpDialogCommands();

  // ---- text and clip-art objects (mainform_objects.cpp) ----
  QMenu* PopupMenu1 = nullptr;  // Bring to top, Move up, Move down, Send to bottom, Delete
  class TFontForm1* FontForm1 = nullptr;
  int ClickedObject = -1;       // the last object clicked; -1 after a new one was made
  void SetUpObjectCommands();
  void AdvToolBarButton12Click();  // Add Text
  // The Arrow's button down again once Add Text is no longer armed; nothing else changes.
  void ShowArrowDown();
  // The clip-art window (clipartform.cpp), wired in mainform_menus.cpp.
  class TClipartForm* ClipartForm1 = nullptr;
  void SetUpClipartCommand();
  void AdvToolBarButton11Click();  // Add Clipart
  void ImageView1NewObject(int hobj);
  void ImageView1ObjectClick(int hobj);
  void ImageView1ActivateTextEdit();
  void ImageView1DeactivateTextEdit();
  void ImageView1TextEditCursorMoved();
  void ImageView1MouseUp(Qt::MouseButton button, int x, int y);
  void Bringtotop1Click();
  void Sendtobottom1Click();
  void Delete1Click();
  // The Del key: the selected objects when no caption is edited, else the picture's selection.
  void DelKey1Click();
  // The frame style of every object (psClear once editing ends, so saved pictures show none).
  void SetAllObjectsBorderStyle(std::uint8_t style);
  // The Text window hears these: the text tool set the template's font, editing began or
  // ended, the caret moved.
  std::function<void()> OnTextToolPrepared, OnTextEditCursorMoved;
  std::function<void(bool shown)> OnTextEditShown;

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
  // The image commands' shared steps (mainform_commands.cpp).
  void RunDirectCommand(TSideBarGroup* group, const std::function<void()>& operation);
  void SelectionNeeded(TSideBarGroup* group, bool circle);
  void RunPreviewCommand(int family, TSideBarGroup* group, const char* caption);
  // The menu items that follow the picture-loaded state.
  void SetMenuState(bool pictureLoaded);
  // Runs the menu item of a keypad key; false when the key is no such key here.
  bool KeypadShortcut(QObject* watched, QKeyEvent* key);
  void SetShortcutsWithoutMenu(bool on);
  // The file commands' shared steps (mainform_file.cpp).
  void RecentItemClick(int number);
  void ZoomForNewPicture(bool fitWhenLarger);
  // Reads the file into the view; false, with the shown picture untouched, when it fails.
  bool LoadIntoView(const QString& path, bool byExtension, int* fileType);
  // The steps before a load (status, hidden view, busy cursor), and putting them back when the
  // load fails; then the load error is shown.
  void BeginLoad(const QString& path);
  void AbandonLoad(const QString& path);
  void FinishLoad(const QString& path, int fileType);
  struct {
    QString panels[3];
    bool viewShown = false;
  } loadScene_;
  // The user stopped the last read: it failed, but there is nothing to tell.
  bool loadCancelled_ = false;

  // The strip table's builder and apply actions, and the strip's own events.
  void BuildStripActions();
  void TakeOffStripCell();
  int stripCellTag_ = 0;     // owner tag of the undo entry the last applied cell made; 0: none
  int stripTagSerial_ = 0;
  std::unique_ptr<TIEBitmap> stripOwnCopy_;  // the picture before a cell that could keep no undo entry
  std::vector<std::pair<int, QAction*>> keypadActions_;
  std::vector<QAction*> pictureItems_, pictureMenus_, offMenuActions_;
  QString ownTempFile_;  // TempFileName as this window made it
  bool firstShown_ = false;
  bool menuAttached_ = true;
  bool closing_ = false;
};

// Writes a settings.ini that the user changed (at exit, in the options, in the first-run box):
// an oversized file is kept aside first, and a file that cannot be written is reported in a
// box over parent rather than lost in silence. False when the settings were not saved.
bool SaveSettingsFile(TIniFile& ini, QWidget* parent);
