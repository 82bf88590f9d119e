/*
 * SystemBeep calls whatever hook SetSystemBeepHook last stored; with none stored it does nothing.
 */
#include <utility>

#include "filter/filters.h"

namespace {
std::function<void()>& BeepHook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void SetSystemBeepHook(std::function<void()> hook) { BeepHook() = std::move(hook); }

void SystemBeep() {
  if (BeepHook()) BeepHook()();
}
