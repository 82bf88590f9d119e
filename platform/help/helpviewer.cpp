#include "helpviewer.h"

#include <chm_lib.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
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
#include <QVBoxLayout>

// ---- the help file ----

THelpFile::~THelpFile() { Close(); }

bool THelpFile::Open(const QString& path) {
  Close();
  if (!QFileInfo(path).isFile()) return false;
  file_ = chm_open(QFile::encodeName(path).constData());
  if (!file_) return false;
  path_ = path;
  ReadSystem();
  ReadContents();
  return true;
}

void THelpFile::Close() {
  if (file_) chm_close(file_);
  file_ = nullptr;
  path_.clear();
  title_.clear();
  defaultTopic_.clear();
  contentsFile_.clear();
  contents_.clear();
}

bool THelpFile::Contains(const QString& objectPath) const {
  if (!file_) return false;
  chmUnitInfo ui;
  return chm_resolve_object(file_, objectPath.toUtf8().constData(), &ui) == CHM_RESOLVE_SUCCESS;
}

QByteArray THelpFile::Read(const QString& objectPath) const {
  if (!file_) return {};
  chmUnitInfo ui;
  if (chm_resolve_object(file_, objectPath.toUtf8().constData(), &ui) != CHM_RESOLVE_SUCCESS) return {};
  // Help pages are small; anything past this is not a page of ours.
  constexpr LONGUINT64 kLimit = 64u << 20;
  if (ui.length == 0 || ui.length > kLimit) return {};
  QByteArray data(static_cast<qsizetype>(ui.length), Qt::Uninitialized);
  const LONGINT64 got = chm_retrieve_object(file_, &ui, reinterpret_cast<unsigned char*>(data.data()), 0,
                                            static_cast<LONGINT64>(ui.length));
  if (got <= 0) return {};
  data.resize(static_cast<qsizetype>(got));
  return data;
}

QString THelpFile::NormalizeTopic(const QString& topic) {
  QString t = topic.trimmed();
  const qsizetype sep = t.indexOf("::");
  if (sep >= 0) t = t.mid(sep + 2);
  t.replace('\\', '/');
  if (t.isEmpty()) return t;
  if (!t.startsWith('/')) t.prepend('/');
  return t;
}

// The system record: a version, then entries of code, length and data. Code 0 names the
// contents file, 2 the start topic and 3 the title.
void THelpFile::ReadSystem() {
  const QByteArray s = Read("/#SYSTEM");
  qsizetype p = 4;
  while (p + 4 <= s.size()) {
    const int code = static_cast<unsigned char>(s[p]) | (static_cast<unsigned char>(s[p + 1]) << 8);
    const int len = static_cast<unsigned char>(s[p + 2]) | (static_cast<unsigned char>(s[p + 3]) << 8);
    p += 4;
    if (p + len > s.size()) break;
    QByteArray value = s.mid(p, len);
    const qsizetype nul = value.indexOf('\0');
    if (nul >= 0) value.truncate(nul);
    if (code == 0) contentsFile_ = NormalizeTopic(QString::fromLatin1(value));
    else if (code == 2) defaultTopic_ = NormalizeTopic(QString::fromLatin1(value));
    else if (code == 3) title_ = QString::fromLatin1(value);
    p += len;
  }
}

// The contents file is a site map: nested lists whose items hold Name and Local parameters.
void THelpFile::ReadContents() {
  contents_.clear();
  QString path = contentsFile_;
  if (path.isEmpty() || !Contains(path)) {
    path.clear();
    chm_enumerate(
        file_, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES,
        [](chmFile*, chmUnitInfo* ui, void* ctx) -> int {
          const QString name = QString::fromUtf8(ui->path);
          if (name.endsWith(".hhc", Qt::CaseInsensitive)) {
            *static_cast<QString*>(ctx) = name;
            return CHM_ENUMERATOR_SUCCESS;
          }
          return CHM_ENUMERATOR_CONTINUE;
        },
        &path);
  }
  if (path.isEmpty()) return;
  const QString text = QString::fromLatin1(Read(path));
  static const QRegularExpression token(R"((<\s*(/?)\s*ul\b[^>]*>)|<\s*object\b[^>]*>(.*?)<\s*/\s*object\s*>)",
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression param(R"re(<\s*param\s+name\s*=\s*"([^"]*)"\s+value\s*=\s*"([^"]*)")re",
                                        QRegularExpression::CaseInsensitiveOption);
  int depth = -1;
  for (auto it = token.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    if (m.capturedLength(1) > 0) {
      depth += m.capturedLength(2) == 0 ? 1 : -1;
      continue;
    }
    ContentsEntry e;
    for (auto pit = param.globalMatch(m.captured(3)); pit.hasNext();) {
      const auto pm = pit.next();
      if (pm.captured(1).compare("Name", Qt::CaseInsensitive) == 0) e.name = pm.captured(2);
      else if (pm.captured(1).compare("Local", Qt::CaseInsensitive) == 0) e.local = NormalizeTopic(pm.captured(2));
    }
    if (e.name.isEmpty() && e.local.isEmpty()) continue;  // the list's own properties
    e.depth = depth < 0 ? 0 : depth;
    contents_.push_back(e);
  }
}

QString THelpFile::DefaultTopic() const {
  if (!defaultTopic_.isEmpty() && Contains(defaultTopic_)) return defaultTopic_;
  for (const auto& e : contents_)
    if (!e.local.isEmpty() && Contains(e.local)) return e.local;
  return "/index.htm";
}

// ---- the browser ----

QUrl THelpBrowser::TopicUrl(const QString& objectPath) {
  QUrl u;
  u.setScheme(kScheme);
  u.setPath(THelpFile::NormalizeTopic(objectPath));
  return u;
}

QVariant THelpBrowser::loadResource(int type, const QUrl& name) {
  if (!file_) return {};
  QUrl url = name;
  if (url.isRelative()) url = source().resolved(name);
  if (url.scheme() != kScheme) return {};
  const QByteArray data = file_->Read(url.path());
  if (data.isEmpty()) return {};
  switch (type) {
    case QTextDocument::HtmlResource:
    case QTextDocument::StyleSheetResource: return QString::fromUtf8(data);
    case QTextDocument::ImageResource: {
      QImage img;
      img.loadFromData(data);
      return img;
    }
    default: return data;
  }
}

// ---- the window ----

namespace {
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
  browser_->SetHelpFile(&file_);
  // Links are followed here: Qt would hand every link of a scheme of its own to the desktop.
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    const QUrl url = link.isRelative() ? browser_->source().resolved(link) : link;
    if (url.scheme() == THelpBrowser::kScheme) {
      if (url.path() == browser_->source().path() && url.hasFragment()) browser_->scrollToAnchor(url.fragment());
      else ShowTopic(url.path() + (url.hasFragment() ? "#" + url.fragment() : QString()));
    } else {
      QDesktopServices::openUrl(url);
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
  connect(browser_, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) { MarkTopic(url.path()); });
  connect(contents_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const QString local = item->data(0, Qt::UserRole).toString();
    if (!local.isEmpty()) ShowTopic(local);
  });
  connect(contents_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    const QString local = item->data(0, Qt::UserRole).toString();
    if (!local.isEmpty() && local != CurrentTopic()) ShowTopic(local);
  });
  resize(800, 600);
}

THelpWindow::~THelpWindow() { browser_->SetHelpFile(nullptr); }

bool THelpWindow::OpenFile(const QString& path) {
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
    const int depth = std::min<int>(e.depth, static_cast<int>(parents.size()));
    parents.resize(static_cast<std::size_t>(depth));
    auto* item = parents.empty() ? new QTreeWidgetItem(contents_) : new QTreeWidgetItem(parents.back());
    item->setText(0, e.name.isEmpty() ? e.local : e.name);
    item->setData(0, Qt::UserRole, e.local);
    parents.push_back(item);
  }
  contents_->expandAll();
  contents_->setRootIsDecorated(contents_->topLevelItemCount() != 0 &&
                                std::any_of(file_.Contents().begin(), file_.Contents().end(),
                                            [](const auto& e) { return e.depth > 0; }));
}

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
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, gHelpWindow, &QObject::deleteLater);
    if (parent) {
      const QRect pr = parent->window()->frameGeometry();
      gHelpWindow->move(pr.center() - gHelpWindow->rect().center());
    }
  }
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
