#include "platform/MsgBox.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace MsgBox {
namespace {

Responder& responder()
{
    static Responder instance;
    return instance;
}

QMessageBox::StandardButtons standardButtons(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon messageIcon(Icon icon)
{
    switch (icon) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Critical: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

Answer answerOf(int button)
{
    switch (button) {
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Retry: return Answer::Retry;
    default: return Answer::Ok;
    }
}

// Closing a box with its close button or Escape gives the answer its least committal button.
Answer escapeAnswer(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::YesNo: return Answer::No;
    default: return Answer::Cancel;
    }
}

}  // namespace

QString programTitle()
{
    return QStringLiteral("Brisquale");
}

QString withCause(const QString& text, const QString& cause)
{
    return cause.isEmpty() ? text : text + QStringLiteral("\n\n") + cause;
}

Answer show(const QString& text, Buttons buttons, Icon icon, const QString& title)
{
    const Request request{text, buttons, icon, title.isEmpty() ? programTitle() : title};
    if (responder())
        return responder()(request);

    QMessageBox box(messageIcon(icon), request.title, text, standardButtons(buttons),
                    QApplication::activeWindow());
    const int clicked = box.exec();
    if (clicked == 0 || clicked == QMessageBox::NoButton)
        return escapeAnswer(buttons);
    return answerOf(clicked);
}

Responder setResponder(Responder newResponder)
{
    return std::exchange(responder(), std::move(newResponder));
}

}  // namespace MsgBox
