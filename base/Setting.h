// Settings read from the environment (TAVO_THREADS, TAVO_BATCH_MIB, ...).
#pragma once

#include <optional>
#include <string>

/// The value of environment variable `name` when it is a whole number from `lowest` to
/// `highest`; nullopt when it is unset or holds anything else.
std::optional<long long> WholeNumberSetting(const char* name, long long lowest, long long highest);

/// When `name` is set (to a value WholeNumberSetting did not take): one line on standard
/// error, once per value, "<program>: NAME="value" is not a whole number from LOWEST to
/// HIGHEST; using USED", with bytes that are not printable shown as \xNN.
void WarnAboutSetting(const char* name, long long lowest, long long highest, const std::string& used);
