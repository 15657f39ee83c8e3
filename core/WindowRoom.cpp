#include "core/WindowRoom.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace {

// Borders and title bar of a common window manager, with some to spare.
constexpr QSize kFrameRoom(16, 48);
// Icon and the minimize, maximize and close buttons of a title bar.
constexpr int kTitleBarButtons = 140;

}  // namespace

void resizeWithinScreen(QWidget& window, QSize preferred)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    QSize size = preferred;
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size() - kFrameRoom);
    window.resize(size.expandedTo(window.minimumSizeHint()));
}

int widthForTitle(const QWidget& window)
{
    // Title bars commonly use a bold variant of the window's font.
    QFont font = window.font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + kTitleBarButtons;
}

void reserveWidthFor(QLabel& label, const QStringList& texts)
{
    int width = 0;
    for (const QString& text : texts)
        width = std::max(width, label.fontMetrics().horizontalAdvance(text));
    label.setMinimumWidth(width + 2 * label.margin() + 2 * label.frameWidth());
}
