#include "tests/support/DialogSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>

namespace {

std::string nameOf(const QWidget& control, const QString& text)
{
    return (control.metaObject()->className() + QStringLiteral(" ") + control.objectName() + " \"" + text + "\"")
        .toStdString();
}

// The control's whole rectangle lies inside every widget around it up to the window.
bool unclipped(const QWidget& control, const QWidget& window)
{
    for (const QWidget* outer = control.parentWidget(); outer; outer = outer->parentWidget()) {
        const QRect place(control.mapTo(outer, QPoint(0, 0)), control.size());
        if (!outer->rect().contains(place))
            return false;
        if (outer == &window)
            break;
    }
    return true;
}

}  // namespace

void expectWholeOnScreen(const QWidget& window)
{
    // Texts just set take their room when the layouts run.
    QCoreApplication::processEvents();
    const std::string title = window.windowTitle().toStdString();
    ASSERT_TRUE(window.isVisible()) << title;
    const QRect free = window.screen()->availableGeometry();
    EXPECT_TRUE(free.contains(window.frameGeometry()))
        << title << ": frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on a screen of "
        << free.width() << "x" << free.height();
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty())
            continue;
        const QString caption = QString(button->text()).remove(QLatin1Char('&'));
        EXPECT_TRUE(unclipped(*button, window)) << title << ": " << nameOf(*button, caption) << " is cut off";
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(caption))
            << title << ": " << nameOf(*button, caption);
    }
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->wordWrap() || label->text().isEmpty() ||
            Qt::mightBeRichText(label->text()))
            continue;
        EXPECT_TRUE(unclipped(*label, window)) << title << ": " << nameOf(*label, label->text()) << " is cut off";
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
            << title << ": " << nameOf(*label, label->text());
    }
}
