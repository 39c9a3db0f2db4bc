// Asks for the adjustment of one listed base of a NEAR pool: a weight given
// as a percentage, or an offset in metres, never both. The weight scales the
// base's distance to a rover and the offset shortens it when the NEAR stream
// picks a base. The station list dialog opens it from a station's Adjust cell.
#pragma once

#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;
class QDoubleSpinBox;
class QRadioButton;

class WeightOffsetDialog : public QDialog
{
    Q_OBJECT
public:
    // `row` is the caller's and not used here.
    WeightOffsetDialog(QWidget *parent, const QString &stationName, int row, double percent, double offset,
                       bool percentMode);

    bool isPercentage() const;
    double weight() const;
    double offset() const;

    QRadioButton *percentageButton() const { return m_rbPercentage; }
    QRadioButton *offsetButton() const { return m_rbOffset; }
    QDoubleSpinBox *percentBox() const { return m_percent; }
    QDoubleSpinBox *offsetBox() const { return m_offset; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

private slots:
    void on_rb_Percentage_clicked(bool checked);
    void on_rb_Offset_clicked(bool checked);
    void on_dSB_Percent_valueChanged(double value);
    void on_dSB_Offset_valueChanged(double value);
    void on_buttonBox_clicked(QAbstractButton *button);

private:
    void buildForm();
    void choosePercentage(bool on);

    QRadioButton *m_rbPercentage = nullptr;
    QRadioButton *m_rbOffset = nullptr;
    QDoubleSpinBox *m_percent = nullptr;
    QDoubleSpinBox *m_offset = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    // As opened, after the spin boxes' limits: what "Restore Defaults" brings back.
    double m_openedPercent = 100;
    double m_openedOffset = 0;
};
