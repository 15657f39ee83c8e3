#include "tests/support/TestSupport.h"

#include "platform/Folders.h"

MessageRecorder::MessageRecorder()
{
    previous_ = MsgBox::setResponder([this](const MsgBox::Request& request) {
        shown_.push_back(request);
        if (!answers_.empty()) {
            const MsgBox::Answer answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        switch (request.buttons) {
        case MsgBox::Buttons::YesNo:
        case MsgBox::Buttons::YesNoCancel: return MsgBox::Answer::Yes;
        case MsgBox::Buttons::RetryCancel: return MsgBox::Answer::Retry;
        default: return MsgBox::Answer::Ok;
        }
    });
}

MessageRecorder::~MessageRecorder()
{
    MsgBox::setResponder(std::move(previous_));
}

std::vector<QString> MessageRecorder::texts() const
{
    std::vector<QString> result;
    for (const auto& request : shown_)
        result.push_back(request.text);
    return result;
}

QString testDataFolder()
{
    return Folders::localAppDataFolder() + QStringLiteral("/Korvane/Brisquale");
}
