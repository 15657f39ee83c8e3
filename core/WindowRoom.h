#pragma once

#include <QSize>
#include <QStringList>

class QLabel;
class QWidget;

// What a window needs from the screen it opens on, so that it fits small screens (800 x 600) whole.

// Gives `window` the size `preferred`, made smaller where the free area of its screen, less room
// for the window manager's frame and title bar, is smaller; never below the window's minimum.
void resizeWithinScreen(QWidget& window, QSize preferred);

// The narrowest width at which a title bar shows `window`'s whole title beside its buttons.
int widthForTitle(const QWidget& window);

// Makes `label` wide enough for the widest of `texts` from the start, so that a status line that
// changes its text neither cuts it nor makes its window grow.
void reserveWidthFor(QLabel& label, const QStringList& texts);
