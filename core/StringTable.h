#pragma once

#include <QLocale>
#include <QString>

// The program's captions and messages in English and Simplified Chinese, looked up by number (101-218).
namespace StringTable {

enum class Language { English, SimplifiedChinese };

// The language a locale's user interface gets: Simplified Chinese for Chinese written in Simplified
// script or used in mainland China or Singapore, English for every other locale.
Language languageForLocale(const QLocale& locale);

// The language of every look-up; chosen from the system locale until a test sets it.
Language currentLanguage();
void setLanguage(Language language);

}  // namespace StringTable

// The text of entry `id` in the current language; an unknown id gives the empty text.
QString LoadResString(int id);
