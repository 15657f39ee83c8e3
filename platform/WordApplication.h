#pragma once

#include "platform/WordDocument.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The program's word processor: one instance, started hidden at start-up and quit at shut-down.
// Documents are OOXML word-processing packages that it builds in memory; its working folder holds
// what printing needs. Printing renders documents with LibreOffice (headless, a profile of its own
// in the working folder) and hands each rendered copy to the default CUPS printer with lp.
class WordApplication : public QObject {
public:
    ~WordApplication() override;
    WordApplication(const WordApplication&) = delete;
    WordApplication& operator=(const WordApplication&) = delete;

    // A started word processor, or nullptr when it cannot run here (no working folder).
    static std::unique_ptr<WordApplication> start();

    // Tests replace how the word processor starts (nullptr restores the real start).
    using Starter = std::function<std::unique_ptr<WordApplication>()>;
    static void setStarter(Starter starter);

    // A new, unsaved document with the content of the package at `templatePath` (a template or
    // any saved document). It stays open in this instance until it is closed or the instance
    // quits. nullptr when the package cannot be read; lastError() then says why.
    std::shared_ptr<WordDocument> addDocument(const QString& templatePath);
    int openDocumentCount() const { return static_cast<int>(documents_.size()); }
    QString lastError() const { return lastError_; }

    // Printing goes on in the background: WordDocument::printOut() queues a copy and returns at
    // once, and waitForPrinting() prints the queue: one run of the office suite renders the copies
    // in order, and each goes to the printer as soon as it is rendered. While it waits the window
    // system's events go on; `progress` hears of every step (a copy rendered, a copy handed to the
    // printer). false when a copy could not be printed: lastError() says why (and says so when no
    // printer is set up), and the copies after it are dropped. The queue is empty afterwards.
    using PrintProgress = std::function<void(int stepsDone, int stepsTotal)>;
    bool waitForPrinting(const PrintProgress& progress = {});
    int queuedPrintCount() const { return static_cast<int>(printQueue_.size()); }

    // Ends the word processor: open documents and queued copies are discarded, the working folder
    // goes too, and a wait for printing ends at once.
    void quit();
    bool running() const { return workFolder_ != nullptr; }
    QString workFolder() const;

    static std::unique_ptr<WordApplication> startInFolder(const QString& parentFolder);

private:
    friend class WordDocument;
    WordApplication() = default;
    void forget(const WordDocument* document);
    bool queuePrint(const std::string& packageBytes, QString& error);
    bool printFailed(const QString& reason);

    std::unique_ptr<QTemporaryDir> workFolder_;
    std::vector<std::shared_ptr<WordDocument>> documents_;
    QStringList printQueue_;  // package files waiting to be printed, in order
    int printedSoFar_ = 0;    // names the queued files apart
    QString lastError_;
};
