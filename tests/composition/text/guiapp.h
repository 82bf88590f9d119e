// Fonts need a QGuiApplication; the composition tests run without one, so the font tests make
// it on first use (offscreen unless a platform was chosen).
#pragma once

#include <QGuiApplication>

inline void EnsureGuiApplication() {
  if (QGuiApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "composition_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}
