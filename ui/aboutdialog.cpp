/*
 * Builds a dialog that shows the program's revision, credits, a support label and a link to the
 * licence file. The constructor does all the work once: it creates the child widgets, fills them
 * from the helpers, then arranges them in nested layouts. The helpers find the support address in
 * the settings, find the licence on disk and paint both logos. Settings and files are read while
 * the dialog is being built, so its labels keep what was found then.
 */
#include "ui/aboutdialog.h"

#include "foundation/appsettings.h"
#include "foundation/timetexts.h"
#include "ui/logolabel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// VESK_RELEASE must expand to a string literal, because it initialises a char array.
const char kRevision[] = VESK_RELEASE;
const char kLicenceFile[] = "veskNTRIP-license.html";

// The marks are drawn here, so the dialog needs no picture files.
QPixmap mark(const QSize &size, const QString &text, const QColor &colour, int pointSize)
{
    QPixmap pixmap(size);
    pixmap.setDevicePixelRatio(1);
    // A new pixmap holds undefined pixels, so it is cleared before painting; the area outside the
    // rounded corners stays transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Leaves a 4 pixel margin on each side: a 240 by 240 mark gets a 232 by 232 rectangle.
    painter.drawRoundedRect(QRectF(QPointF(4, 4), QSizeF(size) - QSizeF(8, 8)), 18, 18);
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(pointSize);
    painter.setFont(font);
    // The shape was drawn without a pen to avoid an outline; text needs one, or nothing would
    // appear.
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return pixmap;
}

QString supportSite()
{
    const QString site = AppSettings::instance()->getMisc(QStringLiteral("helpSiteUrl"), QString()).toString().trimmed();
    return QUrl(site).scheme() == QLatin1String("https") ? site : QString();
}
} // namespace

// Tries the program's own folder first, then the shared one: for /opt/v/bin the second try is in
// /opt/v/bin/../share/veskNTRIP. If neither holds the file, the first path is still returned, so
// the result is never empty but may name a missing file.
QUrl AboutDialog::licenceUrl()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QLatin1Char('/') + QLatin1String(kLicenceFile);
    const QString shared = QFileInfo(dir + QStringLiteral("/../share/veskNTRIP/") + QLatin1String(kLicenceFile))
                               .absoluteFilePath();
    for (const QString &path : {beside, shared}) {
        if (QFileInfo(path).isFile())
            return QUrl::fromLocalFile(path);
    }
    return QUrl::fromLocalFile(beside);
}

QString AboutDialog::creditsHtml()
{
    return QStringLiteral(
               "<p><font color=blue size=5><b>VESK</b></font><br><font color=blue size=4>An NTRIP caster that brings "
               "GNSS reference station corrections to many NTRIP clients.</font></p>")
        + QStringLiteral(
              "veskNTRIP and its companion tools are made and offered by TRVA.<br>"
              "veskNTRIP is the property of TRVA; all rights not granted in the license are reserved.<br>"
              "TRVA built veskNTRIP with the help of the work of others, gratefully acknowledged:"
              "<br><br>The application framework and its network, serial port and widget modules."
              "<br><br>The GNSS positioning and RTCM decoding library."
              "<br><br>The compression and archive libraries used for back-ups."
              "<br><br>The icons and pictures of the dialogs, drawn for this program.")
        + QString() + QStringLiteral("<br>Refer to the license file for further details.")
        + QStringLiteral("<br><br>Comments about <font color=blue><b>VESK</b></font> are welcome through the "
                         "support channel your copy came with.");
}

AboutDialog::AboutDialog(QWidget *parent, TheServer *server) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About %1").arg(QStringLiteral("VESK")));

    m_programLogo = new LogoLabel(mark(QSize(240, 240), QStringLiteral("VESK"), QColor(0x1d, 0x4e, 0x89), 40)
                                      .scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                                  this, server);
    m_programLogo->setObjectName(QStringLiteral("programLogo"));
    // The product's site, when a secure one is set.
    m_programLogo->setLink(!supportSite().isEmpty());

    // No text format is set, so QLabel has to detect rich text. The line break tags make it do so;
    // without them the non-breaking space entity would show as typed.
    m_revision = new QLabel(QStringLiteral("VESK, &nbsp; Revision:%1 of %2").arg(QLatin1String(kRevision), buildDateText())
                                + QStringLiteral("<br><br>"),
                            this);
    m_revision->setObjectName(QStringLiteral("revisionLabel"));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_revision);

    // An empty address turns the label into plain text with no link to open. Otherwise the address
    // is escaped, so that a quote in it can't end the href attribute early.
    const QString site = supportSite();
    m_support = new QLabel(site.isEmpty() ? QStringLiteral("Online Product Support")
                                          : QStringLiteral("<a href=\"%1\">Online Product Support</a>")
                                                .arg(site.toHtmlEscaped()),
                           this);
    m_support->setObjectName(QStringLiteral("supportLabel"));
    m_support->setOpenExternalLinks(!site.isEmpty());
    m_support->setTextFormat(site.isEmpty() ? Qt::PlainText : Qt::RichText);
    m_support->setToolTip(QStringLiteral("Seek here for the user's manuals and online support."));

    // The URL is percent-encoded first, turning a space in the install path into %20, then escaped
    // for use inside the attribute.
    m_licence = new QLabel(QStringLiteral("<a href=\"%1\">View End User License Agreement</a>")
                               .arg(licenceUrl().toString(QUrl::FullyEncoded).toHtmlEscaped()),
                           this);
    m_licence->setObjectName(QStringLiteral("licenceLabel"));
    m_licence->setOpenExternalLinks(true);

    // The maker's mark links nowhere.
    m_makerLogo = new LogoLabel(mark(QSize(180, 100), QStringLiteral("TRVA"), QColor(0x55, 0x55, 0x55), 22)
                                    .scaled(100, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                                this, server);
    m_makerLogo->setObjectName(QStringLiteral("makerLogo"));
    // Set after construction, so it replaces any cursor the label had until then.
    m_makerLogo->setCursor(Qt::ArrowCursor);

    m_credits = new QTextEdit(this);
    m_credits->setObjectName(QStringLiteral("creditsField"));
    m_credits->setReadOnly(true);
    m_credits->setHtml(creditsHtml());
    m_credits->moveCursor(QTextCursor::Start);
    // With no fill of its own, the viewport lets the dialog's background show behind the credits.
    m_credits->viewport()->setAutoFillBackground(false);

    auto *links = new QVBoxLayout;
    links->addWidget(scroll);
    links->addWidget(m_support);
    links->addWidget(m_licence);
    auto *top = new QHBoxLayout;
    top->addWidget(m_programLogo);
    top->addLayout(links);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_credits);
    bottom->addWidget(m_makerLogo);
    // Passing the dialog installs this as its top layout, which takes over the nested ones. It
    // must be filled before the size hint is read below.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
    // Opens at the size its content asks for; it may be made larger, never
    // so small that a text is cut.
    resize(sizeHint());
    setSizeGripEnabled(true);
}
