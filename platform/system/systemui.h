// Everything through which the program asks the user or hands work to the desktop: message
// boxes, file and folder dialogs, the web browser and the help viewer. One object answers at a
// time; tests install a scripted one so whole commands run without a person.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

enum TMsgKind { mkError, mkConfirmation, mkWarning, mkInformation };
enum TMsgButtons { mbOK, mbYesNo };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// What an open dialog (and the program's file dialog in any mode) is asked to show: its filters
// as "description|mask;mask" entries, the entry chosen first, the folder it opens in, and a pane
// docked at its right side whose owner hears every change of the dialog's current file. The pane is lent: the dialog gives it back
// to its old parent, hidden.
struct TOpenDialogRequest {
  QString caption;
  QString folder;
  QStringList filters;
  int filterIndex = 0;
  QString fileName;
  QWidget* sidePane = nullptr;
  std::function<void(const QString& currentFile)> onCurrentChanged;
  // True while the pane is still working on the current file; a scripted dialog waits for it
  // before it moves on, as a user who looks at each file does.
  std::function<bool()> sidePaneBusy;
};

// What a save dialog is asked to show: filters as for the open dialog, the entry chosen first
// and handed back chosen (counted from 1), the name it starts with, and a hook that hears a
// change of the file type with the name typed so far and answers the name to put in its place.
struct TSaveDialogRequest {
  QString caption;
  QString folder;
  QString fileName;
  QStringList filters;
  int filterIndex = 1;
  std::function<QString(const QString& typedName, int filterIndex)> onTypeChange;
};

class TSystemUi {
 public:
  virtual ~TSystemUi() = default;
  virtual TModalResult MessageBox(QWidget* parent, const QString& text, TMsgKind kind, TMsgButtons buttons) = 0;
  using LinkHandler = std::function<void(const QString& address)>;
  // The About box: title and rich-text lines; a click on a link goes to `onLink`.
  virtual void AboutBox(QWidget* parent, const QString& title, const QStringList& lines, LinkHandler onLink) = 0;
  // Empty text when the user cancels.
  virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                               const QString& filter) = 0;
  // The picture open dialogs; empty text when the user cancels. Names come as FileNameFromBytes
  // makes them, whatever their bytes, and the pane hears them so too.
  virtual QString OpenFileName(QWidget* parent, const TOpenDialogRequest& request) = 0;
  virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                               const QString& filter) = 0;
  // The save dialogs; empty text when the user cancels, else the chosen path (as
  // FileNameFromBytes makes it) with request.filterIndex set to the file type chosen.
  virtual QString SaveFileName(QWidget* parent, TSaveDialogRequest& request) = 0;
  // showHidden: hidden folders are listed too. The folder comes as FileNameFromBytes makes it.
  virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder,
                               bool showHidden = false) = 0;
  // False when the desktop could not open the address.
  virtual bool OpenUrl(const QString& address) = 0;
  // Opens the help file at a topic (empty: its start page); false when the file cannot be read.
  virtual bool ShowHelp(QWidget* parent, const QString& helpFile, const QString& topic) = 0;
  // The colour dialog, opening at `initial`; nothing when the user cancels.
  virtual std::optional<QColor> ChooseColor(QWidget* parent, QColor initial) = 0;
};

// Hands a web address to the desktop; when that fails, tells the user to type it by hand.
// Only http, https and mailto addresses go out; false for any other and on failure.
bool OpenWebAddressOrReport(QWidget* parent, const QString& address);
bool IsWebAddress(const QString& address);

// File names are bytes to the system and text to the program. A name's UTF-8 reads as that
// text; every byte that is no part of UTF-8 becomes the lone surrogate U+DC00 + byte, which
// text read from UTF-8 never holds, so the name goes back to exactly its bytes (Qt's own
// QFile::decodeName makes such bytes U+FFFD, and the name is lost). Every name the dialogs
// hand on reaches the system through FileNameBytes.
QString FileNameFromBytes(const QByteArray& bytes);
QByteArray FileNameBytes(const QString& name);
// True when the character at i of such a name stands for a byte that is no part of UTF-8.
bool IsEscapedFileNameByte(const QString& name, qsizetype i);
// The bytes as the readers and writers take a path.
std::string SystemPath(const QString& name);
// Something (a regular file, after links) stands at the name.
bool FileNameExists(const QString& name);
bool IsRegularFile(const QString& name);
bool IsFolder(const QString& name);
// An entry of a folder as the system lists it: its name's bytes, and whether it is a folder
// where the listing itself tells (a link, or a file system that does not tell, is unknown).
struct TFolderEntry {
  enum TKind { kFolder, kOther, kUnknown };
  QByteArray name;
  TKind kind;
};
// The entries of a folder, "." and ".." left out; false when the folder cannot be read.
bool ReadFolderEntries(const QString& folder, std::vector<TFolderEntry>& entries);

// The object that answers now (the desktop one unless a test installed another).
TSystemUi& SystemUi();
// Installs `ui` (not owned); nullptr puts the desktop one back.
void SetSystemUi(TSystemUi* ui);

// The desktop answers: the program's file dialog, Qt's other dialogs, QDesktopServices and the
// program's help window.
class TDesktopSystemUi : public TSystemUi {
 public:
  TModalResult MessageBox(QWidget* parent, const QString& text, TMsgKind kind, TMsgButtons buttons) override;
  void AboutBox(QWidget* parent, const QString& title, const QStringList& lines, LinkHandler onLink) override;
  QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) override;
  QString OpenFileName(QWidget* parent, const TOpenDialogRequest& request) override;
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) override;
  QString SaveFileName(QWidget* parent, TSaveDialogRequest& request) override;
  QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder,
                       bool showHidden = false) override;
  bool OpenUrl(const QString& address) override;
  bool ShowHelp(QWidget* parent, const QString& helpFile, const QString& topic) override;
  std::optional<QColor> ChooseColor(QWidget* parent, QColor initial) override;
};

// Answers from a script and records every question, for tests. Message boxes without a
// scripted answer get OK, or No for a Yes/No question.
class TScriptedSystemUi : public TSystemUi {
 public:
  struct Message {
    QString text;
    TMsgKind kind;
    TMsgButtons buttons;
  };
  struct HelpCall {
    QString file, topic;
  };
  TScriptedSystemUi() { SetSystemUi(this); }
  ~TScriptedSystemUi() override { SetSystemUi(nullptr); }

  std::deque<TModalResult> answers;
  std::deque<QString> fileNames;  // answers of the file and folder dialogs
  bool openUrlSucceeds = true;
  bool helpSucceeds = true;

  std::vector<Message> messages;
  std::vector<QStringList> aboutBoxes;
  std::vector<LinkHandler> aboutLinks;  // each box's link handler, to click its link
  std::vector<QString> openedUrls;
  std::vector<HelpCall> helpCalls;
  QStringList dialogCaptions;
  // Every picture open dialog asked for; before it answers, each scripted dialog makes the
  // files of `browsedFiles` current in turn, as a user clicking through them would.
  std::vector<TOpenDialogRequest> openRequests;
  std::deque<QString> browsedFiles;
  // Every picture save dialog asked for, and the file type each one hands back (none left:
  // the one it was opened with).
  std::vector<TSaveDialogRequest> saveRequests;
  std::deque<int> saveFilterIndexes;

  TModalResult MessageBox(QWidget* parent, const QString& text, TMsgKind kind, TMsgButtons buttons) override;
  void AboutBox(QWidget* parent, const QString& title, const QStringList& lines, LinkHandler onLink) override;
  QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) override;
  QString OpenFileName(QWidget* parent, const TOpenDialogRequest& request) override;
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) override;
  QString SaveFileName(QWidget* parent, TSaveDialogRequest& request) override;
  // Every folder dialog asked for, with whether it lists hidden folders.
  struct FolderRequest {
    QString caption, folder;
    bool showHidden = false;
  };
  std::vector<FolderRequest> folderRequests;
  QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder,
                       bool showHidden = false) override;
  bool OpenUrl(const QString& address) override;
  bool ShowHelp(QWidget* parent, const QString& helpFile, const QString& topic) override;
  // Answers of the colour dialog in turn (nothing: cancelled; none left: cancelled).
  std::deque<std::optional<QColor>> colors;
  int colorDialogs = 0;
  std::optional<QColor> ChooseColor(QWidget* parent, QColor initial) override;

 private:
  QString NextFileName(const QString& caption);
};
