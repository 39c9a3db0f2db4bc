// The real caster for end-to-end tests and the peers that talk to it: a
// data folder of fixture files in a temporary directory, a home and XDG
// folders of its own, the program started through the run script on a port
// the system picked, and outside programs or raw sockets as NTRIP peers.
// Every wait is bounded.
#pragma once

#include "common/testkit.h"
#include "foundation/rtklibapi.h"

#include <QProcess>
#include <QTemporaryDir>

// The user account of the fixture's users file, as user:password.
inline const QString kRover = QStringLiteral("rover:rpass");

// A client's bytes are whole or cut warm-up frames followed by exactly the file.
inline bool isWarmUpThenFile(const QByteArray &got, const QByteArray &warm, const QByteArray &file)
{
    if (!got.endsWith(file))
        return false;
    const QByteArray lead = got.left(got.size() - file.size());
    return warm.repeated(lead.size() / warm.size() + 1).endsWith(lead);
}

// Whether a sourcetable lists the mount point.
inline bool listed(const QByteArray &table, const char *name)
{
    return table.contains(QByteArray("STR;") + name + ';');
}

// One outside program; what it prints is collected as it comes.
class Peer
{
public:
    Peer(const QString &program, const QStringList &args);
    ~Peer();

    bool started();
    QByteArray out();
    QByteArray err();
    void write(const QByteArray &bytes);
    void endInput();
    bool finished(int ms);
    int exitCode() const;
    void stop();

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// One request on a raw socket (from the given loop-back address, or any);
// everything the caster sends until it closes or ms pass.
QByteArray exchange(quint16 port, const QByteArray &request, int ms = 5000, const QString &from = QString());
// The sourcetable as an NTRIP 1 client and as curl in NTRIP 2 form get it.
// scripts/run.sh of this source tree.
QString runScript();
QByteArray rev1Table(quint16 port);
QByteArray rev2Table(quint16 port);
// Writes the warm-up bytes to a pushing source every 200 ms until the
// sourcetable lists its mount point, for at most ms.
bool pushUntilListed(Peer &source, quint16 port, const QByteArray &mountPt, const QByteArray &warm, int ms = 30000);
// An RTCM 3 frame of a station position record, made by RTKLIB.
QByteArray stationFrame(rtcm_t *rtcm, int type, int station, double dx);
// A station stream for the relay, push-out and slot tests: a warm-up frame
// naming a station the file never names, and a file of at least 20,000 bytes
// of station position records. A failure fails the calling test.
void stationStream(QByteArray *warm, QByteArray *file);
// The text of every weekly connections log file in the folder tree.
QByteArray weeklyLogText(const QString &dir);
// The text of every console file ("Console*") in the folder tree.
QByteArray consoleFileText(const QString &dir);
// Every file of the folder tree, one text.
QByteArray allFiles(const QString &dir);
// The first file of the folder tree that holds the text, with what
// surrounds it; empty when none does.
QByteArray whereIs(const QString &dir, const QByteArray &needle);
// A self-signed certificate for 127.0.0.1 (also as its alternative name)
// made by openssl: cert.pem and
// key.pem in the folder. A failure fails the calling test.
void makeTestCertificate(const QString &dir);
// Listener 1 of the settings file serves TLS on 127.0.0.1 at the port with
// that folder's certificate, started with listener 0.
void addTlsListener(const QString &settingsFile, quint16 port, const QString &certDir);

class CasterRun
{
public:
    CasterRun();
    ~CasterRun();

    // Makes the folders and picks the port; a failure fails the calling test.
    void prepare();
    QString dataDir() const { return m_dir; }
    quint16 port() const { return m_port; }
    QString url(const QString &path) const;
    // Copies a file of tests/e2e/data into the data folder, "@PORT@" replaced.
    void writeFixture(const char *name);
    // Starts the program and waits until it serves
    // the sourcetable (clients get a start-up page for the first minute).
    // `extra` adds to the program's environment (a display, for one).
    void start(const QProcessEnvironment &extra = QProcessEnvironment());
    // SIGTERM, then the program must end normally with exit code 0.
    void terminate();
    // A second copy beside the test's main one: started in a process space
    // of its own (the single-copy check sees only its own processes), on the
    // same network. Ending it kills it at once.
    void setOwnProcessSpace(bool own) { m_ownSpace = own; }
    // The program's stderr goes to the end of this file from the next start
    // on, instead of the test's own.
    void keepStderrIn(const QString &path) { m_stderrPath = path; }
    void kill();
    QProcess &process() { return m_caster; }

private:
    QTemporaryDir m_tmp;
    QString m_dir;
    quint16 m_port = 0;
    QProcess m_caster;
    bool m_ownSpace = false;
    QString m_stderrPath;
};
