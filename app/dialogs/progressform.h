// The small wait window shown while a picture comes from a scanner or camera.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

class TProgressForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TProgressForm1(QWidget* parent = nullptr);
  QLabel* Label1 = nullptr;
  // Shown only once a cancel handler is given: the work behind the box can then be stopped.
  QPushButton* CancelButton1 = nullptr;
  void SetCancelHandler(std::function<void()> onCancel);
  // Shows the box without waiting, blocking the other windows, and lets it paint.
  void ShowAndPaint();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CancelClick();
  std::function<void()> onCancel_;
};
