#include "ui/preferences/ui_language.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include "core/base/language.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/options.h"

namespace rx350::shell {
namespace {

constexpr const char* kLanguageKey = "UI/Language";

// The translators in force; they live as long as the application object.
QTranslator* g_program = nullptr;
QTranslator* g_qt = nullptr;

int Normalized(int languageIndex) {
    return languageIndex == kTraditionalChinese || languageIndex == kEnglish ? languageIndex
                                                                             : kSimplifiedChinese;
}

}  // namespace

QString LanguageCode(int languageIndex) {
    switch (Normalized(languageIndex)) {
        case kTraditionalChinese:
            return QStringLiteral("zh_TW");
        case kEnglish:
            return QStringLiteral("en");
        default:
            return QStringLiteral("zh_CN");
    }
}

int LanguageFromCode(const QString& code) {
    const QString c = code.trimmed();
    for (int index : {kSimplifiedChinese, kTraditionalChinese, kEnglish})
        if (c.compare(LanguageCode(index), Qt::CaseInsensitive) == 0) return index;
    return kSimplifiedChinese;
}

void ApplyUiLanguage(int languageIndex) {
    languageIndex = Normalized(languageIndex);
    LanguageIndex = languageIndex;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    if (g_program == nullptr) {
        g_program = new QTranslator(app);
        g_qt = new QTranslator(app);
    }
    QCoreApplication::removeTranslator(g_program);
    QCoreApplication::removeTranslator(g_qt);
    const QString code = LanguageCode(languageIndex);
    // Simplified Chinese is the language the texts are written in: only Qt's own need one.
    if (languageIndex != kSimplifiedChinese &&
        g_program->load(QStringLiteral(":/i18n/rx350_") + code))
        QCoreApplication::installTranslator(g_program);
    if (g_qt->load(QStringLiteral("qtbase_") + code,
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(g_qt);
    // Every window hears of the change now, not only when the event loop next comes round (Qt
    // posts it as well), so no window shows two languages side by side in the meantime.
    if (qobject_cast<QApplication*>(app) == nullptr) return;
    QEvent change(QEvent::LanguageChange);
    for (QWidget* window : QApplication::topLevelWidgets())
        QCoreApplication::sendEvent(window, &change);
}

int LoadUiLanguage() {
    return LanguageFromCode(Options::ReadValue(kLanguageKey));
}

bool SaveUiLanguage(int languageIndex) {
    return Options::WriteValue(kLanguageKey, LanguageCode(languageIndex));
}

}  // namespace rx350::shell
