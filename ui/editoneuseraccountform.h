// The form of the user account editor: side tabs for the basic settings,
// the end time, the four restriction lists, the timed use and the geo fence,
// with OK and Cancel below. Built in code; every widget carries the object
// name the editor's slots are connected by.
#pragma once

#include <QProxyStyle>

// Forward declarations are enough because the form holds only pointers to these classes. A source
// file that calls a member or passes one as a QWidget needs that widget's full Qt header.
// QProxyStyle alone is included, since a base class must be complete.
class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDialog;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTextEdit;
class QToolButton;
class QWidget;

// Draws the labels of west-side tabs horizontally and gives every tab at
// least 140 x 50 pixels, so two-line labels fit.
class rotatedTabStyle : public QProxyStyle
{
public:
    ~rotatedTabStyle() override;
    // Qt calls this for each kind of control element a styled widget paints, not just tab labels.
    // Whatever is not handled here has to go on to QProxyStyle::drawControl, or it is not painted
    // at all.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    // The incoming size is only the contents size, and this is called for other contents types
    // too, so the minimum must apply to tabs alone. Taken per dimension, a tab of 90 x 60 becomes
    // 140 x 60.
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
};

namespace Ui {

// The widgets of one restriction list tab.
struct RestrictionTab
{
    // These pointers are null until the form is built and own nothing: the struct has no
    // destructor, and Qt parents delete the widgets. A copy of the struct refers to the same
    // widgets.
    QWidget *page = nullptr;
    QLabel *topLabel = nullptr;
    QToolButton *moreInfo = nullptr;
    QLabel *status = nullptr;
    QGroupBox *onOff = nullptr;
    // Radio buttons exclude each other automatically only while they share a parent widget or a
    // button group, so moving one of this pair elsewhere would let both be checked.
    QRadioButton *allowMode = nullptr;
    QRadioButton *preventMode = nullptr;
    QGroupBox *allowBox = nullptr;
    QGroupBox *preventBox = nullptr;
    QListWidget *allowList = nullptr;
    QListWidget *preventList = nullptr;
    // Four tabs share these field names, so the field name alone cannot serve as the object name.
    // Each tab needs its own, because Qt's connection by name stops at the first matching widget.
    QPushButton *allowAll = nullptr, *allowNone = nullptr, *allowAdd = nullptr, *allowRestore = nullptr;
    QPushButton *preventAll = nullptr, *preventNone = nullptr, *preventAdd = nullptr, *preventRestore = nullptr;
    QCheckBox *hide = nullptr;
};

class EditOneUser_Account
{
public:
    // Call this once, before any member is used. A second call would overwrite the pointers while
    // the first set of widgets still belonged to the dialog.
    void setupUi(QDialog *dialog);
    // Needs the widgets to exist, so it can run only after they are made. Being separate, it lets
    // texts be set again without building the form anew.
    void retranslateUi(QDialog *dialog);

    QTabWidget *tabWidget = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QWidget *tabBasic = nullptr, *tabTime = nullptr, *tabBase = nullptr, *tabAgent = nullptr, *tabIP = nullptr,
            *tabMac = nullptr, *tabUse = nullptr, *tabGeo = nullptr, *tabData = nullptr, *tabSpare2 = nullptr;

    // Basic
    QLabel *lb_UserNameTop = nullptr, *lb_CustomerTop = nullptr, *basic_TopLabel = nullptr, *basic_StatusLabel = nullptr;
    QCheckBox *chkBxDisable = nullptr;
    QLabel *lb_UAvalue = nullptr, *lblUserName = nullptr, *lblPassword = nullptr, *lblConnections = nullptr,
           *label_4 = nullptr;
    // The connection limit is typed as text. QString::toInt gives 0 for empty or non-numeric
    // input, so only its ok flag tells that from a real 0.
    QLineEdit *lnEdtUserName = nullptr, *lnEdtPassword = nullptr, *lnEdtConnections = nullptr;
    QPushButton *btGenerate = nullptr;
    QToolButton *tbMoreInfoUser = nullptr, *tbMoreInfoCust = nullptr;
    QFrame *line = nullptr, *line_2 = nullptr;
    QLabel *label_5 = nullptr, *lb_CAvalue = nullptr, *lb_customerName = nullptr, *label_6 = nullptr,
           *lbUser_UseSummary = nullptr;
    QCheckBox *chkMailOwner = nullptr;
    QPushButton *pb_EditCust = nullptr, *pbCustAssign = nullptr;
    QTextEdit *txUser_CustomerSummary = nullptr;

    // Time
    QLabel *time_TopLabel = nullptr, *time_StatusLabel = nullptr, *label = nullptr, *label_2 = nullptr,
           *label_3 = nullptr, *lbTimeRemaining = nullptr;
    QToolButton *tbMoreInfoTime = nullptr;
    QCheckBox *chkBx_RestrictByTime = nullptr, *chkBx_DisconnectActiveUsers = nullptr,
              *chkBx_SendInvoiceReminder = nullptr;
    QPushButton *btn_SetDefaultTime = nullptr, *btn_ResetTime = nullptr, *btn_AddDefaultTime = nullptr;
    // The calendar below holds a date without a time. Copying its choice here with setDate keeps
    // the time of day already entered.
    QDateTimeEdit *DTE_lastAllowedConnectTime = nullptr;
    QCalendarWidget *DTE_calendarWidget = nullptr;
    QComboBox *cboBox_AddTime = nullptr;
    QGroupBox *groupEmailOnEndTime = nullptr;
    QCheckBox *chkBx_emailAt1month = nullptr, *chkBx_emailAt1week = nullptr, *chkBx_emailAt1day = nullptr,
              *chkBx_emailCCadmin = nullptr;

    // Restriction lists: bases, agents, IP and MAC addresses
    RestrictionTab bases, agents, ips, macs;
    QCheckBox *chkBx_Bases_ShowPushInRes = nullptr, *chkBx_Bases_noNEARpassThrough = nullptr,
              *chkBx_Agents_CaseSensativeMatches = nullptr, *chkBx_Spare = nullptr, *chkBx_Spare2 = nullptr;

    // Timed use
    QFrame *tab9frame = nullptr, *tab8frame_2 = nullptr;
    QLabel *timeUsage_TopLabel = nullptr, *usage_StatusLabel = nullptr;
    QToolButton *tbMoreInfoTimeUsage = nullptr;
    QGroupBox *gb_TimedUseOnOff = nullptr, *gb_OnTimeExceeded = nullptr, *gb_EmailOnTimeItems = nullptr;
    QLabel *lb_UseTime_Purchased = nullptr, *lb_UseTime_Remaining = nullptr, *lb_UseTime_Used = nullptr,
           *lb_UseTime_Connections = nullptr, *lb_ConnectonState = nullptr;
    // A QDoubleSpinBox starts with a range of 0 to 99.99 and clamps silently: without a wider
    // maximum, setValue(250) leaves 99.99.
    QDoubleSpinBox *spin_AccountTimeToAdd = nullptr;
    QPushButton *pBt_Add = nullptr, *pBt_ResetAccountTime = nullptr, *pBt_ZeroAccountTime = nullptr;
    QComboBox *cboBox_TimeToAdd = nullptr, *cboBox_DefaultTimeToAdd = nullptr;
    QCheckBox *chkBx_TimeUse_EmailOnTimeExceeded = nullptr, *chkBx_TimeUse_PersitUntilDropped = nullptr,
              *chkBx_TimeUse_AutoRenewAndEmail = nullptr, *chkBx_TimeUse_EmailOnTimeAdded = nullptr,
              *chkBx_TimeUse_EmailWhen50percentLeft = nullptr, *chkBx_TimeUse_EmailWhen20percentLeft = nullptr;

    // Geo fence
    QLabel *time_TopLabel_2 = nullptr, *geo_StatusLabel = nullptr;
    QToolButton *tbMoreInfoGeo = nullptr;
    QFrame *tab3frame = nullptr;
    QGroupBox *gb_GeoLimits = nullptr;
    QRadioButton *rb_GeoRestrct_UseCircle = nullptr, *rb_GeoRestrct_UseRect = nullptr;
    // The circle and rectangle pages mirror the two radio buttons above, but Qt does not link
    // them. Code must keep page and button in step.
    QTabWidget *tabWidget_GeoRestType = nullptr;
    QWidget *tabCircle = nullptr, *tab_Rect = nullptr;
    // Coordinates need a negative minimum and more than the default two decimals. With the
    // defaults, -33.5 would become 0 and 51.4779 would be rounded to 51.48.
    QDoubleSpinBox *dSpin_GeoLat = nullptr, *dSpin_GeoLong = nullptr, *dSpin_GeoRadius = nullptr,
                   *dSpin_GeoNorth = nullptr, *dSpin_GeoSouth = nullptr, *dSpin_GeoEast = nullptr,
                   *dSpin_GeoWest = nullptr;
    QLabel *lb_geo_circleLatDMS = nullptr, *lb_geo_circleLongDMS = nullptr, *lb_geo_northDMS = nullptr,
           *lb_geo_southDMS = nullptr, *lb_geo_eastDMS = nullptr, *lb_geo_westDMS = nullptr;
    QLabel *lb_geo_area = nullptr, *lb_geo_errors = nullptr, *lb_ShowGeoMap = nullptr;
    QPushButton *btn_ShowGeoMap = nullptr;

    // The two placeholder tabs
    QLabel *time_TopLabel_5 = nullptr, *data_StatusLabel = nullptr, *time_TopLabel_7 = nullptr,
           *data_StatusLabel_3 = nullptr;
    QToolButton *tbMoreInfoData = nullptr, *tbMoreInfoSpare2 = nullptr;

private:
    // One builder per side tab, called in the tabs' order: the widgets are
    // made in that order, which is the keyboard's tab order.
    void setupBasicTab();
    void setupTimeTab();
    // One call covers the four list tabs, so their order among themselves is settled inside it.
    void setupRestrictionTabs();
    void setupUseTab();
    void setupGeoTab();
};

} // namespace Ui
