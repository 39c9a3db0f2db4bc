// A small modal dialog for a latitude, a longitude, a height and a maximum
// distance; each value is shown beside its spin box in readable forms
// (decimal degrees, degrees and minutes, degrees, minutes and seconds).
#pragma once

#include <QDialog>

namespace Ui {
class LLH_Dialog;
}

class LLH_Dialog : public QDialog
{
    Q_OBJECT
public:
    explicit LLH_Dialog(QWidget *parent = nullptr);
    ~LLH_Dialog() override;

    void setTitle(const QString &text);
    void setValues(double latitude, double longitude, double height, double distance);
    // Disables the fields whose flag is true; nothing is enabled again.
    void disableFields(bool latitude, bool longitude, bool height, bool distance);
    // Writes nothing when any place is missing.
    void readValues(double *latitude, double *longitude, double *height, double *distance) const;

private slots:
    void on_latSpin_valueChanged(double);
    void on_lonSpin_valueChanged(double);
    void on_htSpin_valueChanged(double);
    void on_distSpin_valueChanged(double);

private:
    void refreshReadouts();

    Ui::LLH_Dialog *ui;
};
