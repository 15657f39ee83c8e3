#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A sine tone written by sox (Debian package sox) to `path` with these output options (rate,
// bits, channels, encoding).
inline QString soxWave(const QString& path, const QStringList& format, double seconds = 0.05)
{
    QStringList arguments {QStringLiteral("-n")};
    arguments << format << path << QStringLiteral("synth") << QString::number(seconds) << QStringLiteral("sine")
              << QStringLiteral("440");
    QProcess sox;
    sox.start(QStringLiteral("sox"), arguments);
    EXPECT_TRUE(sox.waitForFinished(10000)) << "sox is needed for the WAV fixtures (Debian package sox)";
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    return path;
}

// The format the recorder takes: 8-bit unsigned mono at 22050 samples per second.
inline QStringList recorderWaveFormat()
{
    return {"-r", "22050", "-b", "8", "-c", "1", "-e", "unsigned-integer"};
}
