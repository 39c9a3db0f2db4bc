// The credentials of the secure cloud storage the backup settings offer as
// an off-site method: access key, secret key, storage object and service
// domain. It turns them into the stored key string kept in the settings and
// back. No transfer exists: nothing here sends a request. The stored form
// only obfuscates (the owner-only settings file protects it), and no key or
// field is ever logged.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class Console;

class awss3 : public QObject
{
    Q_OBJECT
public:
    explicit awss3(QObject *parent = nullptr);

    void init(Console *console, bool verbose);
    void setCredentials(const QString &accessKey, const QString &secretKey, const QString &storageObject,
                        const QString &serviceDomain);
    // Reads a stored key string; one that fails any check changes nothing.
    void setKeyString(const QByteArray &key);
    // The stored key string of the present credentials (new fillers each time).
    QByteArray keyString();
    bool isValid() const;
    QString storageObject() const { return m_storageObject; }
    // The pasted form "#<hex of #a:b:c:d#>#" of a plain "a:b:c:d" text.
    bool makeKeyString(const QString &plain, QString *pasted);

private:
    static void scramble(QByteArray &data, bool reverse);

    QPointer<Console> m_console;
    bool m_verbose = false;
    QString m_storageObject = QStringLiteral("None");
    QString m_serviceDomain;
    QByteArray m_accessKey;
    QByteArray m_secretKey;
    QByteArray m_keyString;
};
