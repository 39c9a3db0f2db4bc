// The built-in table of RTCM message titles and explanations, turned into
// HTML tooltips for the message numbers the program shows. One object for
// the program, loaded once at start-up and read-only afterwards.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class Console;

class toolTips : public QObject
{
    Q_OBJECT
public:
    // Parts of a tooltip, combined by the caller.
    enum Option {
        StdNumber = 1,   // "%1: " with the standard number
        StdName = 2,     // the standard's name, bold, and a line break
        MsgNumber = 4,   // "%1: " with the message number
        BoldTitle = 8,   // the whole title, bold and unbroken
        ShortTitle = 16, // the title's first sentence (without bit 8)
        ShortText = 32,  // the text's first sentence
        WholeText = 64,  // the whole text (without bit 32)
    };

    struct Tip
    {
        int standard = 0;
        int msg = 0;
        QString title;
        QString text;
    };
    struct Standard
    {
        int number = 0;
        QString name;
    };

    static toolTips *instance();
    // Stores the flag and the console, becomes a child of the parent and
    // loads the built-in table.
    void init(bool verbose, Console *console, QObject *parent);
    // Reads a table; false when it is missing or cannot be opened.
    bool load(const QString &path = QStringLiteral("://resources/MessageTips.csv"));

    // The tooltip of one message; empty before the object exists.
    static QString getTipText(int standard, int msg, int options);
    // Whether the table holds the pair (the object must exist).
    static bool hasTip(int standard, int msg);
    QString buildTipText(int standard, int msg, int options) const;
    const Tip *findTip(int standard, int msg) const;
    const QList<Tip> &tips() const { return m_tips; }
    const QList<Standard> &standards() const { return m_standards; }

    static QString firstSentence(const QString &text);
    static QString cleanField(const QString &field, bool endWithPeriod);
    void checkStandards();

private:
    explicit toolTips(QObject *parent = nullptr);
    void log(const QString &text, int level) const;
    QString standardName(int standard) const;

    bool m_verbose = false;
    Console *m_console = nullptr;
    QString m_owner;
    QString m_tag;
    QList<Tip> m_tips;
    QList<Standard> m_standards;
    const QString m_breakMarker = QStringLiteral("^^");
};

// The text padded with spaces to |width| characters: in front for a
// negative width, behind otherwise; at most 22 spaces are added.
QString padToWidth(const QString &text, int width);
// The text in bold when it is shorter than minLength, or when checkBreaks is
// set and it holds a space, hyphen, underscore or tab.
QString boldNameText(const QString &text, int minLength, bool checkBreaks);
