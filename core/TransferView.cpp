#include "core/TransferView.h"

#include "platform/MsgBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// The end of a pause that is slept rather than painted.
constexpr int kPaintMarginMs = 5;

}  // namespace

void TransferView::pause(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The last moments are slept, so a late paint cannot stretch the pause.
    if (milliseconds > kPaintMarginMs) {
        QEventLoop paintOnly;
        QTimer::singleShot(milliseconds - kPaintMarginMs, Qt::PreciseTimer, &paintOnly, &QEventLoop::quit);
        paintOnly.exec(QEventLoop::ExcludeUserInputEvents);
    }
    std::this_thread::sleep_until(end);
}

void TransferView::processMessages()
{
    QCoreApplication::processEvents();
}

void TransferView::sendFailed()
{
    MsgBox::show(QStringLiteral("Error occured sending data. Please try again."), MsgBox::Buttons::Ok,
                 MsgBox::Icon::Exclamation);
}
