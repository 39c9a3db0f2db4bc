// A small top-level window with the last GGA position a serial receiver put
// into its stream: latitude, longitude, UTC time, satellite count and fix.
#pragma once

#include "streams/ggadisplaysink.h"

#include <QDialog>

namespace Ui {
class DisplayCurrentNEMA_GGA;
}

class DisplayCurrentNEMA_GGA : public QDialog, public GgaDisplaySink
{
    Q_OBJECT
public:
    explicit DisplayCurrentNEMA_GGA(QWidget *parent = nullptr);
    ~DisplayCurrentNEMA_GGA() override;

    void start(const QString &name) override;
    void showGga(const QString &sentence) override { showSentence(sentence); }
    void showSentence(const QString &sentence);
    static QString fixModeText(int quality);

private:
    Ui::DisplayCurrentNEMA_GGA *ui;
};
