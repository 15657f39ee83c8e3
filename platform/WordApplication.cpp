#include "platform/WordApplication.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Starting the office suite takes seconds, its first run also builds a fresh profile; each
// document then takes a fraction of a second to render and to hand over.
constexpr int kOfficeStartTimeoutMs = 180000;
constexpr int kTimeoutPerDocumentMs = 20000;
constexpr qsizetype kReportedOutputChars = 600;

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

QString spoolerProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("lp"));
}

QString printPathProblem()
{
    if (officeProgram().isEmpty())
        return QStringLiteral("No print path: LibreOffice (soffice) is not installed.");
    if (spoolerProgram().isEmpty())
        return QStringLiteral("No print path: the CUPS print command lp is not installed.");
    return {};
}

QProcessEnvironment untranslatedEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));  // messages read below are the English ones
    return environment;
}

QString failureReport(const QString& program, int exitCode, const QByteArray& output)
{
    const QString text = QString::fromLocal8Bit(output).trimmed();
    if (text.contains(QLatin1String("No default destination"), Qt::CaseInsensitive))
        return QStringLiteral("No printer is set up: choose a default printer in the system's printer settings.");
    return QStringLiteral("%1 failed (exit code %2): %3").arg(program).arg(exitCode).arg(text.right(kReportedOutputChars));
}

// Prints a queue of documents while the window system's events go on: one office run renders
// them in order, and each rendered copy goes to the spooler as soon as the office has moved on to
// the next document, one job at a time and in order. The first failure stops the rest.
class QueuePrinting {
public:
    enum class End { Printed, Failed, Abandoned };

    QueuePrinting(const QStringList& renderedCopies, const WordApplication::PrintProgress& progress)
        : rendered_(renderedCopies), progress_(progress)
    {
        for (QProcess* process : {&office_, &spooler_}) {
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->setProcessEnvironment(untranslatedEnvironment());
        }
        // The office's launcher starts the office proper as a child: a group of their own lets
        // both be stopped together.
        office_.setChildProcessModifier([] { ::setpgid(0, 0); });
        QObject::connect(&office_, &QProcess::readyRead, &loop_, [this] { officeWrote(); });
        QObject::connect(&office_, &QProcess::finished, &loop_, [this] { officeEnded(); });
        QObject::connect(&spooler_, &QProcess::finished, &loop_, [this] { spoolerEnded(); });
        QObject::connect(&spooler_, &QProcess::errorOccurred, &loop_, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                fail(QStringLiteral("%1 could not be started: %2").arg(spooler_.program(), spooler_.errorString()));
        });
    }

    // Abandoned when `owner` is destroyed meanwhile (the caller must then leave it alone).
    End run(QObject* owner, const QString& office, const QStringList& officeArguments, const QString& spooler, int timeoutMs)
    {
        const QPointer<QObject> alive(owner);
        spoolerProgram_ = spooler;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop_, &QEventLoop::quit);
        QObject::connect(owner, &QObject::destroyed, &loop_, &QEventLoop::quit);
        office_.start(office, officeArguments);
        if (!office_.waitForStarted())
            fail(QStringLiteral("%1 could not be started: %2").arg(office, office_.errorString()));
        else if (!finished()) {
            deadline.start(timeoutMs);
            loop_.exec();
        }
        if (failure_.isEmpty() && !finished()) {
            failure_ = deadline.isActive() ? QStringLiteral("Printing was stopped before it finished.")
                                           : QStringLiteral("Printing did not finish in time.");
        }
        stopGroup(office_);
        spooler_.waitForFinished();  // a job being handed over is let through
        if (!alive)
            return End::Abandoned;
        return failure_.isEmpty() ? End::Printed : End::Failed;
    }

    QString failure() const { return failure_; }

private:
    bool finished() const { return !failure_.isEmpty() || spooled_ == rendered_.size(); }

    void officeWrote()
    {
        output_ += office_.readAll();
        for (qsizetype end; (end = output_.indexOf('\n', unread_)) >= 0; unread_ = end + 1) {
            // The office names each document as it begins on it, so the one before is written.
            if (output_.mid(unread_, end - unread_).startsWith("convert "))
                complete_ = std::max(complete_, static_cast<qsizetype>(++begun_ - 1));
        }
        moveOn();
    }

    void officeEnded()
    {
        if (office_.exitStatus() != QProcess::NormalExit || office_.exitCode() != 0) {
            fail(failureReport(office_.program(), office_.exitCode(), output_ + office_.readAll()));
            return;
        }
        complete_ = rendered_.size();
        moveOn();
    }

    void spoolerEnded()
    {
        if (spooler_.exitStatus() != QProcess::NormalExit || spooler_.exitCode() != 0) {
            fail(failureReport(spoolerProgram_, spooler_.exitCode(), spooler_.readAll()));
            return;
        }
        ++spooled_;
        moveOn();
    }

    // Hands the next written copy to the spooler, tells of the progress, and ends the wait when all
    // is printed. Progress may let events in, and with them these very steps: state comes first.
    void moveOn()
    {
        if (!failure_.isEmpty())
            return;
        if (spooler_.state() == QProcess::NotRunning && spooled_ < complete_) {
            if (!QFileInfo::exists(rendered_[spooled_])) {
                fail(QStringLiteral("LibreOffice made no printable copy of the document."));
                return;
            }
            spooler_.start(spoolerProgram_, {QStringLiteral("--"), rendered_[spooled_]});
        }
        if (progress_)
            progress_(static_cast<int>(complete_ + spooled_), static_cast<int>(2 * rendered_.size()));
        if (finished())
            loop_.quit();
    }

    void fail(const QString& reason)
    {
        if (failure_.isEmpty())
            failure_ = reason;
        loop_.quit();
    }

    static void stopGroup(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished();
    }

    const QStringList rendered_;  // the copies the office writes, in queue order
    const WordApplication::PrintProgress& progress_;
    QString spoolerProgram_;
    QProcess office_;
    QProcess spooler_;
    QEventLoop loop_;
    QByteArray output_;
    qsizetype unread_ = 0;
    qsizetype begun_ = 0;     // documents the office has begun on
    qsizetype complete_ = 0;  // copies written in full
    qsizetype spooled_ = 0;   // copies handed to the spooler
    QString failure_;
};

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
    printQueue_.clear();
    workFolder_.reset();
}

QString WordApplication::workFolder() const
{
    return workFolder_ ? workFolder_->path() : QString();
}

bool WordApplication::queuePrint(const std::string& packageBytes, QString& error)
{
    error = printPathProblem();
    if (!error.isEmpty())
        return false;
    const QString folder = workFolder() + QStringLiteral("/print-queue");
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("The folder %1 could not be created.").arg(folder);
        return false;
    }
    // Numbered names: the rendered copies are named after them and must not collide.
    const QString path = folder + QStringLiteral("/%1.docx").arg(++printedSoFar_, 6, 10, QLatin1Char('0'));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(packageBytes.data(), static_cast<qint64>(packageBytes.size()))
               != static_cast<qint64>(packageBytes.size())
        || !file.flush()) {
        error = QStringLiteral("%1 could not be written: %2").arg(path, file.errorString());
        file.remove();
        return false;
    }
    printQueue_.push_back(path);
    return true;
}

bool WordApplication::printFailed(const QString& reason)
{
    lastError_ = reason;
    return false;
}

bool WordApplication::waitForPrinting(const PrintProgress& progress)
{
    if (printQueue_.isEmpty())
        return true;
    const QStringList queue = std::exchange(printQueue_, {});
    if (const QString problem = printPathProblem(); !problem.isEmpty())
        return printFailed(problem);
    const QString renderedFolder = workFolder() + QStringLiteral("/print-rendered");
    QDir(renderedFolder).removeRecursively();
    if (!QDir().mkpath(renderedFolder))
        return printFailed(QStringLiteral("The folder %1 could not be created.").arg(renderedFolder));
    QStringList rendered;
    for (const QString& document : queue)
        rendered.push_back(renderedFolder + QLatin1Char('/') + QFileInfo(document).completeBaseName() + QStringLiteral(".pdf"));

    // A profile of its own keeps the office run apart from an office the operator has open.
    const QString profile = QUrl::fromLocalFile(workFolder() + QStringLiteral("/office-profile")).toString();
    const QStringList arguments = QStringList{QStringLiteral("-env:UserInstallation=") + profile,
                                              QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                              QStringLiteral("pdf"), QStringLiteral("--outdir"), renderedFolder}
                                + queue;
    QueuePrinting printing(rendered, progress);
    const auto end = printing.run(this, officeProgram(), arguments, spoolerProgram(),
                                  kOfficeStartTimeoutMs + kTimeoutPerDocumentMs * static_cast<int>(queue.size()));
    if (end == QueuePrinting::End::Abandoned)
        return false;  // this instance is gone
    QDir(renderedFolder).removeRecursively();
    for (const QString& document : queue)
        QFile::remove(document);
    return end == QueuePrinting::End::Printed || printFailed(printing.failure());
}
