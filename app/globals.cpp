/*
 * Defines the editor state that globals.h declares, each with its starting value;
 * ResetMainFormGlobals puts every variable except MainForm1 back to that same value.
 */
#include "globals.h"

// Set by the main window's constructor and cleared by its destructor only while it still points at
// that window.
TMainForm1* MainForm1 = nullptr;
QString ProgramFolder, DataFolder, HelpFileName, TempFileName;
bool ImageLoaded = false, ImageModified = false;
QString CurrentFileName;
int CurrentFileType = 0;
QString CurrentFileExt, ActionParam;
int SelectedItemIndex = 0, PreviewFamily = 0;
bool PreviewApplied = false;
int ThumbStripHeight = 0;
// FormCreate sets these to rfNearest and rfLanczos3; rfNone holds only until then.
TResampleFilter ThumbResampleFilter = rfNone, DecorResampleFilter = rfNone;
int ActivePagerTab = 0;
bool PrintOrientationPending = false;
QString LastFolder, LastFolder2, DefaultOpenFolder, DefaultSaveFolder;
bool BackupEnabled = false, SaveLockPreview = false;
int JpegQuality = 0, JpegSmooth = 0, JpegHuffman = 0, JpegProgressive = 0, Jpeg2000Quality = 0;
QString CanvasBackColorText;
int ClipArtCategory = 0;
QString ClipArtFolder, TextFontName;
int TextFontSize = 0;
bool TextFontPreview = false;
TColor TextFontColor = 0;
bool ShowFirstRunInfo = false;
QString HomePageAddress, ContactPageAddress, HowToMoviesAddress, SocialPageAddress;
QString SupportPageAddress;
int ZoomStep = 0;
// Centimetres until FormCreate picks inches for a non-metric locale.
TIEDialogsMeasureUnit DialogsMeasureUnit = ieduSelectableDefCm;

// The main window's constructor calls this before anything else, so FormCreate and ReadSettings
// start from these values and not from those a previous window left.
void ResetMainFormGlobals() {
  ProgramFolder.clear(), DataFolder.clear(), HelpFileName.clear(), TempFileName.clear();
  ImageLoaded = ImageModified = false;
  CurrentFileName.clear(), CurrentFileExt.clear(), ActionParam.clear();
  CurrentFileType = SelectedItemIndex = PreviewFamily = 0;
  PreviewApplied = false;
  ThumbStripHeight = 0;
  ThumbResampleFilter = DecorResampleFilter = rfNone;
  ActivePagerTab = 0;
  PrintOrientationPending = false;
  LastFolder.clear(), LastFolder2.clear(), DefaultOpenFolder.clear(), DefaultSaveFolder.clear();
  BackupEnabled = SaveLockPreview = false;
  JpegQuality = JpegSmooth = JpegHuffman = JpegProgressive = Jpeg2000Quality = 0;
  CanvasBackColorText.clear();
  ClipArtCategory = 0;
  ClipArtFolder.clear(), TextFontName.clear();
  TextFontSize = 0;
  TextFontPreview = false;
  TextFontColor = 0;
  ShowFirstRunInfo = false;
  HomePageAddress.clear(), ContactPageAddress.clear(), HowToMoviesAddress.clear(), SocialPageAddress.clear();
  SupportPageAddress.clear();
  ZoomStep = 0;
  DialogsMeasureUnit = ieduSelectableDefCm;
}
