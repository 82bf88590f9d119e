// One QApplication for every GUI test of the platform layer.
#pragma once

#include <QApplication>

inline QApplication* TestApp() {
  if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) return a;
  static int argc = 1;
  static char name[] = "platform_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}
