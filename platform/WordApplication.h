#pragma once

#include "platform/WordDocument.h"

#include <QString>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The program's word processor: one instance, started hidden at start-up and quit at shut-down.
// Documents are OOXML word-processing packages that it builds in memory; its working folder holds
// what printing needs. Printing renders a document with LibreOffice (headless, a profile of its
// own in the working folder) and hands the result to the default CUPS printer with lp.
class WordApplication {
public:
    ~WordApplication();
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

    // Ends the word processor: open documents are discarded unsaved, the working folder goes too.
    void quit();
    bool running() const { return workFolder_ != nullptr; }
    QString workFolder() const;

    static std::unique_ptr<WordApplication> startInFolder(const QString& parentFolder);

private:
    friend class WordDocument;
    WordApplication() = default;
    void forget(const WordDocument* document);
    bool printPackage(const std::string& packageBytes, QString& error);

    std::unique_ptr<QTemporaryDir> workFolder_;
    std::vector<std::shared_ptr<WordDocument>> documents_;
    QString lastError_;
};
