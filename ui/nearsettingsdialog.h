// The modal dialog in which the operator edits one NEAR stream: its mount
// point name, its pool's data format, the region name, the three distances,
// the region circle, the station list, the content that pool members must
// carry, the send-ECEF switch and whether the entry is hidden from the
// caster table. It reads from and writes into the `Nearest` it is given (the
// NEAR table hands it a working copy) and nothing else of the stream; the
// values are written on OK only, except the region switch, which empties the
// given stream's pools at once.
#pragma once

#include <QDialog>
#include <QPointer>

class Console;
class Nearest;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TheServer;

class NearSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NearSettingsDialog(TheServer *server, QWidget *parent = nullptr);
    ~NearSettingsDialog() override;

    // Binds, fills and then connects, so filling runs no slot.
    void setUp(Nearest *stream, Console *console, bool verbose);

    // True when the text holds an always-forbidden character or one of a
    // group that is switched on: (a) ",", (b) ";", (c) "(" ")", (d) "." "+"
    // (and "-" with f), (e) "_", (f) "-".
    static bool hasForbiddenChars(const QString &text, bool a, bool b, bool c, bool d, bool e, bool f);
    // The reason a mount point or region name is refused; empty when it passes.
    QString validateMountPtName(const QString &text) const;
    static QString validateRegionName(const QString &text);

    int contentFlags() const { return m_contentFlags; }

    void accept() override;

    // The form's controls, for the window's callers and the tests.
    QLineEdit *mountPtEdit() const { return m_name; }
    QLineEdit *regionEdit() const { return m_region; }
    QComboBox *poolTypeCombo() const { return m_poolType; }
    QDoubleSpinBox *maxBaseLineBox() const { return m_maxBaseLine; }
    QDoubleSpinBox *hysteresisBox() const { return m_hysteresis; }
    QSpinBox *maxSpanBox() const { return m_maxSpan; }
    QGroupBox *regionGroup() const { return m_regionGroup; }
    QGroupBox *stationListGroup() const { return m_listGroup; }
    QLabel *stationListLabel() const { return m_listLabel; }
    QPushButton *editListButton() const { return m_editList; }
    QGroupBox *contentGroup() const { return m_contentGroup; }
    QCheckBox *contentBox(int bit) const;
    QSpinBox *minGpsBox() const { return m_minGps; }
    QSpinBox *minGloBox() const { return m_minGlo; }
    QSpinBox *minGalBox() const { return m_minGal; }
    QSpinBox *minCompassBox() const { return m_minCompass; }
    QCheckBox *sendEcefBox() const { return m_sendEcef; }
    QCheckBox *hideBox() const { return m_hide; }
    QPushButton *okButton() const;
    QPushButton *resetDistancesButton() const { return m_resetDistances; }
    QPushButton *resetContentsButton() const { return m_resetContents; }

public slots:
    void onSettingsResetClicked();
    void onContentsResetClicked();
    void onMountPtNameChanged();
    void onRegionNameChanged();
    void onPoolTypeComboIndexChanged(int index);
    void onUseRegionChecked(bool on);
    void onContentCheckboxChecked(bool checked);
    void onUseStationListCheckboxChecked(bool on);
    void onEditListedStationsClicked();
    void on_toolButton_clicked();

private:
    void buildForm();
    void fillFromStream();
    void clearContentBoxes();
    void log(const QString &text, int level) const;
    void refuse(QLineEdit *field, const QString &restore, const QString &title, const QString &reason);

    TheServer *m_server = nullptr;
    QPointer<Nearest> m_stream;
    Console *m_console = nullptr;
    QString m_owner;
    QString m_tag;
    bool m_verbose = false;
    int m_contentFlags = 0;

    QLineEdit *m_name = nullptr;
    QLabel *m_warnings = nullptr;
    QLabel *m_multiCasterList = nullptr;
    QComboBox *m_poolType = nullptr;
    QLineEdit *m_region = nullptr;
    QPushButton *m_casters = nullptr;
    QToolButton *m_help = nullptr;
    QDoubleSpinBox *m_maxBaseLine = nullptr;
    QDoubleSpinBox *m_hysteresis = nullptr;
    QSpinBox *m_maxSpan = nullptr;
    QPushButton *m_resetDistances = nullptr;
    QGroupBox *m_regionGroup = nullptr;
    QDoubleSpinBox *m_lat = nullptr;
    QDoubleSpinBox *m_lon = nullptr;
    QDoubleSpinBox *m_radius = nullptr;
    QGroupBox *m_listGroup = nullptr;
    QLabel *m_listLabel = nullptr;
    QPushButton *m_editList = nullptr;
    QGroupBox *m_contentGroup = nullptr;
    // The eleven content boxes in bit order (1, 2, 4 ... 1024).
    QCheckBox *m_content[11] = {};
    QSpinBox *m_minGps = nullptr;
    QSpinBox *m_minGlo = nullptr;
    QSpinBox *m_minGal = nullptr;
    QSpinBox *m_minCompass = nullptr;
    QPushButton *m_resetContents = nullptr;
    QCheckBox *m_sendEcef = nullptr;
    QCheckBox *m_hide = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
