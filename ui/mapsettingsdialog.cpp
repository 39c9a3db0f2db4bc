/*
 * Holds two radii in two spin boxes, which are the dialog's whole state. The constructor builds
 * them with their ranges and start values, and setRadii, reset and radii work straight on them, so
 * what radii returns stays inside those ranges. A caller that skips setRadii starts the operator
 * at 10 and 50.
 */
#include "ui/mapsettingsdialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

MapSettingsDialog::MapSettingsDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Map Settings"));
    auto *top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("Draw L1 and L2 coverage circles with:"), this));
    auto *grid = new QGridLayout;
    // Makes one kilometre box. The range goes in before the value because QSpinBox clamps setValue
    // to the range then in force, which is 0 to 99 on a new box.
    const auto box = [this](const char *name, int lo, int hi, int value, const QString &tip) {
        auto *s = new QSpinBox(this);
        s->setObjectName(QLatin1String(name));
        s->setRange(lo, hi);
        s->setValue(value);
        s->setSuffix(QStringLiteral(" Kilometers"));
        s->setToolTip(tip);
        return s;
    };
    sBox_L1 = box("sBox_L1", 1, 50, 10,
                  QStringLiteral("<html><head/><body><p>User devices using L1 only are unlikely to resolve to a fixed "
                                 "mode beyond this distance.</p></body></html>"));
    sBox_L2 = box("sBox_L2", 2, 160, 50,
                  QStringLiteral("<html><head/><body><p>User devices using L1 and L2 are unlikely to resolve to a "
                                 "fixed mode beyond this distance.</p></body></html>"));
    grid->addWidget(new QLabel(QStringLiteral("<html><head/><body><p><span style=\" font-weight:600;\">L1</span> "
                                              "Coverage Radius  </p></body></html>"),
                               this),
                    0, 0);
    grid->addWidget(sBox_L1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("<html><head/><body><p><span style=\" font-weight:600;\">L2</span> "
                                              "Coverage Radius  </p></body></html>"),
                               this),
                    1, 0);
    grid->addWidget(sBox_L2, 1, 1);
    top->addLayout(grid);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    // A ResetRole button raises neither accepted nor rejected, so the dialog stays open after a
    // reset and can still be cancelled.
    QPushButton *resetAll = buttons->addButton(QStringLiteral("Reset All"), QDialogButtonBox::ResetRole);
    resetAll->setToolTip(QStringLiteral("Reset to default values"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(resetAll, &QPushButton::clicked, this, &MapSettingsDialog::reset);
    top->addWidget(buttons);
}

// For example, setRadii(0, 200) leaves 1 and 160 in the boxes, and radii then returns that pair.
void MapSettingsDialog::setRadii(int l1Km, int l2Km)
{
    sBox_L1->setValue(l1Km);
    sBox_L2->setValue(l2Km);
}

QPair<int, int> MapSettingsDialog::radii() const
{
    return {sBox_L1->value(), sBox_L2->value()};
}

// Repeats the start values given in the constructor, so change both places together.
void MapSettingsDialog::reset()
{
    sBox_L1->setValue(10);
    sBox_L2->setValue(50);
}
