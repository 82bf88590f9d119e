// The full-screen viewer: the picture alone on black, shrunk to the screen when larger.
#pragma once

#include <QDialog>
#include <QSet>

class TIEBitmap;
class TImageView;

class TFullScreenForm1 : public QDialog {
  Q_OBJECT
 public:
  // Shows a copy of `picture`; the original is not touched.
  explicit TFullScreenForm1(const TIEBitmap& picture, QWidget* parent = nullptr);
  TImageView* View() const { return view_; }
  void FitPicture();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TImageView* view_;
  QSet<int> pressed_;  // closing keys pressed while this window had them
};
