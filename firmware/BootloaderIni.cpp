#include "firmware/BootloaderIni.h"

#include "core/NumberText.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"

#include <limits>

namespace {

constexpr int kValueBuffer = 20;

template <typename Integer>
Integer roundedInto(const QString& text)
{
    const auto rounded = NumberText::roundHalfEven(NumberText::leadingNumber(text));
    if (!rounded || *rounded < std::numeric_limits<Integer>::min() || *rounded > std::numeric_limits<Integer>::max())
        throw BootIniError("Overflow");
    return static_cast<Integer>(*rounded);
}

}  // namespace

QString BootIni::defaultPath()
{
    return Folders::programFolder() + QStringLiteral("/P24qp.ini");
}

QString BootIni::ReadBootIni(const QString& section, const QString& key) const
{
    const QString value = IniFile::readString(path_, section, key, QString(), kValueBuffer);
    return value.left(value.indexOf(QChar(u'\0')));
}

std::int32_t BootIni::decimal32(const QString& section, const QString& key) const
{
    return roundedInto<std::int32_t>(ReadBootIni(section, key));
}

std::int16_t BootIni::decimal16(const QString& section, const QString& key) const
{
    return roundedInto<std::int16_t>(ReadBootIni(section, key));
}

std::uint8_t BootIni::decimal8(const QString& section, const QString& key) const
{
    return roundedInto<std::uint8_t>(ReadBootIni(section, key));
}

std::int32_t BootIni::hex(const QString& section, const QString& key) const
{
    return hexValue(ReadBootIni(section, key));
}

std::int32_t BootIni::hexValue(const QString& text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return 0;
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    // toULongLong also takes a "0x" prefix and a sign, which the value must not have.
    if (!ok || digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || digits.front() == QLatin1Char('+'))
        throw BootIniError("Type mismatch");
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw BootIniError("Overflow");
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::int32_t BootIni::wholeNumber(const QString& section, const QString& key) const
{
    const QString text = ReadBootIni(section, key).trimmed();
    bool ok = false;
    const std::int32_t value = text.toInt(&ok, 10);
    if (!ok)
        throw BootIniError("Type mismatch");
    return value;
}
