/*
 * Carries four numbers between a caller and the spin boxes of a generated form and keeps a
 * readable text for each. A changed box runs its slot, which has refreshReadouts rewrite all four
 * texts from the boxes.
 */
#include "ui/llhdialog.h"
#include "ui_llhdialog.h"

#include "foundation/positions.h"
#include "foundation/timetexts.h"

LLH_Dialog::LLH_Dialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::LLH_Dialog)
{
    // This also binds the on_..._valueChanged slots by name, so renaming a spin box or its slot
    // alone would stop the readouts from updating.
    ui->setupUi(this);
}

LLH_Dialog::~LLH_Dialog()
{
    delete ui;
}

void LLH_Dialog::setTitle(const QString &text)
{
    setWindowTitle(text);
}

void LLH_Dialog::setValues(double latitude, double longitude, double height, double distance)
{
    // A spin box clamps the value to its range and signals only a real change.
    ui->latSpin->setValue(latitude);
    ui->lonSpin->setValue(longitude);
    ui->htSpin->setValue(height);
    ui->distSpin->setValue(distance);
}

void LLH_Dialog::disableFields(bool latitude, bool longitude, bool height, bool distance)
{
    if (latitude)
        ui->gb_lat->setEnabled(false);
    if (longitude)
        ui->gb_lon->setEnabled(false);
    if (height)
        ui->gb_ht->setEnabled(false);
    if (distance)
        ui->gb_dist->setEnabled(false);
}

void LLH_Dialog::readValues(double *latitude, double *longitude, double *height, double *distance) const
{
    // All or nothing: one null pointer leaves the other variables as the caller had them.
    if (!latitude || !longitude || !height || !distance)
        return;
    *latitude = ui->latSpin->value();
    *longitude = ui->lonSpin->value();
    *height = ui->htSpin->value();
    *distance = ui->distSpin->value();
}

void LLH_Dialog::on_latSpin_valueChanged(double)
{
    refreshReadouts();
}

void LLH_Dialog::on_lonSpin_valueChanged(double)
{
    refreshReadouts();
}

void LLH_Dialog::on_htSpin_valueChanged(double)
{
    refreshReadouts();
}

void LLH_Dialog::on_distSpin_valueChanged(double)
{
    refreshReadouts();
}

void LLH_Dialog::refreshReadouts()
{
    auto angle = [](const QString &tag, double v) {
        // The tag fills %1 on all three lines; passing the texts in one arg call keeps them from
        // being searched for markers.
        return QStringLiteral("%1: %2%3<br>%1: %4<br>%1: %5")
            .arg(tag, plusSignText(v), QString::number(v, 'f', 10), degMinText(v, 5), dmsText(v, 4));
    };
    ui->lb_Lat->setText(angle(QStringLiteral("Lat"), ui->latSpin->value()));
    ui->lb_Lon->setText(angle(QStringLiteral("Lon"), ui->lonSpin->value()));
    const double h = ui->htSpin->value();
    ui->lb_Ht->setText(QStringLiteral("Height: %1%2 meters").arg(plusSignText(h), QString::number(h, 'f', 4)));
    const double d = ui->distSpin->value();
    ui->lb_Dist->setText(QStringLiteral("Distance: %1%2 k meters").arg(plusSignText(d), QString::number(d, 'f', 4)));
}
