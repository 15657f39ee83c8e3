#pragma once

#include "tests/devices/PtyDevice.h"

#include <QByteArray>

#include <vector>

// A utility box at the far end of a serial line: it takes the 10-byte programming message
// ("BC", team and type, four values, destroyable flag, two zeros) and answers with one byte,
// AAh when it accepts the values, 55h when it rejects them, or nothing at all.
class UtilityBox : public PtyDevice {
    Q_OBJECT
public:
    enum class Answer { Accept, Reject, Silent };

    static constexpr int kMessageLength = 10;

    explicit UtilityBox(QObject* parent = nullptr);

    void setAnswer(Answer answer) { answer_ = answer; }
    // How long after a message's last byte the answer goes out; 0 answers at once.
    void setAnswerDelay(int milliseconds) { answerDelayMs_ = milliseconds; }
    // Every whole message received, in order.
    const std::vector<QByteArray>& messages() const { return messages_; }

signals:
    void messageReceived(const QByteArray& message);

protected:
    void onByte(quint8 byte) override;

private:
    Answer answer_ = Answer::Accept;
    int answerDelayMs_ = 0;
    QByteArray pending_;
    std::vector<QByteArray> messages_;
};
