#pragma once

#include <QString>

#include <functional>

// The one way the program shows a message box. Tests install a responder that records each box
// and answers it, so no box ever waits for a person.
namespace MsgBox {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class Icon { None, Critical, Question, Exclamation, Information };
enum class Answer { Ok, Cancel, Yes, No, Retry };

struct Request {
    QString text;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    QString title;  // already resolved: the program's name when the caller gave none
};

// The program's name, the title of every box that has none of its own.
QString programTitle();

// A message and, after a blank line, the cause of what it tells; the message alone without a cause.
QString withCause(const QString& text, const QString& cause);

Answer show(const QString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
            const QString& title = {});

using Responder = std::function<Answer(const Request&)>;
// Replaces the real dialog (nullptr restores it); returns the responder it replaced.
Responder setResponder(Responder responder);

}  // namespace MsgBox
