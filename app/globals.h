// State of the editor that the main window and its dialogs share for the whole run.
#pragma once

#include <QString>

#include "core/globalsettings.h"
#include "core/ietypes.h"

class TIniFile;
class TMainForm1;

enum TIEDialogsMeasureUnit { ieduSelectableDefInches, ieduSelectableDefCm };

extern TMainForm1* MainForm1;
extern QString ProgramFolder;  // ends in "/"
extern QString DataFolder;     // ends in "/"
extern QString HelpFileName;
extern QString TempFileName;
extern bool ImageLoaded;
extern bool ImageModified;
extern QString CurrentFileName;
extern int CurrentFileType;
extern QString CurrentFileExt;
extern QString ActionParam;
extern int SelectedItemIndex;
extern int PreviewFamily;
extern bool PreviewApplied;
extern int ThumbStripHeight;
extern TResampleFilter ThumbResampleFilter;
extern TResampleFilter DecorResampleFilter;
extern int ActivePagerTab;
extern bool PrintOrientationPending;
extern QString LastFolder, LastFolder2;
extern QString DefaultOpenFolder, DefaultSaveFolder;  // empty or ending in "/"
extern bool BackupEnabled;
extern bool SaveLockPreview;
extern int JpegQuality, JpegSmooth, JpegHuffman, JpegProgressive, Jpeg2000Quality;
extern QString CanvasBackColorText;
extern int ClipArtCategory;
extern QString ClipArtFolder;
extern QString TextFontName;
extern int TextFontSize;
extern bool TextFontPreview;
extern TColor TextFontColor;
extern bool ShowFirstRunInfo;
extern QString HomePageAddress, ContactPageAddress, HowToMoviesAddress, SocialPageAddress;
extern QString SupportPageAddress;  // ends the message about missing installation files
extern int ZoomStep;
extern TIEDialogsMeasureUnit DialogsMeasureUnit;

// A folder kept in settings.ini by its name's own bytes (FileNameBytes), so that a folder whose
// name is not UTF-8 comes back the same; a UTF-8 one is stored as it always was. Reading gives
// defaultValue for a missing key.
QString ReadFolderSetting(const TIniFile& ini, const char* section, const char* key,
                          const QString& defaultValue = QString());
bool WriteFolderSetting(TIniFile& ini, const char* section, const char* key, const QString& folder);

// Back to the values before any start-up step (empty texts, zeros, False).
void ResetMainFormGlobals();
