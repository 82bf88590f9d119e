#include "helpviewer.h"

#include <chm_lib.h>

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
#include <QVBoxLayout>

#include "system/systemui.h"

// ---- the help file ----

namespace {
quint32 Le32(const QByteArray& b, qsizetype at) {
  if (at < 0 || at + 4 > b.size()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint64 Le64(const QByteArray& b, qsizetype at) { return Le32(b, at) | quint64(Le32(b, at + 4)) << 32; }
qint32 LeS32(const QByteArray& b, qsizetype at) { return static_cast<qint32>(Le32(b, at)); }

constexpr qint64 kItsfV2Length = 0x58, kItsfV3Length = 0x60, kItspLength = 0x54;
constexpr quint32 kMinBlock = 64, kMaxBlock = 1u << 20;
}  // namespace

QString HelpFileErrorText(const QString& helpFile) {
  return "Cannot open the help file \"" + QDir::toNativeSeparators(helpFile) + "\".";
}

// chmlib believes the directory's block length and bounds: a huge one makes it allocate
// gigabytes, a zero one makes it read past its buffer. They are checked here first.
bool HelpFileHeadersAreSound(const QByteArray& head, qint64 fileSize) {
  if (head.size() < kItsfV2Length || !head.startsWith("ITSF")) return false;
  const quint32 version = Le32(head, 4), headerLength = Le32(head, 8);
  if (!((version == 2 && headerLength == kItsfV2Length) || (version == 3 && headerLength == kItsfV3Length)))
    return false;
  const quint64 dirOffset = Le64(head, 72), dirLength = Le64(head, 80);
  const quint64 size = static_cast<quint64>(fileSize);
  if (dirOffset < headerLength || dirOffset > size || dirLength < quint64(kItspLength) ||
      dirLength > size - dirOffset)
    return false;
  if (version == 3 && Le64(head, 88) > size) return false;
  if (static_cast<quint64>(head.size()) < dirOffset + kItspLength) return false;
  const qsizetype d = static_cast<qsizetype>(dirOffset);
  if (head.mid(d, 4) != "ITSP" || Le32(head, d + 4) != 1 || Le32(head, d + 8) != quint32(kItspLength)) return false;
  const quint32 blockLength = Le32(head, d + 16);
  // Root index block (-1: none), first and last listing block, and the count of blocks.
  const qint32 indexRoot = LeS32(head, d + 0x1c), indexHead = LeS32(head, d + 0x20), indexLast = LeS32(head, d + 0x24);
  const quint32 blocks = Le32(head, d + 0x2c);
  if (blockLength < kMinBlock || blockLength > kMaxBlock || blocks == 0) return false;
  if (quint64(blocks) * blockLength > dirLength - kItspLength) return false;
  if (indexHead < 0 || quint32(indexHead) >= blocks || indexLast < 0 || quint32(indexLast) >= blocks) return false;
  if (indexRoot < -1 || (indexRoot >= 0 && quint32(indexRoot) >= blocks)) return false;
  return true;
}

THelpFile::~THelpFile() { Close(); }

bool THelpFile::Open(const QString& path) {
  Close();
  if (!QFileInfo(path).isFile()) return false;
  {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    fileSize_ = f.size();
    // The directory header follows the file header closely; a few KB hold both.
    const QByteArray head = f.read(1 << 16);
    if (!HelpFileHeadersAreSound(head, fileSize_)) return false;
  }
  file_ = chm_open(QFile::encodeName(path).constData());
  if (!file_) return false;
  if (!CompressionIsSound()) {
    Close();
    return false;
  }
  path_ = path;
  ReadSystem();
  ReadContents();
  return true;
}

// The compressed section's reset table and control data size chmlib's buffers and window.
bool THelpFile::CompressionIsSound() {
  auto readPlain = [this](const char* name, QByteArray& out) {
    chmUnitInfo ui;
    if (chm_resolve_object(file_, name, &ui) != CHM_RESOLVE_SUCCESS) return false;
    if (ui.space != CHM_UNCOMPRESSED || ui.length == 0 || ui.length > 4096 ||
        ui.start > static_cast<LONGUINT64>(fileSize_))
      return false;
    out = QByteArray(static_cast<qsizetype>(ui.length), '\0');
    return chm_retrieve_object(file_, &ui, reinterpret_cast<unsigned char*>(out.data()), 0,
                               static_cast<LONGINT64>(ui.length)) == static_cast<LONGINT64>(ui.length);
  };
  QByteArray reset, control;
  const bool hasReset = readPlain(
      "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable",
      reset);
  const bool hasControl = readPlain("::DataSpace/Storage/MSCompressed/ControlData", control);
  if (!hasReset && !hasControl) {
    uncompressedSize_ = 0;  // nothing compressed: only plain objects can be read
    return true;
  }
  if (!hasReset || !hasControl || reset.size() < 0x28 || control.size() < 0x1c) return false;
  const quint32 blockCount = Le32(reset, 4), tableOffset = Le32(reset, 12);
  const quint64 uncompressed = Le64(reset, 16), blockLength = Le64(reset, 32);
  if (blockLength == 0 || blockLength > kMaxBlock || uncompressed > (quint64(1) << 34)) return false;
  if (control.mid(4, 4) != "LZXC") return false;
  quint64 resetInterval = Le32(control, 12), window = Le32(control, 16);
  if (Le32(control, 8) == 2) {
    resetInterval *= 0x8000;
    window *= 0x8000;
  }
  if (window < 0x8000 || window > 0x200000 || (window & (window - 1)) != 0 || resetInterval == 0 ||
      resetInterval % (window / 2) != 0)
    return false;
  Q_UNUSED(blockCount);
  Q_UNUSED(tableOffset);
  uncompressedSize_ = static_cast<qint64>(uncompressed);
  return true;
}

void THelpFile::Close() {
  if (file_) chm_close(file_);
  file_ = nullptr;
  fileSize_ = uncompressedSize_ = 0;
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
  // The directory may claim an object beyond the data that holds it.
  const LONGUINT64 room = static_cast<LONGUINT64>(ui.space == CHM_UNCOMPRESSED ? fileSize_ : uncompressedSize_);
  if (ui.start > room || ui.length > room - ui.start) return {};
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
      depth = std::max(0, depth - 1);
    }
    out += m.captured(0);
  }
  out += QStringView(html).mid(at);
  return out;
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
