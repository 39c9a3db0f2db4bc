// The user account editor's geo fence: the circle or rectangle a user must
// stay within, its degrees-minutes-seconds and area read-outs, and the map
// page that shows it.
#include "ui/editoneuseraccount.h"

#include "accounts/accountsview.h"
#include "accounts/useraccount.h"
#include "accounts/useraccountstore.h"
#include "foundation/datafolder.h"
#include "foundation/positions.h"
#include "ui/editoneuseraccountform.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QTabWidget>

// ------------------------------------------------------------------------ geo

void EditOneUser_Account::loadGeo()
{
    // Only mode 1 switches the fence on. With any other value the group is unchecked, the map
    // button is disabled and the tab gets the icon m_none.
    const bool on = m_working->byGeo.mode == 1;
    m_ui->gb_GeoLimits->setChecked(on);
    m_ui->btn_ShowGeoMap->setEnabled(on);
    setTabIcon(tabIndexOf(m_ui->tabGeo), on ? m_chk : m_none);
    // The defaults are set before the stored details are read, so an account that has none opens
    // as a circle of 25 km radius.
    GeoDetails d;
    d.shape = QStringLiteral("circle");
    d.radiusKm = 25;
    if (!m_working->byGeo.details.isEmpty())
        AccountDetails::parseGeoDetails(m_working->byGeo.details, &d);
    // Any shape other than "circle" is shown as a rectangle. The tab index has to follow the radio
    // buttons, because updateGeoDisplay() picks its area formula by the tab.
    const bool circle = d.shape == QLatin1String("circle");
    m_ui->rb_GeoRestrct_UseCircle->setChecked(circle);
    m_ui->rb_GeoRestrct_UseRect->setChecked(!circle);
    m_ui->tabWidget_GeoRestType->setCurrentIndex(circle ? 0 : 1);
    m_ui->dSpin_GeoLat->setValue(d.latitude);
    m_ui->dSpin_GeoLong->setValue(d.longitude);
    m_ui->dSpin_GeoRadius->setValue(d.radiusKm);
    m_ui->dSpin_GeoNorth->setValue(d.north);
    m_ui->dSpin_GeoSouth->setValue(d.south);
    m_ui->dSpin_GeoEast->setValue(d.east);
    m_ui->dSpin_GeoWest->setValue(d.west);
    m_ui->lb_geo_errors->clear();
    // This comes last because it reads the spin boxes and the tab index that were set above.
    updateGeoDisplay();
}

// Works from the widgets and not from m_working, so the read-outs describe the values on screen,
// accepted or not. The degree labels are refreshed first and stay current even when the area
// cannot be worked out.
void EditOneUser_Account::updateGeoDisplay()
{
    const QPair<QLabel *, QDoubleSpinBox *> dms[] = {
        {m_ui->lb_geo_circleLatDMS, m_ui->dSpin_GeoLat}, {m_ui->lb_geo_circleLongDMS, m_ui->dSpin_GeoLong},
        {m_ui->lb_geo_northDMS, m_ui->dSpin_GeoNorth},   {m_ui->lb_geo_southDMS, m_ui->dSpin_GeoSouth},
        {m_ui->lb_geo_eastDMS, m_ui->dSpin_GeoEast},     {m_ui->lb_geo_westDMS, m_ui->dSpin_GeoWest},
    };
    for (const auto &p : dms)
        p.first->setText(dmsText(p.second->value(), 3));
    double area = 0;
    // Tab 1 holds the rectangle. The visible tab decides here, whereas on_btn_ShowGeoMap_clicked()
    // goes by the radio button.
    if (m_ui->tabWidget_GeoRestType->currentIndex() == 1) {
        const double n = m_ui->dSpin_GeoNorth->value(), s = m_ui->dSpin_GeoSouth->value();
        const double e = m_ui->dSpin_GeoEast->value(), w = m_ui->dSpin_GeoWest->value();
        // Both sides are in degrees. North must not be below south nor east below west: west 170
        // with east -170 gives a width of -340 and ends in the message below.
        const double height = n - s, width = e - w;
        if (height < 0 || width < 0) {
            m_ui->lb_geo_area->setText(QStringLiteral("Bad Data Inputs, cannot determine enclosed area."));
            return;
        }
        double perLat = 0, perLon = 0;
        // The length of a degree of longitude shrinks towards the poles, so the scale is taken at
        // the rectangle's centre: north 42 and south 40 give latitude 41. The area is therefore an
        // approximation that is best for small fences.
        metresPerDegree(n - height / 2, e - width / 2, 1.0, &perLat, &perLon);
        area = (perLon * width) * (perLat * height);
    } else {
        // The radius goes from kilometres to metres so that both branches leave square metres in
        // area. The circle is computed as flat: 25 km gives about 1,963,495,408 square metres,
        // which is passed on as about 1963.5 square kilometres.
        const double r = m_ui->dSpin_GeoRadius->value() * 1000.0;
        area = r * 3.141592653589793 * r;
    }
    m_ui->lb_geo_area->setText(areaText(area / 1000000.0));
}

// Takes square kilometres and picks units and decimals by size, testing the bands from small to
// large, so their order matters. The default circle of 25 km has x of about 1963.5 and falls in
// the band below 2500, giving about 196349.54 hectares and 758.11 square miles.
QString EditOneUser_Account::areaText(double x)
{
    const QLocale l;
    const double ha = 100 * x, acres = 247.10538146717 * x, sqmi = 0.386102 * x;
    if (x < 0)
        return QStringLiteral("Bad Area Input, correct data.");
    if (x == 0)
        return QStringLiteral("Enclosing: Nothing, no area, set values.");
    if (x < 80)
        return QStringLiteral("Enclosing: %1 sq kMeters, %2 sq hectares, %3 sq acres")
            .arg(l.toString(x, 'f', 2), l.toString(ha, 'f', 2), l.toString(acres, 'f', 2));
    if (x < 2500)
        return QStringLiteral("Enclosing: %1 hectares, %2 acres %3 sq miles")
            .arg(l.toString(ha, 'f', 2), l.toString(acres, 'f', 2), l.toString(sqmi, 'f', 2));
    // The bold k stands for thousands, so hectares and acres are divided by 1000 but square miles
    // are not. One decimal is kept below 32000; x = 40000 gives 4000 k hectares with none.
    if (x < 150000) {
        const int d = x < 32000 ? 1 : 0;
        return QStringLiteral("Enclosing: %1 sq <b>k</b>hectares, %2 sq <b>k</b>acres %3 sq miles")
            .arg(l.toString(ha / 1000, 'f', d), l.toString(acres / 1000, 'f', d), l.toString(sqmi, 'f', d));
    }
    // Reached from 150000 square kilometres up, which is a circle of roughly 218.5 km radius.
    return QStringLiteral("VERY BIG: %1 sq <b>k</b> hectares, Possible Typo?").arg(l.toString(ha / 1000, 'f', 1));
}

namespace {
// The builder sits in a function-local static that is created on the first call, so it exists
// however early it is set. It is returned by reference so that the setter can replace it, and all
// editors share it.
EditOneUser_Account::GeoFenceMapBuilder &geoFenceMapBuilder()
{
    static EditOneUser_Account::GeoFenceMapBuilder builder;
    return builder;
}
} // namespace

// Applies to every open and future editor. While the builder tests false,
// on_btn_ShowGeoMap_clicked() makes its own plain page.
void EditOneUser_Account::setGeoFenceMapBuilder(GeoFenceMapBuilder builder)
{
    geoFenceMapBuilder() = std::move(builder);
}

// There are two routes to the page. With a builder and a working account the page shows the fence
// held in m_working; otherwise it is made from the spin boxes as they stand, including values not
// yet accepted. Both end in writeGeoMapPage().
void EditOneUser_Account::on_btn_ShowGeoMap_clicked()
{
    AccountsDialogHost *host = m_store ? m_store->dialogHost() : nullptr;
    QString folder = host ? host->reportPagesPath() : QString();
    if (folder.isEmpty())
        folder = DataFolder::path() + QStringLiteral("/pages");
    // The name is kept raw here, as each use needs its own escaping: JSON quoting in the data
    // block, HTML escaping in the title.
    const QString name = m_ui->lnEdtUserName->text().trimmed();
    const bool rect = !m_ui->rb_GeoRestrct_UseCircle->isChecked();
    if (geoFenceMapBuilder() && m_working) {
        // The map shows the account's fence as last accepted.
        QString refusal;
        QString map = geoFenceMapBuilder()(m_working, &refusal);
        // An empty map means the builder refused. Its reason goes to the label and no file is
        // written, so an earlier page stays in place.
        if (map.isEmpty()) {
            m_ui->lb_ShowGeoMap->setText(refusal);
            return;
        }
        // For a circle the height field carries the radius in metres, hence the division below:
        // 25000 is printed as 25.000 km. A rectangle is held as two corners, with north and west
        // from one and south and east from the other.
        const LLH &c = m_working->geoCircle;
        const QString fence = m_working->geoIsRect
            ? QStringLiteral("Rectangle: north %1, south %2, east %3, west %4")
                  .arg(m_working->geoNorthWest.latitude, 0, 'f', 6)
                  .arg(m_working->geoSouthEast.latitude, 0, 'f', 6)
                  .arg(m_working->geoSouthEast.longitude, 0, 'f', 6)
                  .arg(m_working->geoNorthWest.longitude, 0, 'f', 6)
            : QStringLiteral("Circle: centre %1, %2, radius %3 km")
                  .arg(c.latitude, 0, 'f', 6)
                  .arg(c.longitude, 0, 'f', 6)
                  .arg(c.height / 1000.0, 0, 'f', 3);
        map.replace(QLatin1String("$$BODYTEXT$$"), fence);
        writeGeoMapPage(folder, map, host);
        return;
    }
    // The fence as a data block that the page's script draws; "<" is escaped
    // so no value can end the block.
    QString json = QStringLiteral("{\"user\":\"%1\",\"shape\":\"%2\",\"lat\":%3,\"lon\":%4,\"radiusKm\":%5,"
                                  "\"north\":%6,\"south\":%7,\"east\":%8,\"west\":%9}")
                       .arg(QString(name).replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\"")),
                            rect ? QStringLiteral("rect") : QStringLiteral("circle"),
                            QString::number(m_ui->dSpin_GeoLat->value(), 'f', 6),
                            QString::number(m_ui->dSpin_GeoLong->value(), 'f', 6),
                            QString::number(m_ui->dSpin_GeoRadius->value(), 'f', 3),
                            QString::number(m_ui->dSpin_GeoNorth->value(), 'f', 6),
                            QString::number(m_ui->dSpin_GeoSouth->value(), 'f', 6),
                            QString::number(m_ui->dSpin_GeoEast->value(), 'f', 6),
                            QString::number(m_ui->dSpin_GeoWest->value(), 'f', 6));
    // JSON.parse in the page turns the escape back into "<", so the data itself is unchanged.
    json.replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
    const QString title = QStringLiteral("Geo-Fence for User: %1 ").arg(name).toHtmlEscaped();
    QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>$$title$$</title></head>\n<body>\n"
        "<h2>$$MAP_TITLE$$</h2>\n<script type=\"application/json\" id=\"fence\">$$MAP_CONTENT$$</script>\n"
        "<p id=\"fenceText\"></p>\n<script>\n"
        "var f = JSON.parse(document.getElementById('fence').textContent);\n"
        "var t = f.shape === 'rect'\n"
        "  ? 'Rectangle: north ' + f.north + ', south ' + f.south + ', east ' + f.east + ', west ' + f.west\n"
        "  : 'Circle: centre ' + f.lat + ', ' + f.lon + ', radius ' + f.radiusKm + ' km';\n"
        "document.getElementById('fenceText').textContent = t;\n</script>\n</body></html>\n");
    page.replace(QStringLiteral("$$title$$"), title);
    page.replace(QStringLiteral("$$MAP_TITLE$$"), title);
    // The data block goes in last, so that neither of the title replacements can alter text inside
    // it.
    page.replace(QStringLiteral("$$MAP_CONTENT$$"), json);
    writeGeoMapPage(folder, page, host);
}

// The file name is fixed, so each new page replaces the one before it, whichever user it was for.
// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
// the previous page as it was.
void EditOneUser_Account::writeGeoMapPage(const QString &folder, const QString &page, AccountsDialogHost *host)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("geoFrence.html"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page.toUtf8()) < 0 || !file.commit()) {
        m_ui->lb_ShowGeoMap->setText(QStringLiteral("Unable to write the map page %1: %2")
                                         .arg(QDir::toNativeSeparators(path).toHtmlEscaped(), file.errorString().toHtmlEscaped()));
        return;
    }
    // Set only once the commit has succeeded, so a failed attempt keeps the earlier path.
    m_mapPath = path;
    // A missing host and a host that declines the page end the same way: the label tells the user
    // where the file is.
    if (host && host->showPage(QStringLiteral("Geo-Fence"), path))
        m_ui->lb_ShowGeoMap->setText(QStringLiteral("Sent to Doc viewer."));
    else
        m_ui->lb_ShowGeoMap->setText(QStringLiteral("The map page was written to %1 (no document viewer is open).")
                                         .arg(QDir::toNativeSeparators(path).toHtmlEscaped()));
}
