/*
 * Routes every question to the user through one TSystemUi object, so tests can swap in
 * TScriptedSystemUi and run commands without a person. SystemUi() returns the installed override
 * or a desktop instance made on first use, and helpers such as OpenWebAddressOrReport and
 * ShowHelp's error path call back through it. The desktop class builds Qt message boxes and the
 * program's own TFileDialog, and turns Qt-style filter strings into that dialog's entries. The
 * scripted class records each call in public vectors and pops canned answers from deques. File
 * names travel as text that keeps every byte: FileNameFromBytes escapes bytes that are not UTF-8
 * and FileNameBytes restores them.
 */
#include "systemui.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include "help/helpviewer.h"
#include "opendialog.h"

namespace {
// The installed replacement, not owned. Null means the desktop object answers. SetSystemUi writes
// it and SystemUi reads it.
TSystemUi* g_override = nullptr;

// The window title for each message kind. The trailing return covers a value outside the enum and
// gives an empty title.
QString BoxTitle(TMsgKind kind) {
  switch (kind) {
    case mkError: return QStringLiteral("Error");
    case mkConfirmation: return QStringLiteral("Confirm");
    case mkWarning: return QStringLiteral("Warning");
    case mkInformation: return QStringLiteral("Information");
  }
  return QString();
}

// The icon for each message kind. A value outside the enum gets no icon.
QMessageBox::Icon BoxIcon(TMsgKind kind) {
  switch (kind) {
    case mkError: return QMessageBox::Critical;
    case mkConfirmation: return QMessageBox::Question;
    case mkWarning: return QMessageBox::Warning;
    case mkInformation: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

// Qt's "description (mask mask);;..." filters as the file dialog's "description|mask;mask"
// entries; the whole text shows, and a filter with no parentheses is its masks alone, as Qt's
// own dialog reads them.
QStringList FilterEntries(const QString& filter) {
  // Group 1 is everything before the last parenthesised group and group 2 the masks inside it. The
  // group must end the entry, with only spaces after it.
  static const QRegularExpression withMasks(QStringLiteral("^(.*)\\(([^()]*)\\)\\s*$"));
  QStringList entries;
  for (const QString& f : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch m = withMasks.match(f);
    const QString masks = m.hasMatch() ? m.captured(2) : f;
    // Example: "Images (*.png *.jpg)" becomes "Images (*.png *.jpg)|*.png;*.jpg", and a bare
    // "*.txt" becomes "*.txt|*.txt".
    entries << f + '|' + masks.split(' ', Qt::SkipEmptyParts).join(';');
  }
  return entries;
}
}  // namespace

TSystemUi& SystemUi() {
  // A function-local static, made on the first call and kept until exit, so installing and
  // removing overrides never recreates it.
  static TDesktopSystemUi desktop;
  return g_override ? *g_override : desktop;
}

void SetSystemUi(TSystemUi* ui) { g_override = ui; }

bool IsWebAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // StrictMode rejects malformed text. http and https also need a host, while mailto needs none.
  // Example: "http:foo" parses but has no host, so the result is false.
  return url.isValid() && (((scheme == "http" || scheme == "https") && !url.host().isEmpty()) || scheme == "mailto");
}

QString FileNameFromBytes(const QByteArray& bytes) {
  QString name;
  name.reserve(bytes.size());
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  // True when the byte at `at` exists and lies in [low, high]. The defaults are the plain
  // continuation range; the callers narrow the second byte's range to shut out overlong forms,
  // surrogates and code points above U+10FFFF.
  auto continuation = [&](qsizetype at, unsigned low = 0x80, unsigned high = 0xBF) {
    return at < n && b[at] >= low && b[at] <= high;
  };
  for (qsizetype i = 0; i < n;) {
    const unsigned c = b[i];
    // The length of a well-formed sequence starting here (the standard's table), else 0.
    qsizetype length = 0;
    if (c < 0x80) length = 1;
    else if (c >= 0xC2 && c <= 0xDF) length = continuation(i + 1) ? 2 : 0;
    else if (c >= 0xE0 && c <= 0xEF)
      length = continuation(i + 1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) && continuation(i + 2) ? 3 : 0;
    else if (c >= 0xF0 && c <= 0xF4)
      length = continuation(i + 1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && continuation(i + 2) &&
                       continuation(i + 3)
                   ? 4
                   : 0;
    // A byte that starts no well-formed sequence becomes one escape, and decoding resumes at the
    // very next byte, so only the first byte of a broken sequence is escaped. Example: 0xC3 0x28
    // gives U+DCC3 and then "(". Only bytes from 0x80 up can land here, so escapes lie in
    // U+DC80–U+DCFF.
    if (length == 0) {
      name += QChar(static_cast<char16_t>(0xDC00 + c));
      ++i;
    } else {
      // The sequence has already been checked, so this yields exactly its one code point: one
      // UTF-16 unit, or a surrogate pair for four bytes.
      name += QString::fromUtf8(bytes.constData() + i, length);
      i += length;
    }
  }
  return name;
}

bool IsEscapedFileNameByte(const QString& name, qsizetype i) {
  const char16_t u = name.at(i).unicode();
  // A low surrogate right after a high one is half of a real pair decoded from four bytes, not an
  // escape. Only lone units in U+DC80–U+DCFF count.
  return u >= 0xDC80 && u <= 0xDCFF && (i == 0 || !name.at(i - 1).isHighSurrogate());
}

QByteArray FileNameBytes(const QString& name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  // Runs of ordinary text are encoded as UTF-8 in one go, and each escape becomes its single byte.
  // Example: "a", U+DCFF, "b" gives 0x61 0xFF 0x62.
  qsizetype from = 0;  // start of the text not yet turned into bytes
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (!IsEscapedFileNameByte(name, i)) continue;
    bytes += QStringView(name).mid(from, i - from).toUtf8();
    // Subtracting 0xDC00 gives back the byte, 0x80–0xFF, that FileNameFromBytes escaped.
    bytes += static_cast<char>(name.at(i).unicode() - 0xDC00);
    from = i + 1;
  }
  // The text after the last escape, or the whole name when it holds none.
  bytes += QStringView(name).mid(from).toUtf8();
  return bytes;
}

std::string SystemPath(const QString& name) { return FileNameBytes(name).toStdString(); }

bool FileNameExists(const QString& name) {
  struct stat st;
  // stat follows links, so a link whose target is gone counts as absent.
  return !name.isEmpty() && ::stat(FileNameBytes(name).constData(), &st) == 0;
}

bool IsRegularFile(const QString& name) {
  struct stat st;
  return !name.isEmpty() && ::stat(FileNameBytes(name).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const QString& name) {
  struct stat st;
  return !name.isEmpty() && ::stat(FileNameBytes(name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadFolderEntries(const QString& folder, std::vector<TFolderEntry>& entries) {
  DIR* dir = ::opendir(FileNameBytes(folder).constData());
  if (!dir) return false;
  while (const dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    // Skips exactly "." and ".."; names like ".x" or "..y" are kept.
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    // Only d_type from the listing is used, with no extra stat. Links and DT_UNKNOWN are left to
    // the caller, and every other type is kOther.
    const TFolderEntry::TKind kind = e->d_type == DT_DIR                                ? TFolderEntry::kFolder
                                     : e->d_type == DT_LNK || e->d_type == DT_UNKNOWN ? TFolderEntry::kUnknown
                                                                                      : TFolderEntry::kOther;
    // Entries are appended to whatever the vector already holds; it is not cleared first.
    entries.push_back({QByteArray(n), kind});
  }
  ::closedir(dir);
  return true;
}

bool OpenWebAddressOrReport(QWidget* parent, const QString& address) {
  // Any address that is not http or https with a host, nor mailto, returns false without showing a
  // message.
  if (!IsWebAddress(address)) return false;
  if (SystemUi().OpenUrl(address)) return true;
  // The error box also goes through SystemUi(), so a scripted object records both the attempt and
  // the message.
  SystemUi().MessageBox(parent,
                        "Unable to open your web browser, please open your web browser and enter \"" + address +
                            "\" in the addressbar.",
                        mkError, mbOK);
  return false;
}

// ---- the desktop ----

TModalResult TDesktopSystemUi::MessageBox(QWidget* parent, const QString& text, TMsgKind kind, TMsgButtons buttons) {
  // A lone carriage return in a text is a line break too.
  QString shown = text;
  // Order matters: "\r\n" is replaced first, or each pair would become two line breaks.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
  // mbYesNo shows Yes and No; any other value shows only OK.
  QMessageBox box(BoxIcon(kind), BoxTitle(kind), shown,
                  buttons == mbYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
  box.setObjectName("MessageBox");
  // Plain text, so characters such as '<' in a message show as they are.
  box.setTextFormat(Qt::PlainText);
  const int r = box.exec();
  if (r == QMessageBox::Yes) return mrYes;
  if (r == QMessageBox::No) return mrNo;
  // Closing the box without a button (Escape or the window's close) counts as No for a question
  // and OK otherwise.
  return buttons == mbYesNo ? mrNo : mrOk;
}

void TDesktopSystemUi::AboutBox(QWidget* parent, const QString& title, const QStringList& lines,
                                LinkHandler onLink) {
  QMessageBox box(parent);
  box.setObjectName("AboutDialog1");
  box.setWindowTitle(title);
  box.setIconPixmap(QApplication::windowIcon().pixmap(48, 48));
  box.setTextFormat(Qt::RichText);
  // The lines are joined as rich text, so they may carry link markup.
  box.setText(lines.join("<br>"));
  box.setTextInteractionFlags(Qt::TextBrowserInteraction);
  box.setStandardButtons(QMessageBox::Ok);
  // Links go through the same road as the Help menu's, so a failure is reported alike.
  for (QObject* child : box.children())
    if (auto* label = qobject_cast<QLabel*>(child)) {
      label->setOpenExternalLinks(false);
      // The handler is copied into the connection, and an empty handler makes clicks do nothing.
      QObject::connect(label, &QLabel::linkActivated, [onLink](const QString& link) {
        if (onLink) onLink(link);
      });
    }
  box.exec();
}

QString TDesktopSystemUi::OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                       const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString TDesktopSystemUi::OpenFileName(QWidget* parent, const TOpenDialogRequest& request) {
  // A dialog of our own, not Qt's: Qt's lists no name that is not UTF-8 (see opendialog.h),
  // and the desktop's could not hold the pane at its side.
  TFileDialog dialog(parent, request);
  QWidget* pane = request.sidePane;
  // The pane's parent is remembered so the pane can be handed back after the dialog.
  QWidget* paneParent = pane ? pane->parentWidget() : nullptr;
  if (pane) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    // The pane goes in a new column right of all existing ones and spans every row.
    grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    pane->show();
    // The pane widens the dialog; the list keeps its room.
    dialog.resize(dialog.width() + pane->sizeHint().width(), dialog.height());
  }
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Done on accept and on cancel alike: reparenting takes the pane out of the stack dialog before
  // its destruction deletes its child widgets.
  if (pane) {
    pane->hide();
    pane->setParent(paneParent);
  }
  return accepted ? dialog.ChosenFile() : QString();
}

// The save and folder dialogs are the open dialog's, not Qt's, for the same reason: Qt's lists
// no name that is not UTF-8, so such a folder could not be saved into nor chosen.
QString TDesktopSystemUi::SaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                       const QString& filter) {
  TOpenDialogRequest request;
  request.caption = caption;
  request.filters = FilterEntries(filter);
  // A path to a file opens its folder with its name filled in.
  if (folder.isEmpty() || IsFolder(folder))
    request.folder = folder;
  else
    request.fileName = folder;
  TFileDialog dialog(parent, request, TFileDialog::mSave);
  // These callers leave the question about a file replaced to the dialog.
  dialog.SetOverwriteAsked(true);
  return dialog.exec() == QDialog::Accepted ? dialog.ChosenFile() : QString();
}

QString TDesktopSystemUi::SaveFileName(QWidget* parent, TSaveDialogRequest& request) {
  TOpenDialogRequest shown;
  shown.caption = request.caption;
  shown.folder = request.folder;
  shown.filters = request.filters;
  // The request counts file types from 1 and the dialog from 0. Example: filterIndex 2 is shown as
  // entry 1.
  shown.filterIndex = request.filterIndex - 1;
  shown.fileName = request.fileName;
  TFileDialog dialog(parent, shown, TFileDialog::mSave);
  dialog.setObjectName("ApSaveDialog1");
  // The writer asks before it replaces a file, and completes the name itself.
  if (request.onTypeChange)
    dialog.SetTypeChoiceHook([&request](const QString& name, int type) { return request.onTypeChange(name, type + 1); });
  if (dialog.exec() != QDialog::Accepted) return QString();
  // Written only on accept, so a cancel leaves the caller's index untouched.
  request.filterIndex = dialog.ChosenType() + 1;
  return dialog.ChosenFile();
}

QString TDesktopSystemUi::ChooseFolder(QWidget* parent, const QString& caption, const QString& folder,
                                       bool showHidden) {
  TOpenDialogRequest request;
  request.caption = caption;
  request.folder = folder;
  // showHidden is passed straight to the dialog.
  TFileDialog dialog(parent, request, TFileDialog::mFolder, showHidden);
  return dialog.exec() == QDialog::Accepted ? dialog.ChosenFile() : QString();
}

bool TDesktopSystemUi::OpenUrl(const QString& address) { return QDesktopServices::openUrl(QUrl(address)); }

bool TDesktopSystemUi::ShowHelp(QWidget* parent, const QString& helpFile, const QString& topic) {
  if (ShowHelpTopic(parent, helpFile, topic)) return true;
  // The help viewer reports a file it cannot show; nothing happens silently.
  SystemUi().MessageBox(parent, HelpFileErrorText(helpFile), mkError, mbOK);
  return false;
}

// ---- the script ----

TModalResult TScriptedSystemUi::MessageBox(QWidget*, const QString& text, TMsgKind kind, TMsgButtons buttons) {
  // Every box is recorded. Answers are taken in order whatever the buttons, so a scripted mrYes
  // also answers an OK box.
  messages.push_back({text, kind, buttons});
  if (!answers.empty()) {
    const TModalResult r = answers.front();
    answers.pop_front();
    return r;
  }
  // With the script exhausted, the same default the desktop gives for a closed box.
  return buttons == mbYesNo ? mrNo : mrOk;
}

void TScriptedSystemUi::AboutBox(QWidget*, const QString& title, const QStringList& lines, LinkHandler onLink) {
  // The title comes first in each recorded list, then the lines.
  aboutBoxes.push_back(QStringList{title} + lines);
  // Kept so a test can call it as a click on the box's link.
  aboutLinks.push_back(std::move(onLink));
}

// Every file and folder dialog's caption is recorded. Running out of scripted names answers as a
// cancel does.
QString TScriptedSystemUi::NextFileName(const QString& caption) {
  dialogCaptions << caption;
  if (fileNames.empty()) return QString();
  QString f = fileNames.front();
  fileNames.pop_front();
  return f;
}

QString TScriptedSystemUi::OpenFileName(QWidget*, const QString& caption, const QString&, const QString&) {
  return NextFileName(caption);
}

QString TScriptedSystemUi::OpenFileName(QWidget*, const TOpenDialogRequest& request) {
  openRequests.push_back(request);
  // Each browsed file is made current in turn. After each one, events are processed in 2 ms steps
  // while the pane reports busy, for at most 20 seconds per file; reaching that limit simply moves
  // on.
  while (!browsedFiles.empty()) {
    const QString file = browsedFiles.front();
    browsedFiles.pop_front();
    if (request.onCurrentChanged) request.onCurrentChanged(file);
    QElapsedTimer waited;
    waited.start();
    while (request.sidePaneBusy && request.sidePaneBusy() && waited.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QThread::msleep(2);
    }
  }
  // The chosen file is answered only after all browsing is done.
  return NextFileName(request.caption);
}

QString TScriptedSystemUi::SaveFileName(QWidget*, const QString& caption, const QString&, const QString&) {
  return NextFileName(caption);
}

QString TScriptedSystemUi::SaveFileName(QWidget*, TSaveDialogRequest& request) {
  // Recorded before filterIndex is changed, so saveRequests holds the index the dialog was opened
  // with.
  saveRequests.push_back(request);
  if (!saveFilterIndexes.empty()) {
    // Overwritten only while scripted indexes remain; otherwise the request keeps its opening
    // type.
    request.filterIndex = saveFilterIndexes.front();
    saveFilterIndexes.pop_front();
  }
  return NextFileName(request.caption);
}

QString TScriptedSystemUi::ChooseFolder(QWidget*, const QString& caption, const QString& folder, bool showHidden) {
  // Records the call, including whether hidden folders were asked for.
  folderRequests.push_back({caption, folder, showHidden});
  return NextFileName(caption);
}

bool TScriptedSystemUi::OpenUrl(const QString& address) {
  openedUrls.push_back(address);
  // Records the address, then answers the configured result.
  return openUrlSucceeds;
}

bool TScriptedSystemUi::ShowHelp(QWidget*, const QString& helpFile, const QString& topic) {
  helpCalls.push_back({helpFile, topic});
  // Records the file and topic, then answers the configured result.
  return helpSucceeds;
}

std::optional<QColor> TDesktopSystemUi::ChooseColor(QWidget* parent, QColor initial) {
  const QColor c = QColorDialog::getColor(initial, parent);
  // QColorDialog returns an invalid colour on cancel, which becomes nullopt here.
  if (!c.isValid()) return std::nullopt;
  return c;
}

std::optional<QColor> TScriptedSystemUi::ChooseColor(QWidget*, QColor) {
  // Counted even when the script has run out; nullopt entries and an empty script both answer as a
  // cancel.
  ++colorDialogs;
  if (colors.empty()) return std::nullopt;
  const std::optional<QColor> c = colors.front();
  colors.pop_front();
  return c;
}
