/*
 * Shows text lines in a list widget and lets the user strike lines out before closing. The widget
 * holds the working state: setList() fills it, a confirmed double-click deletes a row, and list()
 * reads back what is left. Removals touch the widget alone, so the opener has to check the result
 * code and then call list() to act on them.
 */
#include "ui/certexceptionsdialog.h"

#include "ui_certexceptionsdialog.h"

#include <QMessageBox>

certExceptionsDialog::certExceptionsDialog(QWidget *parent) : QDialog(parent), ui(new Ui::certExceptionsDialog)
{
    ui->setupUi(this);
    confirmRemoval = [this](const QString &name) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Remove this entry?"),
                        QStringLiteral("Would you like to remove the current <br>CERT exception for: <br><b>%1</b> ?")
                            .arg(name.toHtmlEscaped()),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setTextFormat(Qt::RichText);
        // Pressing Enter straight away then keeps the entry.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
}

certExceptionsDialog::~certExceptionsDialog()
{
    delete ui;
}

void certExceptionsDialog::setList(const QStringList &texts)
{
    m_texts = texts;
    setWindowTitle(QStringLiteral("Current CERTs with exemptions"));
    ui->certsList->addItems(texts);
    // The note lines of an empty list cannot be removed.
    if (texts.isEmpty() || !texts.first().contains(QLatin1String("Caster:")))
        ui->certsList->setEnabled(false);
}

QStringList certExceptionsDialog::list() const
{
    QStringList texts;
    for (int i = 0; i < ui->certsList->count(); ++i)
        texts.append(ui->certsList->item(i)->text());
    return texts;
}

QString certExceptionsDialog::entryName(const QString &text)
{
    // In "Caster: host:2101, x" the colon is at 6 and the comma at 17, which gives "host:2101".
    // Text lacking either one comes back whole.
    const int colon = text.indexOf(QLatin1Char(':'), 1);
    if (colon < 1)
        return text;
    const int comma = text.indexOf(QLatin1Char(','), colon);
    if (comma < 0)
        return text;
    return text.mid(colon + 1, comma - colon - 1).trimmed();
}

void certExceptionsDialog::on_certsList_doubleClicked(const QModelIndex &)
{
    QListWidgetItem *item = ui->certsList->currentItem();
    const int row = ui->certsList->currentRow();
    if (!item || row < 0)
        return;
    // takeItem() hands ownership of the item to the caller, so it has to be deleted here.
    if (confirmRemoval && confirmRemoval(entryName(item->text())))
        delete ui->certsList->takeItem(row);
}

void certExceptionsDialog::on_pbtn_Cancel_clicked()
{
    done(0);
}

void certExceptionsDialog::on_pbtn_Save_clicked()
{
    done(1);
}
