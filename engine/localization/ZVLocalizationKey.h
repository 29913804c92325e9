#pragma once

#include <QString>

// The key of a board text in the localization tables, derived from its English text: "board."
// and the text without its format conversions, lower-cased, every run of characters other than
// a-z and 0-9 turned into one "_", trimmed of "_", cut to the whole words that fit in 46
// characters, and "text" when nothing is left. Keys that would collide take "_2", "_3"; a few long
// texts carry a short descriptive key instead.
class ZVLocalizationKey {
public:
    static constexpr int kMaximumLength = 46;
    static QString keyForEnglish(const QString& english);
    // The part after "board."
    static QString stemForEnglish(const QString& english);
};
