// Composes a filtered sourcetable request: ten filter rows (name, position,
// distance, network, fee, NMEA, message format, country, authorisation,
// reply format), each with an on/off box and a value cell that opens the
// row's editor. After every change the request line is rebuilt, shown and
// written to the console with the active filters. Nothing is sent.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class TheServer;

namespace Ui {
class CasterFilteringDialog;
}

// The shared message format vocabulary: the names (descriptions false) or
// their descriptions (true), in the same order.
const QStringList &messageFormatList(bool descriptions);

class CasterFilteringDialog : public QDialog
{
    Q_OBJECT
public:
    enum { RowCount = 10 };

    CasterFilteringDialog(QWidget *parent, TheServer *server);
    ~CasterFilteringDialog() override;

    QString buildRequestLine() const;
    static QString filterKey(int row);
    QCheckBox *rowCheckBox(int row) const { return m_boxes[row]; }
    // The row's entered value; empty while the row has never been edited.
    QString rowValue(int row) const { return m_values.at(row); }

public slots:
    void on_tableWidget_cellClicked(int row = -1, int column = -1);
    void feeClicked(bool checked);
    void nmeaClicked(bool checked);
    void authorizedClicked(bool checked);
    void on_pshBt_TryIt_clicked();
    void on_tb_UserDetails_clicked();
    void on_buttonBox_helpRequested();
    void on_buttonBox_accepted();

private:
    void log(const QString &text, int level, bool plain = false);
    void setStatus(const QString &text);
    void setValue(int row, const QString &value, bool italic);
    void showSummary();
    bool editText(int row);
    void editPosition(int row);
    void editList(int row);
    void yesNoClicked(int row, bool checked);
    static void readPosition(const QString &value, double *lat, double *lon, double *height, double *distance);

    Ui::CasterFilteringDialog *ui;
    TheServer *m_server;
    const QString m_ownerTag = QStringLiteral("Flt");
    const QString m_logTag = QStringLiteral("Flt");
    QCheckBox *m_boxes[RowCount] = {};
    QLabel *m_cells[RowCount] = {};
    QStringList m_values;
};
