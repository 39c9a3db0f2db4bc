// The two summary panels beside the log: streams coming up and going down,
// clients connecting and leaving (and ban events). A line repeated for the
// same stream or client is rewritten with a repeat count instead of added
// again. GUI thread only.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

class MountPt;

class ConsoleSummaries
{
public:
    void setPanels(QPlainTextEdit *clientPanel, QPlainTextEdit *streamPanel);
    QPlainTextEdit *clientPanel() const { return m_clientPanel; }
    QPlainTextEdit *streamPanel() const { return m_streamPanel; }

    // Off: the four note operations write nothing.
    void setShowSummaries(bool on) { m_show = on; }
    bool showSummaries() const { return m_show; }
    // On: a client that asked for a bare "CMD", and the document viewer's
    // own report requests, are not listed.
    void setHideCommands(bool on) { m_hideCommands = on; }
    bool hideCommands() const { return m_hideCommands; }

    void noteStreamUp(const MountPt *mp, qint64 msDown);
    void noteStreamDown(const MountPt *mp, qint64 msUp, bool wasUp);
    void noteClientUp(const MountPt *client, bool labelCommands, bool sandboxed);
    void noteClientDown(const MountPt *client, qint64 msUp, bool bad, bool labelCommands, bool sandboxed);

    // The line writers; `name` and `label` are plain text, `marker` and
    // `event` markup.
    void addStreamSummaryLine(const QString &name, const QString &marker, const QString &time,
                              const QString &extra, qint64 ms);
    void addClientSummaryLine(const QString &label, const QString &event, const QString &time,
                              const QString &extra);

    // The short, escaped form of what a client asked for; the client's IP
    // address fills the short forms.
    static QString commandLabel(const QString &name, const MountPt *client);

    void scrollToEnd();
    qint64 characterCount() const;

private:
    static void replaceLastLine(QPlainTextEdit *panel, const QString &html);
    static QString nowText();

    QPointer<QPlainTextEdit> m_clientPanel;
    QPointer<QPlainTextEdit> m_streamPanel;
    bool m_show = true;
    bool m_hideCommands = true;

    QString m_lastName, m_lastMarker, m_streamFirstTime, m_streamExtra;
    int m_streamRepeats = 1;
    QString m_lastKey, m_lastEvent, m_clientFirstTime, m_clientExtra;
    int m_clientRepeats = 1;
};
