// Drives a real modal dialog from a test: the call that shows it runs as the program makes
// it, and the test acts on the dialog once it is up.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>

// Runs `open`, which shows a modal dialog and returns once it is closed, and `act` on the
// dialog (a visible T of object name `name`) once it is the active modal window. A message box
// that comes up meanwhile, inside `act` too, is noted in `boxes` and answered with the button
// `answer` gives (none, or no `answer`: closed); a dialog that is still open after ten seconds
// is closed and the test fails.
template <class T, class Result>
Result RunModalDialog(const char* name, const std::function<Result()>& open, const std::function<void(T*)>& act,
                      QStringList& boxes, const std::function<QMessageBox::StandardButton()>& answer = {}) {
  bool acted = false;
  // A timer of its own: a box shown inside `act` runs its own loop, and a timer whose slot
  // is still running does not fire again.
  QTimer boxTimer;
  QObject::connect(&boxTimer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes << box->text();
      QAbstractButton* button = answer ? box->button(answer()) : nullptr;
      if (button) button->click();
      else box->reject();
    }
  });
  boxTimer.start(10);
  QTimer timer;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (qobject_cast<QMessageBox*>(modal)) return;
    auto* dialog = qobject_cast<T*>(modal);
    if (dialog && dialog->isVisible() && !acted) {
      acted = true;
      EXPECT_EQ(dialog->objectName(), name);
      act(dialog);
    } else if (clock.elapsed() > 10000) {
      ADD_FAILURE() << "the dialog did not finish";
      if (modal) modal->close();
      timer.stop();
    }
  });
  timer.start(10);
  const Result out = open();
  EXPECT_TRUE(acted) << "the dialog never showed";
  return out;
}
