#pragma once
// The language of the window's texts. The program's texts are written in Chinese; an English
// translation is embedded and used unless the system's language is Chinese or --lang says zh.
#include <QString>

class QLocale;

enum class UiLanguage { Chinese, English };

// "zh" or "en" (also a locale name such as "zh_CN" or "en_GB"), as --lang takes it; false for
// anything else.
bool parseUiLanguage(const QString& text, UiLanguage& language);

// Chinese when the locale's first user-interface language is Chinese, otherwise English.
UiLanguage uiLanguageForLocale(const QLocale& locale);
// The language for this run: --lang's value when it names one, else the system's.
UiLanguage chooseUiLanguage(const QString& langOption);

// Installs the translation of the language on the application (once; a second call replaces the
// first). False when the embedded English translation cannot be loaded; the window then keeps
// its Chinese texts.
bool installUiLanguage(UiLanguage language);
// The language installed last (Chinese before any installation).
UiLanguage installedUiLanguage();
