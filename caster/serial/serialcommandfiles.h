// The two device command files of one serial stream: the set-up file sent
// when the stream goes up and the tear-down file sent when it goes down.
// Each holds its path and its text (loaded as UTF-8); a text holding
// "##BAD_FILE_LOAD##" is an error report instead of a file and is never
// sent. Sending runs through one DeviceCommandSender at a time, so a second
// send while one runs is refused with a console line. The commands dialog
// edits this object; the serial source loads and sends through it.
#pragma once

#include "caster/serial/devicecommandfile.h"

#include <QObject>
#include <QPointer>
#include <QString>

class Console;
class DesktopActions;
class DeviceCommandSender;
class MountPt;
class QIODevice;

class SerialCommandFiles : public QObject
{
    Q_OBJECT
public:
    static const char kBadFileLoad[];

    explicit SerialCommandFiles(QObject *parent = nullptr);
    ~SerialCommandFiles() override;

    void bind(bool verbose, Console *console, MountPt *mountPt, QIODevice *port);
    void setMountPt(MountPt *mountPt);
    MountPt *mountPt() const { return m_mountPt; }
    QIODevice *port() const { return m_port; }
    Console *console() const { return m_console; }
    bool isVerbose() const { return m_verbose; }
    void setVerbose(bool on) { m_verbose = on; }
    // The busy cursor while a device sequence is sent (absent headless).
    void setDesktop(DesktopActions *desktop) { m_desktop = desktop; }
    void setPacing(int baud, double bitsPerCharacter);

    // Loads the file into the set-up (true) or tear-down tab: an empty path
    // empties the text; a file that cannot be read puts the error report in.
    // True when a file was read.
    bool loadCommandFile(const QString &path, bool setUp);
    QString text(bool setUp) const { return setUp ? m_setUpText : m_tearDownText; }
    void setText(bool setUp, const QString &text);
    QString path(bool setUp) const { return setUp ? m_setUpPath : m_tearDownPath; }
    void setPath(bool setUp, const QString &path);
    // Writes the tab's text to its path as UTF-8 in one replace; false
    // (reported at level 4) when that fails.
    bool saveFile(bool setUp);

    // Sends the tab's text with start and end lines on the console; false
    // when nothing was started (no text, an error report, a closed port or
    // a send already running).
    bool sendCommands(bool setUp, const QString &title, bool details);
    // The source's send at connect (true) and disconnect, with the busy cursor.
    bool sendDeviceSequence(bool setUp, bool verbose);
    bool isSending() const;
    // The last send ended because the port took no more bytes.
    bool lastSendFailed() const { return m_lastSendFailed; }
    // Ends a running send at once (the end line is still written).
    void abortSend();
    // Console tags of the bound stream.
    void consoleTags(QString *owner, QString *tag) const;

signals:
    // A send started by sendCommands has ended.
    void sendFinished(bool setUp);

private:
    void log(const QString &text, int level) const;
    void setBusy(bool on);

    bool m_verbose = false;
    QPointer<Console> m_console;
    QPointer<MountPt> m_mountPt;
    QPointer<QIODevice> m_port;
    DesktopActions *m_desktop = nullptr;
    bool m_lastSendFailed = false;
    int m_baud = 9600;
    double m_bitsPerChar = 10;
    QString m_setUpPath, m_tearDownPath;
    QString m_setUpText, m_tearDownText;
    QPointer<DeviceCommandSender> m_sender;
    bool m_busy = false;
};
