// Running a piece of a test in a forked child, which may limit itself (file size) or drop its
// privileges without touching the test program, and may die without taking the test along.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Runs body in a forked child and hands back its exit status: 0 when body returned true, 1
// when false, -1 when it died.
inline int InChild(const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a child run as root: becomes nobody, so that file permissions hold. True when it did or
// there was nothing to drop.
inline bool DropToNobody() { return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); }
