/*
 * Shows a help file in a window of its own: a browser that loads every page, style sheet and
 * picture from the open file through the "help" scheme, beside a tree built from the file's
 * contents. ShowHelpTopic splits a joined "file::topic", creates one shared window, reopens the
 * file only when its absolute path changes, then calls ShowTopic. ShowTopic normalizes the topic
 * and falls back to the start page. Clicked links are routed by the window: help links stay
 * inside, mail links are rebuilt by SafeMailLink, web addresses go to the desktop, and the rest
 * are dropped. The tree's selection follows the browser through sourceChanged and MarkTopic.
 */
#include "helpviewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <optional>

#include "system/systemui.h"

QString HelpFileErrorText(const QString& helpFile) {
  return "Cannot open the help file \"" + QDir::toNativeSeparators(helpFile) + "\".";
}

QString SafeMailLink(const QUrl& link) {
  if (link.scheme().compare("mailto", Qt::CaseInsensitive) != 0) return {};
  static const QRegularExpression plain(R"(^[A-Za-z0-9._+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*$)");
  QStringList to;
  for (const QString& part : link.path(QUrl::FullyDecoded).split(',', Qt::SkipEmptyParts)) {
    const QString address = part.trimmed();
    if (!plain.match(address).hasMatch()) return {};
    to << address;
  }
  // Only an empty path, or one of nothing but commas, gets here with no address, because a blank
  // part fails the pattern above.
  if (to.isEmpty()) return {};
  std::optional<QString> subject, body;
  for (const auto& [name, value] : QUrlQuery(link).queryItems(QUrl::FullyDecoded)) {
    if (name.compare("subject", Qt::CaseInsensitive) == 0 && !subject) subject = value;
    else if (name.compare("body", Qt::CaseInsensitive) == 0 && !body) body = value;
  }
  QString out = "mailto:" + to.join(',');
  QStringList fields;
  // A subject is one line; the body keeps its line breaks.
  if (subject) fields << "subject=" + QString::fromLatin1(QUrl::toPercentEncoding(subject->simplified()));
  if (body) fields << "body=" + QString::fromLatin1(QUrl::toPercentEncoding(*body));
  if (!fields.isEmpty()) out += '?' + fields.join('&');
  return out;
}

// ---- the browser ----

QUrl THelpBrowser::TopicUrl(const QString& objectPath) {
  QUrl u;
  u.setScheme(kScheme);
  u.setPath(THelpFile::NormalizeTopic(objectPath));
  return u;
}

// Relative names resolve against the page shown, so a page's "pic.gif" is read beside it in the
// file. A name of another scheme, or an object that is missing or over the read budget, gives a
// null QVariant, so Qt shows nothing for it. Pages pass through CapNesting before layout.
QVariant THelpBrowser::loadResource(int type, const QUrl& name) {
  if (!file_) return {};
  QUrl url = name;
  if (url.isRelative()) url = source().resolved(name);
  if (url.scheme() != kScheme) return {};
  const QByteArray data = file_->Read(url.path());
  if (data.isEmpty()) return {};
  switch (type) {
    case QTextDocument::HtmlResource: return CapNesting(QString::fromUtf8(data));
    case QTextDocument::StyleSheetResource: return QString::fromUtf8(data);
    case QTextDocument::ImageResource: {
      QImage img;
      img.loadFromData(data);
      return img;
    }
    default: return data;
  }
}

// Copies the text between matched block tags unchanged. An opening tag met at maxDepth is dropped
// and counted by name, and a later closing tag of that name spends the count instead of being
// copied, so the tags that are kept stay paired. With maxDepth 2, "<ul><ul><ul>x</ul></ul></ul>"
// becomes "<ul><ul>x</ul></ul>".
QString CapNesting(const QString& html, int maxDepth) {
  static const QRegularExpression tag(R"(<\s*(/?)\s*(ul|ol|dl|div|blockquote|table|tr|td|th|tbody|li|dd|dt)\b[^>]*>)",
                                      QRegularExpression::CaseInsensitiveOption);
  QString out;
  out.reserve(html.size());
  int depth = 0;
  QHash<QString, int> dropped;  // opening tags left out, by name, whose closing tags go too
  qsizetype at = 0;
  for (auto it = tag.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    out += QStringView(html).mid(at, m.capturedStart() - at);
    at = m.capturedEnd();
    const QString name = m.captured(2).toLower();
    if (m.capturedLength(1) == 0) {
      if (depth >= maxDepth) {
        ++dropped[name];
        continue;
      }
      ++depth;
    } else {
      if (dropped.value(name) > 0) {
        --dropped[name];
        continue;
      }
      // A stray closing tag cannot push depth below zero, so it cannot make room for deeper
      // openings later.
      depth = std::max(0, depth - 1);
    }
    out += m.captured(0);
  }
  out += QStringView(html).mid(at);
  return out;
}

// ---- the window ----

namespace {
// The QPointer goes null once the window is deleted on close, so the next request builds a new
// window.
QPointer<THelpWindow> gHelpWindow;
}

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("HelpWindow");
  setWindowTitle("Help");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QToolBar(this);
  bar->setObjectName("HelpToolBar");
  layout->addWidget(bar);
  auto* split = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(split, 1);
  contents_ = new QTreeWidget(split);
  contents_->setObjectName("HelpContents");
  contents_->setHeaderHidden(true);
  contents_->setRootIsDecorated(false);
  browser_ = new THelpBrowser(split);
  browser_->setObjectName("HelpBrowser");
  // file_ is a member of this window, so the browser must not read through this pointer after the
  // window is gone; the destructor clears it.
  browser_->SetHelpFile(&file_);
  // Links are followed here: Qt would hand every link of a scheme of its own to the desktop.
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    const QUrl url = link.isRelative() ? browser_->source().resolved(link) : link;
    if (url.scheme() == THelpBrowser::kScheme) {
      // A fragment on the page already shown only scrolls, without loading the page again.
      if (url.path() == browser_->source().path() && url.hasFragment()) browser_->scrollToAnchor(url.fragment());
      else ShowTopic(url.path() + (url.hasFragment() ? "#" + url.fragment() : QString()));
    } else if (url.scheme().compare("mailto", Qt::CaseInsensitive) == 0) {
      // A page's mail link could ask the mail program to attach any file of the user's.
      if (const QString mail = SafeMailLink(url); !mail.isEmpty()) OpenWebAddressOrReport(this, mail);
    } else if (IsWebAddress(url.toString())) {
      // Only web and mail addresses leave the help window; file:, smb: and the like are
      // not handed to the desktop from a page.
      OpenWebAddressOrReport(this, url.toString());
    }
  });
  split->addWidget(contents_);
  split->addWidget(browser_);
  split->setStretchFactor(1, 1);
  split->setSizes({200, 560});

  QAction* back = bar->addAction("Back", browser_, &QTextBrowser::backward);
  back->setObjectName("HelpBack");
  QAction* forward = bar->addAction("Forward", browser_, &QTextBrowser::forward);
  forward->setObjectName("HelpForward");
  QAction* home = bar->addAction("Home", this, [this] { ShowTopic(QString()); });
  home->setObjectName("HelpHome");
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
  // This also fires for Back and Forward, so the tree's selection stays in step with the page.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) { MarkTopic(url.path()); });
  connect(contents_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const QString local = item->data(0, Qt::UserRole).toString();
    if (!local.isEmpty()) ShowTopic(local);
  });
  connect(contents_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    const QString local = item->data(0, Qt::UserRole).toString();
    // A click on the entry of the page already shown does nothing, while activation above always
    // loads it again.
    if (!local.isEmpty() && local != CurrentTopic()) ShowTopic(local);
  });
  resize(800, 600);
}

// file_ is destroyed before the QWidget base deletes the child browser, so the browser's pointer
// is cleared first.
THelpWindow::~THelpWindow() { browser_->SetHelpFile(nullptr); }

bool THelpWindow::OpenFile(const QString& path) {
  // The history and the page are cleared before opening, so Back cannot reach a page of the
  // previous file. The tree is refilled whether or not the open succeeds.
  browser_->clearHistory();
  browser_->clear();
  if (!file_.Open(path)) {
    FillContents();
    return false;
  }
  setWindowTitle(file_.Title().isEmpty() ? QStringLiteral("Help") : file_.Title());
  FillContents();
  return true;
}

void THelpWindow::FillContents() {
  contents_->clear();
  std::vector<QTreeWidgetItem*> parents;
  for (const auto& e : file_.Contents()) {
    // Depth is limited to the number of open ancestors. For depths 0, 3, 1: the first entry is a
    // root, the second is clamped to 1 and becomes its child, and the third is also its child.
    const int depth = std::min<int>(e.depth, static_cast<int>(parents.size()));
    parents.resize(static_cast<std::size_t>(depth));
    auto* item = parents.empty() ? new QTreeWidgetItem(contents_) : new QTreeWidgetItem(parents.back());
    item->setText(0, e.name.isEmpty() ? e.local : e.name);
    item->setData(0, Qt::UserRole, e.local);
    parents.push_back(item);
  }
  contents_->expandAll();
  // Expand markers appear only when some entry is nested; a flat list shows none.
  contents_->setRootIsDecorated(contents_->topLevelItemCount() != 0 &&
                                std::any_of(file_.Contents().begin(), file_.Contents().end(),
                                            [](const auto& e) { return e.depth > 0; }));
}

// "::/a.htm#x" becomes path "/a.htm" with fragment "x". An empty path, or one the file lacks,
// shows DefaultTopic, and the fragment is dropped.
void THelpWindow::ShowTopic(const QString& topic) {
  if (!file_.IsOpen()) return;
  QString path = THelpFile::NormalizeTopic(topic);
  QString fragment;
  const qsizetype hash = path.indexOf('#');
  if (hash >= 0) {
    fragment = path.mid(hash + 1);
    path.truncate(hash);
  }
  if (path.isEmpty() || !file_.Contains(path)) {
    path = file_.DefaultTopic();
    fragment.clear();
  }
  QUrl url = THelpBrowser::TopicUrl(path);
  if (!fragment.isEmpty()) url.setFragment(fragment);
  browser_->setSource(url, QTextDocument::HtmlResource);
  MarkCurrent();
}

QString THelpWindow::CurrentTopic() const { return browser_->source().path(); }

void THelpWindow::MarkCurrent() { MarkTopic(CurrentTopic()); }

void THelpWindow::MarkTopic(const QString& current) {
  for (QTreeWidgetItemIterator it(contents_); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toString().compare(current, Qt::CaseInsensitive) == 0) {
      contents_->setCurrentItem(*it);
      return;
    }
  contents_->setCurrentItem(nullptr);
}

bool ShowHelpTopic(QWidget* parent, const QString& helpFile, const QString& topic) {
  QString file = helpFile;
  QString t = topic;
  // The file and the topic may come joined, as "help.chm::/Selection.htm".
  const qsizetype sep = file.indexOf("::");
  if (sep >= 0) {
    if (t.isEmpty()) t = file.mid(sep);
    file.truncate(sep);
  }
  // The help window stands on its own, like a program of its own, and is kept for the
  // next request.
  if (!gHelpWindow) {
    gHelpWindow = new THelpWindow(nullptr);
    gHelpWindow->setAttribute(Qt::WA_DeleteOnClose);
    // The window has no parent, so nothing else deletes it when the application quits.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, gHelpWindow, &QObject::deleteLater);
    if (parent) {
      const QRect pr = parent->window()->frameGeometry();
      // The window is centred over the parent's window only when it is created; later requests
      // leave it where it is.
      gHelpWindow->move(pr.center() - gHelpWindow->rect().center());
    }
  }
  // The paths are compared in absolute form, so a relative name for the open file does not reopen
  // it, and an empty FilePath always opens. On failure, close() deletes the window through
  // WA_DeleteOnClose.
  if (gHelpWindow->FilePath() != QFileInfo(file).absoluteFilePath() || !gHelpWindow->FilePath().size()) {
    if (!gHelpWindow->OpenFile(QFileInfo(file).absoluteFilePath())) {
      gHelpWindow->close();
      return false;
    }
  }
  gHelpWindow->ShowTopic(t);
  gHelpWindow->show();
  gHelpWindow->raise();
  gHelpWindow->activateWindow();
  return true;
}
