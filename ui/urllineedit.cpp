/*
 * A line edit with two tool buttons laid over its ends: style sheet padding keeps the text clear
 * of them, and resizeEvent() places them.
 */
#include "ui/urllineedit.h"

#include <QStyle>
#include <QToolButton>

UrlLineEdit::UrlLineEdit(QWidget *parent)
    : QLineEdit(parent), m_favIcon(new QToolButton(this)), m_clear(new QToolButton(this))
{
    m_clear->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
    m_clear->setVisible(false);
    m_clear->setCursor(Qt::ArrowCursor);
    const QString buttonStyle = QStringLiteral("QToolButton { border: none; padding: 1px; }");
    m_clear->setStyleSheet(buttonStyle);
    m_favIcon->setStyleSheet(buttonStyle);
    // The padding equals the buttons' width, so text never runs beneath them.
    setStyleSheet(QStringLiteral("QLineEdit { padding-left: %1px; padding-right: %2px;  } ")
                      .arg(m_favIcon->sizeHint().width())
                      .arg(m_clear->sizeHint().width()));
    const QSize fav = m_favIcon->sizeHint(), clr = m_clear->sizeHint(), own = minimumSizeHint();
    setMinimumSize(fav.width() + clr.width() + own.width(), qMax(qMax(fav.height(), clr.height()), own.height()));
    connect(m_clear, &QToolButton::clicked, this, &QLineEdit::clear);
    connect(this, &QLineEdit::textChanged,
            [this](const QString &text) { m_clear->setVisible(!text.isEmpty() && !isReadOnly()); });
}

void UrlLineEdit::setFavIcon(const QIcon &icon)
{
    m_favIcon->setIcon(QIcon(icon.pixmap(16, 16)));
}

void UrlLineEdit::setUrl(const QUrl &url)
{
    setText(url.toString());
    // Shows the start of a long address, which setText() would scroll away.
    setCursorPosition(0);
}

QUrl UrlLineEdit::url() const
{
    return QUrl::fromUserInput(text());
}

void UrlLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    const QRect r = rect();
    // Child widgets outside a layout do not follow the edge themselves.
    m_clear->move(r.right() - m_clear->sizeHint().width(), (r.bottom() - m_clear->height()) / 2);
    m_favIcon->move(r.left(), (r.bottom() - m_favIcon->sizeHint().height()) / 2);
}
