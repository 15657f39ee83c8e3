#include "platform/WordApplication.h"

#include <QDir>

namespace {
WordApplication::Starter& starter()
{
    static WordApplication::Starter instance;
    return instance;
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

void WordApplication::quit()
{
    workFolder_.reset();
}

QString WordApplication::workFolder() const
{
    return workFolder_ ? workFolder_->path() : QString();
}
