// The modal editor of the sourcetable entry (STR line) that one local stream
// publishes. It checks every field while it is typed, shows one hint for the
// last field in trouble, keeps OK disabled while anything is wrong and turns
// the entry into an STR line. It stores nothing: the caller reads back the
// record, the line, the name and the hidden flag after acceptance.
#pragma once

#include "model/casterentryfields.h"

#include <QDialog>

class Console;
class IpLocations;
class Iso3166Dialog;
class MountPt;
class TheServer;

namespace Ui {
class casterEntryDialog;
}

class CasterEntryDialog : public QDialog
{
    Q_OBJECT
public:
    // Which field put up the hint shown in the status line.
    enum HintOwner { NoOwner = 0, NameOwner, LatOwner, LonOwner, CityOwner, CountryOwner, MsgOwner, AccessOwner, MiscOwner };

    explicit CasterEntryDialog(QWidget *parent = nullptr);
    ~CasterEntryDialog() override;

    void init(Console *console, MountPt *stream, bool logEdits, bool hideUrlRow, TheServer *server, bool liveStream);
    // Where a country can come from when an entry has none.
    void setIpLocations(IpLocations *locations) { m_ipLocations = locations; }
    void setDefaultValues(const QString &city, const QString &country, const QString &latitude,
                          const QString &longitude, const QString &network, const QString &generator, bool autoFill);
    void setEntryFields(const CasterEntryFields &fields);
    void copyEntryFields(const CasterEntryFields &fields);
    void setFromStrLine(const QString &line);
    void setMountPtName(const QString &name);
    void setLoading(bool on) { m_loading = on; }
    void setHiddenEntry(bool on);
    void resetEntryFields();
    void setHideLocked(bool on);
    void showEntryFields();
    bool buildStrLine(QString *out);
    CasterEntryFields entryFields() const { return m_entry; }
    QString mountPtName() const { return m_entry.mountPt; }
    bool isHiddenEntry() const { return m_entry.hidden; }
    QString summaryText();

    // The name rule on its own: the hint of the first rule the name breaks,
    // empty when it passes every rule but the duplicate check.
    static QString nameRuleHint(const QString &name, bool allowFirstDigit);
    // True when the text holds a character the switches (or the always-bad
    // set) reject.
    static bool hasBadChars(const QString &text, bool comma, bool semicolon, bool colon, bool parens, bool dot,
                            bool underscore, bool dash, bool plus);

private slots:
    void on_iEd_MountPt_editingFinished();
    void on_iEd_URL_editingFinished();
    void on_iEd_City_editingFinished();
    void on_iEd_Country_editingFinished();
    void on_iEd_MsgTypes_editingFinished();
    void on_iEd_Access_editingFinished();
    void on_iEd_Misc_editingFinished();
    void on_iEd_MountPt_textChanged(const QString &text);
    void on_iEd_City_textChanged(const QString &text);
    void on_iEd_MsgTypes_textChanged(const QString &text);
    void on_iEd_Access_textChanged(const QString &text);
    void on_buttonBox_accepted();
    void on_iEd_LocationLat_editingFinished();
    void on_iEd_LocationLon_editingFinished();
    void on_tBtResetAccess_clicked();
    void on_cbo_StreamFormat_currentIndexChanged(int index);
    void on_chk_AutoFillFromStream_stateChanged(int state);
    void on_iEd_Country_textChanged(const QString &text);
    void on_iEd_LocationLat_textChanged(const QString &text);
    void on_iEd_LocationLon_textChanged(const QString &text);
    void validateEntries();
    void on_chkBx_HideInCasterTable_clicked(bool checked);
    void on_toolButton_clicked();
    void updateAcessDetails();
    void on_toolBt_ISO_clicked();
    void on_iEd_Misc_textChanged(const QString &text);

private:
    void log(const QString &text);
    bool checkEntryName(const QString &name, QString *hint);
    void setOkEnabled(bool on);
    // The common steps of a field check; returns false when a rule failed.
    QString takeStatus(HintOwner owner);
    void putStatus(const QString &status, HintOwner owner);
    bool foldInto(class QLineEdit *edit, const QString &text);
    void finishedEdit();
    void checkPosition(const QString &text, bool latitude);
    void fillFormatList();

    Ui::casterEntryDialog *ui;
    bool m_logEdits = false;
    bool m_loading = false;
    Console *m_console = nullptr;
    QString m_consoleOwner;
    QString m_consoleTag;
    TheServer *m_server = nullptr;
    MountPt *m_stream = nullptr;
    IpLocations *m_ipLocations = nullptr;
    CasterEntryFields m_entry;
    bool m_summaryDirty = true;
    QString m_summary;
    QString m_defaultNetwork = QStringLiteral("VESK");
    QString m_defaultGenerator = QStringLiteral("veskNTRIP");
    QString m_defaultCity;
    QString m_defaultCountry;
    QString m_defaultLatitude;
    QString m_defaultLongitude;
    bool m_defaultAutoFill = false;
    bool m_hideUrlRow = false;
    bool m_liveStream = false;
    HintOwner m_hintOwner = NoOwner;
    Iso3166Dialog *m_countryDialog = nullptr;
};
