// The viewer's address line: the page's icon before the address and a
// button that clears it.
#pragma once

#include <QLineEdit>

class QToolButton;

class UrlLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit UrlLineEdit(QWidget *parent = nullptr);
    void setFavIcon(const QIcon &icon);
    void setUrl(const QUrl &url);
    QUrl url() const;
    QToolButton *clearButton() const { return m_clear; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *m_favIcon;
    QToolButton *m_clear;
};
