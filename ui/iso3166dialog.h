// The three-letter ISO 3166 country codes: a dialog that lets the operator
// pick a code by a fragment of its name, by a fragment of the code or from
// the geolocation of an IP address, and an object that answers code-to-name
// look-ups. The table is the program's country resource; a line whose code
// is followed by "#" is a duplicate name, offered for picking but passed
// over by look-ups that skip marked lines.
#pragma once

#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <QVector>

class Console;
class IpGuard;
class IpLocations;
class QRegularExpressionValidator;
class TheServer;

namespace Ui {
class Iso3166Dialog;
}

class Iso3166Dialog : public QDialog
{
    Q_OBJECT
public:
    // The header line in front of the sorted country lines.
    static const QString kHeaderLine;
    // Ticks of 200 ms an IP look-up waits for its geolocation.
    static constexpr int kMaxTicks = 20;

    Iso3166Dialog(QWidget *parent, TheServer *server);
    ~Iso3166Dialog() override;

    // The IP list's look-up and its geolocation records; none: addresses
    // cannot be placed.
    void setIpLists(IpGuard *guard, IpLocations *locations);

    bool loadCodes();
    QString countryName(const QString &code, bool skipMarked) const;
    void applyFilter(const QString &text, bool byCode);
    void clearEntries();
    void setTexts(const QString &title, const QString &question, const QString &explanation, const QString &status);
    void setCode(const QString &code);
    void setIP(const QString &ip);
    QString selectedCode() const;
    QString selectedName() const;
    const QStringList &countryLines() const { return m_lines; }
    static bool isGoodIPstr(const QString &text);

private slots:
    void on_cboText_currentTextChanged(const QString &text);
    void on_chkBox_ShowAll_clicked(bool checked);
    void on_textEntry_textChanged(const QString &text);
    void on_lnISOcode_textEdited(const QString &text);
    void on_tbtnCheckIP_clicked();
    void updateLabel();
    void on_cboText_activated(const QString &text);

private:
    void log(const QString &text, int level);
    void listAll();
    void takeCodeOf(const QString &line);
    static QString codeOf(const QString &line);
    QString locationText(const QString &paddedIp) const;

    Ui::Iso3166Dialog *ui;
    TheServer *m_server;
    bool m_verbose = false;
    Console *m_console = nullptr;
    const QString m_ownerTag = QStringLiteral("0");
    const QString m_logTag = QStringLiteral("ISO");
    IpGuard *m_guard = nullptr;
    IpLocations *m_locations = nullptr;
    QTimer m_lookUpTimer;
    int m_ticks = 0;
    QStringList m_lines;
    QVector<bool> m_marked;
    bool m_busy = false;
    QRegularExpressionValidator *m_codeValidator = nullptr;
    QRegularExpressionValidator *m_ipValidator = nullptr;
};
