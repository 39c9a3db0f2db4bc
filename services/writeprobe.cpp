/*
 * Tests write access to a folder by writing bump.txt and later comparing the file with the bytes
 * kept in memory. write() has to run first, as it sets the folder and content the other methods
 * use. A failed open or write is not reported there; it shows when readsBack() returns false.
 */
#include "services/writeprobe.h"

#include "foundation/encoding.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

QString WriteProbe::filePath(const QString &folder)
{
    return folder + QStringLiteral("/bump.txt");
}

void WriteProbe::write(const QString &folder)
{
    m_folder = folder;
    const QString bump = filePath(folder);
    // The random number and the milliseconds make this text differ from an earlier run's, so an
    // old file that could not be replaced does not pass.
    m_content = (QStringLiteral("Trivial file write, confirms VESK has file write privileges. \r\n")
                 + QStringLiteral("Rnd# %1, \r\n").arg(randomNumber(1000000000))
                 + QStringLiteral("Written at %1 (local time).")
                       .arg(QLocale::c().toString(QDateTime::currentDateTime(),
                                                  QStringLiteral("dddd MMMM dd yyyy 'at' hh:mm:ss.zzz t"))))
                    .toUtf8();
    QFile::remove(bump);
    QFile f(bump);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(m_content);
        f.close();
    }
}

bool WriteProbe::readsBack() const
{
    QFile f(filePath(m_folder));
    return f.open(QIODevice::ReadOnly) && f.readAll() == m_content;
}

QString WriteProbe::failureText() const
{
    return QStringLiteral("<b>ERROR:</b> Please fix the below issue and restart.<br><br><font color=blue><b>ERROR:</b></font>"
                          "&nbsp; Unable to write to local folder! &nbsp;&nbsp; Cannot save settings!<br>&nbsp;&nbsp;"
                          "Need to write permissions for:  %1<br><br>")
               .arg(m_folder.toHtmlEscaped())
        + QStringLiteral("<b>ERROR:</b> Please fix the above issue and restart.<br>");
}
