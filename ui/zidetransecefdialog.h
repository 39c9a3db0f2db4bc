// The ECEF translation of one stream: the precise base-station position,
// antenna height and indicator bits that the Translate stage puts into
// MT1005/1006 in place of what the base station sends, and how often the
// translated message may go out. New values are entered as ECEF X/Y/Z or as
// latitude/longitude/height (each recomputed from the other) and can be
// nudged by local offsets in metres; the difference from the sent position
// is shown with a warning when it is large.
//
// The dialog edits the setting string in a copy of the stream's translation
// list; the translations dialog applies it when the dialog is accepted. The
// live translation keeps running unchanged while the dialog is open (rovers
// must not get the untranslated position because someone looks at it).
//
// Numbers are read and written in the C locale: a comma decimal would cut X
// and the stream's reader expects dots.
#pragma once

#include "ui/zidebinding.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

class ProcessStream;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QRadioButton;
class QTimer;
class QVBoxLayout;

class ZideTransEcefDialog : public QDialog
{
    Q_OBJECT
public:
    // The year field of MT1005/1006 (DF021) has 6 bits.
    static constexpr int kMaxYear = 63;

    explicit ZideTransEcefDialog(QWidget *parent = nullptr);
    ~ZideTransEcefDialog() override;

    void setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup);
    // False when the stream has no RTCM 3 state to edit (nothing decoded yet).
    bool isUsable() const { return m_usable; }
    const ZideBinding &binding() const { return m_binding; }

    bool isNewDataActive() const;
    QString offsetDistanceText() const;
    QString antennaHeightChangeText() const;
    QStringList getTransList();
    QStringList getSavedTransList() const { return m_saved; }
    QString maxSendRateText() const;

    bool useECEFstr(const QString &setting);
    QString makeECEFstr();
    static QString qcText(int indicator);
    // The warning line for an offset of d metres with a height change of dHt.
    static QString offsetWarning(double d, double dHt);
    QString warningText() const;
    QString statusText() const;
    // The Save confirmation while it is open.
    QMessageBox *confirmBox() const;

public slots:
    void updateStreamData();
    void setWidgetState(bool on);

signals:
    void helpRequested(const QString &topic);

private slots:
    void on_tBtnOscAndQCdetails_clicked();
    void on_btReset_clicked();
    void on_btRecapture_clicked();
    void on_btMapIt_clicked();
    void on_btSave_clicked();
    void on_btCancel_clicked();
    void on_btnOffsetApply_clicked();
    void on_btnOffsetRemove_clicked();
    void on_cboBx_MaxSendRate_currentIndexChanged(int index);
    void on_gbNewData_clicked(bool checked);
    void on_nX_textChanged(const QString &text);
    void on_nY_textChanged(const QString &text);
    void on_nZ_textChanged(const QString &text);
    void on_nLat_textChanged(const QString &text);
    void on_nLon_textChanged(const QString &text);
    void on_nHt_textChanged(const QString &text);
    void on_sBox_nAntHt_valueChanged(double value);
    void on_nYear_textChanged(const QString &text);
    void on_helpToolButton_clicked();

private:
    void buildForm();
    // The form's parts, top to bottom (the keyboard's tab order).
    void buildSentGroup(QVBoxLayout *top);
    void buildNewGroup(QVBoxLayout *top);
    void buildOffsetGroups(QVBoxLayout *top);
    void buildSendingRow(QVBoxLayout *top);
    void xyzToLlh();
    void llhToXyz();
    void llhToXyz(double lat, double lon, double height);
    void updateOffsetDisplay();
    void saveOffsetBase();
    void showSentValues();
    void clearSentValues();
    bool yearAcceptable() const;
    void finishSave();

    ZideBinding m_binding;
    bool m_usable = false;
    bool m_updating = false;
    double m_undo[4] = {0, 0, 0, 0}; // antenna height, X, Y, Z
    double m_base[3] = {0, 0, 0};    // latitude, longitude (degrees), height
    QStringList m_list;
    QStringList m_saved;
    QString m_found;
    QString m_lastLogged;
    QTimer *m_timer = nullptr;
    QPointer<QMessageBox> m_confirm;

    QGroupBox *gbAsSent = nullptr, *gbNewData = nullptr, *gbDeltaShifts = nullptr;
    QLabel *sX = nullptr, *sY = nullptr, *sZ = nullptr, *sLat = nullptr, *sLon = nullptr, *sHt = nullptr;
    QLabel *sYear = nullptr, *sAntHt = nullptr, *lb_sQCycle = nullptr, *lb_nQCycle = nullptr;
    QCheckBox *ck_s[5] = {};
    QCheckBox *ck_n[5] = {};
    QLineEdit *nYear = nullptr, *nX = nullptr, *nY = nullptr, *nZ = nullptr, *nLat = nullptr, *nLon = nullptr,
              *nHt = nullptr;
    QDoubleSpinBox *sBox_nAntHt = nullptr;
    QLabel *deltaX = nullptr, *deltaY = nullptr, *deltaZ = nullptr, *deltaDist = nullptr, *deltaLat = nullptr,
           *deltaLon = nullptr, *deltaHt = nullptr;
    QDoubleSpinBox *spinBox_OffsetLat = nullptr, *spinBox_OffsetLong = nullptr, *spinBox_OffsetHt = nullptr;
    QPushButton *btnOffsetRemove = nullptr, *btMapIt = nullptr, *btCancel = nullptr;
    QRadioButton *rBt_MT1005 = nullptr, *rBt_MT1006 = nullptr, *rBt_MTauto = nullptr;
    QRadioButton *rBt_SendOnArrive = nullptr, *rBt_SendEvery = nullptr;
    QComboBox *cboBx_MaxSendRate = nullptr;
    QLabel *lbWarnOnLargeOffset = nullptr, *lbYearWarning = nullptr, *lbStatus = nullptr;
};
