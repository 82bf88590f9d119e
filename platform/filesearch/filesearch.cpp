#include "filesearch/filesearch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>

#include "system/systemui.h"

namespace {

// The folder part keeps its trailing separator, so the masks after the first can borrow it.
void SplitMask(const QString& full, QString& folder, QString& mask) {
  const qsizetype slash = std::max(full.lastIndexOf(QLatin1Char('/')), full.lastIndexOf(QLatin1Char('\\')));
  if (slash < 0) {
    folder.clear();
    mask = full;
  } else {
    folder = full.left(slash + 1);
    mask = full.mid(slash + 1);
  }
}

bool FolderIdentity(const QString& folder, QPair<quint64, quint64>& id) {
  struct stat st {};
  if (::stat(FileNameBytes(folder).constData(), &st) != 0) return false;
  id = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
  return true;
}

}  // namespace

// Read by the name's own bytes and kept as FileNameFromBytes makes them, so that an entry
// whose name is not UTF-8 is found and opens by what is handed on (Qt's listing drops or
// mangles such names).
std::vector<TFileSearch::TEntry> TFileSearch::ListFolder(const QString& folder) {
  std::vector<TFolderEntry> listed;
  ReadFolderEntries(folder, listed);
  std::vector<TEntry> entries;
  entries.reserve(listed.size());
  for (const TFolderEntry& e : listed) {
    const QString name = FileNameFromBytes(e.name);
    // A link counts as what it leads to, as sub-folders were always reached through links.
    const bool isFolder = e.kind == TFolderEntry::kFolder || (e.kind == TFolderEntry::kUnknown && IsFolder(folder + name));
    entries.push_back({name, isFolder});
  }
  // By the text, case counting, as the walk always went.
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.name < b.name; });
  return entries;
}

TFileSearch::TFileSearch(QObject* parent) : QObject(parent) {}

TFileSearch::~TFileSearch() { Cancel(); }

void TFileSearch::ClearFilesFound() {
  if (!busy_.load()) filesFound_.clear();
}

bool TFileSearch::MatchesMask(const QString& name, const QString& mask) {
  // Greedy "*" with one backtrack point: linear enough for file names, and brackets or dots
  // in names stay plain characters.
  const QString n = name.toCaseFolded(), m = mask.toCaseFolded();
  qsizetype i = 0, j = 0, star = -1, mark = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == QLatin1Char('?') || m[j] == n[i])) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == QLatin1Char('*')) {
      star = j++;
      mark = i;
    } else if (star >= 0) {
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == QLatin1Char('*')) ++j;
  return j == m.size();
}

void TFileSearch::SortPaths(QStringList& paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    if (c != 0) return c < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
  });
}

void TFileSearch::Execute() {
  Cancel();
  stop_ = false;
  busy_ = true;
  filesFound_.clear();
  Run();
  busy_ = false;
  if (OnFinish) OnFinish(this);
}

void TFileSearch::Start() {
  Cancel();
  stop_ = false;
  busy_ = true;
  filesFound_.clear();
  const unsigned gen = ++generation_;
  worker_ = std::thread([this, gen] {
    Run();
    QMetaObject::invokeMethod(
        this,
        [this, gen] {
          if (gen != generation_.load()) return;  // stopped and replaced, or cancelled
          JoinWorker();
          busy_ = false;
          if (OnFinish) OnFinish(this);
        },
        Qt::QueuedConnection);
  });
}

void TFileSearch::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void TFileSearch::Cancel() {
  if (!worker_.joinable()) return;
  stop_ = true;
  ++generation_;
  JoinWorker();
  busy_ = false;
}

void TFileSearch::Wait() { JoinWorker(); }

void TFileSearch::Run() {
  const QStringList parts = SearchFile.split(QLatin1Char(';'));
  QString folder, mask;
  SplitMask(parts.front(), folder, mask);
  for (qsizetype i = 0; i < parts.size() && !stop_.load(); ++i) {
    QString f = folder, m;
    if (i == 0) {
      m = mask;
    } else {
      SplitMask(folder + parts[i], f, m);
    }
    if (m.isEmpty()) continue;
    QSet<QPair<quint64, quint64>> seen;
    SearchFolderTree(f.isEmpty() ? QStringLiteral("./") : f, m, seen);
  }
}

void TFileSearch::SearchFolderTree(const QString& folder, const QString& mask,
                                   QSet<QPair<quint64, quint64>>& seen) {
  if (stop_.load()) return;
  // A folder reached twice (through a link back up the tree) is walked once.
  QPair<quint64, quint64> id;
  if (!FolderIdentity(folder, id) || seen.contains(id)) return;
  seen.insert(id);
  const std::vector<TEntry> entries = ListFolder(folder);
  SearchFolder(folder, mask, entries);
  if (!RecurseSubFolders) return;
  for (const TEntry& e : entries) {
    if (stop_.load()) return;
    if (e.folder) SearchFolderTree(folder + e.name + QLatin1Char('/'), mask, seen);
  }
}

void TFileSearch::SearchFolder(const QString& folder, const QString& mask, const std::vector<TEntry>& entries) {
  if (OnChangeFolder) OnChangeFolder(this, folder, QFileInfo(folder));
  for (const TEntry& e : entries) {
    if (stop_.load()) return;
    if (!MatchesMask(e.name, mask)) continue;
    if (OnFileFind) {
      const QString path = folder + e.name;
      OnFileFind(this, path, QFileInfo(path));
      filesFound_.append(path);
    }
  }
}
