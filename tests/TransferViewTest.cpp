// What every transfer's window does by default: pauses that keep their length while the window
// paints, and the message for a byte that could not be sent.
#include "core/TransferView.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class WindowView : public TransferView {
public:
    bool stopRequested() const override { return false; }
};

class Window : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(TransferView, APauseKeepsItsLengthAndPaintsTheWindowMeanwhile)
{
    for (const int milliseconds : {3, 400}) {
        Window window;
        window.show();
        QApplication::processEvents();
        const int paintsBefore = window.paints;
        // Asked for while the pause runs, as a transfer's status change would.
        QTimer::singleShot(0, &window, [&] { window.update(); });

        QElapsedTimer clock;
        clock.start();
        WindowView().pause(milliseconds);

        EXPECT_GE(clock.elapsed(), milliseconds);
        // A pause too short to paint in is slept whole.
        EXPECT_EQ(window.paints > paintsBefore, milliseconds == 400) << milliseconds;
    }
}

TEST(TransferView, AFailedWriteIsReportedWithTheProgramsTitleAndTheWarningIcon)
{
    MessageRecorder messages;
    WindowView().sendFailed();
    ASSERT_EQ(messages.shown().size(), 1U);
    EXPECT_EQ(messages.shown()[0].text, QStringLiteral("Error occured sending data. Please try again."));
    EXPECT_EQ(messages.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_EQ(messages.shown()[0].title, MsgBox::programTitle());
}

}  // namespace
