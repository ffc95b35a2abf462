/*
 * Unit tests of three text helpers: turning the compiler's date into year.month.day, choosing a
 * text by language index, and descrambling the window captions, including that descrambling twice
 * leaves them readable.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/app/build_date.h"
#include "core/app/captions.h"
#include "core/base/language.h"

using namespace rx350::shell;

TEST(BuildDate, TurnsTheCompilerDateIntoYearMonthDay) {
    EXPECT_EQ(BuildDateText("Sep 12 2016"), "2016.09.12");
    EXPECT_EQ(BuildDateText("Sep  2 2016"), "2016.09.02");
    EXPECT_EQ(BuildDateText("Jan  1 2027"), "2027.01.01");
    EXPECT_EQ(BuildDateText("Dec 31 1999"), "1999.12.31");
    EXPECT_EQ(BuildDateText("Xyz 31 1999"), "1999.01.31");  // unknown month keeps "01"
    // An empty date falls back to a fixed default.
    EXPECT_EQ(BuildDateText(""), "2011.01.01");
    // The default argument yields the ten-character YYYY.MM.DD form.
    EXPECT_EQ(BuildDateText().size(), 10u);
}

TEST(Language, PickLanguageTextFollowsTheIndex) {
    const std::string a = "简", b = "繁", c = "en";
    EXPECT_EQ(PickLanguageText(0, a, b, c), a);
    EXPECT_EQ(PickLanguageText(1, a, b, c), b);
    EXPECT_EQ(PickLanguageText(2, a, b, c), c);
    // Indices outside 0 to 2 give an empty string rather than any of the three texts.
    EXPECT_EQ(PickLanguageText(3, a, b, c), "");
    EXPECT_EQ(PickLanguageText(-1, a, b, c), "");
}

TEST(Captions, DescramblingRestartsTheKeyForEachCaptionAndRunsOnce) {
    // Each byte is XORed with "ke" in turn; the zero at index 3 ends the caption, so the
    // descrambled 'Z' after it is not shown.
    uint8_t bytes[5] = {'A' ^ 'k', 'B' ^ 'e', 'C' ^ 'k', 0 ^ 'e', 'Z' ^ 'k'};
    DescrambleCaption(bytes, sizeof bytes, "ke", 2);
    EXPECT_EQ(CaptionBytes(bytes, sizeof bytes), "ABC");
    uint8_t full[3] = {'x', 'y', 'z'};
    EXPECT_EQ(CaptionBytes(full, 3), "xyz");  // no zero byte: the whole caption

    DescrambleCaptionsOnce();
    DescrambleCaptionsOnce();  // a second call must not scramble them again
    EXPECT_EQ(CaptionBytes(kCaptionEnglish, sizeof kCaptionEnglish).rfind("RX-350", 0), 0u);
    EXPECT_EQ(CaptionBytes(kCaptionSimplified, sizeof kCaptionSimplified).rfind("RX-350", 0), 0u);
    // The key's string length must match the length constant passed with it.
    EXPECT_EQ(std::string(kCaptionKey).size(), kCaptionKeyLength);
}
