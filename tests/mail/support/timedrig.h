// A program started on a data folder with one timed account, a base that
// pushes its stream and curl rovers of the account, each from an address of
// its own, on an injected clock that the use-time mail tests step; and the
// subjects of the mails the local SMTP server took.
#pragma once

#include "accounts/useraccountstore.h"
#include "caster/server/theserver.h"
#include "caster/upkeep/periodictasks.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "services/casterapp.h"
#include "support/localsmtp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

// The program on a data folder with a push-in reservation MP1, the timed
// account timed1 of the customer CA003001 and that customer; a base pushing
// MP1 and curl rovers of timed1.
class TimedRig
{
public:
    TimedRig(QTemporaryDir &tmp, ManualClock &clock, const TrustedSmtpd &smtp, const QByteArray &useDetails)
        : m_tmp(tmp), m_clock(clock), m_port(freePort())
    {
        dir = listeningMailDataDir(tmp, smtp.port, m_port);
        if (dir.isEmpty())
            return;
        {
            QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
            s.setValue(QStringLiteral("Misc/anonymousUser"), false);
            s.setValue(QStringLiteral("Misc/operatorEmail"), QStringLiteral("op@example.org"));
        }
        writeFile(dir + QStringLiteral("/reservations"),
                  "[PushedInReservations]\n0\\mountPt=MP1\n0\\password=pw1\n0\\oneIp=false\n0\\parsing=false\n");
        writeFile(dir + QStringLiteral("/NtripUserAccounts.ini"),
                  "[UA000002]\norgKey=UA000002\nname=timed1\npassword=" + QByteArray("timed-secret").toBase64()
                      + "\ndisabled=false\nconnectionLimit=9\nowner=CA003001\nbyUse\\mode=1\nbyUse\\details=\"" + useDetails
                      + "\"\n");
        writeFile(dir + QStringLiteral("/NtripCustomerAccounts.ini"),
                  "[CA003001]\norgKey=CA003001\nnickname=Acme\ncontacts\\Primary%20eMail%3A=owner@acme.example\n");
    }
    ~TimedRig() { stop(); }

    // Starts the program and lets the base in.
    bool start()
    {
        app = std::make_unique<CasterApp>(headlessOptions(dir, &m_clock));
        if (!app->open())
            return false;
        app->start();
        if (!app->server())
            return false;
        m_clock.advanceMs(200000); // past the listener's first minutes
        m_base = std::make_unique<QTcpSocket>();
        m_base->connectToHost(QHostAddress::LocalHost, m_port);
        if (!m_base->waitForConnected(5000))
            return false;
        m_base->write("SOURCE pw1 /MP1\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n");
        if (!waitFor([&] { return m_base->bytesAvailable() > 0 || m_base->state() != QAbstractSocket::ConnectedState; }, 10000))
            return false;
        return m_base->readAll().startsWith("ICY 200 OK");
    }

    // The rovers hang up and the program shuts down, saving.
    void stop()
    {
        for (auto &curl : m_rovers) {
            if (curl) {
                curl->kill();
                curl->waitForFinished(5000);
            }
        }
        m_rovers.clear();
        m_base.reset();
        if (app)
            app->shutDown();
        app.reset();
    }

    // A rover from 127.0.0.(slot + 2): a new one in a slot whose rover is
    // gone, else the one there hangs up and dials again.
    void dial(int slot)
    {
        if (int(m_rovers.size()) <= slot)
            m_rovers.resize(slot + 1);
        if (m_rovers[slot]) {
            m_rovers[slot]->kill();
            m_rovers[slot]->waitForFinished(5000);
        }
        auto curl = std::make_unique<QProcess>();
        m_file[slot] = m_tmp.filePath(QStringLiteral("rover%1").arg(++m_dialled));
        curl->start(QStringLiteral("curl"),
                    {QStringLiteral("-s"), QStringLiteral("-N"), QStringLiteral("--interface"),
                     QStringLiteral("127.0.0.%1").arg(slot + 2), QStringLiteral("-u"), QStringLiteral("timed1:timed-secret"),
                     QStringLiteral("-H"), QStringLiteral("Ntrip-Version: Ntrip/2.0"), QStringLiteral("-o"), m_file[slot],
                     QStringLiteral("http://127.0.0.1:%1/MP1").arg(m_port)});
        m_rovers[slot] = std::move(curl);
    }
    // Rovers whose connection ended (curl gave up) are left out.
    int liveRovers() const
    {
        int n = 0;
        for (const auto &curl : m_rovers)
            n += curl && curl->state() != QProcess::NotRunning ? 1 : 0;
        return n;
    }

    // The base sends a chunk and every live rover has it: all are
    // connected and the stream is fresh, whatever the clock did.
    bool feed()
    {
        QMap<int, qint64> before;
        for (int i = 0; i < int(m_rovers.size()); ++i)
            before[i] = QFileInfo(m_file.value(i)).size();
        QElapsedTimer sent;
        return waitFor([&] {
            // A rover still connecting gets the next chunk.
            if (!sent.isValid() || sent.elapsed() >= 100) {
                m_base->write(QByteArray(40, 'x'));
                m_base->flush();
                sent.start();
            }
            for (int i = 0; i < int(m_rovers.size()); ++i) {
                if (m_rovers[i] && m_rovers[i]->state() != QProcess::NotRunning
                    && QFileInfo(m_file.value(i)).size() <= before.value(i))
                    return false;
            }
            return true;
        }, 20000);
    }

    // Ten seconds of the clock at a time: the sender's time-outs run on it,
    // and the base stays within its silence limit; then the periodic
    // booking.
    bool pass(int steps)
    {
        for (int s = 0; s < steps; ++s) {
            m_clock.advanceMs(10000);
            if (!feed())
                return false;
        }
        app->server()->tasks().do5MinuteTasks(m_clock.nowUtc());
        // The task pauses the listeners; the scheduler takes them back.
        app->server()->listeners().resumeAcceptingAll();
        return true;
    }

    int lines(const QString &text) const
    {
        int n = 0;
        for (const ConsoleEntry &e : app->console()->snapshot())
            n += e.text.contains(text) ? 1 : 0;
        return n;
    }
    QString tail() const
    {
        QStringList texts;
        for (const ConsoleEntry &e : app->console()->snapshot())
            texts << e.text.left(160);
        return texts.mid(qMax(0, texts.size() - 12)).join(QLatin1Char('\n'));
    }
    UserAccount *account() const
    {
        UserAccountStore *store = app->server()->accountStore();
        return store->getUserAt(store->findUserIndex(QStringLiteral("timed1")));
    }

    QString dir;
    std::unique_ptr<CasterApp> app;

private:
    QTemporaryDir &m_tmp;
    ManualClock &m_clock;
    const quint16 m_port;
    std::unique_ptr<QTcpSocket> m_base;
    std::vector<std::unique_ptr<QProcess>> m_rovers;
    QMap<int, QString> m_file;
    int m_dialled = 0;
};

inline const QString kQueued = QStringLiteral("Email queued for");

inline QStringList subjects(const QString &mailDir)
{
    QStringList list;
    QStringList files = QDir(mailDir).entryList({QStringLiteral("msg*.json")});
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        return a.mid(3).section(QLatin1Char('.'), 0, 0).toInt() < b.mid(3).section(QLatin1Char('.'), 0, 0).toInt();
    });
    for (const QString &f : files)
        list << QJsonDocument::fromJson(readAll(mailDir + QLatin1Char('/') + f)).object().value(QStringLiteral("subject")).toString();
    return list;
}

