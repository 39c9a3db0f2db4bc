// The list of accepted certificate exceptions: a double-click removes an
// entry after a question; Save (result 1) lets the opener apply the removals.
#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QStringList>

#include <functional>

namespace Ui {
class certExceptionsDialog;
}

class certExceptionsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit certExceptionsDialog(QWidget *parent = nullptr);
    ~certExceptionsDialog() override;

    void setList(const QStringList &texts);
    QStringList list() const;
    // The host:port an entry's text names, as the removal question shows it.
    static QString entryName(const QString &text);
    // Asks whether to remove the entry; true for Yes. Tests replace it.
    std::function<bool(const QString &name)> confirmRemoval;

private slots:
    void on_certsList_doubleClicked(const QModelIndex &index);
    void on_pbtn_Cancel_clicked();
    void on_pbtn_Save_clicked();

private:
    Ui::certExceptionsDialog *ui;
    QStringList m_texts;
};
