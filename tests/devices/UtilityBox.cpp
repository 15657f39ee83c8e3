#include "tests/devices/UtilityBox.h"

UtilityBox::UtilityBox(QObject* parent) : PtyDevice(parent)
{
}

void UtilityBox::onByte(quint8 byte)
{
    // A message starts with "B"; anything before it is line noise.
    if (pending_.isEmpty() && byte != 'B')
        return;
    pending_.append(static_cast<char>(byte));
    if (pending_.size() == 2 && byte != 'C') {
        pending_.clear();
        return;
    }
    if (pending_.size() < kMessageLength)
        return;
    messages_.push_back(pending_);
    const QByteArray message = pending_;
    pending_.clear();
    if (answer_ != Answer::Silent)
        sendLater(QByteArray(1, static_cast<char>(answer_ == Answer::Accept ? 0xAA : 0x55)), answerDelayMs_);
    emit messageReceived(message);
}
