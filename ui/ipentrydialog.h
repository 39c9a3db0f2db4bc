// The small form in which the operator enters one IPv4 address or a range,
// each address as four byte boxes, with an optional mount point name, note,
// ban period and permanent flag. It checks the entry while it is typed and
// enables OK only for an acceptable one; it changes no list itself.
//
// The caller states the purpose: for a ban, an exempt or already banned
// address is refused; for an exemption those are only noted. Address 0 and
// ranges that start at 0 are never accepted, and OK stays off until a
// status update accepts the entry.
#pragma once

#include <QDialog>
#include <QString>

class IPlist;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

class IpEntryDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Purpose { Ban, Exempt };

    IpEntryDialog(QWidget *parent, IPlist *list, const QString &title, Purpose purpose = Purpose::Ban);

    void setUp(const QString &topText, const QString &operationWord, bool showSingle, bool showRange, bool showText,
               bool showDetails, bool singleMode);
    void setSingleAddress(const QString &text);
    void setStartAddress(const QString &text);
    void setEndAddress(const QString &text);
    void setMountPoint(const QString &text);
    void setNote(const QString &text);
    void setPermanent(bool on);

    quint32 singleAddress() const;
    quint32 startAddress() const;
    quint32 endAddress() const;
    QString singleText() const;
    QString startText() const;
    QString endText() const;
    bool isRange() const;
    bool isPermanent() const;
    qint64 banPeriod() const;
    QString mountPoint() const;
    QString note() const;
    QString statusText() const;

private:
    void singleStatus();
    void rangeStatus();
    void chooseSingle(bool single);
    void pasteInto(QSpinBox *const *boxes);
    static quint32 valueOf(QSpinBox *const *boxes);
    static void writeValue(QSpinBox *const *boxes, quint32 value);
    void setOk(bool on);

    IPlist *m_list;
    Purpose m_purpose;
    QString m_word = QStringLiteral("Operating on");
    int m_editedBan = -2;

    QLabel *m_top = nullptr;
    QGroupBox *m_single = nullptr;
    QGroupBox *m_range = nullptr;
    QGroupBox *m_text = nullptr;
    QGroupBox *m_details = nullptr;
    QSpinBox *m_the[4] = {};
    QSpinBox *m_start[4] = {};
    QSpinBox *m_end[4] = {};
    QLabel *m_status = nullptr;
    QLineEdit *m_mount = nullptr;
    QLineEdit *m_note = nullptr;
    QCheckBox *m_perm = nullptr;
    QComboBox *m_period = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
