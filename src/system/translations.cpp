/*
 * Translates a text into a language chosen per call, apart from the translator installed for the
 * windows. Each language gets its own translator, loaded once from the program's resources and
 * kept for the whole process. A mutex covers the loading and lookups.
 */
#include "system/translations.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTranslator>
#include <array>
#include <memory>

namespace rx350::platform {

QString TranslateFor(int languageIndex, const char* context, const char* source) {
    static QMutex mutex;
    static std::array<std::unique_ptr<QTranslator>, 3> translators;
    if (languageIndex == 1 || languageIndex == 2) {
        QMutexLocker lock(&mutex);
        // The slot is indexed by the language itself, so slot 0 stays empty: Simplified Chinese is
        // the source and is never loaded.
        auto& translator = translators[static_cast<size_t>(languageIndex)];
        if (!translator) {
            translator = std::make_unique<QTranslator>();
            translator->load(languageIndex == 1 ? QStringLiteral(":/i18n/rx350_zh_TW")
                                                : QStringLiteral(":/i18n/rx350_en"));
        }
        const QString text = translator->translate(context, source);
        // An empty result means the file did not load or has no entry, and the source text is
        // returned.
        if (!text.isEmpty()) return text;
    }
    return QString::fromUtf8(source);
}

}  // namespace rx350::platform
