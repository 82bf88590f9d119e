#pragma once
// Finds files by masks under a folder, optionally through its sub-folders. The walk runs on a
// worker thread of its own (Start) or on the caller's (Execute); either way it can be stopped.

#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TFileSearch : public QObject {
 public:
  using TFindFileEvent = std::function<void(TFileSearch* sender, const QString& fullpath, const QFileInfo& info)>;
  using TChangeFolderEvent = std::function<void(TFileSearch* sender, const QString& fullpath, const QFileInfo& info)>;
  using TNotifyEvent = std::function<void(TFileSearch* sender)>;

  explicit TFileSearch(QObject* parent = nullptr);
  ~TFileSearch() override;

  // One or more masks separated by ";"; the first carries the folder, the others borrow it.
  QString SearchFile;
  bool RecurseSubFolders = true;

  // Matches are collected only while OnFileFind is assigned. OnFileFind and OnChangeFolder are
  // called on the thread doing the walk; OnFinish on the thread this object lives on. Paths
  // come as FileNameFromBytes makes them and reach the system through FileNameBytes; the
  // QFileInfo beside them is made from that text, so a name that is not UTF-8 is lost in it.
  TFindFileEvent OnFileFind;
  TChangeFolderEvent OnChangeFolder;
  TNotifyEvent OnFinish;

  // Runs a search on the calling thread and returns once it is done (OnFinish fired).
  void Execute();
  // Runs a search on a worker thread; OnFinish arrives through this object's event loop.
  // A search still running is stopped first.
  void Start();
  // Asks a running search to end and waits for its worker; OnFinish of a stopped search that
  // has not been delivered yet is dropped.
  void Cancel();
  // Waits for the worker to end (its OnFinish is still delivered through the event loop).
  void Wait();

  void SetStop(bool v) { stop_.store(v); }
  bool Stop() const { return stop_.load(); }
  bool Busy() const { return busy_.load(); }
  // The paths found by the last search; read it only while no search runs.
  const QStringList& FilesFound() const { return filesFound_; }
  void ClearFilesFound();

  // Sorts paths without regard to case, equal ones by their exact text.
  static void SortPaths(QStringList& paths);
  // A whole-name match of one mask ("*" any run, "?" one character), any case.
  static bool MatchesMask(const QString& name, const QString& mask);

 private:
  struct TEntry {
    QString name;  // as FileNameFromBytes makes it
    bool folder;   // a folder, or a link to one
  };
  // Every entry but "." and "..", hidden and system ones too, in the order of their text.
  static std::vector<TEntry> ListFolder(const QString& folder);
  void Run();
  void SearchFolderTree(const QString& folder, const QString& mask, QSet<QPair<quint64, quint64>>& seen);
  void SearchFolder(const QString& folder, const QString& mask, const std::vector<TEntry>& entries);
  void JoinWorker();

  QStringList filesFound_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
  std::atomic<unsigned> generation_{0};
  std::thread worker_;
};
