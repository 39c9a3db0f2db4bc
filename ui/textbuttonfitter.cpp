/*
 * Gives a button an explicit minimum width measured from its texts. apply() does this at
 * construction, and the event filter repeats it, so one call of fit() is enough for the button's
 * life.
 */
#include "ui/textbuttonfitter.h"

#include <QEvent>
#include <QPushButton>
#include <QStyle>

TextButtonFitter::TextButtonFitter(QPushButton *button, const QStringList &texts)
    : QObject(button), m_button(button), m_texts(texts)
{
    button->installEventFilter(this);
    apply();
}

void TextButtonFitter::fit(QPushButton *button, const QStringList &texts)
{
    if (button)
        new TextButtonFitter(button, texts);
}

int TextButtonFitter::textWidth(const QPushButton *button, const QStringList &texts)
{
    int widest = 0;
    for (QString text : texts.isEmpty() ? QStringList{button->text()} : texts) {
        // The ampersand marks the shortcut letter and is not drawn, so it must not count towards
        // the width.
        text.remove(QLatin1Char('&'));
        widest = qMax(widest, button->fontMetrics().horizontalAdvance(text));
    }
    const QStyle *style = button->style();
    // A text 40 wide with margin 6 and frame 2 gives 40 + 6 + 2 * 2 = 50.
    return widest + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
        + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

bool TextButtonFitter::eventFilter(QObject *watched, QEvent *event)
{
    // The font a button shows is settled when it is polished, and may
    // change with its parent's or the application's font later.
    if (watched == m_button
        && (event->type() == QEvent::Polish || event->type() == QEvent::FontChange
            || event->type() == QEvent::StyleChange))
        apply();
    return QObject::eventFilter(watched, event);
}

void TextButtonFitter::apply()
{
    const int width = textWidth(m_button, m_texts);
    if (m_button->minimumWidth() != width)
        m_button->setMinimumWidth(width);
}
