#include "app/language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <clocale>
#include <cstdio>

std::optional<Language> ParseLanguage(std::string_view name) {
  const auto is = [&](std::string_view code) {
    return name.starts_with(code) &&
           (name.size() == code.size() ||
            std::string_view("_-.@").find(name[code.size()]) != std::string_view::npos);
  };
  if (is("en")) return Language::English;
  if (is("zh")) return Language::Chinese;
  return std::nullopt;
}

Language ChooseLanguage(const std::string& option, const char* environment) {
  if (!option.empty()) return ParseLanguage(option).value_or(Language::Chinese);
  if (!environment || !*environment) return Language::Chinese;
  if (const std::optional<Language> chosen = ParseLanguage(environment)) return *chosen;
  std::fprintf(stderr, "quillary: QUILLARY_LANG=%s names no language of the window (en, zh)\n",
               environment);
  return Language::Chinese;
}

bool InstallLanguage(QCoreApplication& app, Language language) {
  if (language == Language::Chinese) return true;
  auto* translator = new QTranslator(&app);
  // Installed beside the program's other data; else the copy built into the
  // program, so that a build tree's program and the tests have it too.
  const QString installed =
      QCoreApplication::applicationDirPath() + QStringLiteral("/" QUILLARY_TRANSLATIONS_FROM_BIN);
  if (translator->load(QStringLiteral("quillary_en"), installed) ||
      translator->load(QStringLiteral("quillary_en"), QStringLiteral(":/i18n"))) {
    // The system's own texts in boxes (the reason a file cannot be written)
    // in English too, whatever the desktop's language.
    std::setlocale(LC_MESSAGES, "C.UTF-8");
    return QCoreApplication::installTranslator(translator);
  }
  std::fputs("quillary: the English translation is missing; the window stays Chinese\n", stderr);
  delete translator;
  return false;
}
