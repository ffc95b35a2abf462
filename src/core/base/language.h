// The user-interface language and the choice among texts that exist in three languages.
#pragma once

#include <string>

namespace rx350::shell {

enum Language { kSimplifiedChinese = 0, kTraditionalChinese = 1, kEnglish = 2 };

// The text for `languageIndex`; an empty text for an index outside 0..2.
template <typename Text>
Text PickLanguageText(int languageIndex, const Text& simplified, const Text& traditional,
                      const Text& english) {
    switch (languageIndex) {
        case kSimplifiedChinese:
            return simplified;
        case kTraditionalChinese:
            return traditional;
        case kEnglish:
            return english;
        default:
            return Text();
    }
}

}  // namespace rx350::shell
