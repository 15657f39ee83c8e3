#include "platform/WordApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace {

// Rendering starts a whole office suite; its first run also builds a fresh profile.
constexpr int kPrintStepTimeoutMs = 180000;

WordApplication::Starter& starter()
{
    static WordApplication::Starter instance;
    return instance;
}

QString officeProgram()
{
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

bool runToCompletion(const QString& program, const QStringList& arguments, QString& error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        error = QStringLiteral("%1 could not be started: %2").arg(program, process.errorString());
        return false;
    }
    if (!process.waitForFinished(kPrintStepTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        error = QStringLiteral("%1 did not finish in time").arg(program);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("%1 failed (exit code %2): %3")
                    .arg(program)
                    .arg(process.exitCode())
                    .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<WordApplication> WordApplication::startInFolder(const QString& parentFolder)
{
    auto folder = std::make_unique<QTemporaryDir>(parentFolder + QStringLiteral("/brisquale-word-XXXXXX"));
    if (!folder->isValid())
        return nullptr;
    std::unique_ptr<WordApplication> word(new WordApplication);
    word->workFolder_ = std::move(folder);
    return word;
}

std::unique_ptr<WordApplication> WordApplication::start()
{
    if (starter())
        return starter()();
    return startInFolder(QDir::tempPath());
}

void WordApplication::setStarter(Starter newStarter)
{
    starter() = std::move(newStarter);
}

WordApplication::~WordApplication()
{
    quit();
}

std::shared_ptr<WordDocument> WordApplication::addDocument(const QString& templatePath)
{
    if (!running()) {
        lastError_ = QStringLiteral("The word processor is not running.");
        return nullptr;
    }
    std::shared_ptr<WordDocument> document(new WordDocument(this));
    if (!document->load(templatePath)) {
        lastError_ = document->lastError();
        document->detach();
        return nullptr;
    }
    documents_.push_back(document);
    return document;
}

void WordApplication::forget(const WordDocument* document)
{
    documents_.erase(std::remove_if(documents_.begin(), documents_.end(),
                                    [document](const auto& open) { return open.get() == document; }),
                     documents_.end());
}

void WordApplication::quit()
{
    for (const auto& document : documents_)
        document->detach();
    documents_.clear();
    workFolder_.reset();
}

QString WordApplication::workFolder() const
{
    return workFolder_ ? workFolder_->path() : QString();
}

bool WordApplication::printPackage(const std::string& packageBytes, QString& error)
{
    const QString office = officeProgram();
    if (office.isEmpty()) {
        error = QStringLiteral("No print path: LibreOffice (soffice) is not installed.");
        return false;
    }
    const QString spooler = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (spooler.isEmpty()) {
        error = QStringLiteral("No print path: the CUPS print command lp is not installed.");
        return false;
    }

    const QString folder = workFolder() + QStringLiteral("/print");
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("The folder %1 could not be created.").arg(folder);
        return false;
    }
    const QString documentFile = folder + QStringLiteral("/sheet.docx");
    const QString pdfFile = folder + QStringLiteral("/sheet.pdf");
    QFile document(documentFile);
    if (!document.open(QIODevice::WriteOnly)
        || document.write(packageBytes.data(), static_cast<qint64>(packageBytes.size()))
               != static_cast<qint64>(packageBytes.size())
        || !document.flush()) {
        error = QStringLiteral("%1 could not be written: %2").arg(documentFile, document.errorString());
        return false;
    }
    document.close();

    // A profile of its own keeps the rendering apart from an office the operator has open.
    const QString profile = QUrl::fromLocalFile(workFolder() + QStringLiteral("/office-profile")).toString();
    bool printed = runToCompletion(office,
                                   {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                    QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                    QStringLiteral("--outdir"), folder, documentFile},
                                   error);
    if (printed && !QFileInfo::exists(pdfFile)) {
        error = QStringLiteral("LibreOffice made no printable copy of the document.");
        printed = false;
    }
    printed = printed && runToCompletion(spooler, {QStringLiteral("--"), pdfFile}, error);
    QDir(folder).removeRecursively();
    return printed;
}
