// The user account editor's form, built in code.
#include "ui/editoneuseraccountform.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

// Creates the account editor's widgets in code and lays them out on ten side tabs, with OK and
// Cancel below. Small helpers make a widget, name it and give it a translated text; one method per
// group of tabs uses them to fill the form's members. setupUi runs those methods, hands the pages
// to the tab widget, sets the tab texts, connects slots by object name and last measures the
// status line, and later steps rely on what earlier ones made. A proxy style keeps the labels of
// the side tabs horizontal. No account data is read here; start values and sample texts stand
// until other code replaces them.
rotatedTabStyle::~rotatedTabStyle() = default;

// Qt turns the label of a tab on the west side by 90 degrees, going by the shape in the style
// option. For the label alone this passes on an option that claims a north tab, so the text and
// icon come out level. The tab's outline is a different control element and keeps its real shape.
void rotatedTabStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    if (element == CE_TabBarTabLabel) {
        // The cast gives null when the option is not a tab option; the call then falls through to
        // the plain drawing below.
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
            // The option belongs to the caller and is const, so the shape is changed in a copy
            // that lives just for this call.
            QStyleOptionTab copy(*tab);
            copy.shape = QTabBar::RoundedNorth;
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// Sizes a side tab for a level label, to match what drawControl paints. The two overrides depend
// on each other: with the label level but the size upright, the text would be cut off, and the
// other way round the tabs would be far too wide.
QSize rotatedTabStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                        const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_TabBarTab) {
        // For a side tab Qt gives the thickness as the width and the text's length as the height,
        // so the two are swapped. The floors then apply: a size of 30 by 110 becomes 110 by 30 and
        // ends as 140 by 50, which leaves room for two lines of text.
        s.transpose();
        s.setWidth(qMax(s.width(), 140));
        s.setHeight(qMax(s.height(), 50));
        // The label is drawn across in the tab bar's bold font, while the
        // size the tab bar asks for was measured upright in its normal one:
        // wide enough for its icon and its widest line in bold.
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
            // Without a widget the application's default font is measured instead.
            QFont bold = widget ? widget->font() : QFont();
            bold.setBold(true);
            const QFontMetrics fm(bold);
            int text = 0;
            // Tab texts hold a line break, as in "Basic\nSettings", so the lines are measured one
            // by one and the widest counts. The length of the whole string would make the tab too
            // wide.
            for (const QString &line : tab->text.split(QLatin1Char('\n')))
                text = qMax(text, fm.horizontalAdvance(line));
            // The 4 pixels are the gap between icon and text; a tab without an icon reserves
            // neither.
            const int icon = tab->icon.isNull() ? 0 : tab->iconSize.width() + 4;
            // This can widen the tab but not narrow it. With a text of 120, an icon of 16 and a
            // style spacing of 24, the width is 120 + 20 + 24 + 8 = 172, which beats the floor of
            // 140.
            s.setWidth(qMax(s.width(), text + icon + pixelMetric(PM_TabBarTabHSpace, option, widget) + 8));
        }
    }
    return s;
}

namespace {

// Free functions have no tr of their own, so this one looks texts up under the dialog's class name
// and the form shares one translation context with the dialog. The English text is the lookup key:
// after a change of wording the old translation no longer matches, and the English text is shown.
QString tr(const char *text)
{
    return QCoreApplication::translate("EditOneUser_Account", text);
}

// Makes a child widget of any type with an object name. The parent deletes it, so the form's
// members are plain pointers that need no delete. The name matters beyond looks:
// connectSlotsByName finds the widget by it, so a renamed "btGenerate" would no longer reach
// on_btGenerate_clicked. An empty name suits widgets that nothing looks up.
template<typename T>
T *make(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// The label is not placed in a layout here; the caller must do that. An ampersand in the text
// marks the shortcut letter once the label has a buddy.
QLabel *mkLabel(QWidget *parent, const char *name, const char *text, bool wrap = false)
{
    auto *l = make<QLabel>(parent, name);
    l->setText(tr(text));
    l->setWordWrap(wrap);
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const char *text)
{
    auto *b = make<QPushButton>(parent, name);
    b->setText(tr(text));
    return b;
}

// The start state is set while nothing is connected yet, so it triggers no slot of the dialog.
QCheckBox *check(QWidget *parent, const char *name, const char *text, bool checked)
{
    auto *c = make<QCheckBox>(parent, name);
    c->setText(tr(text));
    c->setChecked(checked);
    return c;
}

QToolButton *helpButton(QWidget *parent, const char *name)
{
    auto *t = make<QToolButton>(parent, name);
    // A tool button that has an icon shows the icon alone by default, so the dots are its text but
    // not what the user normally sees.
    t->setText(QStringLiteral("..."));
    t->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    t->setToolTip(tr("<html><head/><body><p>Open help page in browser</p></body></html>"));
    return t;
}

// The text is a sample to be replaced. The minimum height reserves room, so that the widgets below
// do not jump when a note appears or goes away; 0 reserves nothing, which the Basic tab uses
// because its height is measured later in setupUi.
QLabel *statusLabel(QWidget *parent, const char *name, int minHeight)
{
    auto *l = mkLabel(parent, name, "Status for TextLabel", true);
    QFont f = l->font();
    // Naming the weight explicitly keeps the label at normal weight even inside a parent with a
    // bold font.
    f.setBold(false);
    l->setFont(f);
    l->setMinimumHeight(minHeight);
    return l;
}

// Gives the raised frame that holds a tab's contents. It gets no layout here; the callers create
// one on it.
QFrame *panel(QWidget *parent, const char *name, int lineWidth)
{
    auto *f = make<QFrame>(parent, name);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Raised);
    f->setLineWidth(lineWidth);
    return f;
}

// The heading row of a tab: "Use: ..." and the help button.
QVBoxLayout *heading(QWidget *page, QLabel **top, const char *topName, const char *text, QToolButton **help,
                     const char *helpName)
{
    // Creating the layout on the page installs it there, so the page must not have a layout yet.
    // It is returned so that the caller can add the tab's body below the heading row.
    auto *v = new QVBoxLayout(page);
    auto *row = new QHBoxLayout;
    *top = mkLabel(page, topName, text, true);
    (*top)->setTextFormat(Qt::RichText);
    *help = helpButton(page, helpName);
    // The text takes the spare width and wraps, while the button stays level with its first line
    // rather than sinking to the middle of a tall text.
    row->addWidget(*top, 1);
    row->addWidget(*help, 0, Qt::AlignTop);
    v->addLayout(row);
    return v;
}

// Makes a number box with its unit as the suffix. The order of the calls counts, because the box
// rounds its range and value to the decimals set at that moment and clamps the value to the range
// set at that moment.
QDoubleSpinBox *spin(QWidget *parent, const char *name, const char *suffix, int decimals, double lo, double hi,
                     double value)
{
    auto *s = make<QDoubleSpinBox>(parent, name);
    s->setSuffix(tr(suffix));
    // Comes before the range and the value: at the default of 2 decimals, 12.3456 would be stored
    // as 12.35 and raising the decimals later would not bring the lost digits back.
    s->setDecimals(decimals);
    // Comes before the value, since a new box stops at 99.99 and would clamp anything larger.
    s->setRange(lo, hi);
    s->setValue(value);
    // An unfinished entry below the range goes to the nearest limit instead of back to the former
    // value: 0.05 typed as a radius, where the minimum is 0.1, becomes 0.1.
    s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return s;
}

// The names and texts in which the four list tabs differ. The tabs fill it by position, and since
// the members share one type, two swapped entries would still compile and put a text or an object
// name on the wrong widget. A new member must go to the same place here and in the four lists in
// setupRestrictionTabs.
struct ListNames
{
    // Members ending in Text or Title are shown to the user and go through tr; the others become
    // object names and must stay untranslated.
    const char *page, *top, *topText, *help, *status, *onOff, *onOffTitle, *allowMode, *allowText, *preventMode,
        *preventText, *allowBox, *allowTitle, *preventBox, *preventTitle, *allowList, *preventList, *allowAll,
        *allowNone, *allowAdd, *allowRestore, *preventAll, *preventNone, *preventAdd, *preventRestore, *hide;
};

// Builds one allow and prevent page and stores its widgets in t, so the bases, agents, IP and MAC
// tabs have the same structure. The page has no parent until setupUi adds it to the tab widget.
// The hide box is made here but not yet placed.
void buildListTab(Ui::RestrictionTab &t, const ListNames &n, bool wide)
{
    t.page = new QWidget;
    t.page->setObjectName(QLatin1String(n.page));
    QVBoxLayout *v = heading(t.page, &t.topLabel, n.top, n.topText, &t.moreInfo, n.help);
    // Here wide has its one effect: a frame line of 2 instead of 1. It does not change the width
    // of the page.
    QFrame *p = panel(t.page, "", wide ? 2 : 1);
    auto *pv = new QVBoxLayout(p);
    t.status = statusLabel(p, n.status, 32);
    pv->addWidget(t.status);
    t.onOff = make<QGroupBox>(p, n.onOff);
    t.onOff->setTitle(tr(n.onOffTitle));
    // Unchecking a checkable group box disables what is inside it, which here means the two mode
    // buttons. The lists are children of the panel instead, so Qt does not disable them along with
    // it.
    t.onOff->setCheckable(true);
    t.onOff->setChecked(false);
    auto *gv = new QVBoxLayout(t.onOff);
    // Radio buttons with the same parent exclude one another, so exactly one mode is selected from
    // the start, and it is the allow mode.
    t.allowMode = make<QRadioButton>(t.onOff, n.allowMode);
    t.allowMode->setText(tr(n.allowText));
    t.allowMode->setChecked(true);
    t.preventMode = make<QRadioButton>(t.onOff, n.preventMode);
    t.preventMode->setText(tr(n.preventText));
    gv->addWidget(t.allowMode);
    gv->addWidget(t.preventMode);
    pv->addWidget(t.onOff);
    auto *lists = new QHBoxLayout;
    // Builds one half of the list area: a titled box with the list on the left and its four
    // buttons on the right. The widgets are handed back through pointers to the members of t. The
    // halves line up in the order of the calls, allow on the left and prevent on the right.
    auto side = [&](QGroupBox **box, const char *boxName, const char *title, QListWidget **list, const char *listName,
                    QPushButton **all, const char *allName, QPushButton **none, const char *noneName,
                    QPushButton **add, const char *addName, QPushButton **restore, const char *restoreName) {
        *box = make<QGroupBox>(p, boxName);
        (*box)->setTitle(tr(title));
        (*box)->setMinimumWidth(370);
        auto *h = new QHBoxLayout(*box);
        *list = make<QListWidget>(*box, listName);
        (*list)->setMinimumWidth(200);
        (*list)->setAlternatingRowColors(true);
        (*list)->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        (*list)->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        // The list takes the spare width; the buttons keep their own.
        h->addWidget(*list, 1);
        auto *bv = new QVBoxLayout;
        *all = button(*box, allName, "Select All");
        *none = button(*box, noneName, "Select None");
        *add = button(*box, addName, "Add...");
        *restore = button(*box, restoreName, "Restore");
        for (QPushButton *b : {*all, *none, *add, *restore})
            bv->addWidget(b);
        // Pushes the buttons to the top, next to the first entries of the list.
        bv->addStretch();
        h->addLayout(bv);
        lists->addWidget(*box);
    };
    side(&t.allowBox, n.allowBox, n.allowTitle, &t.allowList, n.allowList, &t.allowAll, n.allowAll, &t.allowNone,
         n.allowNone, &t.allowAdd, n.allowAdd, &t.allowRestore, n.allowRestore);
    side(&t.preventBox, n.preventBox, n.preventTitle, &t.preventList, n.preventList, &t.preventAll, n.preventAll,
         &t.preventNone, n.preventNone, &t.preventAdd, n.preventAdd, &t.preventRestore, n.preventRestore);
    pv->addLayout(lists, 1);
    // This box is in no layout yet. setupRestrictionTabs puts it into the row of switches below
    // the lists; a tab left out there would show it in the panel's top left corner, over the other
    // widgets.
    t.hide = check(p, n.hide, "Hide those not selected", false);
    v->addWidget(p, 1);
}

// Makes a page with just a heading and a status line, for the tabs that have no settings yet. It
// hands back the three widgets through its pointers and returns the page without a parent, which
// addTab provides later.
QWidget *placeholderTab(const char *name, QLabel **top, const char *topName, QToolButton **help, const char *helpName,
                        QLabel **status, const char *statusName)
{
    auto *page = new QWidget;
    page->setObjectName(QLatin1String(name));
    QVBoxLayout *v = heading(page, top, topName, "<font color=green><b>Use: </b></font>Not in use yet.", help,
                             helpName);
    QFrame *p = panel(page, "", 1);
    auto *pv = new QVBoxLayout(p);
    *status = statusLabel(p, statusName, 32);
    pv->addWidget(*status);
    pv->addStretch();
    v->addWidget(p, 1);
    return page;
}

} // namespace

namespace Ui {

// Call it once, on a dialog that has no layout yet. When it returns, the form's widgets exist, are
// owned through the dialog and carry their start values, and the slots with matching names are
// connected.
void EditOneUser_Account::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("EditOneUser_Account"));
    // This is a starting size, not the final one. A list tab puts two boxes of at least 370 pixels
    // side by side, so the layout's minimum is above 740 and wins over 574 when the dialog is
    // shown.
    dialog->resize(574, 650);
    auto *top = new QVBoxLayout(dialog);
    tabWidget = make<QTabWidget>(dialog, "tabWidget");
    // Side tabs need rotatedTabStyle on the tab bar to get level labels. This method does not
    // install it.
    tabWidget->setTabPosition(QTabWidget::West);
    tabWidget->setTabShape(QTabWidget::Rounded);
    tabWidget->setIconSize(QSize(16, 16));
    // The pages inherit this font as children, so their fields also show at 10 points unless they
    // set a size of their own, as spin_AccountTimeToAdd does with 12.
    QFont tabFont = tabWidget->font();
    tabFont.setPointSize(10);
    tabFont.setBold(false);
    tabWidget->setFont(tabFont);
    // Every side tab shows its two lines whole: the dialog is as tall as the
    // tabs need, rather than eliding the last ones' texts.
    tabWidget->setElideMode(Qt::ElideNone);
    // Without scroll buttons the tab bar asks for its full length. With ten tabs at the 50 pixel
    // floor of rotatedTabStyle that is at least 500 pixels, which the dialog cannot go below.
    tabWidget->setUsesScrollButtons(false);
    top->addWidget(tabWidget, 1);
    // The name ties the box to on_buttonBox_accepted and on_buttonBox_rejected.
    buttonBox = make<QDialogButtonBox>(dialog, "buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    top->addWidget(buttonBox);

    // These methods do not depend on one another, but they must all run before the loop below,
    // which reads the page pointers they set.
    setupBasicTab();
    setupTimeTab();
    setupRestrictionTabs();
    setupUseTab();
    setupGeoTab();

    tabData = placeholderTab("tabData", &time_TopLabel_5, "time_TopLabel_5", &tbMoreInfoData, "tbMoreInfoData",
                             &data_StatusLabel, "data_StatusLabel");
    tabSpare2 = placeholderTab("tabSpare2", &time_TopLabel_7, "time_TopLabel_7", &tbMoreInfoSpare2, "tbMoreInfoSpare2",
                               &data_StatusLabel_3, "data_StatusLabel_3");

    // The tabs get an icon from the start so that room for it is included in their width. Setting
    // another icon of the same size later does not shift the labels.
    const QIcon blank(QStringLiteral(":/icon/resources/icons/stateNone32x32.png"));
    // The order here is the order of the tabs and must match the text table in retranslateUi,
    // which goes by index. addTab also makes the tab widget the owner of the pages. The texts stay
    // empty until retranslateUi fills them.
    for (QWidget *page : {tabBasic, tabTime, bases.page, agents.page, ips.page, macs.page, tabUse, tabGeo, tabData,
                          tabSpare2})
        tabWidget->addTab(page, blank, QString());
    // Second names for the pages that the list structures hold. Both pointers mean the same
    // widget, so neither may be replaced without the other.
    tabBase = bases.page;
    tabAgent = agents.page;
    tabIP = ips.page;
    tabMac = macs.page;

    // Runs after both tab widgets have their pages, because setting the text of an index that does
    // not exist has no effect.
    retranslateUi(dialog);
    tabWidget->setCurrentIndex(0);
    tabWidget_GeoRestType->setCurrentIndex(0);
    // Looks for slots named on_, object name, signal, and connects them to the dialog's children:
    // pBt_Add goes to on_pBt_Add_clicked. It must follow the addTab calls, as the pages were not
    // part of the dialog before. Since it follows the start values as well, setting those has run
    // none of these slots.
    QMetaObject::connectSlotsByName(dialog);

    // The basic status line keeps its room whether it says something or
    // not, so the fields under it stay put as the operator types. Measured
    // on the label itself with a two-line note, once it has the dialog's
    // font and style: a rich text line with bold words is taller than the
    // font's plain line spacing. One more pixel per line absorbs the
    // rounding of line heights that differs between displays.
    basic_StatusLabel->ensurePolished();
    // The label is used as its own ruler, so its text is saved here and put back after measuring.
    const QString kept = basic_StatusLabel->text();
    basic_StatusLabel->setText(QStringLiteral("<font color = red><b>Error</b></font> Invalid User Name (duplicate)<br>"
                                              "&nbsp;&nbsp;&nbsp;and, <b>Invalid</b> Password input"));
    // At 4000 pixels neither line can wrap, so the height comes from the one line break in the
    // note and not from the current width of the dialog.
    const int twoLines = basic_StatusLabel->heightForWidth(4000);
    basic_StatusLabel->setText(kept);
    // The larger of the plain and the rich height is taken. With a line spacing of 15 and a
    // measured 34, that is max(30, 34) + 2 = 36. As a minimum it still lets the label grow for a
    // longer note.
    basic_StatusLabel->setMinimumHeight(qMax(2 * basic_StatusLabel->fontMetrics().lineSpacing(), twoLines) + 2);
}

// The Basic tab: the user name, password and connection count, and the owner.
void EditOneUser_Account::setupBasicTab()
{
    // This page builds its layout itself instead of calling heading, because a row with the user,
    // the customer and the Disabled box comes first and the heading sits inside the panel.
    tabBasic = new QWidget;
    tabBasic->setObjectName(QStringLiteral("tabBasic"));
    auto *v = new QVBoxLayout(tabBasic);
    auto *names = new QHBoxLayout;
    lb_UserNameTop = mkLabel(tabBasic, "lb_UserNameTop", "User Name: XXX", true);
    lb_CustomerTop = mkLabel(tabBasic, "lb_CustomerTop", "Customer: XXXX", true);
    chkBxDisable = check(tabBasic, "chkBxDisable", "Disabled", false);
    names->addWidget(lb_UserNameTop, 1);
    names->addWidget(lb_CustomerTop, 1);
    names->addWidget(chkBxDisable);
    v->addLayout(names);
    QFrame *p = panel(tabBasic, "", 2);
    auto *g = new QGridLayout(p);
    basic_TopLabel = mkLabel(p, "basic_TopLabel",
                           "<font color=green><b>Use: </b></font>The basic account details of each user (each "
                           "NTRIP client): the user name and password, and the customer (owner).",
                           true);
    tbMoreInfoUser = helpButton(p, "tbMoreInfoUser");
    basic_StatusLabel = statusLabel(p, "basic_StatusLabel", 0);
    // Its room (two lines, its longest notes) is set once the label sits in
    // the dialog, at the end of setupUi.
    lb_UAvalue = mkLabel(p, "lb_UAvalue", "UA00000");
    // The same italic font is used again for lb_CAvalue, so that both ids look alike.
    QFont it = lb_UAvalue->font();
    it.setItalic(true);
    lb_UAvalue->setFont(it);
    // The ampersand makes Alt+U the shortcut. It moves the focus to the name field through the
    // buddy set further down, since a label cannot take input itself.
    lblUserName = mkLabel(p, "lblUserName", "&User Name:");
    lblUserName->setToolTip(tr("The account name that the NTRIP client logs in with; certain characters are not "
                               "allowed; 2 to 40 characters."));
    lnEdtUserName = make<QLineEdit>(p, "lnEdtUserName");
    lnEdtUserName->setPlaceholderText(tr("user name, (used by NTRIP client)"));
    // Enforces just the upper end of the 2 to 40 rule from the tip. The minimum length and the
    // forbidden characters need a check elsewhere. The limit also cuts text set by code, so a
    // longer name would not survive being loaded into the field.
    lnEdtUserName->setMaxLength(40);
    lblPassword = mkLabel(p, "lblPassword", "&Password:");
    lblPassword->setToolTip(tr("The account password that the NTRIP client logs in with; blanks are not allowed."));
    lnEdtPassword = make<QLineEdit>(p, "lnEdtPassword");
    lnEdtPassword->setPlaceholderText(tr("password"));
    lnEdtPassword->setMaxLength(40);
    btGenerate = button(p, "btGenerate", "Generate");
    btGenerate->setToolTip(tr("<html><head/><body><p>Auto-Generate a user password</p></body></html>"));
    lblConnections = mkLabel(p, "lblConnections", "Connections:");
    lblConnections->setToolTip(tr("The number of concurrent connections that this account may have."));
    lnEdtConnections = make<QLineEdit>(p, "lnEdtConnections");
    // A grey hint, not a value: an untouched field still reads as empty text, not as 5.
    lnEdtConnections->setPlaceholderText(QStringLiteral("5"));
    // Limits the length to five characters, so the largest number that fits is 99999. It does not
    // by itself keep letters out.
    lnEdtConnections->setMaxLength(5);
    lnEdtConnections->setMaximumWidth(50);
    label_4 = mkLabel(p, "label_4", "(3~10 is typical)");
    for (QLabel *l : {lblUserName, lblPassword, lblConnections}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setMinimumWidth(100);
    }
    // Buddies make the shortcuts of the labels work and must be set after the fields exist.
    // label_4 and lblConnections have no shortcut letter, so for them the link has no key.
    lblUserName->setBuddy(lnEdtUserName);
    lblPassword->setBuddy(lnEdtPassword);
    lblConnections->setBuddy(lnEdtConnections);
    label_4->setBuddy(lnEdtConnections);
    line = make<QFrame>(p, "line");
    line_2 = make<QFrame>(p, "line_2");
    for (QFrame *f : {line, line_2}) {
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        f->setLineWidth(5);
    }
    label_5 = mkLabel(p, "label_5", "Customer / Owner Details:");
    label_5->setToolTip(tr("<html><head/><body><p>This section allows you to assign the user account to a "
                           "customer.</p></body></html>"));
    chkMailOwner = check(p, "chkMailOwner", "eMail the owner whenever changes are made", true);
    chkMailOwner->setToolTip(
        tr("<html><head/><body><p>A report of the user setting will be sent to the system Admin</p></body></html>"));
    lb_CAvalue = mkLabel(p, "lb_CAvalue", "CA00000");
    lb_CAvalue->setFont(it);
    lb_customerName = mkLabel(p, "lb_customerName", "Owner Name Here");
    // The button's text is "Create..." while its object name speaks of editing; the slot follows
    // the name, so a click goes to on_pb_EditCust_clicked.
    pb_EditCust = button(p, "pb_EditCust", "Create...");
    pb_EditCust->setToolTip(tr("Create a new customer account and assign this user to it. User accounts are owned "
                               "by customers: one customer may own, for example, the two users 'rover1' and "
                               "'rover2'."));
    pbCustAssign = button(p, "pbCustAssign", "Assign");
    pbCustAssign->setToolTip(tr("Assign this user account to an existing customer account. User accounts are owned "
                                "by customers: one customer may own, for example, the two users 'rover1' and "
                                "'rover2'."));
    tbMoreInfoCust = helpButton(p, "tbMoreInfoCust");
    txUser_CustomerSummary = make<QTextEdit>(p, "txUser_CustomerSummary");
    txUser_CustomerSummary->setReadOnly(true);
    // The text is written by the program and not by the user, so keeping an undo history of it
    // would just use memory.
    txUser_CustomerSummary->setUndoRedoEnabled(false);
    txUser_CustomerSummary->setMinimumSize(120, 60);
    txUser_CustomerSummary->setMaximumHeight(300);
    // The box takes its preferred size from the contents at the first showing and keeps it, within
    // the 60 to 300 pixel limits, so a later summary of another length does not move the fields
    // around it.
    txUser_CustomerSummary->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
    txUser_CustomerSummary->setPlaceholderText(tr("Customer (owner) summmary"));
    label_6 = mkLabel(p, "label_6", "Usage Summary:");
    lbUser_UseSummary = mkLabel(p, "lbUser_UseSummary", "Usage summary of this user account");

    // r is the current grid row. The last widget of a row advances it with r++, so a widget added
    // to a row must go before that one or use r without the increment.
    int r = 0;
    g->addWidget(basic_TopLabel, r, 0, 1, 3);
    g->addWidget(tbMoreInfoUser, r++, 3);
    g->addWidget(basic_StatusLabel, r++, 0, 1, 4);
    g->addWidget(lb_UAvalue, r++, 1);
    g->addWidget(lblUserName, r, 0);
    g->addWidget(lnEdtUserName, r++, 1, 1, 2);
    g->addWidget(lblPassword, r, 0);
    g->addWidget(lnEdtPassword, r, 1);
    g->addWidget(btGenerate, r++, 2);
    g->addWidget(lblConnections, r, 0);
    // The short field and its hint share an inner row. Placed straight into the grid, they would
    // be pulled apart by the width of the name and password column.
    auto *cRow = new QHBoxLayout;
    cRow->addWidget(lnEdtConnections);
    cRow->addWidget(label_4);
    cRow->addStretch();
    g->addLayout(cRow, r++, 1, 1, 2);
    g->addWidget(line, r++, 0, 1, 4);
    g->addWidget(label_5, r, 0, 1, 2);
    g->addWidget(chkMailOwner, r++, 2, 1, 2);
    g->addWidget(lb_CAvalue, r, 0);
    g->addWidget(lb_customerName, r, 1);
    auto *bRow = new QHBoxLayout;
    bRow->addWidget(pb_EditCust);
    bRow->addWidget(pbCustAssign);
    g->addLayout(bRow, r, 2);
    g->addWidget(tbMoreInfoCust, r++, 3);
    g->addWidget(txUser_CustomerSummary, r++, 0, 1, 4);
    g->addWidget(line_2, r++, 0, 1, 4);
    g->addWidget(label_6, r++, 0, 1, 4);
    g->addWidget(lbUser_UseSummary, r++, 0, 1, 4);
    // r is now 13, one past the last used row. Giving that empty row the stretch collects the
    // spare height at the bottom and keeps the fields together at the top.
    g->setRowStretch(r, 1);
    v->addWidget(p, 1);
}

// The Date Use tab: the end time, its calendar and the owner's reminder mails.
void EditOneUser_Account::setupTimeTab()
{
    tabTime = new QWidget;
    tabTime->setObjectName(QStringLiteral("tabTime"));
    QVBoxLayout *v = heading(tabTime, &time_TopLabel, "time_TopLabel",
                             "<font color=green><b>Use: </b></font>A date and time after which this account can "
                             "no longer connect (the expire time), often used for subscriptions.",
                             &tbMoreInfoTime, "tbMoreInfoTime");
    QFrame *p = panel(tabTime, "", 2);
    auto *g = new QGridLayout(p);
    // Reserves 48 pixels where the other tabs reserve 32, so a longer note fits without moving the
    // calendar.
    time_StatusLabel = statusLabel(p, "time_StatusLabel", 48);
    // The double ampersand shows as a single one; a single one would turn into a shortcut mark.
    chkBx_RestrictByTime = check(p, "chkBx_RestrictByTime", "Restrict User connections past the below Date && Time",
                                 false);
    chkBx_RestrictByTime->setToolTip(tr("Turns the restriction on and off; when used, give a date past which the "
                                        "user may not connect."));
    // Stays empty until retranslateUi sets its text, unlike most labels here, which get theirs
    // when they are made.
    label = mkLabel(p, "label", "", true);
    btn_SetDefaultTime = button(p, "btn_SetDefaultTime", "Set Default Time");
    btn_SetDefaultTime->setToolTip(
        tr("<html><head/><body><p>Set the default time span for new users</p></body></html>"));
    label_3 = mkLabel(p, "label_3", "End:");
    QFont b = label_3->font();
    b.setBold(true);
    label_3->setFont(b);
    DTE_lastAllowedConnectTime = make<QDateTimeEdit>(p, "DTE_lastAllowedConnectTime");
    DTE_lastAllowedConnectTime->setMinimumWidth(160);
    DTE_lastAllowedConnectTime->setToolTip(tr("The last date and time (local time) when this account can connect."));
    lbTimeRemaining = mkLabel(p, "lbTimeRemaining", "remaining time");
    lbTimeRemaining->setToolTip(
        tr("<html><head/><body><p>Time remaining until the last connection time is reached. </p></body></html>"));
    // The calendar and the date field above it are two separate widgets, and this method does not
    // link them. The date range below limits the calendar alone, so the field can hold a date
    // outside it.
    DTE_calendarWidget = make<QCalendarWidget>(p, "DTE_calendarWidget");
    DTE_calendarWidget->setCursor(Qt::PointingHandCursor);
    DTE_calendarWidget->setDateRange(QDate(2020, 1, 1), QDate(3000, 1, 1));
    DTE_calendarWidget->setGridVisible(true);
    DTE_calendarWidget->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    label_2 = mkLabel(p, "label_2", "");
    btn_ResetTime = button(p, "btn_ResetTime", "Reset");
    btn_ResetTime->setToolTip(tr("Resets the expire time to now plus one hour, to undo time added by mistake."));
    // Starts without entries; the periods are filled in by other code.
    cboBox_AddTime = make<QComboBox>(p, "cboBox_AddTime");
    cboBox_AddTime->setToolTip(tr("Adds the chosen period to the expire date and time, moving it forward."));
    btn_AddDefaultTime = button(p, "btn_AddDefaultTime", "Add Default");
    btn_AddDefaultTime->setToolTip(tr("Extends the time from now by the default time (for example one year), adding "
                                      "any time still remaining."));
    chkBx_DisconnectActiveUsers = check(p, "chkBx_DisconnectActiveUsers", "Active Disconnect", false);
    chkBx_DisconnectActiveUsers->setToolTip(tr("On saving, disconnects any active connection of this account; no "
                                               "effect when the account has no active connection while it is "
                                               "edited."));
    chkBx_SendInvoiceReminder = check(p, "chkBx_SendInvoiceReminder", "Invoice Reminder to Admin", false);
    chkBx_SendInvoiceReminder->setToolTip(tr("Sends a detailed report of the changes to the caster administrator's "
                                             "e-mail, as a reminder to invoice the account's owner."));
    groupEmailOnEndTime = make<QGroupBox>(p, "groupEmailOnEndTime");
    groupEmailOnEndTime->setTitle(tr("eMail Account Owner when due to expire (Global Values)"));
    // Switching the group off greys out the four boxes inside but leaves their marks as they are.
    // Whether a mail is wanted therefore depends on the group and on the box together.
    groupEmailOnEndTime->setCheckable(true);
    groupEmailOnEndTime->setChecked(true);
    groupEmailOnEndTime->setToolTip(tr("Sends e-mail to the account owner at the chosen intervals; these boxes are "
                                       "global settings that apply to all user accounts."));
    auto *eh = new QHBoxLayout(groupEmailOnEndTime);
    chkBx_emailAt1month = check(groupEmailOnEndTime, "chkBx_emailAt1month", "at 1 month", true);
    chkBx_emailAt1month->setToolTip(tr("Alert the owner when one month remains."));
    chkBx_emailAt1week = check(groupEmailOnEndTime, "chkBx_emailAt1week", "at 1 week", true);
    chkBx_emailAt1week->setToolTip(tr("Alert the owner when one week remains."));
    chkBx_emailAt1day = check(groupEmailOnEndTime, "chkBx_emailAt1day", "at 1 day", false);
    chkBx_emailAt1day->setToolTip(tr("Alert the owner when one day remains."));
    chkBx_emailCCadmin = check(groupEmailOnEndTime, "chkBx_emailCCadmin", "cc Admin", true);
    chkBx_emailCCadmin->setToolTip(tr("Copy the caster administrator."));
    for (QCheckBox *c : {chkBx_emailAt1month, chkBx_emailAt1week, chkBx_emailAt1day, chkBx_emailCCadmin})
        eh->addWidget(c);

    int r = 0;
    g->addWidget(time_StatusLabel, r++, 0, 1, 4);
    g->addWidget(chkBx_RestrictByTime, r++, 0, 1, 4);
    g->addWidget(label, r, 0, 1, 3);
    g->addWidget(btn_SetDefaultTime, r++, 3);
    g->addWidget(label_3, r, 0);
    g->addWidget(DTE_lastAllowedConnectTime, r, 1);
    g->addWidget(lbTimeRemaining, r++, 2, 1, 2);
    // The calendar covers rows 4 to 7 and the first three columns, while label_2, Reset, the
    // period list and Add Default stand in those four rows in the last column. r stays at 4
    // meanwhile and is moved past the block in one step afterwards.
    g->addWidget(DTE_calendarWidget, r, 0, 4, 3);
    g->addWidget(label_2, r, 3);
    g->addWidget(btn_ResetTime, r + 1, 3);
    g->addWidget(cboBox_AddTime, r + 2, 3);
    g->addWidget(btn_AddDefaultTime, r + 3, 3);
    r += 4;
    g->addWidget(chkBx_DisconnectActiveUsers, r, 0, 1, 2);
    g->addWidget(chkBx_SendInvoiceReminder, r++, 2, 1, 2);
    g->addWidget(groupEmailOnEndTime, r++, 0, 1, 4);
    v->addWidget(p, 1);
}

// The four restriction list tabs and the switches below each list.
void EditOneUser_Account::setupRestrictionTabs()
{
    // The braces below fill ListNames by position: object names and texts alternate in the order
    // of its members. The object names must stay as they are for code that looks widgets up by
    // them.
    buildListTab(bases,
                 {"tabBase", "bases_TopLabel",
                  "<font color=green><b>Use: </b></font>Controls which base stations this account may connect to.",
                  "tbMoreInfoBases", "bases_StatusLabel", "gb_BaseRestrictOnOff", "Activate Base Station Restriction Mode",
                  "rBtn_allowBaseList", "Allow connections to only the Base Stations listed below", "rBtn_preventBaseList",
                  "Prevent connections to the Base Stations listed below", "gb_BaseRestrict_AllowGroup",
                  "Allowed Station List", "gb_BaseRestrict_PreventGroup", "Prohibited Station List", "allowedBasesList",
                  "preventBasesList", "btn_AllowBasesSelectAll", "btn_AllowBasesSelectNone", "btn_AllowBaseAddBase",
                  "btn_AllowBasesRestore", "btn_PreventBasesSelectAll", "btn_PreventBasesSelectNone",
                  "btn_PreventBasesAddBase", "btn_PreventBasesRestore", "chkBx_Bases_HideThoseNotSelected"},
                 true);
    // Replaces the AdjustToContents policy that buildListTab gave to the lists. These two take
    // their preferred size once, at the first showing, so refilling them later does not change the
    // layout.
    bases.allowList->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
    bases.preventList->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
    buildListTab(agents,
                 {"tabAgent", "agents_TopLabel",
                  "<font color=green><b>Use: </b></font>Controls which user agents (NTRIP client software, hence which "
                  "devices) this account may connect with.",
                  "tbMoreInfoAgents", "agents_StatusLabel", "gb_AgentRestrictOnOff",
                  "Activate NTRIP User Agent Restriction Mode", "rBtn_allowAgentList",
                  "Allow connections with only the NTRIP User Agents listed", "rBtn_preventAgentList",
                  "Prevent connections from the NTRIP User Agents listed", "gb_AgentRestrict_AllowGroup",
                  "Allowed NTRIP Agent List", "gb_AgentRestrict_PreventGroup", "Prohibited NTRIP Agent List",
                  "allowedAgentsList", "preventAgentsList", "btn_AllowAgentsSelectAll", "btn_AllowAgentsSelectNone",
                  "btn_AllowAgentsAddAgent", "btn_AllowAgentsRestore", "btn_PreventAgentsSelectAll",
                  "btn_PreventAgentsSelectNone", "btn_PreventAgentsAddAgent", "btn_PreventAgentsRestore",
                  "chkBx_Agents_HideThoseNotSelected"},
                 false);
    buildListTab(ips,
                 {"tabIP", "ip_TopLabel",
                  "<font color=green><b>Use: </b></font>Controls from which IP addresses, that is from where on the "
                  "Internet, this account may connect.",
                  "tbMoreInfoIPs", "ip_StatusLabel", "gb_IPRestrictOnOff", "Activate IP Address Restriction Mode",
                  "rBtn_allowIPList", "", "rBtn_preventIPList", "Prevent connections from the IP Addresses listed",
                  "gb_IPRestrict_AllowGroup", "Allowed IP Address List", "gb_IPRestrict_PreventGroup",
                  "Prohibited IP Address List", "allowedIP_List", "preventIP_List", "btn_AllowIP_SelectAll",
                  "btn_AllowIP_SelectNone", "btn_AllowIP_AddIP", "btn_AllowIP_Restore", "btn_PreventIP_SelectAll",
                  "btn_PreventIP_SelectNone", "btn_PreventIP_AddIP", "btn_PreventIP_Restore",
                  "chkBx_IP_HideThoseNotSelected"},
                 false);
    buildListTab(macs,
                 {"tabMac", "time_TopLabel_4",
                  "<font color=green><b>Use: </b></font>Controls which network cards (MAC addresses) this account may "
                  "connect with.",
                  "tbMoreInfoMACs", "mac_StatusLabel", "gb_MacRestrictOnOff", "Activate MAC Address Restriction Mode",
                  "rBtn_allowMacList", "", "rBtn_preventMacList", "Prevent connections from the MAC Addresses listed",
                  "gb_MacRestrict_AllowGroup", "Allowed MAC Address List", "gb_MacRestrict_PreventGroup",
                  "Prohibited MAC Address List", "allowMacList", "preventMacList", "btn_AllowMacSelectAll",
                  "btn_AllowMacSelectNone", "btn_AllowMacAddMac", "btn_AllowMacRestore", "btn_PreventMacSelectAll",
                  "btn_PreventMacSelectNone", "btn_PreventMacAddMac", "btn_PreventMacRestore",
                  "chkBx_Mac_HideThoseNotSelected"},
                 false);
    // Set here rather than in the text step.
    ips.allowMode->setText(tr("Allow connections with only the IP Addresses listed"));
    macs.allowMode->setText(tr("Allow connections with only the MAC Addresses listed"));
    // Adds a row of switches below the lists of a tab. The status label's parent is the panel, and
    // its layout is the vertical one that buildListTab created. The cast is not checked, so a
    // different kind of layout on that panel would break this without a compile error.
    auto options = [](RestrictionTab &t, std::initializer_list<QCheckBox *> boxes) {
        auto *row = new QHBoxLayout;
        for (QCheckBox *c : boxes)
            row->addWidget(c);
        row->addStretch();
        static_cast<QVBoxLayout *>(t.status->parentWidget()->layout())->addLayout(row);
    };
    // The same panel that options will find through the status label, so the switches are children
    // of the widget whose layout holds them.
    QWidget *bp = bases.status->parentWidget();
    chkBx_Bases_ShowPushInRes = check(bp, "chkBx_Bases_ShowPushInRes", "Show PUSH_In Reservations", true);
    chkBx_Bases_noNEARpassThrough = check(bp, "chkBx_Bases_noNEARpassThrough", "Do Not Allow NEAR Pass Through",
                                          true);
    chkBx_Bases_noNEARpassThrough->setToolTip(
        tr("Checked (the default), the lists above also hold for the base a NEAR stream picks for this user: the "
           "NEAR stream serves only a listed base near the user, and disconnects the user when none is near enough. "
           "Unchecked (pass-through), a user allowed a NEAR stream receives the data of any base of its pool "
           "that it is near, listed or not."));
    // The row follows the order of this list. It is also where the hide box, made in buildListTab,
    // gets its place.
    options(bases, {chkBx_Bases_ShowPushInRes, bases.hide, chkBx_Bases_noNEARpassThrough});
    QWidget *ap = agents.status->parentWidget();
    chkBx_Agents_CaseSensativeMatches = check(ap, "chkBx_Agents_CaseSensativeMatches", "Case Sensitive Matches",
                                              true);
    chkBx_Agents_CaseSensativeMatches->setToolTip(
        tr("Case-sensitive matches are used when checked; leaving it checked is strongly recommended."));
    options(agents, {chkBx_Agents_CaseSensativeMatches, agents.hide});
    chkBx_Spare = check(ips.status->parentWidget(), "chkBx_Spare", "Not used yet", true);
    // Greyed out so that the operator cannot change a box that has no meaning yet.
    chkBx_Spare->setEnabled(false);
    options(ips, {chkBx_Spare, ips.hide});
    chkBx_Spare2 = check(macs.status->parentWidget(), "chkBx_Spare2", "Not used yet", true);
    options(macs, {chkBx_Spare2, macs.hide});
}

// The Hourly Use tab: the connection time bought, used and left.
void EditOneUser_Account::setupUseTab()
{
    tabUse = new QWidget;
    tabUse->setObjectName(QStringLiteral("tabUse"));
    auto *v = new QVBoxLayout(tabUse);
    // The heading has a frame of its own here, so the shared heading helper is not used and the
    // row is built by hand.
    tab9frame = panel(tabUse, "tab9frame", 1);
    auto *hh = new QHBoxLayout(tab9frame);
    timeUsage_TopLabel = mkLabel(tab9frame, "timeUsage_TopLabel",
                               "<font color=green><b>Use: </b></font>The total amount of connection time this "
                               "account may use; once used up, the account can no longer connect.",
                               true);
    tbMoreInfoTimeUsage = helpButton(tab9frame, "tbMoreInfoTimeUsage");
    hh->addWidget(timeUsage_TopLabel, 1);
    hh->addWidget(tbMoreInfoTimeUsage, 0, Qt::AlignTop);
    v->addWidget(tab9frame);
    tab8frame_2 = panel(tabUse, "tab8frame_2", 1);
    auto *pv = new QVBoxLayout(tab8frame_2);
    usage_StatusLabel = statusLabel(tab8frame_2, "usage_StatusLabel", 32);
    pv->addWidget(usage_StatusLabel);
    gb_TimedUseOnOff = make<QGroupBox>(tab8frame_2, "gb_TimedUseOnOff");
    gb_TimedUseOnOff->setTitle(tr("Restrict this User to the below pre-loaded usage time"));
    // Everything about timed use is inside this box, including the presets, the add and reset
    // buttons and the default time. While the restriction is off, Qt disables them all and the
    // operator cannot add time.
    gb_TimedUseOnOff->setCheckable(true);
    gb_TimedUseOnOff->setChecked(false);
    gb_TimedUseOnOff->setToolTip(tr("The check box turns this restriction on or off for this user."));
    auto *g = new QGridLayout(gb_TimedUseOnOff);
    // Puts a caption at the given cell and its bold value in the next column, so a call takes two
    // columns: Time Remaining at column 2 has its value in column 3. The value goes to a member of
    // the form, while the caption can be reached just by its object name.
    auto value = [&](const char *capName, const char *cap, QLabel **val, const char *valName, const char *valText,
                     const char *tip, int row, int col) {
        QLabel *c = mkLabel(gb_TimedUseOnOff, capName, cap);
        *val = mkLabel(gb_TimedUseOnOff, valName, valText);
        QFont f = (*val)->font();
        f.setBold(true);
        (*val)->setFont(f);
        (*val)->setToolTip(tr(tip));
        g->addWidget(c, row, col);
        g->addWidget(*val, row, col + 1);
    };
    value("label_11", "Time Purchased:", &lb_UseTime_Purchased, "lb_UseTime_Purchased", "Time",
          "<html><head/><body><p>The amount of connection time purchased.</p></body></html>", 0, 0);
    value("label_9", "Time Remaining:", &lb_UseTime_Remaining, "lb_UseTime_Remaining", "Time",
          "<html><head/><body><p>The amount of connection time remaining.</p></body></html>", 0, 2);
    value("label_13", "Time Used:", &lb_UseTime_Used, "lb_UseTime_Used", "Time",
          "<html><head/><body><p>The amount of connection time used.</p></body></html>", 1, 0);
    value("label_10", "Connections:", &lb_UseTime_Connections, "lb_UseTime_Connections", "Cnt",
          "<html><head/><body><p>Lifetime Connections</p></body></html>", 1, 2);
    g->addWidget(mkLabel(gb_TimedUseOnOff, "label_7", "Time to Add: "), 2, 0);
    // The box counts in hours with three decimals, so its last digit is worth 3.6 seconds. The
    // starting 40 hours equal 144000 seconds, the unit in which the dialog keeps its times, so a
    // conversion is needed when the value is used.
    spin_AccountTimeToAdd = spin(gb_TimedUseOnOff, "spin_AccountTimeToAdd", " hours", 3, 0, 50000, 40);
    QFont sf = spin_AccountTimeToAdd->font();
    sf.setPointSize(12);
    sf.setBold(true);
    spin_AccountTimeToAdd->setFont(sf);
    spin_AccountTimeToAdd->setMinimumWidth(60);
    spin_AccountTimeToAdd->setMaximumWidth(200);
    spin_AccountTimeToAdd->setToolTip(tr("time remaining"));
    g->addWidget(spin_AccountTimeToAdd, 2, 1);
    pBt_Add = button(gb_TimedUseOnOff, "pBt_Add", "Add");
    // Keeps the button small beside the number; a longer translation of "Add" would not fit in 32
    // pixels.
    pBt_Add->setMaximumWidth(32);
    pBt_Add->setToolTip(tr("Adds the amount of time shown at its left to the account."));
    g->addWidget(pBt_Add, 2, 2);
    lb_ConnectonState = mkLabel(gb_TimedUseOnOff, "lb_ConnectonState", "Connection State");
    g->addWidget(lb_ConnectonState, 2, 3);
    g->addWidget(mkLabel(gb_TimedUseOnOff, "lblTimeToAdd", "Preset Times: "), 3, 0);
    // Starts empty, like cboBox_DefaultTimeToAdd further down. These are two lists with different
    // uses: this one feeds the time to add, the other one names the default.
    cboBox_TimeToAdd = make<QComboBox>(gb_TimedUseOnOff, "cboBox_TimeToAdd");
    cboBox_TimeToAdd->setMinimumWidth(90);
    cboBox_TimeToAdd->setToolTip(tr("<nobr>How much time to add to the account.</nobr>"));
    g->addWidget(cboBox_TimeToAdd, 3, 1);
    pBt_ResetAccountTime = button(gb_TimedUseOnOff, "pBt_ResetAccountTime", "Reset Time");
    pBt_ResetAccountTime->setToolTip(tr("<nobr>Reset the time to the default time period.</nobr>"));
    g->addWidget(pBt_ResetAccountTime, 3, 2);
    pBt_ZeroAccountTime = button(gb_TimedUseOnOff, "pBt_ZeroAccountTime", "Zero Time");
    pBt_ZeroAccountTime->setToolTip(tr("Zeroes the remaining time so that the user cannot connect until time is "
                                       "added. To suspend a user instead, disable the account on the first tab."));
    g->addWidget(pBt_ZeroAccountTime, 3, 3);
    gb_OnTimeExceeded = make<QGroupBox>(gb_TimedUseOnOff, "gb_OnTimeExceeded");
    gb_OnTimeExceeded->setTitle(tr("When the allowed use time is exceeded..."));
    auto *ov = new QVBoxLayout(gb_OnTimeExceeded);
    chkBx_TimeUse_EmailOnTimeExceeded = check(gb_OnTimeExceeded, "chkBx_TimeUse_EmailOnTimeExceeded",
                                              "Mail Customer (and Operator) when Time Used is exceeded", true);
    chkBx_TimeUse_EmailOnTimeExceeded->setToolTip(tr("When the time is exceeded an e-mail with details of the user "
                                                     "goes to the caster operator and the owning customer."));
    chkBx_TimeUse_PersitUntilDropped = check(gb_OnTimeExceeded, "chkBx_TimeUse_PersitUntilDropped",
                                             "Allow current connection to persit until dropped", false);
    chkBx_TimeUse_PersitUntilDropped->setToolTip(
        tr("When true, active connections are not disconnected at the limit; when false they are. Either way the "
           "account cannot reconnect until more time is added."));
    chkBx_TimeUse_AutoRenewAndEmail = check(gb_OnTimeExceeded, "chkBx_TimeUse_AutoRenewAndEmail",
                                            "Auto-renew connection time, and send eMail", false);
    chkBx_TimeUse_AutoRenewAndEmail->setToolTip(tr("Refreshes the account's time by the current default interval "
                                                   "and e-mails the operator to bill the customer."));
    // The check helper does not place a box, so one left out of this list would sit unplaced in
    // the corner of the group.
    for (QCheckBox *c : {chkBx_TimeUse_EmailOnTimeExceeded, chkBx_TimeUse_PersitUntilDropped,
                         chkBx_TimeUse_AutoRenewAndEmail})
        ov->addWidget(c);
    g->addWidget(gb_OnTimeExceeded, 4, 0, 1, 4);
    gb_EmailOnTimeItems = make<QGroupBox>(gb_TimedUseOnOff, "gb_EmailOnTimeItems");
    gb_EmailOnTimeItems->setTitle(tr("eMail the Operator and Customer whenever:"));
    auto *ev = new QVBoxLayout(gb_EmailOnTimeItems);
    chkBx_TimeUse_EmailOnTimeAdded = check(gb_EmailOnTimeItems, "chkBx_TimeUse_EmailOnTimeAdded",
                                           "Time is Added to account", false);
    chkBx_TimeUse_EmailOnTimeAdded->setToolTip(tr("An e-mail is sent when the allocated account time is changed."));
    // The name counts the time left and the text counts the time used. At 50 percent both are the
    // same figure.
    chkBx_TimeUse_EmailWhen50percentLeft = check(gb_EmailOnTimeItems, "chkBx_TimeUse_EmailWhen50percentLeft",
                                                 "Time Used has reached >50% of Orginal Amount", false);
    chkBx_TimeUse_EmailWhen50percentLeft->setToolTip(tr("When the used time reaches 50% of the allocated time."));
    // Here the two views differ: 20 percent left is 80 percent used, so with 100 hours bought the
    // mark is at 80 hours of use. This box starts on, the one for 50 percent off.
    chkBx_TimeUse_EmailWhen20percentLeft = check(gb_EmailOnTimeItems, "chkBx_TimeUse_EmailWhen20percentLeft",
                                                 "Time Used has reached >80% of Orginal Amount", true);
    chkBx_TimeUse_EmailWhen20percentLeft->setToolTip(tr("When the used time reaches 80% of the allocated time."));
    for (QCheckBox *c : {chkBx_TimeUse_EmailOnTimeAdded, chkBx_TimeUse_EmailWhen50percentLeft,
                         chkBx_TimeUse_EmailWhen20percentLeft})
        ev->addWidget(c);
    g->addWidget(gb_EmailOnTimeItems, 5, 0, 1, 4);
    g->addWidget(mkLabel(gb_TimedUseOnOff, "label_8", ""), 6, 0);
    g->addWidget(mkLabel(gb_TimedUseOnOff, "lbl_DefaultTimeToUse", "Default Time to use:"), 6, 1);
    cboBox_DefaultTimeToAdd = make<QComboBox>(gb_TimedUseOnOff, "cboBox_DefaultTimeToAdd");
    cboBox_DefaultTimeToAdd->setToolTip(tr("The initial default time a user is given."));
    g->addWidget(cboBox_DefaultTimeToAdd, 6, 2, 1, 2);
    pv->addWidget(gb_TimedUseOnOff, 1);
    v->addWidget(tab8frame_2, 1);
}

// The Geography tab: the circle or rectangle the user must stay within.
void EditOneUser_Account::setupGeoTab()
{
    tabGeo = new QWidget;
    tabGeo->setObjectName(QStringLiteral("tabGeo"));
    QVBoxLayout *v = heading(tabGeo, &time_TopLabel_2, "time_TopLabel_2",
                             "<font color=green><b>Use: </b></font>Limits the geographic area where this account "
                             "may be used; a user whose NMEA $GGA position lies outside is disconnected.",
                             &tbMoreInfoGeo, "tbMoreInfoGeo");
    tab3frame = panel(tabGeo, "tab3frame", 2);
    auto *pv = new QVBoxLayout(tab3frame);
    geo_StatusLabel = statusLabel(tab3frame, "geo_StatusLabel", 32);
    pv->addWidget(geo_StatusLabel);
    gb_GeoLimits = make<QGroupBox>(tab3frame, "gb_GeoLimits");
    gb_GeoLimits->setTitle(tr("Enable Geographic Use Restrictions"));
    gb_GeoLimits->setCheckable(true);
    gb_GeoLimits->setChecked(false);
    gb_GeoLimits->setToolTip(tr("Check to enable; sets a region that the user must be within to connect."));
    auto *gv = new QVBoxLayout(gb_GeoLimits);
    auto *rr = new QHBoxLayout;
    // The radio buttons and the tab pages below both show the shape, but are not linked here. Both
    // start on the circle: this button is checked, and setupUi selects page 0.
    rb_GeoRestrct_UseCircle = make<QRadioButton>(gb_GeoLimits, "rb_GeoRestrct_UseCircle");
    rb_GeoRestrct_UseCircle->setText(tr("Use Circle"));
    rb_GeoRestrct_UseCircle->setChecked(true);
    rb_GeoRestrct_UseCircle->setToolTip(
        tr("The area is a circle around the given latitude and longitude with the given radius."));
    rb_GeoRestrct_UseRect = make<QRadioButton>(gb_GeoLimits, "rb_GeoRestrct_UseRect");
    rb_GeoRestrct_UseRect->setText(tr("Use Rectangle"));
    rb_GeoRestrct_UseRect->setToolTip(tr("The area is a rectangle with the given north, south, east and west sides."));
    rr->addWidget(rb_GeoRestrct_UseCircle);
    rr->addWidget(rb_GeoRestrct_UseRect);
    rr->addStretch();
    gv->addLayout(rr);
    tabWidget_GeoRestType = make<QTabWidget>(gb_GeoLimits, "tabWidget_GeoRestType");
    tabWidget_GeoRestType->setTabPosition(QTabWidget::North);
    tabWidget_GeoRestType->setMinimumHeight(150);
    tabCircle = new QWidget;
    tabCircle->setObjectName(QStringLiteral("tabCircle"));
    auto *cg = new QGridLayout(tabCircle);
    // Sets rich text explicitly instead of letting the label guess from its contents, so markup in
    // the degree texts is shown as formatting whatever they contain.
    auto dms = [](QWidget *parent, const char *name) {
        QLabel *l = mkLabel(parent, name, "DMS");
        l->setTextFormat(Qt::RichText);
        return l;
    };
    cg->addWidget(mkLabel(tabCircle, "label_15", "Lat - Long Center Point"), 0, 0, 1, 2);
    // The centre stops at 89 degrees north and south, while the edges of the rectangle may reach
    // 90. Four decimals of a degree of latitude are steps of about 11 metres.
    dSpin_GeoLat = spin(tabCircle, "dSpin_GeoLat", "  Deg Lat     ", 4, -89, 89, 0);
    dSpin_GeoLat->setSingleStep(1);
    dSpin_GeoLong = spin(tabCircle, "dSpin_GeoLong", "  Deg Long ", 4, -180, 180, 0);
    cg->addWidget(dSpin_GeoLat, 1, 0);
    cg->addWidget(dSpin_GeoLong, 1, 1);
    lb_geo_circleLatDMS = dms(tabCircle, "lb_geo_circleLatDMS");
    lb_geo_circleLongDMS = dms(tabCircle, "lb_geo_circleLongDMS");
    cg->addWidget(lb_geo_circleLatDMS, 2, 0);
    cg->addWidget(lb_geo_circleLongDMS, 2, 1);
    cg->addWidget(mkLabel(tabCircle, "label_16", "Radius of Use"), 3, 0);
    // The minimum of 0.1 km rules out a circle without an area. The last of the two decimals is
    // worth 10 metres.
    dSpin_GeoRadius = spin(tabCircle, "dSpin_GeoRadius", "  km", 2, 0.1, 2000, 20);
    dSpin_GeoRadius->setSingleStep(1);
    cg->addWidget(dSpin_GeoRadius, 3, 1);
    tab_Rect = new QWidget;
    tab_Rect->setObjectName(QStringLiteral("tab_Rect"));
    auto *rg = new QGridLayout(tab_Rect);
    // Stacks a caption, a number box and its degree text in three rows from the given one. The
    // limit holds both ways, so 90 allows -90 to 90. The four calls form a compass: north in rows
    // 0 to 2, west and east in rows 3 to 5 at the sides, south in rows 6 to 8. All edges start at
    // 0, a rectangle without an area, until values are loaded.
    auto edge = [&](const char *capName, const char *cap, QDoubleSpinBox **box, const char *boxName,
                    const char *suffix, double limit, const char *tip, QLabel **d, const char *dName, int row,
                    int col) {
        rg->addWidget(mkLabel(tab_Rect, capName, cap), row, col);
        *box = spin(tab_Rect, boxName, suffix, 4, -limit, limit, 0);
        (*box)->setToolTip(tr(tip));
        rg->addWidget(*box, row + 1, col);
        *d = dms(tab_Rect, dName);
        rg->addWidget(*d, row + 2, col);
    };
    edge("label_17", "North Most Latitude", &dSpin_GeoNorth, "dSpin_GeoNorth", " Lat", 90,
         "<html><head/><body><p>The Northern Latitude edge </p></body></html>", &lb_geo_northDMS, "lb_geo_northDMS",
         0, 1);
    edge("label_WestMost", "West Most Long", &dSpin_GeoWest, "dSpin_GeoWest", " Long", 180,
         "<html><head/><body><p>The Western Longitude edge </p></body></html>", &lb_geo_westDMS, "lb_geo_westDMS", 3,
         0);
    // Fills the free middle cell between the west and east number boxes, which also stand in row
    // 4.
    rg->addWidget(mkLabel(tab_Rect, "label_20", "Set the Lat-Long\nbounding here"), 4, 1, Qt::AlignCenter);
    edge("label_EastMost", "East Most Long", &dSpin_GeoEast, "dSpin_GeoEast", " Long", 180,
         "<html><head/><body><p>The Eastern Longitude edge </p></body></html>", &lb_geo_eastDMS, "lb_geo_eastDMS", 3,
         2);
    edge("label_19", "South Most Latitude", &dSpin_GeoSouth, "dSpin_GeoSouth", " Lat", 90,
         "<html><head/><body><p>The Southern Latitude edge </p></body></html>", &lb_geo_southDMS, "lb_geo_southDMS",
         6, 1);
    // The circle must be added first: setupUi opens index 0 and retranslateUi names the pages by
    // these positions.
    tabWidget_GeoRestType->addTab(tabCircle, QString());
    tabWidget_GeoRestType->addTab(tab_Rect, QString());
    gv->addWidget(tabWidget_GeoRestType, 1);
    lb_geo_area = mkLabel(gb_GeoLimits, "lb_geo_area", "Enclosing an area of: ");
    lb_geo_errors = mkLabel(gb_GeoLimits, "lb_geo_errors", "TextLabel for errors, if any.");
    gv->addWidget(lb_geo_area);
    gv->addWidget(lb_geo_errors);
    auto *mr = new QHBoxLayout;
    btn_ShowGeoMap = button(gb_GeoLimits, "btn_ShowGeoMap", "Show on Map");
    // Stays off until other code enables it, so no map can be asked for while the fields still
    // hold their start values.
    btn_ShowGeoMap->setEnabled(false);
    btn_ShowGeoMap->setToolTip(tr("<html><head/><body><p>Display the values in a Google map.</p></body></html>"));
    lb_ShowGeoMap = mkLabel(gb_GeoLimits, "lb_ShowGeoMap", "", true);
    mr->addWidget(btn_ShowGeoMap);
    mr->addWidget(lb_ShowGeoMap, 1);
    gv->addLayout(mr);
    pv->addWidget(gb_GeoLimits, 1);
    v->addWidget(tab3frame, 1);
}

// Sets the window title, the tab texts and tips and one label. The other texts are translated
// once, when their widgets are made, so calling this again after a change of language would not
// update them.
void EditOneUser_Account::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(tr("Edit the User Account"));
    // Holds the untranslated English texts. They are translated at each use below, because the
    // table is static and a translation stored in it would keep the language of the first call.
    struct TabText
    {
        const char *text;
        const char *tip;
    };
    // The entries follow the order in which setupUi adds the pages. A page inserted there needs
    // its entry at the same position here, or the tabs after it would carry the wrong names.
    static const TabText tabs[] = {
        {"Basic\nSettings", "Set up the User Account <b>name</b> and <b>password</b>"},
        {"Date Use\nRestrictions", "Set the Date/Time when this user can no longer connect (<b>expire time</b>)"},
        {"Base Station\nRestrictions", "Set the List of Base Stations this user <b>can</b> or <b>cannot</b> connect to"},
        {"NTRIP Agent\nRestrictions",
         "Set the list of NTRIP Agents (<b>software</b>) this user <b>can</b> or <b>cannot</b> use to connect with"},
        {"IP Address\nRestrictions",
         "Set the List of IP addresses which user <b>can</b> or <b>cannot</b> connect from "},
        {"MAC Address\nRestrictions",
         "Set the List of Network Card MAC addresses which user <b>can</b> or <b>cannot</b> connect from "},
        {"Hourly Use\nRestrictions", ""},
        {"Geography\nRestrictions", "Set the geographical region which this user must be <b>within</b> to connect"},
        {"Data Use\nRestrictions", "Set limits for overall data consumption which this user must stay <b>within</b>"},
        {"Spare Two\nRestrictions", ""},
    };
    // Stops at whichever ends first, the pages or the ten entries of the table, so neither is read
    // past its end. The 10 is written out by hand and must grow with the table, or a new tab would
    // stay without a name.
    for (int i = 0; i < tabWidget->count() && i < 10; ++i) {
        tabWidget->setTabText(i, tr(tabs[i].text));
        tabWidget->setTabToolTip(i, tr(tabs[i].tip));
    }
    // The blanks around the text are padding that makes these two short tabs wider and easier to
    // hit; a translation needs them too.
    tabWidget_GeoRestType->setTabText(0, tr("     By Circle     "));
    tabWidget_GeoRestType->setTabText(1, tr("     By Rectangle     "));
    label->setText(tr("Enter the last date and time when this user can connect"));
}

} // namespace Ui
