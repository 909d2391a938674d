// The window's language: the seed's Chinese texts unless English is asked
// for, with --lang or QUILLARY_LANG, whatever the system's locale says. The
// log's tags and time stamps are the log's format and never change.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class QCoreApplication;

enum class Language { Chinese, English };

// "en" or "zh", alone or as a locale name starts ("en_GB.UTF-8", "zh-CN");
// nothing for anything else.
std::optional<Language> ParseLanguage(std::string_view name);

// --lang's value when given (checked already), else QUILLARY_LANG's; a value
// of QUILLARY_LANG that names no language is said on stderr and ignored.
Language ChooseLanguage(const std::string& option, const char* environment);

// Puts the translation into `app`; Chinese needs none. False, and Chinese
// stays, when the translation cannot be loaded.
bool InstallLanguage(QCoreApplication& app, Language language);
