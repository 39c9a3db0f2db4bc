/*
 * Shows one receiver's latest GGA sentence in a small window: start() names the window after its
 * source and resets the labels, then each sentence given to showSentence() is parsed and its
 * fields overwrite them.
 */
#include "ui/displaycurrentnemagga.h"

#include "foundation/nmeatime.h"
#include "ui_displaycurrentnemagga.h"

DisplayCurrentNEMA_GGA::DisplayCurrentNEMA_GGA(QWidget *parent) : QDialog(parent), ui(new Ui::DisplayCurrentNEMA_GGA)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::close);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::close);
}

DisplayCurrentNEMA_GGA::~DisplayCurrentNEMA_GGA()
{
    delete ui;
}

void DisplayCurrentNEMA_GGA::start(const QString &name)
{
    setWindowTitle(QStringLiteral("Last $GPGGA for: %1").arg(name));
    ui->lbLat->setText(QStringLiteral("Starting..."));
    ui->lbLon->clear();
    ui->lbTime->clear();
    ui->lbSVs->clear();
    ui->lbMode->clear();
    show();
}

QString DisplayCurrentNEMA_GGA::fixModeText(int quality)
{
    switch (quality) {
    case 0:
        return QStringLiteral("(0)&nbsp;Invalid");
    case 1:
        return QStringLiteral("(1)&nbsp;GPS ");
    case 2:
        return QStringLiteral("(2)&nbsp;DGPS");
    case 3:
        return QStringLiteral("(3)&nbsp;PPP");
    case 4:
        return QStringLiteral("(4)&nbsp;Fixed");
    case 5:
        return QStringLiteral("(5)&nbsp;Float");
    default:
        return QStringLiteral("(%1)&nbsp;MixedUse").arg(quality);
    }
}

void DisplayCurrentNEMA_GGA::showSentence(const QString &sentence)
{
    // An empty sentence leaves the last position on screen.
    if (sentence.isEmpty())
        return;
    double lat = 0, lon = 0, height = 0;
    QString time;
    // 88 lies outside the codes 0 to 5 that fixModeText() names, so a quality still at this
    // starting value reads "(88) MixedUse".
    int satellites = 88, quality = 88;
    parseGga(sentence, &lat, &lon, &height, &time, &satellites, &quality);
    // Nine decimals already exceed the minimum width of three, so no padding appears: 51.5 shows
    // as 51.500000000.
    ui->lbLat->setText(QStringLiteral("%1").arg(lat, 3, 'f', 9));
    ui->lbLon->setText(QStringLiteral("%1").arg(lon, 3, 'f', 9));
    ui->lbTime->setText(time);
    ui->lbSVs->setText(QString::number(satellites));
    // Rich text, so the mode's non-breaking blank shows as a blank.
    ui->lbMode->setText(fixModeText(quality));
}
