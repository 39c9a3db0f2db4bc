/*
 * Shows the map settings as a tabbed form and writes edits back to the shared MapSettings object
 * as they are made. loadFromSettings copies the settings into the widgets; an edit runs
 * storeValues, which copies the whole form back. The m_loading flag keeps the code's own filling
 * of widgets from being taken for an edit. A timer refreshes the map source and usage labels, and
 * the Close button hands the settings to AppSettings. The Test buttons build an HTML page, write
 * it to disk and have the server open it.
 */
#include "ui/mapsetupdialog.h"

#include "caster/server/desktopactions.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/settingssync.h"
#include "web/mappieces.h"
#include "web/mapsettings.h"
#include "web/reportshtml.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The object name is needed for more than lookup: connectSlotsByName matches it against slots
// named on_NAME_SIGNAL, so renaming a box here silently cuts off its slot.
QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QCheckBox(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QToolButton *siteButton(QWidget *parent, const char *name, const QString &icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    // With an empty icon name the button gets no icon and the caller must set a text, as the
    // Google page does with "G".
    if (!icon.isEmpty())
        b->setIcon(QIcon(icon));
    b->setIconSize(QSize(32, 32));
    b->setToolTip(QStringLiteral("Go to vendor's web site..."));
    return b;
}

// The button's text is the colour's storage: showColour writes it and storeValues reads it back.
// "Color" is a placeholder that stands until the first load.
QToolButton *colourButton(QWidget *parent, const QString &name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setText(QStringLiteral("Color"));
    return b;
}

// The suffix is display only; value() returns the bare number, so the unit is not part of what is
// stored.
QSpinBox *mapSpin(QWidget *parent, const QString &name, int lo, int hi, int step, const QString &suffix)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setSingleStep(step);
    s->setSuffix(suffix);
    return s;
}

// Shared by the OpenStreetMap and Google pages, which pick the texts by index 0 to 3. Reordering
// them would put the wrong caption on boxes of both pages.
const char *const kOptionTexts[] = {"Auto cluster Display points when dense",
                                    "Set default zoom to be less (a wider display)", "Allow full screen display",
                                    "Show scale on maps"};

} // namespace

// The order matters. buildForm must come first, since the later steps need its widgets and their
// object names. connectSlotsByName follows once the lists are filled, so adding the revisions does
// not run on_cb_GOOdefaultRev_currentIndexChanged and tick its box. The load then replaces the
// placeholder values. A null settings pointer leaves the form as built.
MapSetupDialog::MapSetupDialog(MapSettings *settings, TheServer *server, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_server(server)
{
    setWindowTitle(QStringLiteral("Map Display Settings"));
    buildForm();
    QMetaObject::connectSlotsByName(this);
    loadFromSettings();
    // It opens on the tab of the map source in use.
    tabWidget->setCurrentIndex(m_settings && m_settings->isGoogleDefault() && !m_settings->isOsmDefault() ? 1 : 0);
    // Ticks every 5 seconds from construction on, also while the dialog is hidden, because the
    // main window keeps one instance and shows it again. The direct call below fills the labels
    // without waiting for the first tick.
    m_timer = new QTimer(this);
    m_timer->setInterval(5000);
    connect(m_timer, &QTimer::timeout, this, &MapSetupDialog::onLabelUpdate);
    m_timer->start();
    onLabelUpdate();
}

// Builds the whole form in code: three tabs, then the status line and buttons, and last the
// connections that store edits. The OpenStreetMap page comes before the Google page, which copies
// a tooltip from it.
void MapSetupDialog::buildForm()
{
    auto *top = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    lbCurrentStyle = new QLabel(QStringLiteral("The default Map Style is: XXX"), this);
    lbCurrentStyle->setObjectName(QStringLiteral("lbCurrentStyle"));
    toolButton = new QToolButton(this);
    toolButton->setObjectName(QStringLiteral("toolButton"));
    toolButton->setText(QStringLiteral("i"));
    toolButton->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    row->addWidget(lbCurrentStyle, 1);
    row->addWidget(toolButton);
    top->addLayout(row);

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setAutoFillBackground(true);
    top->addWidget(tabWidget);

    // OpenStreetMap
    auto *osm = new QWidget;
    // The page starts without a parent; addTab below gives it to the tab widget, which owns it
    // from then on.
    osm->setObjectName(QStringLiteral("OpenstreetMaps"));
    osm->setAutoFillBackground(true);
    auto *og = new QGridLayout(osm);
    chkBx_SetOSMasDefault = checkBox(osm, "chkBx_SetOSMasDefault", QStringLiteral("Set Openstreet Maps (OSM) as default style"));
    tb_goMaptiler = siteButton(osm, "tb_goMaptiler", QStringLiteral(":/icon/resources/icons/maptiler_logo.png"));
    tb_goOSM = siteButton(osm, "tb_goOSM", QStringLiteral(":/icon/resources/icons/osm_logo.png"));
    og->addWidget(chkBx_SetOSMasDefault, 0, 0, 1, 2);
    og->addWidget(tb_goMaptiler, 0, 2);
    og->addWidget(tb_goOSM, 0, 3);
    chkBx_UseOSMapikey = checkBox(osm, "chkBx_UseOSMapikey", QStringLiteral("Use API Key"));
    chkBx_UseOSMapikey->setToolTip(QStringLiteral(
        "<html><head/><body><p>When checked, will use the provided API key for access.</p></body></html>"));
    lnEdt_OSMapikey = new QLineEdit(osm);
    lnEdt_OSMapikey->setObjectName(QStringLiteral("lnEdt_OSMapikey"));
    lnEdt_OSMapikey->setPlaceholderText(QStringLiteral("Default Key"));
    auto *testOsm = new QPushButton(QStringLiteral(" Test "), osm);
    testOsm->setObjectName(QStringLiteral("tb_testOSMapikey"));
    tb_testOSMapikey = testOsm;
    og->addWidget(chkBx_UseOSMapikey, 1, 0);
    og->addWidget(lnEdt_OSMapikey, 1, 1, 1, 2);
    og->addWidget(tb_testOSMapikey, 1, 3);
    cb_OSMdefaultLanguage = new QComboBox(osm);
    cb_OSMdefaultLanguage->setObjectName(QStringLiteral("cb_OSMdefaultLanguage"));
    cb_OSMdefaultLanguage->setMaxVisibleItems(25);
    // The settings keep the position in this list, not the text or the attached data, so the order
    // of osmLanguages and osmStyles decides what a stored number means.
    for (const auto &p : MapSettings::osmLanguages())
        cb_OSMdefaultLanguage->addItem(p.first, p.second);
    cb_OSMdefaultStyle = new QComboBox(osm);
    cb_OSMdefaultStyle->setObjectName(QStringLiteral("cb_OSMdefaultStyle"));
    for (const auto &p : MapSettings::osmStyles())
        cb_OSMdefaultStyle->addItem(p.first, p.second);
    og->addWidget(new QLabel(QStringLiteral("Default Map Language"), osm), 2, 0);
    og->addWidget(cb_OSMdefaultLanguage, 2, 1, 1, 3);
    og->addWidget(new QLabel(QStringLiteral("Default Map Style"), osm), 3, 0);
    og->addWidget(cb_OSMdefaultStyle, 3, 1, 1, 3);
    auto *oopt = new QGroupBox(QStringLiteral("Options"), osm);
    auto *ool = new QVBoxLayout(oopt);
    ckBx_OSMuseClusters = checkBox(oopt, "ckBx_OSMuseClusters", QLatin1String(kOptionTexts[0]));
    chkbx_OSMsetDefaultZoomWider = checkBox(oopt, "chkbx_OSMsetDefaultZoomWider", QLatin1String(kOptionTexts[1]));
    chkbx_OSMallowFullScreen = checkBox(oopt, "chkbx_OSMallowFullScreen", QLatin1String(kOptionTexts[2]));
    chkbx_OSMshowScale = checkBox(oopt, "chkbx_OSMshowScale", QLatin1String(kOptionTexts[3]));
    for (QCheckBox *b : {ckBx_OSMuseClusters, chkbx_OSMsetDefaultZoomWider, chkbx_OSMallowFullScreen, chkbx_OSMshowScale})
        ool->addWidget(b);
    og->addWidget(oopt, 4, 0, 1, 4);
    lbOSMussagetext = new QLabel(QStringLiteral("Uses: 0 / 0 / 0"), osm);
    lbOSMussagetext->setObjectName(QStringLiteral("lbOSMussagetext"));
    og->addWidget(lbOSMussagetext, 5, 0, 1, 4);
    tabWidget->addTab(osm, QStringLiteral("Open Street Maps"));

    // Google Maps
    auto *goo = new QWidget;
    goo->setObjectName(QStringLiteral("GoogleMaps"));
    goo->setAutoFillBackground(true);
    auto *gg = new QGridLayout(goo);
    chkBx_SetGOOasDefault = checkBox(goo, "chkBx_SetGOOasDefault", QStringLiteral("Set Google Map as default style"));
    tb_goGoogleMaps = siteButton(goo, "tb_goGoogleMaps", QString());
    tb_goGoogleMaps->setText(QStringLiteral("G"));
    gg->addWidget(chkBx_SetGOOasDefault, 0, 0, 1, 2);
    gg->addWidget(tb_goGoogleMaps, 0, 3);
    chkBx_UseGOOapikey = checkBox(goo, "chkBx_UseGOOapikey", QStringLiteral("Use API Key"));
    // Reads the tooltip from the OpenStreetMap box, which must therefore exist by now.
    chkBx_UseGOOapikey->setToolTip(chkBx_UseOSMapikey->toolTip());
    lnEdt_GOOapikey = new QLineEdit(goo);
    lnEdt_GOOapikey->setObjectName(QStringLiteral("lnEdt_GOOapikey"));
    lnEdt_GOOapikey->setPlaceholderText(QStringLiteral("Default Key"));
    auto *testGoo = new QPushButton(QStringLiteral(" Test "), goo);
    testGoo->setObjectName(QStringLiteral("tb_testGOOapikey"));
    tb_testGOOapikey = testGoo;
    gg->addWidget(chkBx_UseGOOapikey, 1, 0);
    gg->addWidget(lnEdt_GOOapikey, 1, 1, 1, 2);
    gg->addWidget(tb_testGOOapikey, 1, 3);
    chkBx_UseGooAPIrev = checkBox(goo, "chkBx_UseGooAPIrev", QStringLiteral("Use this Revsion:"));
    cb_GOOdefaultRev = new QComboBox(goo);
    cb_GOOdefaultRev->setObjectName(QStringLiteral("cb_GOOdefaultRev"));
    // Unlike the language and style lists, a revision is stored as its text and looked up again on
    // load, so this list may be reordered without changing the stored choice.
    cb_GOOdefaultRev->addItems(MapSettings::googleRevisions());
    gg->addWidget(new QLabel(QStringLiteral("API Revision:"), goo), 2, 0);
    gg->addWidget(chkBx_UseGooAPIrev, 2, 1);
    gg->addWidget(cb_GOOdefaultRev, 2, 2, 1, 2);
    cb_GOOdefaultLanguage = new QComboBox(goo);
    cb_GOOdefaultLanguage->setObjectName(QStringLiteral("cb_GOOdefaultLanguage"));
    cb_GOOdefaultLanguage->addItems(MapSettings::googleLanguages());
    cb_GOOdefaultStyle = new QComboBox(goo);
    cb_GOOdefaultStyle->setObjectName(QStringLiteral("cb_GOOdefaultStyle"));
    cb_GOOdefaultStyle->addItems(MapSettings::googleStyles());
    gg->addWidget(new QLabel(QStringLiteral("Default Map Language"), goo), 3, 0);
    gg->addWidget(cb_GOOdefaultLanguage, 3, 1, 1, 3);
    gg->addWidget(new QLabel(QStringLiteral("Default Map Style"), goo), 4, 0);
    gg->addWidget(cb_GOOdefaultStyle, 4, 1, 1, 3);
    auto *gopt = new QGroupBox(QStringLiteral("Options"), goo);
    auto *gol = new QVBoxLayout(gopt);
    ckBx_GOOuseClusters = checkBox(gopt, "ckBx_GOOuseClusters", QLatin1String(kOptionTexts[0]));
    chkbx_GOOsetDefaultZoomWider = checkBox(gopt, "chkbx_GOOsetDefaultZoomWider", QLatin1String(kOptionTexts[1]));
    chkbx_GOOallowFullScreen = checkBox(gopt, "chkbx_GOOallowFullScreen", QLatin1String(kOptionTexts[2]));
    chkbx_GOOshowScale = checkBox(gopt, "chkbx_GOOshowScale", QLatin1String(kOptionTexts[3]));
    for (QCheckBox *b : {ckBx_GOOuseClusters, chkbx_GOOsetDefaultZoomWider, chkbx_GOOallowFullScreen, chkbx_GOOshowScale})
        gol->addWidget(b);
    gg->addWidget(gopt, 5, 0, 1, 4);
    lbGOOussagetext = new QLabel(QStringLiteral("Uses: 0 / 0 / 0"), goo);
    lbGOOussagetext->setObjectName(QStringLiteral("lbGOOussagetext"));
    gg->addWidget(lbGOOussagetext, 6, 0, 1, 4);
    tabWidget->addTab(goo, QStringLiteral("Google Maps"));

    // Rings and lines
    auto *misc = new QWidget;
    misc->setObjectName(QStringLiteral("MiscSettings"));
    misc->setAutoFillBackground(true);
    auto *ml = new QVBoxLayout(misc);
    ml->addWidget(new QLabel(QStringLiteral("These settings are used on all map types"), misc));
    auto *circles = new QGroupBox(QStringLiteral("Show Radius Circles"), misc);
    circles->setObjectName(QStringLiteral("gbCircles"));
    auto *cg = new QGridLayout(circles);
    const char *const heads[] = {"Enable Circle  ", "Line\nRadius", "Line\nColor", "Line\nWidth", "Fill\nColor",
                                 "Fill\nOpacity"};
    // The headings take grid row 0, which is why ring i is placed in row i + 1 below.
    for (int c = 0; c < 6; ++c)
        cg->addWidget(new QLabel(QLatin1String(heads[c]), circles), 0, c);
    // Upper limits for R1 to R4. R1 is in metres, 0 to 100 in steps of 1; the others are in
    // kilometres, up to 50, 150 and 500 in steps of 5. The stored radius is a bare number, so its
    // unit follows from the ring's index alone.
    const int radiusMax[4] = {100, 50, 150, 500};
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        chkBx_ShowR[i] = new QCheckBox(QStringLiteral("R%1 radius     ").arg(n), circles);
        chkBx_ShowR[i]->setObjectName(QStringLiteral("chkBx_ShowR") + n);
        theRradius[i] = mapSpin(circles, QStringLiteral("theR%1radius").arg(n), 0, radiusMax[i], i == 0 ? 1 : 5,
                             i == 0 ? QStringLiteral(" m") : QStringLiteral(" km"));
        rLineColor[i] = colourButton(circles, QStringLiteral("r%1LineColor").arg(n));
        theRwidth[i] = mapSpin(circles, QStringLiteral("theR%1width").arg(n), 1, 25, 1, QStringLiteral(" px"));
        rFillColor[i] = colourButton(circles, QStringLiteral("r%1FillColor").arg(n));
        // A double box limited to whole percents from 0 to 100: with no decimals a loaded 12.6
        // becomes 13. Its type also means it needs a connection of its own below.
        theRopacity[i] = new QDoubleSpinBox(circles);
        theRopacity[i]->setObjectName(QStringLiteral("theR%1opacity").arg(n));
        theRopacity[i]->setDecimals(0);
        theRopacity[i]->setRange(0, 100);
        theRopacity[i]->setSingleStep(1);
        theRopacity[i]->setSuffix(QStringLiteral(" %"));
        cg->addWidget(chkBx_ShowR[i], i + 1, 0);
        cg->addWidget(theRradius[i], i + 1, 1);
        cg->addWidget(rLineColor[i], i + 1, 2);
        cg->addWidget(theRwidth[i], i + 1, 3);
        cg->addWidget(rFillColor[i], i + 1, 4);
        cg->addWidget(theRopacity[i], i + 1, 5);
        // The index is captured by value because the loop variable is gone by the time the button
        // is clicked. The title counts from 1, so index 0 reads "Select R1 Line Color".
        connect(rLineColor[i], &QToolButton::clicked, this,
                [this, i]() { pickColour(rLineColor[i], QStringLiteral("Select R%1 Line Color").arg(i + 1)); });
        connect(rFillColor[i], &QToolButton::clicked, this,
                [this, i]() { pickColour(rFillColor[i], QStringLiteral("Select R%1 Fill Color").arg(i + 1)); });
    }
    ml->addWidget(circles);
    auto *lines = new QGroupBox(QStringLiteral("Line Segments"), misc);
    lines->setObjectName(QStringLiteral("gbLines"));
    auto *lg = new QGridLayout(lines);
    lg->addWidget(new QLabel(QStringLiteral("Line Color"), lines), 0, 1);
    lg->addWidget(new QLabel(QStringLiteral("Line Width"), lines), 0, 2);
    base2RovLineColor = colourButton(lines, QStringLiteral("base2RovLineColor"));
    base2RovLineWidth = mapSpin(lines, QStringLiteral("base2RovLineWidth"), 1, 25, 1, QStringLiteral(" px"));
    roverPathLineColor = colourButton(lines, QStringLiteral("roverPathLineColor"));
    roverPathLineWidth = mapSpin(lines, QStringLiteral("roverPathLineWidth"), 1, 25, 1, QStringLiteral(" px"));
    lg->addWidget(new QLabel(QStringLiteral("Base Station to RoverBaselines"), lines), 1, 0);
    lg->addWidget(base2RovLineColor, 1, 1);
    lg->addWidget(base2RovLineWidth, 1, 2);
    lg->addWidget(new QLabel(QStringLiteral("Rover Path History Lines"), lines), 2, 0);
    lg->addWidget(roverPathLineColor, 2, 1);
    lg->addWidget(roverPathLineWidth, 2, 2);
    connect(base2RovLineColor, &QToolButton::clicked, this,
            [this]() { pickColour(base2RovLineColor, QStringLiteral("Select Base to Rover Line Color")); });
    connect(roverPathLineColor, &QToolButton::clicked, this,
            [this]() { pickColour(roverPathLineColor, QStringLiteral("Select Rover Path Line Color")); });
    ml->addWidget(lines);
    tabWidget->addTab(misc, QStringLiteral("Misc Settings"));
    // A start position only; the constructor picks the tab again once the settings are loaded.
    tabWidget->setCurrentIndex(1);

    lbStatus = new QLabel(QStringLiteral("Status text to go here."), this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setWordWrap(true);
    top->addWidget(lbStatus);
    // Both buttons are handled in on_buttonBox_clicked. The box's rejected signal is not connected
    // here, so Close ends the dialog through that slot's own call to reject.
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close | QDialogButtonBox::RestoreDefaults, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(buttonBox);

    // Every edit reaches the settings at once.
    const auto store = [this]() { storeValues(); };
    // Finds the boxes by type, so this must stay after the last widget has joined the form. A new
    // check box is connected without further work, but it still needs its lines in
    // loadFromSettings and storeValues. Colour buttons are not covered; pickColour stores for
    // them.
    for (QCheckBox *b : findChildren<QCheckBox *>())
        connect(b, &QCheckBox::toggled, this, store);
    for (QComboBox *c : findChildren<QComboBox *>())
        connect(c, QOverload<int>::of(&QComboBox::currentIndexChanged), this, store);
    for (QSpinBox *s : findChildren<QSpinBox *>())
        connect(s, QOverload<int>::of(&QSpinBox::valueChanged), this, store);
    for (QDoubleSpinBox *s : findChildren<QDoubleSpinBox *>())
        connect(s, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, store);
    // The two key fields are named one by one because a search for QLineEdit would also return the
    // edit fields inside the spin boxes.
    for (QLineEdit *e : {lnEdt_OSMapikey, lnEdt_GOOapikey})
        connect(e, &QLineEdit::textChanged, this, store);
}

// The text is set even when it is not a colour Qt knows, so an odd stored value goes back to the
// settings unchanged. In that case the button keeps its former tint. With "#ff0000" the text reads
// so and the button turns red.
void MapSetupDialog::showColour(QToolButton *button, const QString &text)
{
    button->setText(text);
    const QColor c(text);
    if (c.isValid()) {
        button->setPalette(QPalette(c));
        button->setAutoFillBackground(true);
    }
}

// Copies the settings into the form; also run when the main window shows an existing dialog again
// and after a reset to defaults. Values outside a widget's range are clamped on the way: an R1
// radius of 250 shows as 100, and the next edit stores 100.
void MapSetupDialog::loadFromSettings()
{
    if (!m_settings)
        return;
    // Without this flag the first setter that changes a widget would run storeValues and write the
    // rest of the form, not yet loaded, over the settings.
    m_loading = true;
    const MapSettingsValues &v = m_settings->values();
    chkBx_SetOSMasDefault->setChecked(v.osmDefault);
    chkBx_SetGOOasDefault->setChecked(v.googleDefault);
    chkBx_UseOSMapikey->setChecked(v.osmUseOwnKey);
    lnEdt_OSMapikey->setText(v.osmOwnKey);
    cb_OSMdefaultLanguage->setCurrentIndex(v.osmLanguage);
    cb_OSMdefaultStyle->setCurrentIndex(v.osmStyle);
    ckBx_OSMuseClusters->setChecked(v.osmClusters);
    chkbx_OSMsetDefaultZoomWider->setChecked(v.osmWiderZoom);
    chkbx_OSMallowFullScreen->setChecked(v.osmFullScreen);
    chkbx_OSMshowScale->setChecked(v.osmScale);
    chkBx_UseGOOapikey->setChecked(v.googleUseOwnKey);
    lnEdt_GOOapikey->setText(v.googleOwnKey);
    // indexOf gives -1 for a revision that is not in the list; qMax turns that into 0, so the
    // first entry is shown instead of an empty box.
    cb_GOOdefaultRev->setCurrentIndex(qMax(0, MapSettings::googleRevisions().indexOf(v.googleRev)));
    chkBx_UseGooAPIrev->setChecked(v.useGoogleRev);
    cb_GOOdefaultLanguage->setCurrentIndex(v.googleLanguage);
    cb_GOOdefaultStyle->setCurrentIndex(v.googleStyle);
    ckBx_GOOuseClusters->setChecked(v.googleClusters);
    // Greys the box out without touching its tick, so storeValues still returns the loaded state.
    ckBx_GOOuseClusters->setEnabled(v.googleClustersEnabled);
    chkbx_GOOsetDefaultZoomWider->setChecked(v.googleWiderZoom);
    chkbx_GOOallowFullScreen->setChecked(v.googleFullScreen);
    chkbx_GOOshowScale->setChecked(v.googleScale);
    for (int i = 0; i < 4; ++i) {
        const MapRing &r = v.rings[i];
        chkBx_ShowR[i]->setChecked(r.shown);
        theRradius[i]->setValue(r.radius);
        showColour(rLineColor[i], r.lineColor);
        theRwidth[i]->setValue(r.lineWidth);
        showColour(rFillColor[i], r.fillColor);
        theRopacity[i]->setValue(r.opacity);
    }
    showColour(base2RovLineColor, v.baseToRoverColor);
    base2RovLineWidth->setValue(v.baseToRoverWidth);
    showColour(roverPathLineColor, v.roverPathColor);
    roverPathLineWidth->setValue(v.roverPathWidth);
    // Has to be cleared before updateMapType, which sets and clears the same flag itself. It is a
    // plain flag, not a counter, so a call from inside the guarded part would drop the guard
    // early.
    m_loading = false;
    setStatus(m_settings->statusText());
    updateMapType();
}

// Writes the whole form, whichever widget changed. This puts the values into the settings object;
// handing them to AppSettings waits for the Close button.
void MapSetupDialog::storeValues()
{
    if (m_loading || !m_settings)
        return;
    // Starts from a copy of the current values, so fields without an input here, such as
    // googleClustersEnabled, pass through unchanged.
    MapSettingsValues v = m_settings->values();
    v.osmDefault = chkBx_SetOSMasDefault->isChecked();
    v.googleDefault = chkBx_SetGOOasDefault->isChecked();
    v.osmUseOwnKey = chkBx_UseOSMapikey->isChecked();
    // Trims what is stored but leaves the field as typed, so the cursor does not jump while the
    // operator is still editing.
    v.osmOwnKey = lnEdt_OSMapikey->text().trimmed();
    v.osmLanguage = cb_OSMdefaultLanguage->currentIndex();
    v.osmStyle = cb_OSMdefaultStyle->currentIndex();
    v.osmClusters = ckBx_OSMuseClusters->isChecked();
    v.osmWiderZoom = chkbx_OSMsetDefaultZoomWider->isChecked();
    v.osmFullScreen = chkbx_OSMallowFullScreen->isChecked();
    v.osmScale = chkbx_OSMshowScale->isChecked();
    v.googleUseOwnKey = chkBx_UseGOOapikey->isChecked();
    v.googleOwnKey = lnEdt_GOOapikey->text().trimmed();
    v.useGoogleRev = chkBx_UseGooAPIrev->isChecked();
    v.googleRev = cb_GOOdefaultRev->currentText().trimmed();
    v.googleLanguage = cb_GOOdefaultLanguage->currentIndex();
    v.googleStyle = cb_GOOdefaultStyle->currentIndex();
    v.googleClusters = ckBx_GOOuseClusters->isChecked();
    v.googleWiderZoom = chkbx_GOOsetDefaultZoomWider->isChecked();
    v.googleFullScreen = chkbx_GOOallowFullScreen->isChecked();
    v.googleScale = chkbx_GOOshowScale->isChecked();
    for (int i = 0; i < 4; ++i) {
        MapRing &r = v.rings[i];
        r.shown = chkBx_ShowR[i]->isChecked();
        r.radius = theRradius[i]->value();
        // The colour comes from the button's text, not from its palette, which may still show an
        // earlier valid colour.
        r.lineColor = rLineColor[i]->text();
        r.lineWidth = theRwidth[i]->value();
        r.fillColor = rFillColor[i]->text();
        r.opacity = theRopacity[i]->value();
    }
    v.baseToRoverColor = base2RovLineColor->text();
    v.baseToRoverWidth = base2RovLineWidth->value();
    v.roverPathColor = roverPathLineColor->text();
    v.roverPathWidth = roverPathLineWidth->value();
    m_settings->setValues(v);
}

QString MapSetupDialog::statusText() const
{
    return lbStatus->text();
}

// Messages may hold HTML, which the label renders. Text from elsewhere, such as a file path, must
// be escaped by the caller before it gets here.
void MapSetupDialog::setStatus(const QString &text)
{
    lbStatus->setText(text);
}

// Lets the settings settle which map source is in use, then shows the answer in the two default
// boxes and the label. The settings win over the boxes, so a new choice must be stored before this
// runs.
void MapSetupDialog::updateMapType()
{
    if (m_settings) {
        m_settings->updateMapType();
        // The guard keeps the box updates from being stored: between the two setChecked calls both
        // boxes can be ticked, or neither.
        m_loading = true;
        chkBx_SetOSMasDefault->setChecked(m_settings->isOsmDefault());
        chkBx_SetGOOasDefault->setChecked(m_settings->isGoogleDefault());
        m_loading = false;
    }
    // Reads the box rather than the settings, so the label is also set when there are none. An
    // unticked OSM box reads as Google, whatever the Google box shows.
    lbCurrentStyle->setText(chkBx_SetOSMasDefault->isChecked()
                                ? QStringLiteral("Current map source: <b>OpenStreet Maps (OSM)</b>")
                                : QStringLiteral("Current map source: <b>Google Maps </b>"));
}

// The reset happens in the settings object and the form is reloaded from it, so the default values
// are not repeated here. The dialog stays open.
void MapSetupDialog::setDefaults()
{
    if (!m_settings)
        return;
    m_settings->setDefaults();
    loadFromSettings();
}

// Run by the timer and once by the constructor. The map source is refreshed as well as the counts,
// so a change made to the settings elsewhere appears at the next tick.
void MapSetupDialog::onLabelUpdate()
{
    updateMapType();
    if (!m_settings)
        return;
    lbOSMussagetext->setText(QStringLiteral("Uses: %1").arg(m_settings->osmUsesText(true)));
    lbGOOussagetext->setText(QStringLiteral("Uses: %1").arg(m_settings->googleUsesText(true)));
    lbGOOussagetext->setToolTip(QStringLiteral("<nobr>Last 4-Hours / From Start / Lifetime</nobr>"));
}

// Connected by name to clicked, which setChecked does not emit. Unticking the other box therefore
// does not run its slot, and the pair cannot call each other in turn. Unticking this box leaves
// the other alone and lets updateMapType decide.
void MapSetupDialog::on_chkBx_SetOSMasDefault_clicked(bool checked)
{
    if (checked)
        chkBx_SetGOOasDefault->setChecked(false);
    storeValues();
    updateMapType();
}

void MapSetupDialog::on_chkBx_SetGOOasDefault_clicked(bool checked)
{
    if (checked)
        chkBx_SetOSMasDefault->setChecked(false);
    // Stored first because updateMapType rewrites both boxes from what the settings hold.
    storeValues();
    updateMapType();
}

// Picking a revision also ticks the box that puts it to use, so the operator need not do both. The
// loading check is needed because loading a saved revision changes the index too, and would tick a
// box that was saved unticked.
void MapSetupDialog::on_cb_GOOdefaultRev_currentIndexChanged(int)
{
    if (m_loading)
        return;
    chkBx_UseGooAPIrev->setChecked(true);
    storeValues();
}

void MapSetupDialog::on_buttonBox_clicked(QAbstractButton *button)
{
    switch (buttonBox->standardButton(button)) {
    case QDialogButtonBox::RestoreDefaults:
        setDefaults();
        break;
    case QDialogButtonBox::Close:
        // The dialog is hidden and used again, so an old message is cleared here. The save comes
        // before the sync so that the sync covers the new values.
        setStatus(QString());
        if (m_settings)
            m_settings->saveSettings(AppSettings::instance());
        if (m_server)
            syncSettingsChecked(AppSettings::instance());
        reject();
        break;
    default:
        break;
    }
}

// Returns false and leaves the status line alone when there is no server, no desktop helper, or
// the address could not be opened. The message appears only on success.
bool MapSetupDialog::openSite(const QString &url, const QString &status)
{
    DesktopActions *desktop = m_server ? m_server->desktopActions() : nullptr;
    if (!desktop || !desktop->openUrl(QUrl(url)))
        return false;
    setStatus(status);
    return true;
}

void MapSetupDialog::on_tb_goMaptiler_clicked()
{
    openSite(QStringLiteral("https://www.maptiler.com/"), QStringLiteral("MapTiler web page opened in browser."));
}

void MapSetupDialog::on_tb_goOSM_clicked()
{
    openSite(QStringLiteral("https://www.openstreetmap.org/"), QStringLiteral("OSM web page opened in browser."));
}

void MapSetupDialog::on_tb_goGoogleMaps_clicked()
{
    openSite(QStringLiteral("https://developers.google.com/maps"),
             QStringLiteral("Google Map API page opened in browser."));
}

void MapSetupDialog::on_toolButton_clicked()
{
    if (!m_server)
        return;
    // The call returns the text to show, so its outcome goes straight to the status line.
    setStatus(m_server->labels().openKnowledgeBasePage(QStringLiteral("kb/knowledge-base/map-setup-settings/")));
}

void MapSetupDialog::pickColour(QToolButton *button, const QString &title)
{
    // Opens on the colour the button's text names. Cancel returns an invalid colour, and then
    // nothing is changed or stored.
    const QColor chosen = QColorDialog::getColor(QColor(button->text()), this, title);
    if (!chosen.isValid())
        return;
    // name() gives the "#rrggbb" form, for example "#ff0000" for red, which is the text that
    // storeValues picks up next. The store is explicit because a new button text sends no edit
    // signal.
    showColour(button, chosen.name());
    storeValues();
}

namespace {

// The Google key test page. The vendor's script is the only outside load;
// when it does not come (offline, refused key) the page says so.
const char *const kGoogleTestPage = R"PAGE(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Google Map</title>
<style> body { background-color: Ivory; font-family: sans-serif; } #map { width: 600px; height: 400px; } </style>
</head>
<body>
<h2>Test Google Map API Key and Revision</h2>
An interactive map below proves the key valid: it must pan, zoom and scroll.<br>
Using the Google Key [ <b>$KEY-PUBLIC$</b> ], Using Google API Rev [ <b>$API$</b> ],
Centered at Lat: <b>$LAT$</b>  and Long: <b>$LON$</b> <p><p>
$MESSAGE$
<p id="loadState"></p>
<div id="map"></div>
<script>
function scriptFailed() {
  document.getElementById('loadState').textContent =
    'The Google Maps script did not load: the computer is offline, or the key or revision was refused.';
}
function dummy() {
  console.log('Google Maps API version: ' + google.maps.version);
  var at = {lat: $LAT$, lng: $LON$};
  var map = new google.maps.Map(document.getElementById('map'), {zoom: 8, center: at});
  var marker = new google.maps.Marker({position: at, map: map,
    icon: 'https://maps.google.com/mapfiles/ms/icons/purple-dot.png',
    title: 'Marker Name as a simple tooltip<br>Congratulations, it works.'});
  var info = new google.maps.InfoWindow({content: marker.getTitle()});
  marker.addListener('click', function () { info.open(map, marker); });
}
window.setTimeout(function () { if (!window.google || !window.google.maps) scriptFailed(); }, 10000);
</script>
<script src="https://maps.googleapis.com/maps/api/js?key=$KEY$&v=xxx&callback=dummy" onerror="scriptFailed()" async></script>
<p>The map should show the home location set in the preferences, or a base station in the Greater Los Angeles
area, and dragging should move it. Otherwise the key or the revision is at fault.</p>
</body>
</html>
)PAGE";

// Keys and revisions come from the operator's own fields: only characters a
// key or revision holds go into the page.
QString scriptSafe(const QString &text)
{
    // Characters outside the set are dropped, not escaped, so "3.5 5" becomes "3.55" and a text of
    // spaces becomes empty. Callers must test for empty after this call, not before.
    QString out;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'))
            out += c;
    }
    return out;
}

} // namespace

// Returns the path of the written page, or an empty string without settings or when the write
// failed. The key is taken from the field whether or not its box is ticked, so a key can be tried
// before it is put to use.
QString MapSetupDialog::writeGoogleKeyTestPage()
{
    if (!m_settings)
        return QString();
    m_settings->checkMapQuota(2);
    const QString key = scriptSafe(lnEdt_GOOapikey->text().trimmed());
    setStatus((key.isEmpty() ? QStringLiteral("Default key will be used.<br>") : QString())
              + QStringLiteral("Testing Google API key..."));

    // Start position used unless the server has a usable home location.
    double lat = 34.12771718, lon = -117.82545508;
    if (m_server) {
        bool okLat = false, okLon = false;
        const double hLat = m_server->settings().homeLat().toDouble(&okLat);
        const double hLon = m_server->settings().homeLon().toDouble(&okLon);
        // Both texts must parse as numbers and lie in range. The pair 0, 0 counts as not set, but
        // 0 with longitude 10 is accepted. The range tests are written so that a NaN, which
        // compares false, is refused too. Latitude and longitude are taken together or not at all.
        if (okLat && okLon && !(hLat == 0 && hLon == 0) && hLat >= -90 && hLat <= 90 && hLon >= -180 && hLon <= 180) {
            lat = hLat;
            lon = hLon;
        }
    }
    QString page = QString::fromUtf8(kGoogleTestPage);
    if (!key.isEmpty()) {
        page.replace(QLatin1String("$KEY-PUBLIC$"), key);
        page.replace(QLatin1String("$KEY$"), key);
    } else {
        // The default key is not printed in the page's text, but the script address still has to
        // carry it. That is why the page has two separate key markers.
        page.replace(QLatin1String("$KEY-PUBLIC$"), QLatin1String("Hidden"));
        page.replace(QLatin1String("$KEY$"), scriptSafe(m_settings->googleApiKey()));
    }
    // The revision from the settings applies unless the box is ticked; then the list's current
    // text replaces it. If filtering leaves nothing, 3.55 is used, so the page gets a revision in
    // each case.
    QString rev = m_settings->getGoogleApiRev();
    if (chkBx_UseGooAPIrev->isChecked())
        rev = cb_GOOdefaultRev->currentText().trimmed();
    rev = scriptSafe(rev);
    if (rev.isEmpty())
        rev = QStringLiteral("3.55");
    // Done before the next call, so setGoogleScriptRevision is handed an address that reads
    // v=weekly. The $API$ marker is the visible text and is filled separately.
    page.replace(QLatin1String("&v=xxx"), QLatin1String("&v=weekly"));
    ReportsHtml(m_server).setGoogleScriptRevision(&page, rev);
    page.replace(QLatin1String("$API$"), rev);
    // Replaces the marker in the text and in the script alike. QString::number writes a point
    // whatever the system's language, and 'f' rules out exponents, so the script gets a valid
    // number: 34.12771718 becomes 34.127717180.
    page.replace(QLatin1String("$LAT$"), QString::number(lat, 'f', 9));
    page.replace(QLatin1String("$LON$"), QString::number(lon, 'f', 9));
    // Concerns typed keys alone; the length is counted after filtering. A key of 38 characters
    // gets the caution, but the page is still written and the test goes ahead.
    page.replace(QLatin1String("$MESSAGE$"),
                 !key.isEmpty() && key.size() != 39
                     ? QStringLiteral("<b>Caution:</b> Google API keys are typically %2 chars long, this key may not "
                                      "be valid.").arg(39)
                     : QString());

    return writeTestPage(QStringLiteral("TestGoogleAPI.html"), page);
}

// Works from the settings, not from the fields. That suffices because edits to the key, style and
// language are stored as they are made.
QString MapSetupDialog::writeOsmKeyTestPage()
{
    if (!m_settings)
        return QString();
    m_settings->checkMapQuota(1);
    const MapPieces pieces(m_settings);
    // The two texts go in through one arg call, so a percent sign and digit inside the page head
    // is not mistaken for a marker.
    QString page = QStringLiteral("<!DOCTYPE html>\r\n<html>\r\n<head>%1\r\n</head>\r\n<body>\r\n%2\r\n</body>\r\n</html>\r\n")
                       .arg(pieces.osmPageHead(QStringLiteral("Example Test OSM map")), pieces.testMapBody());
    pieces.fillMapTemplate(&page, QStringLiteral("0.00"), QStringLiteral("0.00"), QStringLiteral("0"), QString(),
                           QStringLiteral("Map"), QStringLiteral("TheMountPt"), QStringLiteral("TheMountPt"), QString(),
                           QString(), QString(), QString());
    // The libraries and the sample come from the caster's first listener.
    page = ReportsHtml(m_server).fillCasterAddress(page, 0);
    // Set before the write, so that an error from writeTestPage replaces it instead of being
    // overwritten.
    setStatus(QStringLiteral("Testing OSM Maps and API key..."));
    return writeTestPage(QStringLiteral("OsmMapTestAPI.html"), page);
}

// Writes the page as UTF-8 into the server's report folder, or into a folder under the system's
// temporary path when there is no server. The name is fixed for each test, so a new run replaces
// the last page.
QString MapSetupDialog::writeTestPage(const QString &name, const QString &page)
{
    const QString folder = m_server ? m_server->accountsHost().reportPagesPath()
                                    : QDir(QDir::tempPath()).filePath(QStringLiteral("VESKpages"));
    const QString path = QDir(folder).filePath(name);
    // The result is not tested here: if the folder cannot be made, opening the file fails and is
    // reported below.
    QDir().mkpath(folder);
    // QSaveFile collects the page in a temporary file and puts it in place on commit, so a browser
    // does not meet a half-written page and a failed write leaves the former one as it was.
    QSaveFile f(path);
    const QByteArray bytes = page.toUtf8();
    // The steps stop at the first failure, and without commit the new content is discarded.
    // Owner-only permissions are set before commit, so the page, which can carry a key, does not
    // appear under its final name with wider ones.
    const bool written = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()
        && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && f.commit();
    if (!written) {
        const QString error = QStringLiteral("<font color=red><b>Error Note:</b></font> Very odd. Unable to write file:"
                                             "<br>&nbsp;&nbsp;%1 <br>&nbsp;&nbsp;<b>CHECK:/</b> Are file permissions set "
                                             "to allow VESK to write files?&nbsp;&nbsp;Err Str: %2")
                                  .arg(path.toHtmlEscaped(), f.errorString().toHtmlEscaped());
        setStatus(error);
        if (m_server && m_server->console())
            m_server->console()->addEntry(QStringLiteral("maps"), QStringLiteral("maps"), error, false, 2, 0);
        // Empty means failure to the callers; the reason is already in the status line and, with a
        // server console, in the log.
        return QString();
    }
    return path;
}

void MapSetupDialog::on_tb_testOSMapikey_clicked()
{
    openTestPage(writeOsmKeyTestPage());
}

void MapSetupDialog::on_tb_testGOOapikey_clicked()
{
    openTestPage(writeGoogleKeyTestPage());
}

// An empty path is skipped without a message, since writeTestPage has reported a failed write
// already. Without a server the page stays on disk unopened. If opening fails, the "Testing"
// status gives way to the error.
void MapSetupDialog::openTestPage(const QString &path)
{
    if (path.isEmpty() || !m_server)
        return;
    if (!m_server->labels().openLocalFile(path))
        setStatus(QStringLiteral("<font color=red><b>Error Note:</b></font> Very odd. Failed to open the file at:<br>"
                                 "&nbsp;&nbsp;%1 <br>Is there an application registered to open this file type?")
                      .arg(path.toHtmlEscaped()));
}
