// The box that greets the user on the first runs, until its OK button is pressed.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TFirstRunInfo1 : public QDialog {
  Q_OBJECT
 public:
  explicit TFirstRunInfo1(QWidget* parent = nullptr);
  QPushButton* Button1 = nullptr;
  QLabel* TextLabel1 = nullptr;
  // OK: the box is not shown at later starts.
  void Button1Click();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
