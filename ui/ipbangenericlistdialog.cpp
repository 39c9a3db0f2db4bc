/*
 * Edits one list of strings in a modal dialog that works on its own copy, m_working, while m_basic
 * holds the entries that are fixed. The caller configures it with setUp, the use box and the two
 * lists, runs exec() and, if the result is Accepted, reads list() and isUseChecked(). Add, Edit
 * and a double click lead to editItem, which hands over to editAddress or editText and shows the
 * text they return in the status label. Changes end in refreshList, which sorts m_working and
 * rebuilds the view in that order, so a view row is also an index into m_working.
 */
#include "ui/ipbangenericlistdialog.h"

#include "foundation/labels.h"
#include "foundation/validators.h"
#include "ui/ipentrydialog.h"
#include "ui/userdatadialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

ipBanGenericListDialog::ipBanGenericListDialog(QWidget *parent, IPlist *list) : QDialog(parent), m_list(list)
{
    setWindowTitle(QStringLiteral("Edit List... "));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedWidth(380);
    resize(380, 430);
    auto *layout = new QVBoxLayout(this);
    m_use = new QCheckBox(QStringLiteral("Enable this Function."), this);
    m_use->setObjectName(QStringLiteral("chkBoxEnableUse"));
    m_use->setToolTip(QStringLiteral("<html><head/><body><p>Check to enable use.</p></body></html>"));
    layout->addWidget(m_use);
    auto *group = new QGroupBox(QStringLiteral("Use:"), this);
    group->setObjectName(QStringLiteral("groupBox_Text"));
    group->setMinimumHeight(50);
    group->setMaximumHeight(200);
    auto *groupLayout = new QVBoxLayout(group);
    m_one = new QLabel(group);
    m_one->setObjectName(QStringLiteral("labelOne"));
    QFont font = m_one->font();
    font.setPointSize(10);
    m_one->setFont(font);
    m_one->setWordWrap(true);
    m_two = new QLabel(group);
    m_two->setObjectName(QStringLiteral("labelTwo"));
    m_two->setWordWrap(true);
    groupLayout->addWidget(m_one);
    groupLayout->addWidget(m_two);
    layout->addWidget(group);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("labelForContent"));
    layout->addWidget(m_caption);
    m_view = new QListWidget(this);
    m_view->setObjectName(QStringLiteral("listWidget"));
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setAlternatingRowColors(true);
    m_view->setUniformItemSizes(true);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_view);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("labelStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto *row = new QHBoxLayout;
    const auto button = [&](const char *name, const char *text, const char *tip) {
        auto *b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QStringLiteral("<html><head/><body><p>%1</p></body></html>").arg(QString::fromLatin1(tip)));
        // With auto-default left on, Qt would make the first such button, Add, the default one,
        // and Enter would press it.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    QPushButton *add = button("btAdd", "Add...", "Add a new item to the list");
    m_edit = button("btEdit", "Edit...", "Edit the selected item");
    m_remove = button("btRemove", "Remove", "Remove the selected item from the list");
    QPushButton *reset = button("btReset", "Reset", "Reset the list to its initial factory state");
    QPushButton *cancel = button("btClose", "Cancel", "Close the Dialog, no changes are made.");
    QPushButton *save = button("btSave", "Save", "Close the Dialog, saving all changes that were made.");
    layout->addLayout(row);

    connect(add, &QPushButton::clicked, this, &ipBanGenericListDialog::on_btAdd_clicked);
    connect(m_edit, &QPushButton::clicked, this, &ipBanGenericListDialog::on_btEdit_clicked);
    connect(m_remove, &QPushButton::clicked, this, &ipBanGenericListDialog::on_btRemove_clicked);
    connect(reset, &QPushButton::clicked, this, &ipBanGenericListDialog::on_btReset_clicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_view, &QListWidget::clicked, this, &ipBanGenericListDialog::updateSelection);
    connect(m_view, &QListWidget::itemDoubleClicked, this, &ipBanGenericListDialog::on_listWidget_itemDoubleClicked);
    // This comes last because updateSelection reaches the view and the Edit and Remove buttons,
    // which have to exist by then. With m_working still empty, both buttons end up disabled.
    refreshList(QString());
}

// Has to run before any editing, since editItem and editText read the stored texts and flags at
// each edit. ipValues is tested first and wins over the other flags; with none of ipValues, agents
// and email set, an entry is stored without a format check.
void ipBanGenericListDialog::setUp(const QString &title, const QString &first, const QString &second,
                                   const QString &caption, const QString &status, const QString &editorTitle,
                                   const QString &editorPrompt, const QString &extraText, bool plain, bool email,
                                   bool ipValues, bool agents)
{
    setWindowTitle(title);
    m_one->setText(first);
    m_two->setText(second);
    m_caption->setText(caption);
    m_status->setText(status);
    for (QLabel *l : {m_one, m_two, m_caption, m_status})
        l->adjustSize();
    m_editorTitle = editorTitle;
    m_editorPrompt = editorPrompt;
    m_extraText = extraText;
    m_plain = plain;
    m_email = email;
    m_ipValues = ipValues;
    m_agents = agents;
}

// Also shows the box, which undoes an earlier hideUseBox(true), so a caller that wants it hidden
// has to hide it last.
void ipBanGenericListDialog::setUseChecked(bool on)
{
    m_use->setChecked(on);
    m_use->show();
}

void ipBanGenericListDialog::hideUseBox(bool hide)
{
    m_use->setVisible(!hide);
}

bool ipBanGenericListDialog::isUseChecked() const
{
    return m_use->isChecked();
}

void ipBanGenericListDialog::setList(const QStringList &list)
{
    m_working = list;
    refreshList(QString());
}

// Only stores the fixed entries and refreshes neither the view nor the buttons, so it belongs
// before the dialog is shown. Without this call m_basic is empty: no entry is fixed, and Reset
// empties the list.
void ipBanGenericListDialog::setBasicList(const QStringList &list)
{
    m_basic = list;
}

QString ipBanGenericListDialog::statusText() const
{
    return m_status->text();
}

void ipBanGenericListDialog::setStatus(const QString &text)
{
    m_status->setText(text);
}

// Sorts m_working itself and not just the view: {"b", "A", "c"} becomes A, b, c, and row 1 means
// "b" in both. Any change to m_working has to pass through here before a row number is used again.
// A non-empty select makes the first exactly equal item current; without a match no row is current
// after clear(), and updateSelection disables Edit and Remove.
void ipBanGenericListDialog::refreshList(const QString &select)
{
    std::sort(m_working.begin(), m_working.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    m_view->clear();
    m_view->addItems(m_working);
    if (!select.isEmpty()) {
        for (int i = 0; i < m_view->count(); ++i) {
            if (m_view->item(i)->text() == select) {
                m_view->setCurrentRow(i);
                break;
            }
        }
    }
    updateSelection();
}

// The comparison with m_basic is case-sensitive: if "Abc" is fixed, "abc" can still be edited. For
// a valid row this overwrites the status label, so a caller with a message of its own must set it
// after refreshList.
void ipBanGenericListDialog::updateSelection()
{
    const int row = m_view->currentRow();
    if (row < 0 || row >= m_working.size()) {
        m_edit->setEnabled(false);
        m_remove->setEnabled(false);
        return;
    }
    const QString entry = m_working.at(row);
    const bool fixed = m_basic.contains(entry, Qt::CaseSensitive);
    setStatus(fixed ? QStringLiteral("The entry %1<br>cannot be edited or removed.").arg(entry.toHtmlEscaped())
                    : QStringLiteral("Double click to edit this entry."));
    m_edit->setEnabled(!fixed);
    m_remove->setEnabled(!fixed);
}

void ipBanGenericListDialog::on_btAdd_clicked()
{
    editItem(-1);
}

void ipBanGenericListDialog::on_btEdit_clicked()
{
    if (m_view->currentRow() >= 0)
        editItem(m_view->currentRow());
}

// A double click does not go through the Edit button and its disabled state, so the test for fixed
// entries is repeated here.
void ipBanGenericListDialog::on_listWidget_itemDoubleClicked(QListWidgetItem *item)
{
    const int row = item ? m_view->row(item) : -1;
    if (row < 0 || row >= m_working.size() || m_basic.contains(m_working.at(row), Qt::CaseSensitive))
        return;
    editItem(row);
}

void ipBanGenericListDialog::on_btRemove_clicked()
{
    const int row = m_view->currentRow();
    if (row < 0 || row >= m_working.size())
        return;
    const QString entry = m_working.takeAt(row);
    refreshList(QString());
    setStatus(QStringLiteral("Removed: <font color=blue><b>%1</b></font> (%2 items).")
                  .arg(entry.toHtmlEscaped(), QString::number(m_working.size())));
}

void ipBanGenericListDialog::on_btReset_clicked()
{
    // Sorting m_working in refreshList leaves m_basic untouched, because the two lists are
    // separate values.
    m_working = m_basic;
    refreshList(QString());
    setStatus(QStringLiteral("List reset to the %1 basic items. ").arg(m_basic.size()));
}

// A negative row means a new entry. The first status text is visible behind the modal value
// editor; the second, set after the editor has returned, reports the outcome and replaces whatever
// updateSelection wrote in between.
void ipBanGenericListDialog::editItem(int row)
{
    const bool editing = row >= 0;
    if (editing && row >= m_working.size())
        return;
    const QString old = editing ? m_working.at(row) : QString();
    const QString status = editing ? QStringLiteral("Editing: %1").arg(old.toHtmlEscaped())
                                   : QStringLiteral("Adding new item...");
    setStatus(status);
    setStatus(m_ipValues ? editAddress(row, status) : editText(row, status));
}

QString ipBanGenericListDialog::editAddress(int row, QString status)
{
    const bool editing = row >= 0;
    const QString word = editing ? QStringLiteral("Editing") : QStringLiteral("Adding");
    IpEntryDialog entry(this, m_list, QStringLiteral("Add an IP to Exempt from Blocking"), IpEntryDialog::Purpose::Exempt);
    bool single = true;
    if (editing) {
        const QString old = m_working.at(row);
        if (old.contains(QLatin1Char('~'))) {
            single = false;
            // Takes apart the text that the end of this method builds, so both must keep the same
            // '~' and '['. For "A ~ B   [x entries]" the tilde is at 2 and the bracket at 8:
            // left(2) gives "A", mid(3, 5) gives " B   ", trimmed to "B". Without a bracket the
            // length is -1 and the rest of the text is taken.
            const int tilde = old.indexOf(QLatin1Char('~'));
            const int bracket = old.indexOf(QLatin1Char('['), tilde);
            entry.setStartAddress(old.left(tilde).trimmed());
            entry.setEndAddress(old.mid(tilde + 1, bracket < 0 ? -1 : bracket - tilde - 1).trimmed());
        } else {
            entry.setSingleAddress(old);
        }
    }
    entry.setUp(QStringLiteral("%1 the IP value (or range of values) <br>to be <b>Exempt</b> from ever being blocked.")
                    .arg(word),
                word, true, true, false, false, single);
    if (entry.exec() != QDialog::Accepted)
        return status;
    // The old entry goes only after the dialog was accepted, so Cancel keeps it. The row is still
    // right, because nothing has sorted m_working since it was read.
    if (editing)
        m_working.removeAt(row);
    // The mode the operator left the dialog in decides, not stale boxes.
    const QString item = entry.isRange()
        ? QStringLiteral("%1 ~ %2   [%L3 entries]")
              .arg(entry.startText(), entry.endText())
              .arg(entry.endAddress() - entry.startAddress())
        : entry.singleText();
    m_working.append(item);
    refreshList(QString());
    return status;
}

// Each early return leaves m_working as it was; the old entry is removed only after the new text
// has passed its checks. The returned string is the status line that editItem shows.
QString ipBanGenericListDialog::editText(int row, QString status)
{
    const bool editing = row >= 0;
    const QString old = editing ? m_working.at(row) : QString();
    UserDataDialog dialog(this);
    UserDataSetup setup;
    setup.title = m_editorTitle;
    setup.prompt = m_editorPrompt;
    setup.subText = m_extraText;
    setup.statusText = status;
    setup.maxLength = 40;
    // Allows no spaces, so it is not used for agents, whose text may contain them. Its address
    // goes into the setup, hence the declaration outside the branch, where it outlives exec().
    QRegularExpression pattern(QStringLiteral("[a-zA-Z0-9._+\\-@*]*"));
    if (m_agents && !m_ipValues) {
        setup.initialText = old;
        setup.placeholder = QStringLiteral("Enter an NTRIP Agent");
    } else {
        setup.initialText = old.endsWith(QLatin1Char('*')) ? old.left(old.size() - 1) : old;
        setup.placeholder = QStringLiteral("Enter a valid email");
        setup.validatorExpression = &pattern;
    }
    dialog.setUp(setup);
    if (!m_agents) {
        dialog.setCheckBox(true, QStringLiteral("Block Entire Domain"),
                           QStringLiteral("A whole e-mail domain may be entered as \"*@\" followed by the domain; "
                                          "every e-mail of that domain is then blocked."),
                           old.endsWith(QLatin1Char('*')) || old.startsWith(QLatin1String("*@")), true);
    }
    if (dialog.exec() != QDialog::Accepted)
        return status + QStringLiteral(" ...Cancelled.");
    // The check box is set up only outside agent mode, so the pointer is tested before use.
    const bool wholeDomain = !m_agents && dialog.userCheckBox() && dialog.userCheckBox()->isChecked();
    // Trimming comes before the empty test, so an entry of spaces alone counts as no entry.
    QString text = asciiFold(dialog.text()).trimmed();
    if (text.isEmpty())
        return status + QStringLiteral(" ...No entry, Cancelled.");
    if (m_agents) {
        if (!ntripAgentTextValid(text))
            return QStringLiteral("Invalid NTRIP Agent String [<b>%1</b>], Cancelled.").arg(text.toHtmlEscaped());
    } else if (m_email && wholeDomain && !isValidMailDomain(text)) {
        return QStringLiteral("Invalid Email Domain [<b>%1</b>], Cancelled.").arg(text.toHtmlEscaped());
    } else if (m_email && !wholeDomain && !isValidEmail(text)) {
        return QStringLiteral("Invalid Email [<b>%1</b>], Cancelled.").arg(text.toHtmlEscaped());
    }
    if (editing)
        m_working.removeAt(row);
    // Stars and at signs are stripped before the prefix is added, so editing "*@name" again yields
    // "*@name" and not "*@*@name". This has to precede the append, because refreshList looks for
    // the final text to select it.
    if (m_email && wholeDomain && text.size() > 2)
        text = QStringLiteral("*@") + text.remove(QLatin1Char('*')).remove(QLatin1Char('@'));
    m_working.append(text);
    // Agents are matched whole: one entry each. Plain names keep duplicates.
    if (m_agents)
        m_working.removeDuplicates();
    refreshList(text);
    const QString size = QString::number(m_working.size());
    return editing ? QStringLiteral("Edited: <b>%1</b><br>to now be <font color=blue><b>%2</b></font> (%3 items).")
                         .arg(old.toHtmlEscaped(), text.toHtmlEscaped(), size)
                   : QStringLiteral("Created: <font color=blue><b>%1</b></font> (%2 items).")
                         .arg(text.toHtmlEscaped(), size);
}
