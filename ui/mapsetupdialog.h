// "Map Display Settings": the operator's editor of the map settings
// (web/mapsettings.h). Every change goes into the settings at once, so the
// next page built uses it; Close writes them to the settings file. One
// dialog exists, shown non-modal from the SetUp menu.
#pragma once

#include <QDialog>

#include <array>

class MapSettings;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class TheServer;

class MapSetupDialog : public QDialog
{
    Q_OBJECT
public:
    MapSetupDialog(MapSettings *settings, TheServer *server, QWidget *parent = nullptr);

    // Shows the stored values again (after a change made elsewhere).
    void loadFromSettings();
    QString statusText() const;

    // The Google key test page; its path, empty when it could not be written.
    QString writeGoogleKeyTestPage();
    // The OpenStreetMap key test page (sample quakes on the stations map's
    // pieces), written like the Google one; its path, or empty.
    QString writeOsmKeyTestPage();

public Q_SLOTS:
    void updateMapType();
    void setDefaults();
    void onLabelUpdate();

private Q_SLOTS:
    void on_chkBx_SetOSMasDefault_clicked(bool checked);
    void on_chkBx_SetGOOasDefault_clicked(bool checked);
    void on_cb_GOOdefaultRev_currentIndexChanged(int index);
    void on_buttonBox_clicked(QAbstractButton *button);
    void on_tb_goMaptiler_clicked();
    void on_tb_goOSM_clicked();
    void on_tb_goGoogleMaps_clicked();
    void on_toolButton_clicked();
    void on_tb_testGOOapikey_clicked();
    void on_tb_testOSMapikey_clicked();

private:
    QString writeTestPage(const QString &name, const QString &page);
    void openTestPage(const QString &path);
    void buildForm();
    void storeValues();
    void pickColour(QToolButton *button, const QString &title);
    static void showColour(QToolButton *button, const QString &text);
    void setStatus(const QString &text);
    bool openSite(const QString &url, const QString &status);

    MapSettings *m_settings = nullptr;
    TheServer *m_server = nullptr;
    bool m_loading = false;
    QTimer *m_timer = nullptr;

    QLabel *lbCurrentStyle = nullptr;
    QToolButton *toolButton = nullptr;
    QTabWidget *tabWidget = nullptr;
    QCheckBox *chkBx_SetOSMasDefault = nullptr;
    QToolButton *tb_goMaptiler = nullptr;
    QToolButton *tb_goOSM = nullptr;
    QCheckBox *chkBx_UseOSMapikey = nullptr;
    QLineEdit *lnEdt_OSMapikey = nullptr;
    QComboBox *cb_OSMdefaultLanguage = nullptr;
    QComboBox *cb_OSMdefaultStyle = nullptr;
    QCheckBox *ckBx_OSMuseClusters = nullptr;
    QCheckBox *chkbx_OSMsetDefaultZoomWider = nullptr;
    QCheckBox *chkbx_OSMallowFullScreen = nullptr;
    QCheckBox *chkbx_OSMshowScale = nullptr;
    QLabel *lbOSMussagetext = nullptr;
    QCheckBox *chkBx_SetGOOasDefault = nullptr;
    QToolButton *tb_goGoogleMaps = nullptr;
    QCheckBox *chkBx_UseGOOapikey = nullptr;
    QLineEdit *lnEdt_GOOapikey = nullptr;
    QAbstractButton *tb_testGOOapikey = nullptr;
    QAbstractButton *tb_testOSMapikey = nullptr;
    QCheckBox *chkBx_UseGooAPIrev = nullptr;
    QComboBox *cb_GOOdefaultRev = nullptr;
    QComboBox *cb_GOOdefaultLanguage = nullptr;
    QComboBox *cb_GOOdefaultStyle = nullptr;
    QCheckBox *ckBx_GOOuseClusters = nullptr;
    QCheckBox *chkbx_GOOsetDefaultZoomWider = nullptr;
    QCheckBox *chkbx_GOOallowFullScreen = nullptr;
    QCheckBox *chkbx_GOOshowScale = nullptr;
    QLabel *lbGOOussagetext = nullptr;
    std::array<QCheckBox *, 4> chkBx_ShowR {};
    std::array<QSpinBox *, 4> theRradius {};
    std::array<QToolButton *, 4> rLineColor {};
    std::array<QSpinBox *, 4> theRwidth {};
    std::array<QToolButton *, 4> rFillColor {};
    std::array<QDoubleSpinBox *, 4> theRopacity {};
    QToolButton *base2RovLineColor = nullptr;
    QSpinBox *base2RovLineWidth = nullptr;
    QToolButton *roverPathLineColor = nullptr;
    QSpinBox *roverPathLineWidth = nullptr;
    QLabel *lbStatus = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};
