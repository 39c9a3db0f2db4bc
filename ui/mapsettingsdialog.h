// The small modal dialog in which the operator sets the L1 and L2 coverage
// circle radii (whole kilometres) that the document viewer's maps draw
// around base stations. It stores nothing: the caller gives the current
// radii, runs it, and on OK reads them back and applies them.
//
//   MapSettingsDialog d(parent);
//   d.setRadii(l1Km, l2Km);
//   if (d.exec() == QDialog::Accepted) { const auto r = d.radii(); ... }
#pragma once

#include <QDialog>
#include <QPair>

class QSpinBox;

class MapSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MapSettingsDialog(QWidget *parent = nullptr);

    // Values outside a box's range are held at its nearest end.
    void setRadii(int l1Km, int l2Km);
    QPair<int, int> radii() const;

public Q_SLOTS:
    // L1 10 km, L2 50 km.
    void reset();

private:
    QSpinBox *sBox_L1 = nullptr;
    QSpinBox *sBox_L2 = nullptr;
};
