#pragma once

#include <QString>

#include <QTemporaryDir>

#include <functional>
#include <memory>

// The program's word processor: one instance, started hidden at start-up and quit at shut-down.
// Documents are OOXML word-processing packages that it builds in its own working folder.
class WordApplication {
public:
    // A started word processor, or nullptr when it cannot run here (no working folder).
    static std::unique_ptr<WordApplication> start();

    // Tests replace how the word processor starts (nullptr restores the real start).
    using Starter = std::function<std::unique_ptr<WordApplication>()>;
    static void setStarter(Starter starter);

    // Ends the word processor without saving; its working folder goes with it.
    void quit();
    bool running() const { return workFolder_ != nullptr; }
    QString workFolder() const;

    static std::unique_ptr<WordApplication> startInFolder(const QString& parentFolder);

private:
    WordApplication() = default;
    std::unique_ptr<QTemporaryDir> workFolder_;
};
