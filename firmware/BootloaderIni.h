#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <utility>

// A value of the bootloader's settings file that the program cannot take; what() describes it
// ("Type mismatch", "Overflow") for the window's "Core error:" status.
class BootIniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bootloader's own settings file P24qp.ini, read only. Every value is read through a
// 20-character buffer, so it keeps at most 19 characters and ends at its first NUL; a missing file,
// section or key reads as the empty text. Section and key names match without regard to case.
class BootIni {
public:
    // The file shipped in the program folder.
    static QString defaultPath();

    explicit BootIni(QString path = defaultPath()) : path_(std::move(path)) {}

    QString ReadBootIni(const QString& section, const QString& key) const;

    // The leading decimal number of the value (0 when none), rounded half-even; BootIniError when
    // it does not fit the width.
    std::int32_t decimal32(const QString& section, const QString& key) const;
    std::int16_t decimal16(const QString& section, const QString& key) const;
    std::uint8_t decimal8(const QString& section, const QString& key) const;
    // The value read as hexadecimal digits without a prefix (empty gives 0); BootIniError for any
    // other text.
    std::int32_t hex(const QString& section, const QString& key) const;
    // The value read as a decimal whole number; BootIniError for an empty or non-numeric value.
    std::int32_t wholeNumber(const QString& section, const QString& key) const;

    // The same conversions for a value already read.
    static std::int32_t hexValue(const QString& text);

private:
    QString path_;
};
