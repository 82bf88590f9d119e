// settings.ini and the window placement in FORM.INI.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include "ini/inifile.h"
#include "mainform.h"
#include "routines.h"
#include "system/folders.h"
#include "system/systemui.h"

namespace {
QString SettingsNotSavedText(const QString& settingsFile) {
  return "The settings could not be saved to \"" + QDir::toNativeSeparators(settingsFile) + "\".";
}

bool SameText(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// A number setting: the default stays unless the text is all digits (and fits).
void ReadDigits(const TIniFile& ini, const char* section, const char* key, int& target) {
  if (auto v = DigitsToInt(ini.ReadString(section, key))) target = *v;
}

// A folder setting that may be switched off: "DEFAULT" or a missing folder gives none.
QString ReadOptionalFolder(const TIniFile& ini, const char* section, const char* key) {
  if (!ini.ValueExists(section, key)) return QString();
  const QString folder = IncludeTrailingSlash(ReadFolderSetting(ini, section, key));
  return IsExistingFolder(folder) ? folder : QString();
}

QString ReadLastFolder(const TIniFile& ini, const char* key) {
  const QString folder = ReadFolderSetting(ini, "FOLDERS", key);
  return IsExistingFolder(folder) ? folder : GetSpecialFolderPath(sfMyPictures);
}
}  // namespace

QString ReadFolderSetting(const TIniFile& ini, const char* section, const char* key, const QString& defaultValue) {
  if (!ini.ValueExists(section, key)) return defaultValue;
  const QString exact = FileNameFromBytes(ini.ReadBytes(section, key));
  // A file written in another code page names the folder by its characters, and was read so
  // before: that reading still serves where the bytes name no folder.
  const QString text = ini.ReadString(section, key);
  return exact != text && !IsFolder(exact) && IsFolder(text) ? text : exact;
}

bool WriteFolderSetting(TIniFile& ini, const char* section, const char* key, const QString& folder) {
  return ini.WriteBytes(section, key, FileNameBytes(folder));
}

void TMainForm1::ReadSettings() {
  const TIniFile ini(SettingsFileName());
  JpegQuality = 90;
  ReadDigits(ini, "JPEG", "Quality", JpegQuality);
  JpegQuality = std::clamp(JpegQuality, 1, 100);
  JpegSmooth = 0;
  ReadDigits(ini, "JPEG", "Smooth", JpegSmooth);
  JpegSmooth = std::clamp(JpegSmooth, 0, 100);
  JpegHuffman = 0;
  ReadDigits(ini, "JPEG", "Huffman", JpegHuffman);
  JpegProgressive = 0;
  ReadDigits(ini, "JPEG", "Progressive", JpegProgressive);
  Jpeg2000Quality = 90;
  ReadDigits(ini, "JPEG2000", "Quality", Jpeg2000Quality);
  Jpeg2000Quality = std::clamp(Jpeg2000Quality, 1, 100);

  LastFolder = ReadLastFolder(ini, "Last");
  LastFolder2 = ReadLastFolder(ini, "Last2");
  DefaultOpenFolder = ReadOptionalFolder(ini, "FOLDERS", "OpenFolder");
  DefaultSaveFolder = ReadOptionalFolder(ini, "FOLDERS", "SaveFolder");

  BackupEnabled = !SameText(ini.ReadString("BACKUP", "ImageBackup"), "false");
  Action("AutofitButton1")->setChecked(!SameText(ini.ReadString("SETTINGS", "DisableAutofit"), "true"));
  SaveLockPreview = !SameText(ini.ReadString("SAVE", "LockPreview"), "false");
  CanvasBackColorText = ini.ReadString("CANVAS", "BackColor");
  if (CanvasBackColorText.isEmpty()) CanvasBackColorText = "clWhite";
  ClipArtFolder = ReadOptionalFolder(ini, "CLIPART", "ClipArtFolder");
  ClipArtCategory = 0;
  ReadDigits(ini, "CLIPART", "ClipArtType", ClipArtCategory);

  TextFontName.clear();
  if (const QString name = ini.ReadString("FONT", "DEFAULT"); !name.isEmpty()) TextFontName = name;
  TextFontSize = 48;
  ReadDigits(ini, "FONT", "SIZE", TextFontSize);
  TextFontColor = clRed;
  if (auto color = HexTextToColor(ini.ReadString("FONT", "COLOR"))) TextFontColor = *color;
  TextFontPreview = ini.ReadString("FONT", "PREVIEW") != "0";
  ShowFirstRunInfo = ini.ReadString("FIRSTRUN", "TRUE") != "0";
}

void TMainForm1::SaveSettingsAction1Execute() {
  // Read first: the options dialog and the first-run box keep keys of their own in the file.
  TIniFile ini(SettingsFileName());
  ini.WriteInteger("JPEG", "Quality", JpegQuality);
  ini.WriteInteger("JPEG", "Smooth", JpegSmooth);
  ini.WriteInteger("JPEG", "Huffman", JpegHuffman);
  ini.WriteInteger("JPEG", "Progressive", JpegProgressive);
  ini.WriteInteger("JPEG2000", "Quality", Jpeg2000Quality);
  WriteFolderSetting(ini, "FOLDERS", "Last", LastFolder);
  WriteFolderSetting(ini, "FOLDERS", "Last2", LastFolder2);
  ini.WriteString("SETTINGS", "DisableAutofit", Action("AutofitButton1")->isChecked() ? "false" : "true");
  ini.WriteString("SAVE", "LockPreview", SaveLockPreview ? "true" : "false");
  ini.WriteString("CANVAS", "BackColor", CanvasBackColorText);
  WriteFolderSetting(ini, "CLIPART", "ClipArtFolder", ClipArtFolder);
  ini.WriteInteger("CLIPART", "ClipArtType", ClipArtCategory);
  ini.WriteString("FONT", "COLOR", ColorToHexText(TextFontColor));
  if (!TempFileName.isEmpty() && QFile::exists(TempFileName)) QFile::remove(TempFileName);
  SaveSettingsFile(ini, this);
}

bool SaveSettingsFile(TIniFile& ini, QWidget* parent) {
  // A file too large to read whole is kept aside under a name of its own, so that the
  // settings of this run are written all the same.
  const bool saved = ini.SetOversizedFileAside() && ini.UpdateFile();
  // A folder or a FIFO in the file's place is never replaced: the changes are lost, and the
  // user is told so.
  if (!saved) SystemUi().MessageBox(parent, SettingsNotSavedText(ini.FileName()), mkError, mbOK);
  return saved;
}

void TMainForm1::SaveFormPlacement() {
  TIniFile ini(FormIniFileName());
  ini.EraseSection("FORM");
  const QRect r = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  ini.WriteInteger("FORM", "Left", r.x());
  ini.WriteInteger("FORM", "Top", r.y());
  ini.WriteInteger("FORM", "Width", r.width());
  ini.WriteInteger("FORM", "Height", r.height());
  ini.WriteInteger("FORM", "State", isMaximized() ? 2 : 0);
  ini.UpdateFile();
}

bool TMainForm1::RestoreFormPlacement() {
  const TIniFile ini(FormIniFileName());
  if (!ini.SectionExists("FORM")) return false;
  setGeometry(PlaceOnScreen(ini, geometry(), minimumSizeHint()));
  if (ini.ReadString("FORM", "State") == "2") setWindowState(windowState() | Qt::WindowMaximized);
  return true;
}

QRect TMainForm1::PlaceOnScreen(const TIniFile& ini, const QRect& designed, const QSize& minimum) {
  // Read and placed in 64 bits: a damaged file may hold anything, and Left + Width must not
  // wrap round into a window off every screen.
  auto read = [&](const char* key, qint64 fallback) {
    bool ok = false;
    const qint64 v = ini.ReadString("FORM", key).toLongLong(&ok);
    return ok ? std::clamp<qint64>(v, -(qint64(1) << 40), qint64(1) << 40) : fallback;
  };
  qint64 left = read("Left", designed.x()), top = read("Top", designed.y());
  qint64 width = read("Width", designed.width()), height = read("Height", designed.height());
  // The screen that holds the window's centre, else the primary one.
  const QScreen* target = QGuiApplication::primaryScreen();
  const qint64 cx = left + width / 2, cy = top + height / 2;
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->availableGeometry();
    if (cx >= g.left() && cx <= g.right() && cy >= g.top() && cy <= g.bottom()) target = s;
  }
  if (!target) return designed;
  const QRect avail = target->availableGeometry();
  // No larger than the screen, unless the window's own minimum is; never below that minimum.
  width = std::max<qint64>(std::clamp<qint64>(width, std::min(320, avail.width()), avail.width()), minimum.width());
  height = std::max<qint64>(std::clamp<qint64>(height, std::min(240, avail.height()), avail.height()), minimum.height());
  left = std::clamp<qint64>(left, avail.left(), std::max<qint64>(avail.left(), avail.left() + avail.width() - width));
  top = std::clamp<qint64>(top, avail.top(), std::max<qint64>(avail.top(), avail.top() + avail.height() - height));
  return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height));
}
