// Environment settings for the length of a test's scope.
#pragma once

#include <cstdlib>

/// Sets environment variable `name` to `value` (unsets it for a null value) and unsets it
/// when the scope ends; Set changes it meanwhile.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : m_name(name) { Set(value); }
  ~EnvScope() { ::unsetenv(m_name); }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

  void Set(const char* value) {
    if (value)
      ::setenv(m_name, value, 1);
    else
      ::unsetenv(m_name);
  }

 private:
  const char* m_name;
};

/// TAVO_THREADS=n for the scope.
class ThreadCountScope : public EnvScope {
 public:
  explicit ThreadCountScope(const char* n) : EnvScope("TAVO_THREADS", n) {}
};
