// Lets a push button be narrower than the style's usual width for text
// buttons (80 pixels in the common styles), down to what its longest text
// needs, so a row of short buttons fits a narrow panel. The least width
// follows the button's font and style when they change.
#pragma once

#include <QObject>
#include <QStringList>

class QPushButton;

class TextButtonFitter : public QObject
{
    Q_OBJECT
public:
    // `texts`: every text the button may show (its own text when empty).
    // The fitter belongs to the button.
    static void fit(QPushButton *button, const QStringList &texts = {});

    // The width that shows the widest of `texts` (the button's own text
    // when empty) whole on `button`, with the style's margin and frame.
    static int textWidth(const QPushButton *button, const QStringList &texts = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TextButtonFitter(QPushButton *button, const QStringList &texts);
    void apply();

    QPushButton *m_button;
    QStringList m_texts;
};
