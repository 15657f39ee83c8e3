#include "tests/OfficeSupport.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

QString shippedTemplate()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/score_card_default.doc");
}

QString testFixture(const QString& relativePath)
{
    return QStringLiteral(BRISQUALE_TEST_FIXTURES "/") + relativePath;
}

namespace {

template <typename Visit>
void forEachPart(const QString& packagePath, Visit visit)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(packagePath).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr) << packagePath.toStdString();
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        zip_stat_t stat;
        ASSERT_EQ(zip_stat_index(archive, index, 0, &stat), 0);
        zip_file_t* file = zip_fopen_index(archive, index, 0);
        ASSERT_NE(file, nullptr);
        QByteArray bytes(static_cast<qsizetype>(stat.size), '\0');
        EXPECT_EQ(zip_fread(file, bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size));
        zip_fclose(file);
        visit(QString::fromUtf8(stat.name), bytes);
    }
    zip_discard(archive);
}

}  // namespace

QByteArray readPackagePart(const QString& packagePath, const char* partName)
{
    QByteArray found;
    forEachPart(packagePath, [&](const QString& name, const QByteArray& bytes) {
        if (name == QLatin1String(partName))
            found = bytes;
    });
    return found;
}

int packagePartCount(const QString& packagePath, const QString& namePrefix)
{
    int count = 0;
    forEachPart(packagePath, [&](const QString& name, const QByteArray&) { count += name.startsWith(namePrefix); });
    return count;
}

namespace {

void copyPackage(const QString& source, const QString& target, const std::function<QByteArray(const QString&, const QByteArray&)>& content)
{
    std::vector<std::pair<QString, QByteArray>> parts;
    forEachPart(source, [&](const QString& name, const QByteArray& bytes) { parts.emplace_back(name, content(name, bytes)); });
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : parts) {
        zip_source_t* data = zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        ASSERT_GE(zip_file_add(archive, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

}  // namespace

void copyPackageReplacing(const QString& source, const QString& target, const char* partName,
                          const QByteArray& from, const QByteArray& to)
{
    copyPackage(source, target, [&](const QString& name, const QByteArray& bytes) {
        return name == QLatin1String(partName) ? QByteArray(bytes).replace(from, to) : bytes;
    });
}

void copyPackageWithPart(const QString& source, const QString& target, const char* partName,
                         const QByteArray& content)
{
    copyPackage(source, target, [&](const QString& name, const QByteArray& bytes) {
        return name == QLatin1String(partName) ? content : bytes;
    });
}

QString officeProgramOnPath()
{
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

void expectOpensInOffice(const QString& documentPath)
{
    const QString office = officeProgramOnPath();
    if (office.isEmpty())
        GTEST_SKIP() << "libreoffice is not on PATH";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder.path());  // a profile of its own
    process.setProcessEnvironment(environment);
    process.start(office, {"--headless", "--convert-to", "pdf", "--outdir", folder.path(), documentPath});
    ASSERT_TRUE(process.waitForFinished(300000)) << "LibreOffice did not finish";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile pdf(folder.filePath(QFileInfo(documentPath).completeBaseName() + ".pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << "no PDF of " << documentPath.toStdString() << ": "
                                               << process.readAllStandardOutput().toStdString();
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GE(QString::fromLatin1(bytes).count(QRegularExpression("/Type\\s*/Page(?!s)")), 1);
}

ScopedSearchPath::ScopedSearchPath(const QString& folder, bool keepSystemPath) : previous_(qgetenv("PATH"))
{
    QDir().mkpath(folder);
    QByteArray path = QFile::encodeName(folder);
    if (keepSystemPath)
        path += ':' + previous_;
    ::setenv("PATH", path.constData(), 1);
}

ScopedSearchPath::~ScopedSearchPath()
{
    ::setenv("PATH", previous_.constData(), 1);
}

FakeSpooler::FakeSpooler(const QString& folder) : folder_(folder), path_(folder, true)
{
    QDir(folder_).mkpath(QStringLiteral("jobs"));
    QFile script(folder_ + QStringLiteral("/lp"));
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n"
                                "if [ -e '%1/fail' ]; then echo 'lp: Error - No default destination.' >&2; exit 1; fi\n"
                                "for file; do :; done\n"
                                "cp \"$file\" \"%1/jobs/job$(ls '%1/jobs' | wc -l | xargs printf '%05d').pdf\"\n")
                     .arg(folder_)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<QByteArray> FakeSpooler::jobs() const
{
    QList<QByteArray> contents;
    const QDir jobs(folder_ + QStringLiteral("/jobs"));
    for (const QString& name : jobs.entryList(QDir::Files, QDir::Name)) {
        QFile job(jobs.filePath(name));
        if (job.open(QIODevice::ReadOnly))
            contents.push_back(job.readAll());
    }
    return contents;
}

void FakeSpooler::failNextJobs()
{
    QFile flag(folder_ + QStringLiteral("/fail"));
    EXPECT_TRUE(flag.open(QIODevice::WriteOnly));
}

namespace {

void writeScript(const QString& path, const QString& text)
{
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(text.toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

constexpr char kRenderedMark[] = "%PDF-stand-in\n";

}  // namespace

FakeOffice::FakeOffice(const QString& folder, double secondsPerFile) : folder_(folder), path_(folder, true)
{
    writeScript(folder_ + QStringLiteral("/soffice"),
                QStringLiteral("#!/bin/sh\n"
                               "echo run >> '%1/runs'\n"
                               "(\n"
                               "trap '' PIPE\n"
                               "while [ $# -gt 0 ]; do\n"
                               "  case \"$1\" in\n"
                               "    --outdir) outdir=$2; shift 2 ;;\n"
                               "    --convert-to) shift 2 ;;\n"
                               "    -*) shift ;;\n"
                               "    *) name=$(basename \"$1\"); pdf=\"$outdir/${name%.*}.pdf\"\n"
                               "       echo \"convert $1 -> $pdf using filter : writer_pdf_Export\"\n"
                               "       sleep %2\n"
                               "       { echo '%PDF-stand-in'; cat \"$1\"; } > \"$pdf\"\n"
                               "       echo \"$pdf\" >> '%1/rendered'\n"
                               "       shift ;;\n"
                               "  esac\n"
                               "done\n"
                               ") &\n"
                               "wait\n")
                    .arg(folder_)
                    .arg(secondsPerFile));
}

namespace {

int lineCount(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
}

}  // namespace

int FakeOffice::runs() const
{
    return lineCount(folder_ + QStringLiteral("/runs"));
}

bool FakeOffice::working() const
{
    const QByteArray program = (folder_ + QStringLiteral("/soffice")).toLocal8Bit();
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return std::any_of(processes.begin(), processes.end(), [&program](const QString& pid) {
        const QByteArray commandLine = readWholeFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A zombie waits only for its parent to notice that it has ended.
        const QByteArray status = readWholeFile(QStringLiteral("/proc/%1/stat").arg(pid));
        return commandLine.contains(program) && !status.contains(") Z ");
    });
}

int FakeOffice::renderedCount() const
{
    return lineCount(folder_ + QStringLiteral("/rendered"));
}

QByteArray FakeOffice::renderedDocument(const QByteArray& rendered)
{
    EXPECT_TRUE(rendered.startsWith(kRenderedMark)) << rendered.left(20).toStdString();
    return rendered.mid(static_cast<qsizetype>(std::strlen(kRenderedMark)));
}
