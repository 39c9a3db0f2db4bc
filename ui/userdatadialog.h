// One general dialog that asks the operator for a single value: a text (with
// an optional choice list, validator and Set-Blank box) or a number (with an
// optional choice list). Optional parts serve more specialised callers: a
// password generator with a minimum-length check, an append button that
// collects up to three choices, a general check box, four labelled spin
// boxes, five push buttons, a help button and a progress bar.
//
// Callers open it with open() and read it on finished(); it is never exec()'d
// from code that walks clients, streams or lists.
#pragma once

#include <QDialog>
#include <QRegularExpression>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRegularExpressionValidator;
class QSpinBox;
class QToolButton;

namespace Ui {
class UserDataDialog;
}

// What a caller asks for; every caller fills every field.
struct UserDataSetup
{
    QString title;
    QString prompt;
    QString subText;
    QString statusText;
    QString initialText;
    bool textMode = true;           // false: ask for a number
    int maxLength = 31;
    QStringList *comboItems = nullptr;   // "===" stands for a separator
    QStringList *comboToolTips = nullptr; // by position
    QStringList *comboData = nullptr;     // by position; used only when as long as comboItems
    bool uniformItemSizes = false;
    int spinMinimum = 0;
    int spinMaximum = 255;
    int spinValue = 0;
    QStringList *intItems = nullptr;
    QString placeholder;
    QRegularExpression *validatorExpression = nullptr;
    bool showSetBlank = false;
    bool startHidden = false;
    bool selectOnly = false;         // only the combo is offered
};

// One of the four labelled spin boxes.
struct UserDataSpinBox
{
    bool visible = false;
    QString label;
    QString toolTip;
    int value = 0;
    int minimum = 0;
    int maximum = 99;
};

class UserDataDialog : public QDialog
{
    Q_OBJECT
public:
    // The result of text() when the operator asks for an empty value; an
    // empty result means "no change".
    static const QString kBlankMarker;

    explicit UserDataDialog(QWidget *parent = nullptr, bool show = false);
    ~UserDataDialog() override;

    void setUp(const UserDataSetup &setup);
    // The entered value, trimmed; with foldToAscii accents and special
    // letters are spelt in ASCII.
    QString text(bool foldToAscii = false);
    int spinBoxValue() const;
    QString spinBoxText() const;
    int spinBoxAValue() const;
    int spinBoxBValue() const;
    QString currentText() const;
    QVariant currentData() const;
    bool isSetBlankChecked() const;
    // Makes the first choice shown exactly as `text` current.
    bool selectByData(const QString &text);

    // Refills the text combo with an empty choice in front (the caller's
    // lists get the empty entry too).
    void setComboItems(QStringList *items, QStringList *toolTips, QStringList *data, bool uniformSizes);
    // Clears the line, so a stored password is never shown; an empty result
    // means "unchanged".
    void setPasswordMode(bool showGenerator, int generatedLength, int minimumLength);
    void setAppendButton(bool on, const QString &text, const QString &toolTip);
    void setSpinBoxes(const UserDataSpinBox &a, const UserDataSpinBox &b, const UserDataSpinBox &c,
                      const UserDataSpinBox &d);
    void setStatusText(const QString &text);
    void setTextToolTips(const QString &lineToolTip, const QString &checkBoxToolTip, int minimumWidth);
    void setCheckBox(bool visible, const QString &text, const QString &toolTip, bool checked, bool enabled);
    void setChecked(bool checked);
    void setMainLabel(const QString &text, const QString &toolTip);
    void setText(const QString &text);
    void setComboFillsText(bool on) { m_comboFillsText = on; }
    void removeStatusBoxes();
    void removeStatusSpacer();

    QLineEdit *lineEdit() const;
    QComboBox *comboBox() const;
    QComboBox *intComboBox() const;
    QSpinBox *spinBox() const;
    QLabel *valueName1() const;
    QLabel *valueName2() const;
    QLabel *statusLabel() const;
    QCheckBox *userCheckBox() const;
    QCheckBox *setBlankCheckBox() const;
    QPushButton *button(int n) const; // 1 to 5
    QLabel *appendedLabel() const;
    QToolButton *infoButton() const;
    QToolButton *generateButton() const;
    QProgressBar *progressBar() const;
    QPushButton *okButton() const;

    // Adds the line's item to the appended list, at most three.
    void on_Btn1_Append_clicked();

private slots:
    void on_cboText_currentTextChanged(const QString &text);
    void on_cboInts_currentTextChanged(const QString &text);
    void on_chkBox_SetBlank_clicked(bool checked);
    void on_tbGeneratePW_clicked();
    void on_textEntry_textChanged(const QString &text);

private:
    void fillCombo(QStringList *items, QStringList *toolTips, QStringList *data, bool uniformSizes);
    void checkPassword();

    Ui::UserDataDialog *m_ui;
    QRegularExpressionValidator *m_validator = nullptr;
    int m_generatedLength = 8;
    int m_minimumLength = 0;
    bool m_passwordCheck = false;
    bool m_appendMode = false;
    bool m_comboFillsText = true;
};

// Asks where an account report goes: a recipient ("Name <address>", blank for
// the operator's address) and whether the caster administrator gets a copy.
// False when the operator cancels.
bool askReportRecipient(QWidget *parent, const QString &title, QString *recipient, bool *ccAdmin);
