/*
 * Creates the one QApplication on first use through TestApp and deletes it in the global
 * environment's TearDown, after all tests.
 */
#include "apptest.h"

namespace {
// QApplication keeps a reference to argc, so these must outlive it.
int g_argc = 1;
char g_name[] = "app_tests";
char* g_argv[] = {g_name, nullptr};
QApplication* g_app = nullptr;

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TestApp(); }
  void TearDown() override {
    delete g_app;
    g_app = nullptr;
  }
};

[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
}  // namespace

QApplication& TestApp() {
  if (!g_app) g_app = new QApplication(g_argc, g_argv);
  return *g_app;
}
