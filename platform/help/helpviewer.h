// The program's own help window, reading the compiled help file.
#pragma once

#include <QString>
#include <QTextBrowser>
#include <QWidget>
#include <memory>
#include <vector>

#include "helpfile.h"

class QWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The text the help viewer shows when it cannot open a help file.
QString HelpFileErrorText(const QString& helpFile);
// A mail link of a page as it may go to the desktop: its plain addresses with the first subject
// and body and nothing else (no attachments, no further headers); empty when the addresses
// are not plain ones.
QString SafeMailLink(const QUrl& link);
// The page with its nesting of lists, tables and blocks cut at `maxDepth`, so that a page of
// thousands of nested lists lays out at once; the text stays.
QString CapNesting(const QString& html, int maxDepth = 48);

// Opens the help file at its start page (empty topic) or at a topic such as
// "::/Selection.htm". False when the file cannot be read.
bool ShowHelpTopic(QWidget* parent, const QString& helpFile, const QString& topic = QString());

// Shows pages of a help file; links, style sheets and pictures are read from the same file.
class THelpBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit THelpBrowser(QWidget* parent = nullptr) : QTextBrowser(parent) {}
  void SetHelpFile(const THelpFile* file) { file_ = file; }
  static constexpr const char* kScheme = "help";
  static QUrl TopicUrl(const QString& objectPath);
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  const THelpFile* file_ = nullptr;
};

class THelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit THelpWindow(QWidget* parent = nullptr);
  ~THelpWindow() override;
  bool OpenFile(const QString& path);
  QString FilePath() const { return file_.Path(); }
  // Shows a topic of the open file; an unknown or empty topic shows the start page.
  void ShowTopic(const QString& topic);
  QString CurrentTopic() const;  // "/" first
  THelpBrowser* Browser() const { return browser_; }
  QTreeWidget* ContentsList() const { return contents_; }

 private:
  void FillContents();
  void MarkCurrent();
  void MarkTopic(const QString& topic);
  THelpFile file_;
  THelpBrowser* browser_ = nullptr;
  QTreeWidget* contents_ = nullptr;
};
