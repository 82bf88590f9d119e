// Shared set-up of the editor's GUI tests: one QApplication, a private data folder per test
// and a scripted system interface, so no test touches the real home or waits for a person.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#include "mainform.h"
#include "platform/view/screenshot.h"
#include "system/systemui.h"
#include "view/imageview.h"

// The one QApplication of the test program (made by a global test environment, and removed
// again before the program's exit handlers run, which Qt needs).
QApplication& TestApp();

// The whole file; empty when it cannot be read.
inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the event loop until `done` holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Acts on the next modal window of kind T once it is up (a modal window runs its own loop, so
// the test must reach it from a timer). Gives up after `ms`.
template <class T>
void WhenModalShows(std::function<void(T*)> act, int ms = 5000) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, act, ms] {
    T* w = qobject_cast<T*>(QApplication::activeModalWidget());
    if (w && w->isVisible()) {
      act(w);
    } else if (clock->elapsed() < ms) {
      return;
    }
    timer->stop();
    timer->deleteLater();
    delete clock;
  });
  timer->start(10);
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(home_.isValid());
    qputenv("XDG_DATA_HOME", home_.path().toUtf8());
    ui = std::make_unique<TScriptedSystemUi>();
  }
  void TearDown() override {
    form.reset();
    // exit1Click asks the application to end; no test runs the main loop, so drop the request.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    ui.reset();
  }
  QString DataDir() const { return home_.path() + "/Tessaly Software/Pictavo/"; }
  QString SettingsPath() const { return DataDir() + "settings.ini"; }
  void WriteSettings(const QByteArray& text) {
    QDir().mkpath(DataDir());
    QFile f(SettingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  TMainForm1& MakeForm() {
    form.reset();  // one main window at a time, as in the program
    form = std::make_unique<TMainForm1>();
    // A test that saves JPEG or GIF without a word about the options dialog means the stored
    // settings; a test of the dialog puts the program's own back from saveOptionsDialog.
    saveOptionsDialog = form->OpenSaveOptionsDialog;
    form->OpenSaveOptionsDialog = nullptr;
    return *form;
  }
  // The state the program is in once a picture has been opened.
  void LoadPicture(int width, int height) { LoadPictureFor(*form, width, height); }
  static void LoadPictureFor(TMainForm1& f, int width = 40, int height = 30) {
    f.ImageView1->PictureBitmap()->Allocate(width, height, ie24RGB);
    f.ImageView1->PictureBitmap()->FillAll(0x336699);
    f.ImageView1->PictureChanged();
    ImageLoaded = true;
    f.MenuOnOff1Execute();
  }

  QTemporaryDir home_;
  std::unique_ptr<TScriptedSystemUi> ui;
  std::unique_ptr<TMainForm1> form;
  std::function<bool(class TImageIO& io, int page)> saveOptionsDialog;  // the form's own, as it was made
};
