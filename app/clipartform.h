#pragma once
// The "Add Clipart" window: a browser of picture files in the category folders beside the
// program, and the step that puts the chosen one on the picture as an object.

#include <QDialog>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

#include "filesearch/filesearch.h"
#include "view/imagemview.h"

class QComboBox;
class QLabel;
class QPushButton;
class TImageMView;
class TImageView;

// Fills a thumbnail grid from files: one cell per file (its first picture). The view asks for
// the thumbnails of the cells it wants; a pool of reader threads reads each file and makes its
// thumbnail, which is handed to the view on the GUI thread.
class TImageMIO : public QObject {
 public:
  explicit TImageMIO(TImageMView* view, QObject* parent = nullptr);
  ~TImageMIO() override;
  static constexpr int kThreads = 10;
  // Appends a cell that shows path; returns the cell's index.
  int AppendFile(const QString& path);
  // Drops the reads not begun and empties the view (whose requests then go stale).
  void Clear();
  // Until every thumbnail the view waits for has been read and handed to it.
  void WaitForReads();

 private:
  void Read(const TThumbRequest& request);
  TImageMView* view_;
  QThreadPool pool_;
};

class TClipartForm : public QDialog {
 public:
  explicit TClipartForm(TImageView* view, QWidget* parent = nullptr);
  ~TClipartForm() override;

  QLabel* Label1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QPushButton* Button1 = nullptr;  // Add
  QPushButton* Button2 = nullptr;  // Cancel
  TImageMView* ImageMView1 = nullptr;
  TImageMIO* ImageMIO1 = nullptr;
  TFileSearch FileSearch1;

  QString ClipartRoot;           // ends in "/"
  QString ClipartCurrentFolder;  // ends in "/"
  bool ClipartShowing = false;

  // Called whenever the window closes, so the main window's tool button goes up.
  std::function<void()> OnButtonUp;

  void FormShow();
  void GetFolder1Execute();
  void ComboBox1Change();
  void LoadImgFolderExecute();
  void FileSearch1Finish();
  void Button1Click();
  void Button2Click();
  void ImageMView1DblClick() { Button1Click(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  TImageView* view_;
};
