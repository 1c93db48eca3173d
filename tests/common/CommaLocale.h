// A process locale whose decimal separator is a comma (German), for tests that check that
// numbers are read and written the same whatever the user's locale is.
#pragma once

#include <clocale>
#include <exception>
#include <locale>

/// Sets the German locale for the length of a scope (the C and C++ locales both), and
/// the classic one again at its end.
class CommaLocale {
 public:
  CommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
      if (std::setlocale(LC_ALL, name)) {
        try {
          std::locale::global(std::locale(name));
        } catch (const std::exception&) {
        }
        m_active = true;
        break;
      }
    }
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  /// True when the locale was set and writes numbers with a decimal comma.
  bool active() const { return m_active && std::localeconv()->decimal_point[0] == ','; }

 private:
  bool m_active = false;
};
