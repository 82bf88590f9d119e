#include <gtest/gtest.h>

#include <QApplication>

#include "mainform.h"

namespace {
QApplication& App() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}
}  // namespace

TEST(MainForm, HasTheProgramCaption) {
  App();
  TMainForm1 form;
  EXPECT_EQ(form.windowTitle(), "Pictavo");
}
