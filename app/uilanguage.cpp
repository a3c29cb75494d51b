/*
 * Chooses the window's language and keeps the matching translator installed. An option that parses
 * wins over the system locale, and the choice then goes to installUiLanguage. One function-local
 * state records the current translator and language; Chinese needs no translator.
 */
#include "app/uilanguage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace {

struct InstalledTranslation {
    QTranslator* translator = nullptr;   // owned by the application object
    UiLanguage language = UiLanguage::Chinese;
};

InstalledTranslation& installed()
{
    static InstalledTranslation state;
    return state;
}

} // namespace

bool parseUiLanguage(const QString& text, UiLanguage& language)
{
    // Keeps the part before the first underscore or hyphen: " zh_CN " gives "zh" and "en-GB" gives
    // "en".
    const QString code = text.trimmed().toLower().section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    if (code == QLatin1String("zh")) {
        language = UiLanguage::Chinese;
        return true;
    }
    if (code == QLatin1String("en")) {
        language = UiLanguage::English;
        return true;
    }
    return false;
}

UiLanguage uiLanguageForLocale(const QLocale& locale)
{
    const QStringList languages = locale.uiLanguages();
    // The first entry is the user's preferred interface language, which can differ from the
    // locale's own.
    const QLocale first = languages.isEmpty() ? locale : QLocale(languages.first());
    return first.language() == QLocale::Chinese ? UiLanguage::Chinese : UiLanguage::English;
}

UiLanguage chooseUiLanguage(const QString& langOption)
{
    UiLanguage language;
    // language has no value until the parse succeeds, so it is returned only then.
    if (!langOption.isEmpty() && parseUiLanguage(langOption, language))
        return language;
    return uiLanguageForLocale(QLocale::system());
}

bool installUiLanguage(UiLanguage language)
{
    InstalledTranslation& state = installed();
    if (state.translator) {
        QCoreApplication::removeTranslator(state.translator);
        delete state.translator;
        state.translator = nullptr;
    }
    // Set before loading, so a failure leaves the state matching the untranslated window.
    state.language = UiLanguage::Chinese;
    if (language == UiLanguage::Chinese)
        return true;

    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/i18n/kavrin_en.qm")) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    state.translator = translator;
    state.language = UiLanguage::English;
    return true;
}

UiLanguage installedUiLanguage()
{
    return installed().language;
}
